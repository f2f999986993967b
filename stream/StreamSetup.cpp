// Opening the stream channel and sizing the pipeline for the camera's image.
#include "StreamSetup.h"

#include <zynplatform/Platform.h>

#include <string>

#include "FeatureAccess.h"
#include "OpenInfoFields.h"

namespace zyn::stream {

namespace {
constexpr uint32_t kStreamOpenRetryPauseMs = 1000;
}  // namespace

int StreamSetup::OpenStreaming() { return OpenStreamingWithin(0); }

int StreamSetup::OpenStreamingWithin(uint32_t maxOpenAttempts) {
    // A stream still open (an acquisition restore without a loss before it)
    // is restarted: the open below would otherwise fail for ever.
    StopStreaming();
    // 1., 2. Retried every second; without a bound only while the device is
    //    connected, so closing the device ends the retry.
    const std::string cameraIp = zyn::openinfo::CameraIp(m_OpenInfo);
    uint32_t attempts = 0;
    for (;;) {
        m_strAddress = PvString(cameraIp);
        const PvResult opened = m_Stream.Open(m_strAddress, 0, 0, PvString());
        ++attempts;
        if (opened.IsOK()) break;
        const bool giveUp = maxOpenAttempts != 0 ? attempts >= maxOpenAttempts : m_bConnected == 0;
        if (giveUp) {
            m_Log.LogF("OpenStreaming: the stream did not open (%s), giving up after %u attempts\n",
                       opened.GetCodeString(), attempts);
            return static_cast<int>(opened.GetCode());
        }
        zyn::platform::Sleep(kStreamOpenRetryPauseMs);
    }
    // 3.
    m_Device.SetStreamDestination(m_Stream.GetLocalIPAddress(), m_Stream.GetLocalPort(), 0);
    // 4.
    PvGenParameterArray* features = m_Device.GetGenParameters();
    int64_t value = m_iWidth;
    zyn::features::ReadInteger(features, "Width", value);
    m_iWidth = static_cast<int>(static_cast<uint32_t>(value));
    m_Log.LogF("Width Captured is :%d ", m_iWidth.load());
    value = m_iHeight;
    zyn::features::ReadInteger(features, "Height", value);
    m_iHeight = static_cast<int>(static_cast<uint32_t>(value));
    m_Log.LogF("Height Captured is :%d ", m_iHeight.load());
    // 5.
    value = m_iPixelFormatValue;
    zyn::features::ReadEnumValue(features, "PixelFormat", value);
    m_iPixelFormatValue = static_cast<int>(static_cast<uint32_t>(value));
    // 6.
    zyn::features::SetEnum(features, "TestImageSelector", "Off");
    // 7. Written whatever m_bDebug says.
    miPixelSize = static_cast<int>((static_cast<uint32_t>(m_iPixelFormatValue) >> 19) & 31);
    char line[255];
    zyn::DeviceLog::FormatText(line, "===>miPixelSize is %d", miPixelSize.load());
    zyn::platform::OutputDebugStringA(line);
    // 8.
    m_Pipeline.SetBufferSize(static_cast<uint32_t>(m_iWidth) * static_cast<uint32_t>(miPixelSize) *
                             static_cast<uint32_t>(m_iHeight));
    m_Pipeline.SetBufferCount(m_nBufferCount);
    m_Pipeline.Start();
    // 9. Frames with missing packets are delivered as they are.
    zyn::features::SetBoolean(m_Stream.GetParameters(), "IgnoreMissingPackets", true);
    // 10.
    return 0;
}

int StreamSetup::StopStreaming() {
    if (m_Pipeline.IsStarted()) m_Pipeline.Stop();
    if (m_Stream.IsOpen()) m_Stream.Close();
    return 0;
}

}  // namespace zyn::stream
