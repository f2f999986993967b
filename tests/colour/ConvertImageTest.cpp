// ConvertImage: every source/destination pair on a small known image, the
// copy path, the device's output memory with its "PixCVT Case" lines, and
// that nothing is ever written past the memory given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ColourFixture.h"

namespace {

using zyn::test::ColourTest;
using zyn::test::FlatMosaic;
using zyn::test::Rgb;

// Drives ConvertImage through the host interface with small images whose result can be worked out
// by hand. The parameterised test builds a source from a table row, sets the camera's mode,
// converts, and compares the output with ExpectedPixel, which repeats the arithmetic on its own.
// The other tests cover the branches around it: depths that copy the source, depth 0, null
// records, refused sources, and the memory the device lends when the host's is absent or too
// small. The destination record is both input and output, so tests set it up again before reusing
// it.
constexpr uint32_t kWidth = 6;
// Even sides hold whole 2 x 2 Bayer cells, and unequal sides reveal a swap of width and height.
constexpr uint32_t kHeight = 4;

// The source image of a case, flat colour (200, 100, 50); a monochrome one
// is flat grey 120.
struct Source {
    // 0 to 3 are the GB, GR, RG and BG mosaics, 4 is monochrome and 5 is packed RGB.
    int bayerMode;          // the camera's colour mode
    uint32_t bitsPerPixel;  // source BitsPerPixel as the host passes it
    // Undefined keeps the format that the loaded camera already has.
    PvPixelType cameraFormat = PvPixelTypes::Undefined;  // the camera's current format
};

// Scales the colour to the depth of the case, so that the sources come down to the same 8-bit
// values and can share one expected colour: 200 is 800 at 10 bits and 3200 at 12.
std::vector<uint8_t> SourcePixels(const Source& s) {
    const Rgb colour{200, 100, 50};
    switch (s.bitsPerPixel) {
        case 10:  // the camera's own order at 10 bits
            return FlatMosaic(s.bayerMode, kWidth, kHeight, colour, 2, 4);
        case 12:
            return FlatMosaic(s.bayerMode, kWidth, kHeight, colour, 2, 16);
        case 16:
            if (s.bayerMode == 4) {  // Mono16: grey 120 in the high byte
                // Two bytes per pixel, low byte first: 0, 120 is 120 * 256 = 30720.
                std::vector<uint8_t> data;
                for (uint32_t i = 0; i < kWidth * kHeight; ++i) data.insert(data.end(), {0, 120});
                return data;
            }
            return FlatMosaic(s.bayerMode, kWidth, kHeight, colour, 2, 4);  // 10 bits in 16
        case 24:
        // Red comes first in the source, whereas 24-bit output has blue first.
        case 25: {  // RGB8Packed
            std::vector<uint8_t> data;
            for (uint32_t i = 0; i < kWidth * kHeight; ++i) data.insert(data.end(), {200, 100, 50});
            return data;
        }
        default:
            if (s.bayerMode == 4) return std::vector<uint8_t>(kWidth * kHeight, 120);
            return FlatMosaic(s.bayerMode, kWidth, kHeight, colour);
    }
}

// One row of the table. The depth asked for does not fix the bytes written: a monochrome source at
// 24 bits yields one byte per pixel, and depths of 1 to 7 bits yield a whole byte.
struct ConvertCase {
    const char* label;
    Source source;
    uint32_t destinationBits;
    uint32_t bytesPerPixel;  // of the output
};

// With red gain 1.20 and blue offset +5 applied by the conversion.
Rgb Filtered(const Source& s) {
    // 120 * 1.20 = 144 in red, 120 in green and 120 + 5 = 125 in blue: the filter tints even a
    // grey image once it is converted to colour.
    if (s.bayerMode == 4) return Rgb{144, 120, 125};
    return Rgb{240, 100, 55};
}

// The expected bytes of output pixel (x, y).
std::vector<uint8_t> ExpectedPixel(const ConvertCase& c, uint32_t x, uint32_t y) {
    const Rgb p = Filtered(c.source);
    const bool mono = c.source.bayerMode == 4;
    switch (c.destinationBits) {
        case 16: {
            // Five bits of red, six of green and five of blue, stored low byte first. For (240,
            // 100, 55) that is 30 << 11 | 25 << 5 | 6 = 0xF326, so the bytes are 0x26, 0xF3.
            const uint32_t word = ((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3);
            return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
        }
        case 24:
            // A monochrome camera's 24-bit output is Mono8: the grey copied.
            if (mono) return {120};
            return {static_cast<uint8_t>(p.b), static_cast<uint8_t>(p.g),
                    static_cast<uint8_t>(p.r)};
        case 32:
            return {static_cast<uint8_t>(p.b), static_cast<uint8_t>(p.g), static_cast<uint8_t>(p.r),
                    0xFF};
        default: {  // 1 to 7 bits: a BG mosaic of the colour
            // The output mosaic has B at (0, 0) and R at (1, 1) whatever order the source had.
            // BayerSite takes the row before the column. Depths 20 and 40 of the table also end up
            // here.
            const char site = zyn::test::BayerSite(3, y, x);
            return {static_cast<uint8_t>(site == 'R' ? p.r : site == 'G' ? p.g : p.b)};
        }
    }
}

// Each of the four mosaics meets 16, 24 and 32 bits plus one shallow depth, and the shallow depths
// 1 to 7 are spread over the rows so that each occurs. Depths 20 and 40 show that an unlisted
// depth above 8 also gives the one-byte mosaic.
const ConvertCase kConvertCases[] = {
    {"GB8To16", {0, 8}, 16, 2},
    {"GB8To24", {0, 8}, 24, 3},
    {"GB8To32", {0, 8}, 32, 4},
    {"GB8To4Bits", {0, 8}, 4, 1},
    {"GR8To16", {1, 8}, 16, 2},
    {"GR8To24", {1, 8}, 24, 3},
    {"GR8To32", {1, 8}, 32, 4},
    {"GR8To1Bit", {1, 8}, 1, 1},
    {"RG8To16", {2, 8}, 16, 2},
    {"RG8To24", {2, 8}, 24, 3},
    {"RG8To32", {2, 8}, 32, 4},
    {"RG8To7Bits", {2, 8}, 7, 1},
    {"BG8To16", {3, 8}, 16, 2},
    {"BG8To24", {3, 8}, 24, 3},
    {"BG8To32", {3, 8}, 32, 4},
    {"BG8To2Bits", {3, 8}, 2, 1},
    {"RG10To16", {2, 10}, 16, 2},
    {"RG10To24", {2, 10}, 24, 3},
    {"RG10To32", {2, 10}, 32, 4},
    {"RG10To3Bits", {2, 10}, 3, 1},
    {"GB12To16", {0, 12}, 16, 2},
    {"GB12To24", {0, 12}, 24, 3},
    {"GB12To32", {0, 12}, 32, 4},
    {"GB12To5Bits", {0, 12}, 5, 1},
    {"GR10To24", {1, 10}, 24, 3},
    {"BG12To24", {3, 12}, 24, 3},
    // Frames as the driver delivers them: the depth of the camera's format.
    {"Mono16As16To32", {4, 16, PvPixelTypes::Mono16}, 32, 4},
    {"RG10As16To24", {2, 16, PvPixelTypes::BayerRG10}, 24, 3},
    {"RGB8As24To24", {5, 24, PvPixelTypes::RGB8Packed}, 24, 3},
    {"RGB8To16", {5, 25}, 16, 2},
    {"RGB8To24", {5, 25}, 24, 3},
    {"RGB8To32", {5, 25}, 32, 4},
    {"RGB8To6Bits", {5, 25}, 6, 1},
    {"Mono8To16", {4, 8}, 16, 2},
    {"Mono8To24IsMono8", {4, 8}, 24, 1},
    {"Mono8To32", {4, 8}, 32, 4},
    {"Mono8To4Bits", {4, 8}, 4, 1},
    {"GB8To40Bits", {0, 8}, 40, 1},
    {"GB8To20Bits", {0, 8}, 20, 1},
};

class ConvertPairTest : public ColourTest, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(ConvertPairTest, ConvertsEveryPixelWithTheFilter) {
    LoadColourCamera();
    const ConvertCase& c = GetParam();
    device_->Format().BayerRGBMode() = c.source.bayerMode;
    // A depth of 16 alone is ambiguous, as it may hold Mono16 or a 10-bit mosaic, so these rows
    // also set the camera's format.
    if (c.source.cameraFormat != PvPixelTypes::Undefined) {
        device_->Format().CurPixelFormat() = static_cast<int>(c.source.cameraFormat);
    }
    ASSERT_EQ(Host()->SetParameter(303, 120), 0);  // red gain 1.20
    // The parameter carries the offset plus 255, and 260 - 255 = 5.
    ASSERT_EQ(Host()->SetParameter(335, 260), 0);  // blue offset +5

    std::vector<uint8_t> pixels = SourcePixels(c.source);
    // A flat image looks the same under either Bayer filter, so both qualities share the expected
    // pixels and differ in the filter selected.
    for (int quality : {0, 1}) {
        SCOPED_TRACE(quality);
        FrameInfo source{7,
                         static_cast<uint32_t>(pixels.size()),
                         kWidth,
                         kHeight,
                         c.source.bitsPerPixel,
                         pixels.data()};
        // Exactly the output's size: a write past it is caught by the sanitizer.
        const uint32_t needed = kWidth * kHeight * c.bytesPerPixel;
        std::vector<uint8_t> out(needed, 0xEE);
        FrameInfo destination{0, needed, 0, 0, c.destinationBits, out.data()};
        // Drops earlier lines so that the check at the end sees this conversion alone.
        debug_->Clear();
        ASSERT_EQ(Host()->ConvertImage(&source, &destination, quality), 0);
        EXPECT_EQ(destination.Data, out.data());
        // Width and height went in as 0 and are filled from the source. BitsPerPixel keeps the
        // depth asked for, even where the output has another one, as in Mono8To24IsMono8.
        EXPECT_EQ(destination.Width, kWidth);
        EXPECT_EQ(destination.Height, kHeight);
        EXPECT_EQ(destination.Size, needed);
        EXPECT_EQ(destination.BitsPerPixel, c.destinationBits);
        EXPECT_EQ(device_->Colour().BayerFilter(), quality > 0 ? 2 : 1);
        EXPECT_EQ(device_->Colour().Converter().GetBayerFilter(),
                  quality > 0 ? PvBayerFilter3X3 : PvBayerFilterSimple);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const auto expected = ExpectedPixel(c, x, y);
                // Rows follow each other without padding: at 3 bytes per pixel, pixel (2, 1)
                // starts at (1 * 6 + 2) * 3 = 24.
                const uint8_t* got = out.data() + (size_t{y} * kWidth + x) * c.bytesPerPixel;
                ASSERT_EQ(std::vector<uint8_t>(got, got + c.bytesPerPixel), expected)
                    << "pixel " << x << "," << y;
            }
        }
        for (const std::string& line : debug_->Lines())
            EXPECT_EQ(line.find("PixCVT"), std::string::npos) << "host memory was large enough";
    }
}

