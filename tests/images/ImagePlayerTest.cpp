// The image player: conversion to every camera format, placement on the
// sensor and the region's window, the files it reads, and the files it
// refuses (the camera is then not made).
#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>
#include <zynsdk/VirtualIPEngine.h>

#include <filesystem>
#include <fstream>

#include "ImageFiles.h"
#include "virtual/ImagePlayer.h"
#include "virtual/TestPattern.h"

namespace zyn::test {
namespace {

using zynsdk::virt::ConvertImage;
using zynsdk::virt::FrameGeometry;
using zynsdk::virt::ImagePlayer;
using zynsdk::virt::SourceImage;

// The number of values in the pixel sets the channel count: one makes a grey image, three a colour
// one.
SourceImage Uniform(uint32_t width, uint32_t height, std::vector<uint16_t> pixel) {
    SourceImage image;
    image.width = width;
    image.height = height;
    image.channels = static_cast<uint32_t>(pixel.size());
    for (uint32_t i = 0; i < width * height; ++i) {
        image.samples.insert(image.samples.end(), pixel.begin(), pixel.end());
    }
    return image;
}

FrameGeometry Geometry(PvPixelType type, uint32_t width, uint32_t height, uint32_t sensorWidth = 0,
                       uint32_t sensorHeight = 0, uint32_t offsetX = 0, uint32_t offsetY = 0) {
    FrameGeometry geometry;
    geometry.type = type;
    geometry.width = width;
    geometry.height = height;
    // A sensor size of 0 means the region covers the whole sensor, so Geometry(type, 4, 2)
    // describes a 4 x 2 sensor read out in full.
    geometry.sensorWidth = sensorWidth != 0 ? sensorWidth : width;
    geometry.sensorHeight = sensorHeight != 0 ? sensorHeight : height;
    geometry.offsetX = offsetX;
    geometry.offsetY = offsetY;
    return geometry;
}

// The four pixels of a 2x2 frame (top left, top right, bottom left, bottom
// right) as samples, read little-endian for 2-byte formats.
std::vector<uint32_t> Samples(const std::vector<uint8_t>& frame, uint32_t bytesPerPixel) {
    std::vector<uint32_t> samples;
    // Bytes 0x27 0x01 read as one 2-byte sample give 0x127. Packed RGB is read with a size of 1,
    // which yields one entry per channel rather than per pixel. An incomplete sample at the end is
    // left out.
    for (size_t i = 0; i + bytesPerPixel <= frame.size(); i += bytesPerPixel) {
        uint32_t value = 0;
        for (uint32_t b = 0; b < bytesPerPixel; ++b) value |= uint32_t{frame[i + b]} << (8 * b);
        samples.push_back(value);
    }
    return samples;
}

// A colour of 16-bit channels R 0x1234, G 0x5678, B 0x9ABC: luma
// 0.299 R + 0.587 G + 0.114 B = 18902.9, so 0x49D7 at 16 bits.
TEST(ImagePlayerTest, ColourImageGivesEachFormatsSamples) {
    const SourceImage colour = Uniform(2, 2, {0x1234, 0x5678, 0x9ABC});
    struct Case {
        PvPixelType type;
        uint32_t bytesPerPixel;
        std::vector<uint32_t> expected;  // 2x2 frame, or 3 bytes per pixel
    };
    // Lower depths keep the high bits without rounding: G 0x5678 is 0x56 at 8 bits, 0x159 at 10
    // (shifted right by 6) and 0x567 at 12 (shifted right by 4). Three different channel values
    // make a wrong Bayer order visible: BayerGR8 has G R in its upper row and B G in its lower
    // one, hence 0x56, 0x12, 0x9A, 0x56.
    const Case cases[] = {
        {PvPixelTypes::Mono8, 1, {0x49, 0x49, 0x49, 0x49}},
        {PvPixelTypes::Mono10, 2, {0x127, 0x127, 0x127, 0x127}},
        {PvPixelTypes::Mono12, 2, {0x49D, 0x49D, 0x49D, 0x49D}},
        {PvPixelTypes::Mono16, 2, {0x49D7, 0x49D7, 0x49D7, 0x49D7}},
        {PvPixelTypes::BayerRG8, 1, {0x12, 0x56, 0x56, 0x9A}},
        {PvPixelTypes::BayerGR8, 1, {0x56, 0x12, 0x9A, 0x56}},
        {PvPixelTypes::BayerGB8, 1, {0x56, 0x9A, 0x12, 0x56}},
        {PvPixelTypes::BayerBG8, 1, {0x9A, 0x56, 0x56, 0x12}},
        {PvPixelTypes::BayerRG10, 2, {0x048, 0x159, 0x159, 0x26A}},
        {PvPixelTypes::BayerGR10, 2, {0x159, 0x048, 0x26A, 0x159}},
        {PvPixelTypes::BayerGB12, 2, {0x567, 0x9AB, 0x123, 0x567}},
        {PvPixelTypes::BayerBG12, 2, {0x9AB, 0x567, 0x567, 0x123}},
        {PvPixelTypes::RGB8Packed,
         1,
         {0x12, 0x56, 0x9A, 0x12, 0x56, 0x9A, 0x12, 0x56, 0x9A, 0x12, 0x56, 0x9A}},
        {PvPixelTypes::BGR8Packed,
         1,
         {0x9A, 0x56, 0x12, 0x9A, 0x56, 0x12, 0x9A, 0x56, 0x12, 0x9A, 0x56, 0x12}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame;
        ASSERT_TRUE(ConvertImage(colour, Geometry(c.type, 2, 2), frame)) << c.type;
        EXPECT_EQ(Samples(frame, c.bytesPerPixel), c.expected) << PvPixelTypeName(c.type);
    }
    std::vector<uint8_t> frame;
    // RGB32 is a pixel type the conversion does not produce, and it has to say so by returning
    // false.
    EXPECT_FALSE(ConvertImage(colour, Geometry(PvPixelTypes::RGB32, 2, 2), frame));
}

// Grey stays grey at every site; a 16-bit grey gives its high bits, an
// 8-bit one its value repeated into the low bits (v * 257).
TEST(ImagePlayerTest, GreyImageStaysGrey) {
    struct Case {
        uint16_t grey;
        PvPixelType type;
        uint32_t bytesPerPixel;
        uint32_t sample;
    };
    // 0xABCD shifted right by 6 is 0x2AF for Mono10. 0xABAB is how an 8-bit 0xAB is held, so
    // Mono12 gives 0xABA and not 0xAB0. The Mono16 case must return 0xABCD exactly, which fails if
    // a luma calculation shifts grey by even one step.
    const Case cases[] = {
        {0xABCD, PvPixelTypes::Mono10, 2, 0x2AF},    {0xABCD, PvPixelTypes::Mono16, 2, 0xABCD},
        {0xABCD, PvPixelTypes::BayerGR12, 2, 0xABC}, {0xABCD, PvPixelTypes::RGB8Packed, 1, 0xAB},
        {0xABAB, PvPixelTypes::Mono12, 2, 0xABA},    {0xABAB, PvPixelTypes::BayerBG8, 1, 0xAB},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame;
        // The single-channel source also feeds the Bayer and RGB cases, where the one value has to
        // stand for red, green and blue alike.
        ASSERT_TRUE(ConvertImage(Uniform(2, 2, {c.grey}), Geometry(c.type, 2, 2), frame));
        for (uint32_t sample : Samples(frame, c.bytesPerPixel)) {
            EXPECT_EQ(sample, c.sample) << PvPixelTypeName(c.type);
        }
    }
}

// A 6 x 4 grey image whose pixel (x, y) holds 1 + 10 y + x (8-bit).
TEST(ImagePlayerTest, ImageLiesCentredOnTheSensorAndTheRegionTakesItsWindow) {
    SourceImage image;
    image.width = 6;
    image.height = 4;
    for (uint32_t y = 0; y < 4; ++y) {
        // The smallest pixel is 1 and the largest 36, at (5, 3), so a 0 in an expected frame can
        // only be the black around the image. Multiplying by 257 makes the Mono8 result the plain
        // number again.
        for (uint32_t x = 0; x < 6; ++x) image.samples.push_back(uint16_t((1 + 10 * y + x) * 257));
    }
    struct Case {
        const char* what;
        FrameGeometry geometry;
        std::vector<uint32_t> expected;
    };
    const auto mono = PvPixelTypes::Mono8;
    // The image's place on the sensor is worked out first and the region's offset applied to the
    // sensor afterwards. On the 4 x 2 sensor one column and one row are cut from each side, so the
    // frame starts at (1, 1), which holds 12. On the 8 x 6 sensor the image starts at (1, 1), so a
    // region at (2, 2) also begins with 12, and one at (6, 4) catches only the last pixel, 36. On
    // the 5 x 1 sensor the odd spare column and row round down, so the frame starts at column 0 of
    // row 1, with 11.
    const Case cases[] = {
        {"larger image: its centre", Geometry(mono, 4, 2), {12, 13, 14, 15, 22, 23, 24, 25}},
        {"smaller image: black around",
         Geometry(mono, 8, 6),
         {0, 0,  0,  0,  0,  0,  0,  0, 0, 1,  2,  3,  4,  5,  6,  0,
          0, 11, 12, 13, 14, 15, 16, 0, 0, 21, 22, 23, 24, 25, 26, 0,
          0, 31, 32, 33, 34, 35, 36, 0, 0, 0,  0,  0,  0,  0,  0,  0}},
        {"region inside a larger sensor",
         Geometry(mono, 3, 2, 8, 6, 2, 2),
         {12, 13, 14, 22, 23, 24}},
        {"region past the image's edge", Geometry(mono, 2, 2, 8, 6, 6, 4), {36, 0, 0, 0}},
        {"odd width", Geometry(mono, 5, 1, 5, 1), {11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame;
        ASSERT_TRUE(ConvertImage(image, c.geometry, frame)) << c.what;
        EXPECT_EQ(Samples(frame, 1), c.expected) << c.what;
    }
}

// Every PNG layout decodes to the samples written; a folder plays in name
// order; a raw recording gives its frames.
TEST(ImagePlayerTest, ReadsPngFilesFoldersAndRecordings) {
    TempFolder folder;
    struct Case {
        uint32_t channels, bits;
        bool alpha;
    };
    const Case layouts[] = {{1, 8, false},  {1, 16, false}, {3, 8, false},
                            {3, 16, false}, {1, 8, true},   {3, 16, true}};
    for (const Case& c : layouts) {
        // The seed depends on channels and depth only, so a layout with alpha holds the same
        // samples as its counterpart without.
        const SourceImage written = MakeImage(7, 5, c.channels, c.bits, c.channels + c.bits);
        const std::string path = folder.File("one.png");
        WritePng(path, written, c.bits, c.alpha);
        std::string error;
        auto player = ImagePlayer::Load(path, error);
        ASSERT_TRUE(player) << error;
        ASSERT_EQ(player->Count(), 1u);
        // Alpha is not counted as a channel of the decoded image, and the samples must come back
        // unblended although the file's alpha is about one half.
        EXPECT_EQ(player->Image(0).channels, c.channels);
        EXPECT_EQ(player->Image(0).samples, written.samples)
            << c.channels << " channels " << c.bits << " bits alpha " << c.alpha;
    }

    TempFolder sequence;
    const char* names[] = {"b.png", "10.png", "a.PNG"};  // name order: 10, a, b
    // The files get greys 1, 2 and 3 in the order of the array, which is not name order. Playing
    // 10, a, b must therefore give 2, 3, 1, and a player that followed creation order would fail.
    // The upper-case extension also has to be accepted.
    for (uint32_t i = 0; i < 3; ++i)
        WritePng(sequence.File(names[i]), Uniform(4, 2, {uint16_t(257 * (i + 1))}), 8);
    // A file that is no PNG is passed over in a folder: the count stays 3 and loading still
    // succeeds.
    WriteFile(sequence.File("notes.txt"), {'h', 'i'});
    std::string error;
    auto player = ImagePlayer::Load(sequence.Path(), error);
    ASSERT_TRUE(player) << error;
    ASSERT_EQ(player->Count(), 3u);
    EXPECT_EQ(player->Image(0).samples[0], 257 * 2);
    EXPECT_EQ(player->Image(1).samples[0], 257 * 3);
    EXPECT_EQ(player->Image(2).samples[0], 257 * 1);

    // Two 3 x 2 frames of 16-bit big-endian grey.
    const std::vector<uint8_t> body = {0x12, 0x34, 0, 1, 0xFF, 0xFF, 0, 0, 0x80, 0, 1, 2,
                                       0xAB, 0xCD, 0, 0, 0,    0,    0, 0, 0,    0, 0, 9};
    // One frame is 3 * 2 * 2 = 12 bytes. The header holds no frame count, so the two frames follow
    // from the 24 bytes of the body.
    WriteRecording(folder.File("rec.raw"), 3, 2, "gray16be", 12, body);
    player = ImagePlayer::Load(folder.File("rec.raw"), error);
    ASSERT_TRUE(player) << error;
    ASSERT_EQ(player->Count(), 2u);
    EXPECT_EQ(player->Image(0).samples,
              (std::vector<uint16_t>{0x1234, 1, 0xFFFF, 0, 0x8000, 0x102}));
    EXPECT_EQ(player->Image(1).samples, (std::vector<uint16_t>{0xABCD, 0, 0, 0, 0, 9}));
}

// Bad inputs fail the camera's creation with the reason, and no camera is
// left behind; the camera file reports the same reason.
TEST(ImagePlayerTest, BadFilesFailTheCameraWithAClearMessage) {
    TempFolder folder;
    WritePng(folder.File("good.png"), MakeImage(40, 30, 3, 8, 1), 8);
    // The damaged variants are derived from a PNG that is valid, so each differs from a loadable
    // file in one respect.
    const std::vector<uint8_t> good = ReadFile(folder.File("good.png"));
    WriteFile(folder.File("empty.png"), {});
    WriteFile(folder.File("text.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '\n'});
    WriteFile(folder.File("truncated.png"), {good.begin(), good.begin() + good.size() / 2});
    // The CRC is mended, so the refusal has to come from the declared size and not from a checksum
    // error.
    WriteFile(folder.File("huge.png"), WithDeclaredWidth(good, 1000000));
    std::filesystem::create_directory(folder.File("no-images"));
    WriteFile(folder.File("no-images/readme.txt"), {'x'});
    std::filesystem::create_directory(folder.File("one-bad"));
    WriteFile(folder.File("one-bad/a.png"), good);
    // The first 60 bytes keep the signature and the 33-byte start of the file up to the end of
    // IHDR. One damaged image fails the whole folder, and the message must name it although a.png
    // is good.
    WriteFile(folder.File("one-bad/b.png"), {good.begin(), good.begin() + 60});
    // 13 bytes are one frame of 8 and 5 bytes of a second: a partial frame fails the recording
    // instead of being dropped.
    WriteRecording(folder.File("cut.raw"), 4, 2, "gray8", 8, std::vector<uint8_t>(13, 1));
    WriteRecording(folder.File("none.raw"), 4, 2, "gray8", 8, {});
    // A 4 x 2 gray8 frame is 8 bytes, but the header says 9. The body is two full 9-byte frames,
    // so its length does not give the mismatch away; only the header's own numbers do.
    WriteRecording(folder.File("lying.raw"), 4, 2, "gray8", 9, std::vector<uint8_t>(18, 1));
    WriteRecording(folder.File("layout.raw"), 4, 2, "yuv422", 8, std::vector<uint8_t>(8, 1));
    // The size is computed in 32 bits and wraps: 65535 * 65535 * 3 is 12884508675, which is stored
    // as 0xFFFA0003. A reader multiplying in 32 bits would find the header consistent, so this
    // case needs a wider calculation to be refused.
    WriteRecording(folder.File("giant.raw"), 0xFFFF, 0xFFFF, "rgb24", 0xFFFFu * 0xFFFFu * 3u,
                   std::vector<uint8_t>(8, 1));

    struct Case {
        std::string path;
        std::string reason;  // part of the message
    };
    const Case cases[] = {
        {folder.File("missing.png"), "no such file"},
        {folder.File("empty.png"), "empty file"},
        {folder.File("text.png"), "not a PNG"},
        {folder.File("truncated.png"), "damaged PNG"},
        {folder.File("huge.png"), "declares 1000000 x 30 pixels, more than the player takes"},
        {folder.File("no-images"), "holds no PNG image"},
        {folder.File("one-bad"), "b.png"},
        {folder.File("cut.raw"), "truncated"},
        {folder.File("none.raw"), "holds no frame"},
        {folder.File("lying.raw"), "bad header"},
        {folder.File("layout.raw"), "unknown pixel layout"},
        {folder.File("giant.raw"), "bad header"},
    };
    // The camera list is shared by the whole process, so the test compares with the count found
    // here and does not assume an empty list.
    const size_t before = zynsdk::virt::Cameras().size();
    for (const Case& c : cases) {
        zynsdk::virt::CameraConfig config;
        // All cases can use the same MAC and IP because none of them may leave a camera behind.
        config.mac = "00:11:1c:00:7a:01";
        config.ip = "169.254.122.1";
        config.images = c.path;
        std::string error;
        EXPECT_EQ(zynsdk::virt::AddCamera(config, &error), nullptr) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
        // The prefix ties the message to the configuration entry at fault, while the reason tells
        // what is wrong with the file.
        EXPECT_NE(error.find("Images: "), std::string::npos) << error;
        EXPECT_EQ(zynsdk::virt::Cameras().size(), before) << c.path;
    }

    const std::string ini = folder.File("cameras.ini");
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before it is loaded. Its two sections fail for different reasons: one has
    // a damaged image, the other a Loop value that is not accepted.
    std::ofstream(ini) << "[bad]\nMAC=00:11:1c:00:7a:02\nIP=169.254.122.2\nImages="
                       << folder.File("truncated.png") << "\n[loop]\nMAC=00:11:1c:00:7a:03\n"
                       << "IP=169.254.122.3\nLoop=2\n";
    std::string error;
    EXPECT_EQ(zynsdk::virt::LoadCamerasFromFile(ini, &error), 0);
    // Both failures must be in the one error string: the first bad section does not stop the
    // second from being read and reported.
    EXPECT_NE(error.find("[bad] was not added: Images: "), std::string::npos) << error;
    EXPECT_NE(error.find("damaged PNG"), std::string::npos) << error;
    EXPECT_NE(error.find("bad value '2' for loop"), std::string::npos) << error;
    EXPECT_EQ(zynsdk::virt::Cameras().size(), before);
}

// Frames are converted once per geometry: the player gives the same bytes
// again, and new bytes for a new geometry.
TEST(ImagePlayerTest, FramesFollowTheGeometry) {
    TempFolder folder;
    WritePng(folder.File("a.png"), MakeImage(9, 7, 3, 16, 4), 16);
    WritePng(folder.File("b.png"), MakeImage(9, 7, 3, 16, 5), 16);
    std::string error;
    auto player = ImagePlayer::Load(folder.Path(), error);
    ASSERT_TRUE(player) << error;
    // The geometries change format, size and offset between rounds while the player stays the
    // same, so a frame kept from the previous round would show up as wrong bytes. The last one is
    // a 3 x 3 region at (5, 1) of a 9 x 7 sensor.
    for (const FrameGeometry& geometry :
         {Geometry(PvPixelTypes::BayerGB10, 8, 6), Geometry(PvPixelTypes::Mono8, 9, 7),
          Geometry(PvPixelTypes::RGB8Packed, 3, 3, 9, 7, 5, 1)}) {
        // Indexes run past the two images and wrap: 2 and 3 must give images 0 and 1 again. They
        // also ask for each frame a second time under an unchanged geometry.
        for (size_t index : {0u, 1u, 2u, 3u}) {
            std::vector<uint8_t> expected;
            // The expected bytes come straight from ConvertImage, independent of anything the
            // player keeps between calls.
            ASSERT_TRUE(ConvertImage(player->Image(index % 2), geometry, expected));
            std::vector<uint8_t> frame;
            ASSERT_TRUE(player->Frame(index, geometry, frame));
            EXPECT_EQ(frame, expected) << PvPixelTypeName(geometry.type) << " frame " << index;
        }
    }
}

}  // namespace
}  // namespace zyn::test

namespace zyn::test {
namespace {

// A recording holds the frames as the host saw them (8-bit grey as it is,
// deeper grey shifted to 16 bits big-endian, packed RGB as it is); played
// by a camera of the same format and size, it gives the camera's frames
// back byte for byte.
TEST(ImagePlayerTest, RecordingPlaysBackTheRecordedBytes) {
    struct Case {
        PvPixelType type;
        const char* layout;
        uint32_t sampleBits;
    };
    const Case cases[] = {
        {PvPixelTypes::Mono8, "gray8", 8},      {PvPixelTypes::Mono10, "gray16be", 10},
        {PvPixelTypes::Mono12, "gray16be", 12}, {PvPixelTypes::Mono16, "gray16be", 16},
        {PvPixelTypes::RGB8Packed, "rgb24", 8},
    };
    // With both sides odd, padded rows or a swapped width and height would break the comparison.
    constexpr uint32_t kWidth = 67;
    constexpr uint32_t kHeight = 21;
    TempFolder folder;
    for (const Case& c : cases) {
        const uint32_t bytes = zynsdk::virt::FrameBytes(kWidth, kHeight, c.type);
        std::vector<std::vector<uint8_t>> sent;
        std::vector<uint8_t> body;
        for (uint64_t index : {0u, 1u, 9u}) {
            std::vector<uint8_t> frame(bytes);
            zynsdk::virt::RenderTestPattern(kWidth, kHeight, c.type, index, frame.data());
            sent.push_back(frame);
            // 8-bit formats, packed RGB included, are recorded exactly as sent; only the deeper
            // greys need the conversion below.
            if (c.sampleBits == 8) {
                body.insert(body.end(), frame.begin(), frame.end());
                continue;
            }
            for (size_t i = 0; i < frame.size(); i += 2) {
                // The frame's sample is little-endian with its value in the low bits; the
                // recording wants it in the high bits, high byte first. A Mono10 sample 0x2AF
                // becomes 0xABC0 and is stored as AB C0. Playback shifts right by 6 and is back at
                // 0x2AF, so nothing is lost.
                const auto sample =
                    static_cast<uint16_t>((frame[i] | frame[i + 1] << 8) << (16 - c.sampleBits));
                body.push_back(static_cast<uint8_t>(sample >> 8));
                body.push_back(static_cast<uint8_t>(sample & 0xFF));
            }
        }
        // The three deeper grey formats share one file name, so each round overwrites the
        // recording before loading it.
        const std::string path = folder.File(std::string(c.layout) + ".raw");
        WriteRecording(path, kWidth, kHeight, c.layout,
                       static_cast<uint32_t>(body.size() / sent.size()), body);
        std::string error;
        auto player = ImagePlayer::Load(path, error);
        ASSERT_TRUE(player) << error;
        ASSERT_EQ(player->Count(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            std::vector<uint8_t> frame;
            // The sensor is given the recording's own size, so the image is neither cropped nor
            // shifted; any other geometry could not return the sent bytes.
            ASSERT_TRUE(player->Frame(i, Geometry(c.type, kWidth, kHeight), frame));
            EXPECT_EQ(frame, sent[i]) << PvPixelTypeName(c.type) << " frame " << i;
        }
    }
}

}  // namespace
}  // namespace zyn::test
