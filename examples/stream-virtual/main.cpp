// Streams frames from a virtual camera through the camera SDK alone: a
// virtual IP engine camera is added, a device connects to it, a stream and a
// pipeline receive its frames, and each frame's size and first pixel are
// printed. Exits 0 when every frame asked for arrived whole.
//
//   zynsdk-stream-virtual [frames]   (default 20)
#include <zynsdk/PvSDK.h>
#include <zynsdk/VirtualIPEngine.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Turns an SDK result into a bool so that each step of Stream can leave early. On failure it
// prints the step's name with the SDK's code text to stderr, which keeps stdout for the frame
// lines.
bool Check(const PvResult& result, const char* what) {
    if (result.IsOK()) return true;
    std::fprintf(stderr, "%s: %s\n", what, result.GetCodeString());
    return false;
}

int Stream(uint32_t frames) {
    zynsdk::virt::CameraConfig config;
    config.mac = "00:11:1c:00:00:42";
    config.ip = "169.254.42.1";
    config.width = 320;
    config.height = 240;
    config.frameRate = 200.0;
    if (!zynsdk::virt::AddCamera(config)) {
        std::fprintf(stderr, "cannot add the virtual camera\n");
        return 1;
    }

    PvDevice device;
    if (!Check(device.Connect(PvString(config.mac)), "connect")) return 1;
    if (!Check(device.NegotiatePacketSize(0, 1440), "packet size")) return 1;
    PvGenParameterArray* features = device.GetGenParameters();
    int64_t width = 0;
    int64_t height = 0;
    features->GetInteger("Width")->GetValue(width);
    features->GetInteger("Height")->GetValue(height);

    PvStream stream;
    if (!Check(stream.Open(PvString(config.ip)), "stream open")) return 1;
    // Needs the opened stream: the address and port handed to the camera are the ones the stream
    // bound locally.
    if (!Check(device.SetStreamDestination(stream.GetLocalIPAddress(), stream.GetLocalPort()),
               "stream destination")) {
        return 1;
    }
    PvPipeline pipeline(&stream);
    // One byte per pixel: 320 by 240 gives buffers of 76800 bytes. Width and height come from the
    // camera's features, not from config, so they match what it will send.
    pipeline.SetBufferSize(static_cast<uint32_t>(width * height));
    pipeline.SetBufferCount(8);
    if (!Check(pipeline.Start(), "pipeline start")) return 1;

    PvGenInteger* lock = features->GetInteger("TLParamsLocked");
    // Set before AcquisitionStart and cleared again only after AcquisitionStop. A camera without
    // this feature gives null, and both steps are skipped.
    if (lock != nullptr) lock->SetValue(1);
    if (!Check(features->GetCommand("AcquisitionStart")->Execute(), "acquisition start")) return 1;

    uint32_t whole = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        PvBuffer* buffer = nullptr;
        PvResult operation;
        // Two results come back: the returned one says whether a buffer arrived within 2000 ms,
        // operation says whether the frame in it is complete. Only the first ends the loop; an
        // incomplete frame is still printed and released, but not counted as whole.
        PvResult retrieved = pipeline.RetrieveNextBuffer(&buffer, 2000, &operation);
        if (!Check(retrieved, "retrieve")) break;
        if (operation.IsOK()) ++whole;
        std::printf("frame %3llu  %ux%u  block %5u  first pixel %3u  %s\n",
                    static_cast<unsigned long long>(buffer->GetID()), buffer->GetWidth(),
                    buffer->GetHeight(), buffer->GetBlockID(), buffer->GetDataPointer()[0],
                    operation.GetCodeString());
        // Hands the buffer back to the pipeline, which has just 8 to fill. It comes after the
        // printf because buffer must not be read once released.
        pipeline.ReleaseBuffer(buffer);
    }

    // Shutdown runs against the order of the setup: the camera stops sending before the pipeline
    // stops, and the stream closes before the device disconnects.
    features->GetCommand("AcquisitionStop")->Execute();
    if (lock != nullptr) lock->SetValue(0);
    pipeline.Stop();
    device.ResetStreamDestination();
    stream.Close();
    device.Disconnect();
    zynsdk::virt::RemoveAllCameras();
    std::printf("%u of %u frames whole\n", whole, frames);
    return whole == frames ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t frames = 20;
    // Text that is no number gives 0 from strtoul, so it ends in the usage message and exit code 2
    // just as a literal 0 does.
    if (argc > 1) frames = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    if (frames == 0) {
        std::fprintf(stderr, "usage: %s [frames]\n", argv[0]);
        return 2;
    }
    return Stream(frames);
}