// The labels become test names, which gtest requires to be unique and alphanumeric; a new row has
// to respect that.
INSTANTIATE_TEST_SUITE_P(Pairs, ConvertPairTest, ::testing::ValuesIn(kConvertCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Copy path
// ---------------------------------------------------------------------------

TEST_F(ColourTest, CopyPathCopiesTheBytesAndTheRecord) {
    LoadColourCamera();
    std::vector<uint8_t> pixels(kWidth * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 3);
    for (uint32_t bits : {8u, 12u, 15u}) {
        // The record says 10 bits although the vector holds one byte per pixel. The copy goes by
        // Size, 24 bytes, and the 10 found later shows that the depth comes from the source and
        // not from the request.
        FrameInfo source{42,           static_cast<uint32_t>(pixels.size()), kWidth, kHeight, 10,
                         pixels.data()};
        // Four spare bytes catch a copy that goes by the destination's size of 28.
        std::vector<uint8_t> out(pixels.size() + 4, 0xEE);
        FrameInfo destination{0, static_cast<uint32_t>(out.size()), 0, 0, bits, out.data()};
        ASSERT_EQ(Host()->ConvertImage(&source, &destination, 0), 0);
        // Data is the one field that the destination keeps; the rest of the record is taken from
        // the source.
        EXPECT_EQ(destination.Data, out.data());
        EXPECT_EQ(destination.BlockId, 42u);
        EXPECT_EQ(destination.Size, pixels.size());
        EXPECT_EQ(destination.Width, kWidth);
        EXPECT_EQ(destination.Height, kHeight);
        EXPECT_EQ(destination.BitsPerPixel, 10u);
        EXPECT_EQ(std::memcmp(out.data(), pixels.data(), pixels.size()), 0);
        EXPECT_EQ(out[pixels.size()], 0xEE) << "nothing past the source size";
    }
}

TEST_F(ColourTest, CopyPathWithoutRoomTakesTheSourceRecord) {
    LoadColourCamera();
    std::vector<uint8_t> pixels(kWidth * kHeight, 9);
    const FrameInfo source{42,           static_cast<uint32_t>(pixels.size()), kWidth, kHeight, 8,
                           pixels.data()};
    // 23 bytes for an image of 24, so the copy fails to fit by one.
    std::vector<uint8_t> out(pixels.size() - 1, 0xEE);
    const struct {
        const char* label;
        FrameInfo destination;
    } cases[] = {
        {"TooSmall", {0, static_cast<uint32_t>(out.size()), 1, 1, 8, out.data()}},
        {"NoMemory", {0, 1000, 1, 1, 8, nullptr}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FrameInfo copySource = source;
        FrameInfo destination = c.destination;
        ASSERT_EQ(Host()->ConvertImage(&copySource, &destination, 0), 0);
        // The whole record is taken over, Data included, so the destination now points at the
        // source's pixels and is usable only as long as they are. The call still returns 0.
        EXPECT_EQ(std::memcmp(&destination, &source, sizeof(FrameInfo)), 0);
        for (uint8_t byte : out) EXPECT_EQ(byte, 0xEE);
    }
}

TEST_F(ColourTest, DepthZeroFollowsTheCameraKind) {
    LoadColourCamera();
    std::vector<uint8_t> pixels = FlatMosaic(2, kWidth, kHeight, Rgb{10, 20, 30});
    // Monochrome: 8 bits, the copy path.
    device_->Format().BayerRGBMode() = 4;
    FrameInfo source{1, static_cast<uint32_t>(pixels.size()), kWidth, kHeight, 8, pixels.data()};
    std::vector<uint8_t> out(kWidth * kHeight * 3, 0xEE);
    FrameInfo destination{0, static_cast<uint32_t>(out.size()), 0, 0, 0, out.data()};
    ASSERT_EQ(Host()->ConvertImage(&source, &destination, 0), 0);
    EXPECT_EQ(destination.BitsPerPixel, 8u);
    EXPECT_EQ(std::memcmp(out.data(), pixels.data(), pixels.size()), 0);

    // Colour: 24-bit colour.
    device_->Format().BayerRGBMode() = 2;
    // The first call rewrote the record, so the depth has to be put back to 0.
    destination = FrameInfo{0, static_cast<uint32_t>(out.size()), 0, 0, 0, out.data()};
    ASSERT_EQ(Host()->ConvertImage(&source, &destination, 0), 0);
    EXPECT_EQ(destination.BitsPerPixel, 24u);
    EXPECT_EQ(destination.Size, kWidth * kHeight * 3);
    // Blue comes first, and with no gain or offset set, (10, 20, 30) becomes 30, 20, 10.
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 10);
}

TEST_F(ColourTest, NullRecordsDoNothing) {
    LoadColourCamera();
    FrameInfo frame{};
    // A missing record counts as nothing to do and gives 0, unlike a source record without pixels,
    // which gives 18.
    EXPECT_EQ(Host()->ConvertImage(nullptr, &frame, 0), 0);
    EXPECT_EQ(Host()->ConvertImage(&frame, nullptr, 0), 0);
}

// ---------------------------------------------------------------------------
// The device's output memory
// ---------------------------------------------------------------------------

class OutputMemoryTest : public ColourTest {
  protected:
    void SetUp() override {
        ColourTest::SetUp();
        LoadColourCamera(0);  // the lines are written whatever the debug flag says
    }
    // Puts the device back to holding no output memory, the state that cases 1 and 3 start from.
    void ForgetOutputMemory() { device_->Colour().ForgetConvertOutput(); }
    // Converts a w x h RG mosaic into 24 bits with the destination given.
    int Convert(uint32_t width, uint32_t height, FrameInfo& destination) {
        // Held in a member so that the source pixels outlive the call.
        pixels_ = FlatMosaic(2, width, height, Rgb{1, 2, 3});
        FrameInfo source{
            1, static_cast<uint32_t>(pixels_.size()), width, height, 8, pixels_.data()};
        return Host()->ConvertImage(&source, &destination, 0);
    }
    std::vector<std::string> CaseLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : debug_->Lines())
            if (line.find("PixCVT") != std::string::npos) lines.push_back(line);
        return lines;
    }
    std::vector<uint8_t> pixels_;
};

