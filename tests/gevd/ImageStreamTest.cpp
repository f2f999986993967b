// A camera that plays images, served over GigE Vision: the payload of every
// frame is the frame the camera made from its images, byte for byte, with
// the block IDs in order; a camera whose images are damaged is not served.
#include <zynsdk/PvSDK.h>

#include <algorithm>

#include "Daemon.h"
#include "GevClient.h"
#include "ImageFiles.h"
#include "virtual/ImagePlayer.h"

namespace gevdtest {
namespace {

// The test writes the packet size to kScps, the receiver's address to kScda and its port to kScp,
// all before the acquisition starts.
constexpr uint32_t kScp = 0x0D00;
constexpr uint32_t kScps = 0x0D04;
constexpr uint32_t kScda = 0x0D18;
constexpr uint32_t kImages = 3;

struct NetworkCase {
    const char* format;
    uint32_t width;
    uint32_t height;
};

// The sizes cover frames that fit in one packet and frames that do not. Mono8 at 63 x 17 is 1071
// bytes; a packet size of 1000 leaves 964 for payload, so it goes out as 964 + 107. RGB8Packed at
// 31 x 7 is 651 bytes and needs one packet.
constexpr NetworkCase kCases[] = {
    {"Mono8", 63, 17},     {"Mono12", 41, 9},     {"Mono16", 40, 10},    {"BayerRG8", 64, 16},
    {"BayerGB10", 34, 10}, {"BayerBG12", 30, 12}, {"RGB8Packed", 31, 7},
};

class GevdImageStreamTest : public ServedCameraTest,
                            public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(GevdImageStreamTest, PayloadIsTheCamerasFrame) {
    const NetworkCase c = GetParam();
    zyn::test::TempFolder folder;
    for (uint32_t i = 0; i < kImages; ++i) {
        // Each image is 3 pixels wider and 1 row taller than the frame, 66 x 18 for the 63 x 17
        // case, so it cannot be passed on unchanged.
        zyn::test::WritePng(folder.File("img" + std::to_string(i) + ".png"),
                            zyn::test::MakeImage(c.width + 3, c.height + 1, 3, 16, 7 + i), 16);
    }
    zynsdk::virt::CameraConfig config;
    config.mac = "00:11:1c:00:7b:01";
    config.width = c.width;
    config.height = c.height;
    config.pixelFormat = c.format;
    config.frameRate = 200;
    config.images = folder.Path();
    Serve(config);
    ASSERT_TRUE(client->TakeControl());
    UdpEndpoint receiver;
    ASSERT_EQ(client->Write(kScps, 1000), status::kSuccess);
    ASSERT_EQ(client->Write(kScda, receiver.Ip()), status::kSuccess);
    ASSERT_EQ(client->Write(kScp, receiver.Port()), status::kSuccess);

    // The expected frames come from the same folder through the camera's own loader and
    // ConvertImage. The comparison therefore tests the path to the receiver, not whether the
    // conversion itself is right. The geometry must match the configuration above, or the bytes
    // would differ.
    zynsdk::virt::FrameGeometry geometry;
    geometry.type = PvPixelTypeFromName(c.format);
    geometry.width = geometry.sensorWidth = c.width;
    geometry.height = geometry.sensorHeight = c.height;
    std::string error;
    auto player = zynsdk::virt::ImagePlayer::Load(folder.Path(), error);
    ASSERT_TRUE(player) << error;
    std::vector<std::vector<uint8_t>> expected(kImages);
    for (uint32_t i = 0; i < kImages; ++i) {
        ASSERT_TRUE(zynsdk::virt::ConvertImage(player->Image(i), geometry, expected[i]));
    }

    ASSERT_EQ(client->Write64(Slot("AcquisitionStart"), 1), status::kSuccess);
    // Frames reassembled from their payload packets in packet-ID order.
    uint16_t block = 0;
    // Keyed by packet ID, so walking the map joins the payload in the right order even if
    // datagrams of a block arrive out of order.
    std::map<uint32_t, Bytes> payload;
    uint16_t previous = 0;
    // Five frames run past the three images: blocks 1 to 5 show images 0, 1, 2, 0, 1, so the
    // return to the first image is tested too.
    int whole = 0;
    while (whole < 5) {
        auto datagram = receiver.Receive();
        ASSERT_TRUE(datagram) << "no stream packet";
        const Bytes& bytes = datagram->bytes;
        ASSERT_GE(bytes.size(), 8u);
        const uint16_t packetBlock = Get16(bytes.data() + 2);
        const uint8_t format = bytes[4];
        // The format byte and the packet ID share these four bytes; the mask drops the format.
        // Bytes 03 00 00 02 give format 3 and ID 2.
        const uint32_t id = Get32(bytes.data() + 4) & 0xFFFFFF;
        // A leader opens a block and throws away whatever an unfinished one had collected.
        if (format == 1) {
            block = packetBlock;
            payload.clear();
        } else if (block == 0 || packetBlock != block) {
            // Block 0 means that no frame is open, so packets ahead of the first leader, or of
            // another block, are passed over.
            continue;
        } else if (format == 3) {
            payload[id].assign(bytes.begin() + 8, bytes.end());
        } else if (format == 2) {
            Bytes frame;
            for (const auto& [packetId, body] : payload)
                frame.insert(frame.end(), body.begin(), body.end());
            SCOPED_TRACE("block " + std::to_string(block));
            // The first frame has no predecessor to compare with; after it, a gap in the block IDs
            // fails the test.
            if (previous != 0) {
                EXPECT_EQ(block, static_cast<uint16_t>(previous + 1));
            }
            previous = block;
            // The image follows from the block ID, not from the number of frames received. IDs
            // start at 1, so block 4 gives (4 - 1) % 3 = 0, the first image again.
            EXPECT_EQ(frame, expected[(block - 1) % kImages]);
            block = 0;
            ++whole;
        }
    }
    ASSERT_EQ(client->Write64(Slot("AcquisitionStop"), 1), status::kSuccess);
}

// Test names may hold only letters, digits and underscores and must be unique, hence forms such as
// Mono8_63x17.
std::string CaseName(const ::testing::TestParamInfo<NetworkCase>& info) {
    return std::string(info.param.format) + "_" + std::to_string(info.param.width) + "x" +
           std::to_string(info.param.height);
}

// Named so the loopback-only namespace run (ctest -R ^Gevd) takes them.
INSTANTIATE_TEST_SUITE_P(Gevd, GevdImageStreamTest, ::testing::ValuesIn(kCases), CaseName);

// A camera file line of the daemon with damaged images: the reason, and
// no camera left.
TEST(GevdImageFileTest, DamagedImagesAreNotServed) {
    zyn::test::TempFolder folder;
    zyn::test::WritePng(folder.File("a.png"), zyn::test::MakeImage(20, 10, 1, 8, 1), 8);
    const Bytes good = zyn::test::ReadFile(folder.File("a.png"));
    // The first 50 bytes still hold the PNG signature and the whole header chunk, 33 bytes
    // together; the rest is cut off early.
    zyn::test::WriteFile(folder.File("a.png"), Bytes(good.begin(), good.begin() + 50));
    // Compared with the count afterwards instead of with zero, so cameras already present do not
    // matter.
    const size_t before = zynsdk::virt::Cameras().size();
    zyn::gevd::Daemon daemon({});
    std::string error;
    EXPECT_FALSE(
        daemon.AddCamera("MAC=00:11:1c:00:7b:02,IP=127.0.0.1,Images=" + folder.Path(), &error));
    // The message has to name both the key of the camera line and the file at fault.
    EXPECT_NE(error.find("Images: "), std::string::npos) << error;
    EXPECT_NE(error.find("a.png: damaged PNG"), std::string::npos) << error;
    EXPECT_EQ(zynsdk::virt::Cameras().size(), before);
}

}  // namespace
}  // namespace gevdtest
