// The connection state and the stream set-up of one device: the connected
// flag, opening the stream channel to this host with the pipeline sized for
// the camera's image, and taking it down again.
#pragma once

#include <zynsdk/PvSDK.h>

#include <atomic>
#include <cstdint>

#include "DeviceLog.h"
#include "ZYN_Types.h"

namespace zyn::stream {

class StreamSetup {
  public:
    // The stream of `device` is opened on `stream` (the camera's address is
    // read from `openInfo` at each open) and `pipeline` takes its frames.
    // The camera's pixel format value and the bytes per pixel it gives are
    // the pixel-format state, written here at each open.
    StreamSetup(PvDevice& device, PvStream& stream, PvPipeline& pipeline,
                const CameraOpenInfo& openInfo, std::atomic<int>& pixelFormatValue,
                std::atomic<int>& pixelSize, const zyn::DeviceLog& log)
        : m_Device(device),
          m_Stream(stream),
          m_Pipeline(pipeline),
          m_OpenInfo(openInfo),
          m_iPixelFormatValue(pixelFormatValue),
          miPixelSize(pixelSize),
          m_Log(log) {}
    StreamSetup(const StreamSetup&) = delete;
    StreamSetup& operator=(const StreamSetup&) = delete;

    int OpenStreaming();
    // OpenStreaming with a bound on the stream-open attempts; 0 retries until
    // the stream opens or the device is no longer connected. Non-zero when
    // the stream did not open.
    int OpenStreamingWithin(uint32_t maxOpenAttempts);
    int StopStreaming();

    // ---- state the other areas read and write ----
    // 1 from a finished connection until the device close begins.
    std::atomic<int>& Connected() { return m_bConnected; }
    const std::atomic<int>& Connected() const { return m_bConnected; }
    // The camera's image as the last stream open (or a region change) left it.
    std::atomic<int>& Width() { return m_iWidth; }
    std::atomic<int>& Height() { return m_iHeight; }
    std::atomic<int>& PixelFormatValue() { return m_iPixelFormatValue; }
    // Bytes per pixel (bits 19 to 23 of the pixel format value).
    std::atomic<int>& PixelSize() { return miPixelSize; }
    // Pipeline buffers: set by the host, read at each stream open and start.
    std::atomic<uint32_t>& BufferCount() { return m_nBufferCount; }

  private:
    PvDevice& m_Device;
    PvStream& m_Stream;
    PvPipeline& m_Pipeline;
    const CameraOpenInfo& m_OpenInfo;
    std::atomic<int>& m_iPixelFormatValue;
    std::atomic<int>& miPixelSize;
    const zyn::DeviceLog& m_Log;

    std::atomic<int> m_bConnected{0};
    PvString m_strAddress;
    std::atomic<int> m_iWidth{0};
    std::atomic<int> m_iHeight{0};
    std::atomic<uint32_t> m_nBufferCount{16};
};

}  // namespace zyn::stream