TEST_F(OutputMemoryTest, TheFourCaseLines) {
    using ::testing::ElementsAre;
    // The case depends on two things: whether the host gave no memory (1 and 2) or too little (3
    // and 4), and whether the device holds none yet (1 and 3) or too little (2 and 4). Device
    // memory that is large enough is reused without a line.
    ForgetOutputMemory();
    FrameInfo destination{0, 0, 0, 0, 24, nullptr};
    ASSERT_EQ(Convert(8, 4, destination), 0);
    EXPECT_EQ(destination.Data, device_->Colour().ConvertOutput());
    EXPECT_EQ(destination.Size, 8u * 4 * 3);
    EXPECT_EQ(destination.Data[0], 3);  // B of (1, 2, 3)
    // The call left the device's own pointer and size in the record; without this reset the next
    // call would take them for host memory.
    destination = FrameInfo{0, 0, 0, 0, 24, nullptr};
    ASSERT_EQ(Convert(8, 4, destination), 0);  // reused: no line
    EXPECT_THAT(CaseLines(), ElementsAre("\nPixCVT Case 1\n"));
    destination = FrameInfo{0, 0, 0, 0, 24, nullptr};
    // 16 x 8 x 3 = 384 bytes exceed the 96 held since the first image, so the memory has to grow.
    ASSERT_EQ(Convert(16, 8, destination), 0);
    EXPECT_THAT(CaseLines(), ElementsAre("\nPixCVT Case 1\n", "\nPixCVT Case 2\n"));
    EXPECT_EQ(device_->Colour().ConvertOutputSize(), 16u * 8 * 3);

    ForgetOutputMemory();
    debug_->Clear();
    std::vector<uint8_t> small(10, 0xEE);
    destination = FrameInfo{0, 10, 0, 0, 24, small.data()};
    ASSERT_EQ(Convert(8, 4, destination), 0);
    EXPECT_EQ(destination.Data, device_->Colour().ConvertOutput());
    destination = FrameInfo{0, 10, 0, 0, 24, small.data()};
    // 8 x 6 x 3 = 144 bytes exceed the 96 held, which is case 4; the same size again fits and adds
    // no line.
    ASSERT_EQ(Convert(8, 6, destination), 0);
    destination = FrameInfo{0, 10, 0, 0, 24, small.data()};
    ASSERT_EQ(Convert(8, 6, destination), 0);
    EXPECT_THAT(CaseLines(), ElementsAre("\nPixCVT Case 3\n", "\nPixCVT Case 4\n"));
    for (uint8_t byte : small) EXPECT_EQ(byte, 0xEE) << "the host's small memory is not used";
}

// The output is sized from the image converted, not the camera's image size.
TEST_F(OutputMemoryTest, ImagesLargerThanTheCameraGetRoom) {
    ForgetOutputMemory();
    // The camera's own image would have 16 pixels, the converted one has 1200, so sizing by the
    // camera would overrun the memory.
    device_->Setup().Width() = 8;
    device_->Setup().Height() = 2;
    // The deepest comes first and needs 4800 bytes. The later ones need 3600, 2400 and 1200 and
    // can reuse that memory, so the check asks for at least the size needed.
    for (uint32_t bits : {32u, 24u, 16u, 3u}) {
        SCOPED_TRACE(bits);
        FrameInfo destination{0, 0, 0, 0, bits, nullptr};
        ASSERT_EQ(Convert(40, 30, destination), 0);
        EXPECT_GE(device_->Colour().ConvertOutputSize(), destination.Size);
        EXPECT_EQ(destination.Size, 40u * 30 * (bits >= 8 ? bits / 8 : 1));
    }
}

TEST_F(OutputMemoryTest, ShallowDestinationsUseOneBytePerPixel) {
    // 1 to 7 bits: a one-byte mosaic, written into the host's memory when it
    // holds width x height bytes.
    for (uint32_t bits = 1; bits <= 7; ++bits) {
        // 32 bytes are exactly one per pixel, so no pass may turn to the device's memory.
        std::vector<uint8_t> out(8 * 4, 0xEE);
        FrameInfo destination{0, static_cast<uint32_t>(out.size()), 0, 0, bits, out.data()};
        ASSERT_EQ(Convert(8, 4, destination), 0) << bits;
        EXPECT_EQ(destination.Data, out.data());
        EXPECT_EQ(destination.Size, 32u);
        EXPECT_EQ(out[0], 3);  // B site of the BG mosaic
        // With rows of 8, index 9 is row 1, column 1.
        EXPECT_EQ(out[9], 1);  // R site
    }
    EXPECT_TRUE(CaseLines().empty());
}

TEST_F(OutputMemoryTest, ASourceThatDoesNotHoldItsImageIsRefused) {
    std::vector<uint8_t> pixels(6 * 4 - 1, 5);
    std::vector<uint8_t> out(6 * 4 * 3, 0xEE);
    const struct {
        const char* label;
        FrameInfo source;
    } cases[] = {
        {"SizeTooSmall", {1, static_cast<uint32_t>(pixels.size()), 6, 4, 8, pixels.data()}},
        {"NoPixels", {1, 1000, 6, 4, 8, nullptr}},
        {"NoWidth", {1, 1000, 0, 4, 8, pixels.data()}},
        {"Huge", {1, 0xFFFFFFFF, 0xFFFF, 0xFFFF, 8, pixels.data()}},
    };
    // The huge case gets past a plain size check, since 0xFFFF * 0xFFFF = 4294836225 is below the
    // size claimed. Its 24-bit output would take 12884508675 bytes, more than a 32-bit size can
    // express.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FrameInfo source = c.source;
        FrameInfo destination{0, static_cast<uint32_t>(out.size()), 0, 0, 24, out.data()};
        EXPECT_EQ(Host()->ConvertImage(&source, &destination, 0), 18);
        EXPECT_EQ(destination.Data, out.data());
        for (uint8_t byte : out) ASSERT_EQ(byte, 0xEE);
    }
}

}  // namespace
