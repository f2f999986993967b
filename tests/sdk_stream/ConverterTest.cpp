// PvBufferConverter: every source type into every destination type with
// both Bayer qualities, exact interpolation on a known mosaic, the RGB
// filter in the same pass, buffer handling and tiny images.
#include <gtest/gtest.h>
#include <zynsdk/PvSDK.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zynsdk/testing/TestHooks.h"

namespace {

// Builds source images byte by byte in plain vectors, wraps them in attached PvBuffers, runs
// PvBufferConverter and compares the result with bytes worked out separately. Uniform and PutPixel
// write a colour in a source layout, Encoded gives the bytes expected in a destination layout, and
// both use the same Bayer site lookup. KnownMosaic checks interpolation against hand-computed
// averages instead. The threading tests compare a converter using several threads with one using a
// single thread. Attached vectors are borrowed, so they must stay alive and unresized while a
// conversion runs.
struct Rgb {
    uint8_t r, g, b;
};

// Colour at each site of a Bayer order, row 0 then row 1 ("RGGB": R G / G B).
const char* Mosaic(PvPixelType type) {
    // Sample depth does not affect the order, so the 8, 10 and 12-bit variants share a string.
    switch (type) {
        case PvPixelTypes::BayerRG8:
        case PvPixelTypes::BayerRG10:
        case PvPixelTypes::BayerRG12:
            return "RGGB";
        case PvPixelTypes::BayerGR8:
        case PvPixelTypes::BayerGR10:
        case PvPixelTypes::BayerGR12:
            return "GRBG";
        case PvPixelTypes::BayerGB8:
        case PvPixelTypes::BayerGB10:
        case PvPixelTypes::BayerGB12:
            return "GBRG";
        case PvPixelTypes::BayerBG8:
        case PvPixelTypes::BayerBG10:
        case PvPixelTypes::BayerBG12:
            return "BGGR";
        default:
            // Null doubles as the sign for "not Bayer", which PutPixel tests for. SiteOf indexes
            // the result unchecked and so needs one of the types listed above.
            return nullptr;
    }
}

char SiteOf(PvPixelType type, uint32_t x, uint32_t y) {
    // The pattern repeats every two pixels, so the low bits of x and y pick the letter. For
    // BayerGB8 at (2, 1) the index is 1 * 2 + 0 = 2, and "GBRG"[2] is R.
    return Mosaic(type)[(y & 1) * 2 + (x & 1)];
}

// A site that is neither R nor G counts as blue.
uint8_t Channel(Rgb c, char site) { return site == 'R' ? c.r : site == 'G' ? c.g : c.b; }

uint32_t SampleBits(PvPixelType type) {
    switch (type) {
        case PvPixelTypes::Mono10:
        case PvPixelTypes::BayerGR10:
        case PvPixelTypes::BayerRG10:
        case PvPixelTypes::BayerGB10:
        case PvPixelTypes::BayerBG10:
            return 10;
        case PvPixelTypes::Mono12:
        case PvPixelTypes::BayerGR12:
        case PvPixelTypes::BayerRG12:
        case PvPixelTypes::BayerGB12:
        case PvPixelTypes::BayerBG12:
            return 12;
        case PvPixelTypes::Mono16:
            return 16;
        // Meant for the 8-bit Mono and Bayer types. PutPixel handles the colour types before it
        // asks for a depth, so a new deep source type needs a case here or it would be written one
        // byte per sample.
        default:
            return 8;
    }
}

// One pixel of an image, written into `out` at pixel index i. Deep samples
// carry the 8-bit level in their top bits and ones below, which the
// conversion to 8 bits must drop.
void PutPixel(PvPixelType type, std::vector<uint8_t>& out, uint32_t x, uint32_t y, uint32_t width,
              Rgb c) {
    // Counts pixels, not bytes. The branches below scale it by their own pixel size, and rows
    // follow one another without padding.
    const size_t i = size_t{y} * width + x;
    if (type == PvPixelTypes::RGB8Packed || type == PvPixelTypes::BGR8Packed ||
        type == PvPixelTypes::RGB24) {
        // RGB24 is stored blue first, like BGR8Packed. Of the three, RGB8Packed alone starts with
        // red.
        const bool rgb = type == PvPixelTypes::RGB8Packed;
        out[3 * i] = rgb ? c.r : c.b;
        out[3 * i + 1] = c.g;
        out[3 * i + 2] = rgb ? c.b : c.r;
        return;
    }
    if (type == PvPixelTypes::RGB32) {
        out[4 * i] = c.b;
        out[4 * i + 1] = c.g;
        out[4 * i + 2] = c.r;
        out[4 * i + 3] = 0xFF;
        return;
    }
    // A Bayer sample takes the channel of its site. Monochrome takes green, so callers pass a grey
    // colour when they expect all three channels back from a mono source.
    const uint8_t level = Mosaic(type) != nullptr ? Channel(c, SiteOf(type, x, y)) : c.g;
    const uint32_t bits = SampleBits(type);
    if (bits == 8) {
        out[i] = level;
        return;
    }
    // Level 200 at 10 bits becomes (200 << 2) | 3 = 803. Shifting right by 2 returns 200, while
    // rounding instead of dropping the low bits would give 201 and fail.
    const uint32_t value = (uint32_t{level} << (bits - 8)) | ((1u << (bits - 8)) - 1u);
    // Low byte first: 803 is 0x0323 and is stored as 0x23, 0x03.
    out[2 * i] = static_cast<uint8_t>(value & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> Uniform(PvPixelType type, uint32_t width, uint32_t height, Rgb c) {
    // Dividing the bit count by 8 is exact because the types used here have whole-byte pixels.
    std::vector<uint8_t> image(size_t{width} * height * PvGetPixelBitCount(type) / 8);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) PutPixel(type, image, x, y, width, c);
    }
    return image;
}

// The destination bytes of one pixel of colour c at (x, y).
std::vector<uint8_t> Encoded(PvPixelType type, uint32_t x, uint32_t y, Rgb c) {
    switch (type) {
        case PvPixelTypes::RGB24:
            return {c.b, c.g, c.r};
        case PvPixelTypes::RGB32:
            return {c.b, c.g, c.r, 0xFF};
        case PvPixelTypes::RGB16: {
            // Five bits of red, six of green, five of blue, low byte first. For {200, 100, 48}
            // this is 25 << 11 | 25 << 5 | 6 = 0xCB26, stored as 0x26, 0xCB.
            const uint32_t word = ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
            return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
        }
        case PvPixelTypes::Mono8:
            // The weights add up to 256, so a grey level comes back unchanged, and 128 rounds to
            // nearest. {200, 100, 48} gives 31920 >> 8 = 124.
            return {static_cast<uint8_t>((77 * c.r + 150 * c.g + 29 * c.b + 128) >> 8)};
        // Any type not named above ends up here, so a new entry in kDestinations needs its own
        // case.
        default:  // BayerBG8
            return {Channel(c, SiteOf(PvPixelTypes::BayerBG8, x, y))};
    }
}

// Converts an image held in a vector into a fresh owning buffer.
PvResult ConvertImage(PvBufferConverter& converter, PvPixelType from, uint32_t width,
                      uint32_t height, std::vector<uint8_t>& pixels, PvPixelType to,
                      PvBuffer& out) {
    // The checks in this helper are EXPECT because gtest's ASSERT macros return without a value
    // and do not compile in a function that returns one.
    PvBuffer source;
    EXPECT_TRUE(source.Attach(pixels.data(), width, height, from).IsOK());
    // The one-pixel allocation serves to set the destination type, which selects the conversion.
    // Passing true below lets Convert enlarge the memory to fit the image.
    EXPECT_TRUE(out.Alloc(1, 1, to).IsOK());
    return converter.Convert(&source, &out, true);
}

// A type added here must also be known to PutPixel and SampleBits, which build its test images.
constexpr PvPixelType kSources[] = {
    PvPixelTypes::BayerGR8,  PvPixelTypes::BayerRG8,   PvPixelTypes::BayerGB8,
    PvPixelTypes::BayerBG8,  PvPixelTypes::BayerGR10,  PvPixelTypes::BayerRG10,
    PvPixelTypes::BayerGB10, PvPixelTypes::BayerBG10,  PvPixelTypes::BayerGR12,
    PvPixelTypes::BayerRG12, PvPixelTypes::BayerGB12,  PvPixelTypes::BayerBG12,
    PvPixelTypes::Mono8,     PvPixelTypes::Mono10,     PvPixelTypes::Mono12,
    PvPixelTypes::Mono16,    PvPixelTypes::RGB8Packed, PvPixelTypes::BGR8Packed,
    PvPixelTypes::RGB24,     PvPixelTypes::RGB32,
};
constexpr PvPixelType kDestinations[] = {PvPixelTypes::RGB24, PvPixelTypes::RGB32,
                                         PvPixelTypes::RGB16, PvPixelTypes::Mono8,
                                         PvPixelTypes::BayerBG8};
// Both qualities also run for sources that are not Bayer, where the setting must make no
// difference to the expected bytes.
constexpr PvBayerFilterType kQualities[] = {PvBayerFilterSimple, PvBayerFilter3X3};

bool IsMono(PvPixelType type) {
    return type == PvPixelTypes::Mono8 || type == PvPixelTypes::Mono10 ||
           type == PvPixelTypes::Mono12 || type == PvPixelTypes::Mono16;
}

// A uniform colour survives every conversion exactly, whatever the size.
TEST(ConverterTest, UniformColourEveryPairAndQuality) {
    // Even sizes, odd sizes that cut Bayer cells in half, and a single 2x2 cell in which no pixel
    // has neighbours on all sides.
    const struct { uint32_t width, height; } sizes[] = {{6, 4}, {5, 3}, {2, 2}, {7, 2}};
    for (PvPixelType from : kSources) {
        // A mono sample yields the same value for all channels, so it needs grey. The other types
        // get three different levels, so that swapped channels show up.
        const Rgb colour = IsMono(from) ? Rgb{130, 130, 130} : Rgb{200, 100, 48};
        for (PvPixelType to : kDestinations) {
            for (PvBayerFilterType quality : kQualities) {
                for (const auto& size : sizes) {
                    SCOPED_TRACE(std::string(PvPixelTypeName(from)) + " -> " + std::to_string(to) +
                                 " quality " + std::to_string(quality) + " " +
                                 std::to_string(size.width) + "x" + std::to_string(size.height));
                    PvBufferConverter converter;
                    ASSERT_TRUE(converter.SetBayerFilter(quality).IsOK());
                    ASSERT_TRUE(converter.IsConversionSupported(from, to));
                    std::vector<uint8_t> pixels = Uniform(from, size.width, size.height, colour);
                    PvBuffer out;
                    ASSERT_TRUE(
                        ConvertImage(converter, from, size.width, size.height, pixels, to, out)
                            .IsOK());
                    ASSERT_EQ(out.GetWidth(), size.width);
                    ASSERT_EQ(out.GetHeight(), size.height);
                    ASSERT_EQ(out.GetPixelType(), to);
                    const size_t pixelBytes = PvGetPixelBitCount(to) / 8;
                    // An exact match also rules out row padding, which the address computed for
                    // each pixel below relies on.
                    ASSERT_EQ(out.GetSize(), size.width * size.height * pixelBytes);
                    for (uint32_t y = 0; y < size.height; ++y) {
                        for (uint32_t x = 0; x < size.width; ++x) {
                            const std::vector<uint8_t> want = Encoded(to, x, y, colour);
                            const uint8_t* got =
                                out.GetDataPointer() + (size_t{y} * size.width + x) * pixelBytes;
                            ASSERT_EQ(std::vector<uint8_t>(got, got + pixelBytes), want)
                                << "pixel " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// Pure red lights one sample in four: the first byte for RG8 and the last for BG8. RGB24 stores
// blue first, so red must appear at offset 2, and mixing up the two orders would move it to offset
// 0.
TEST(ConverterTest, RedBayerCellGivesRedRgb24) {
    for (PvPixelType from : {PvPixelTypes::BayerRG8, PvPixelTypes::BayerBG8}) {
        std::vector<uint8_t> cell = Uniform(from, 2, 2, Rgb{255, 0, 0});
        PvBufferConverter converter;
        PvBuffer out;
        ASSERT_TRUE(ConvertImage(converter, from, 2, 2, cell, PvPixelTypes::RGB24, out).IsOK());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out.GetDataPointer()[3 * i], 0);
            EXPECT_EQ(out.GetDataPointer()[3 * i + 1], 0);
            EXPECT_EQ(out.GetDataPointer()[3 * i + 2], 255);
        }
    }
}

// A 4x4 BayerRG8 mosaic with distinct samples:
//   row 0:  R 10  G 20  R 30  G 40
//   row 1:  G 50  B 60  G 70  B 80
//   row 2:  R 90  G 100 R 110 G 120
//   row 3:  G 130 B 140 G 150 B 160
class KnownMosaic : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sample at (x, y) is 10 * (4 * y + x + 1), for example 70 at (2, 1).
        for (int i = 0; i < 16; ++i) pixels_[i] = static_cast<uint8_t>(10 * (i + 1));
        ASSERT_TRUE(source_.Attach(pixels_, 4, 4, PvPixelTypes::BayerRG8).IsOK());
    }
    // Converts the whole image with a new converter for a single pixel, so no setting carries over
    // between calls. The bytes are reversed on return because RGB24 is stored blue first.
    Rgb At(PvBayerFilterType quality, uint32_t x, uint32_t y) {
        PvBufferConverter converter;
        EXPECT_TRUE(converter.SetBayerFilter(quality).IsOK());
        PvBuffer out;
        EXPECT_TRUE(out.Alloc(4, 4, PvPixelTypes::RGB24).IsOK());
        EXPECT_TRUE(converter.Convert(&source_, &out).IsOK());
        const uint8_t* p = out.GetDataPointer() + 3 * (y * 4 + x);
        return Rgb{p[2], p[1], p[0]};
    }
    // Declared before source_, so it is destroyed after the buffer that points into it.
    uint8_t pixels_[16];
    PvBuffer source_;
};

// Copies the argument once, because At runs a full conversion each time it is evaluated. The
// do-while makes the three checks one statement.
#define EXPECT_RGB(got, R, G, B) \
    do {                         \
        const Rgb value = (got); \
        EXPECT_EQ(value.r, R);   \
        EXPECT_EQ(value.g, G);   \
        EXPECT_EQ(value.b, B);   \
    } while (0)

// Adding 2 before dividing by 4, or 1 before dividing by 2, rounds the integer average to nearest.
// Red at (1, 1) is (240 + 2) / 4 = 60. A G site keeps its own sample and averages just two for
// each other channel.
TEST_F(KnownMosaic, BilinearInterior) {
    // B site (1,1): R from the 4 diagonals, G from the 4 neighbours.
    EXPECT_RGB(At(PvBayerFilter3X3, 1, 1), (10 + 30 + 90 + 110 + 2) / 4,
               (20 + 50 + 70 + 100 + 2) / 4, 60);
    // G site in a G-B row (2,1): B across, R up and down.
    EXPECT_RGB(At(PvBayerFilter3X3, 2, 1), (30 + 110 + 1) / 2, 70, (60 + 80 + 1) / 2);
    // G site in an R-G row (1,2): R across, B up and down.
    EXPECT_RGB(At(PvBayerFilter3X3, 1, 2), (90 + 110 + 1) / 2, 100, (60 + 140 + 1) / 2);
    // R site (2,2).
    EXPECT_RGB(At(PvBayerFilter3X3, 2, 2), 110, (100 + 120 + 70 + 150 + 2) / 4,
               (60 + 80 + 140 + 160 + 2) / 4);
}

// Mirroring maps column -1 to 1 and column 4 to 2, which keeps odd and even positions apart, so a
// replaced neighbour has the colour of the missing one. Repeating the edge pixel would bring in
// the wrong colour. Green at (0, 0) is 142 / 4 = 35.
TEST_F(KnownMosaic, BilinearMirrorsAtTheEdges) {
    // Corner R site (0,0): the mirror repeats (1,0), (0,1) and (1,1).
    EXPECT_RGB(At(PvBayerFilter3X3, 0, 0), 10, (20 + 20 + 50 + 50 + 2) / 4, 60);
    // Corner B site (3,3): its mirror neighbours are (2,3), (3,2), (2,2).
    EXPECT_RGB(At(PvBayerFilter3X3, 3, 3), 110, (150 + 150 + 120 + 120 + 2) / 4, 160);
}

// The four pixels of a cell share its one R and one B sample. R and B sites take the rounded mean
// of the two greens, here 71 / 2 = 35.
TEST_F(KnownMosaic, SimpleReplicatesEachCell) {
    // Cell (0,0): R 10, G 20 / 50, B 60.
    EXPECT_RGB(At(PvBayerFilterSimple, 0, 0), 10, (20 + 50 + 1) / 2, 60);
    // A G site keeps its own green: 20 on the upper row, and 50 on the lower row in the next
    // check.
    EXPECT_RGB(At(PvBayerFilterSimple, 1, 0), 10, 20, 60);
    EXPECT_RGB(At(PvBayerFilterSimple, 0, 1), 10, 50, 60);
    EXPECT_RGB(At(PvBayerFilterSimple, 1, 1), 10, (20 + 50 + 1) / 2, 60);
    // Cell (2,2): R 110, G 120 / 150, B 160.
    EXPECT_RGB(At(PvBayerFilterSimple, 3, 2), 110, 120, 160);
    // The B site of the last cell averages its greens: 271 / 2 = 135.
    EXPECT_RGB(At(PvBayerFilterSimple, 3, 3), 110, (120 + 150 + 1) / 2, 160);
}

TEST_F(KnownMosaic, BayerBG8KeepsEachSitesChannel) {
    for (PvBayerFilterType quality : kQualities) {
        PvBufferConverter converter;
        ASSERT_TRUE(converter.SetBayerFilter(quality).IsOK());
        // BG8 into BG8: the samples themselves.
        PvBuffer bg;
        // The same 16 bytes are now read as BG8. Source and destination sites then line up, so
        // interpolation must leave the samples alone at both qualities.
        ASSERT_TRUE(bg.Attach(pixels_, 4, 4, PvPixelTypes::BayerBG8).IsOK());
        PvBuffer out;
        ASSERT_TRUE(out.Alloc(4, 4, PvPixelTypes::BayerBG8).IsOK());
        ASSERT_TRUE(converter.Convert(&bg, &out).IsOK());
        EXPECT_EQ(std::memcmp(out.GetDataPointer(), pixels_, 16), 0);
    }
}

TEST(ConverterTest, MonoIntoMono8CopiesOrShifts) {
    // Samples are two bytes, low byte first: 0x10, 0x08 is 0x0810 = 2064.
    std::vector<uint8_t> mono12 = {0xFF, 0x0F, 0x10, 0x08,
                                   0x00, 0x00, 0x0F, 0x00};  // 4095 2064 0 15
    PvBufferConverter converter;
    PvFilterRGB filter;
    filter.SetGainR(3.0);
    filter.SetGainG(3.0);
    converter.SetRGBFilter(&filter);  // monochrome copies do not take the filter
    PvBuffer out;
    ASSERT_TRUE(
        ConvertImage(converter, PvPixelTypes::Mono12, 4, 1, mono12, PvPixelTypes::Mono8, out)
            .IsOK());
    const uint8_t* p = out.GetDataPointer();
    EXPECT_EQ(p[0], 255);
    // 2064 >> 4 is 129. A gain of 3 would have pushed it to 255, so this value shows that the
    // filter was not applied.
    EXPECT_EQ(p[1], 2064 >> 4);
    EXPECT_EQ(p[2], 0);
    // The sample 15 lies wholly in the four dropped bits, so it becomes 0 and is not rounded up to
    // 1.
    EXPECT_EQ(p[3], 0);
    std::vector<uint8_t> mono8 = {1, 2, 3, 250};
    // The filter is still set, yet 1, 2, 3 must not become 3, 6, 9.
    ASSERT_TRUE(
        ConvertImage(converter, PvPixelTypes::Mono8, 2, 2, mono8, PvPixelTypes::Mono8, out).IsOK());
    EXPECT_EQ(std::vector<uint8_t>(out.GetDataPointer(), out.GetDataPointer() + 4), mono8);
}

// Results are truncated after the filter: 201.875 becomes 201. Cutting the 12-bit sample to 8 bits
// before the gain would give 200 instead. Blue is 100.9375 * 0.5 - 20 = 30.47, hence 30.
TEST(ConverterTest, GainsAndOffsetsApplyInTheSamePass) {
    PvFilterRGB filter;
    filter.SetGainR(2.0);
    filter.SetGainB(0.5);
    filter.SetOffsetG(10);
    filter.SetOffsetB(-20);
    // Grey 100: R 100 * 2, G 100 + 10, B 100 * 0.5 - 20. A 12-bit sample
    // 100 * 16 + 15 keeps its fraction: R (100 + 15/16) * 2 = 201.875.
    const struct {
        PvPixelType from;
        Rgb expected;
    } cases[] = {
        {PvPixelTypes::RGB8Packed, {200, 110, 30}},
        {PvPixelTypes::BayerGR8, {200, 110, 30}},
        {PvPixelTypes::Mono8, {200, 110, 30}},
        {PvPixelTypes::BayerBG12, {201, 110, 30}},
    };
    for (const auto& c : cases) {
        for (PvBayerFilterType quality : kQualities) {
            SCOPED_TRACE(PvPixelTypeName(c.from));
            PvBufferConverter converter;
            converter.SetBayerFilter(quality);
            // Mono8 takes the filter here because its destination is a colour type, unlike a
            // conversion from mono to mono.
            ASSERT_TRUE(converter.SetRGBFilter(&filter).IsOK());
            EXPECT_EQ(converter.GetRGBFilter(), &filter);
            std::vector<uint8_t> grey = Uniform(c.from, 4, 4, Rgb{100, 100, 100});
            PvBuffer out;
            ASSERT_TRUE(
                ConvertImage(converter, c.from, 4, 4, grey, PvPixelTypes::RGB24, out).IsOK());
            for (int i = 0; i < 16; ++i) {
                const uint8_t* p = out.GetDataPointer() + 3 * i;
                // The extra parentheses keep the commas inside the braces from being read as
                // separate macro arguments.
                EXPECT_RGB((Rgb{p[2], p[1], p[0]}), c.expected.r, c.expected.g, c.expected.b);
            }
        }
    }
}

TEST(ConverterTest, FilterChangesTakeEffectAndResultsClamp) {
    PvFilterRGB filter;
    PvBufferConverter converter;
    converter.SetRGBFilter(&filter);
    std::vector<uint8_t> grey = Uniform(PvPixelTypes::RGB8Packed, 2, 2, Rgb{100, 100, 100});
    PvBuffer out;
    // Converts the same grey with the same converter on every call, so a different result can come
    // only from the filter settings. All four pixels are equal, and the first one is enough.
    auto first = [&] {
        EXPECT_TRUE(
            ConvertImage(converter, PvPixelTypes::RGB8Packed, 2, 2, grey, PvPixelTypes::RGB24, out)
                .IsOK());
        const uint8_t* p = out.GetDataPointer();
        return Rgb{p[2], p[1], p[0]};
    };
    EXPECT_RGB(first(), 100, 100, 100);
    // Changed after SetRGBFilter and without calling it again, so the converter must pick up the
    // filter's current values at the next conversion. Red 300 clamps to 255 and blue -155 clamps
    // to 0.
    filter.SetGainR(3.0);
    filter.SetOffsetB(-255);
    EXPECT_RGB(first(), 255, 100, 0);
    // 1.15 has no exact binary form, and 100 * 1.15 in double arithmetic is slightly under 115.
    // Plain truncation would therefore give 114.
    filter.SetGainG(1.15);  // 115 exactly, not one step low
    EXPECT_RGB(first(), 255, 115, 0);
    // Reset returns the gains to 1 and the offsets to 0 while the filter stays attached to the
    // converter.
    filter.Reset();
    EXPECT_RGB(first(), 100, 100, 100);
    // With this gain still active red would be 200, so reading 100 below shows that a null filter
    // switches filtering off.
    filter.SetGainR(2.0);
    converter.SetRGBFilter(nullptr);
    EXPECT_RGB(first(), 100, 100, 100);
}

TEST(ConverterTest, SupportedPairs) {
    PvBufferConverter converter;
    EXPECT_TRUE(converter.IsConversionSupported(PvPixelTypes::BayerRG10, PvPixelTypes::RGB24));
    EXPECT_TRUE(converter.IsConversionSupported(PvPixelTypes::Mono16, PvPixelTypes::Mono8));
    EXPECT_TRUE(converter.IsConversionSupported(PvPixelTypes::BGR8Packed, PvPixelTypes::BayerBG8));
    // Support has a direction: Mono16 converts to Mono8 but not back, and RGB8Packed is accepted
    // as a source but not as a destination.
    EXPECT_FALSE(converter.IsConversionSupported(PvPixelTypes::Mono8, PvPixelTypes::Mono16));
    EXPECT_FALSE(converter.IsConversionSupported(PvPixelTypes::Undefined, PvPixelTypes::RGB24));
    EXPECT_FALSE(converter.IsConversionSupported(PvPixelTypes::RGB24, PvPixelTypes::RGB8Packed));
    EXPECT_EQ(converter.GetBayerFilter(), PvBayerFilterSimple);
    // The value 7 is not one of the enumerators. It must be refused and leave the previous quality
    // in force.
    EXPECT_EQ(converter.SetBayerFilter(static_cast<PvBayerFilterType>(7)).GetCode(),
              PvResult::INVALID_PARAMETER);
    EXPECT_EQ(converter.GetBayerFilter(), PvBayerFilterSimple);
}

TEST(ConverterTest, RefusesBadBuffers) {
    PvBufferConverter converter;
    std::vector<uint8_t> pixels(16, 7);
    // This source and the RGB24 destination below form a valid pair, so each refusal comes from
    // the one part that is replaced.
    PvBuffer source;
    ASSERT_TRUE(source.Attach(pixels.data(), 4, 4, PvPixelTypes::Mono8).IsOK());
    PvBuffer out;
    ASSERT_TRUE(out.Alloc(4, 4, PvPixelTypes::RGB24).IsOK());

    EXPECT_EQ(converter.Convert(nullptr, &out).GetCode(), PvResult::INVALID_PARAMETER);
    EXPECT_EQ(converter.Convert(&source, nullptr).GetCode(), PvResult::INVALID_PARAMETER);
    EXPECT_EQ(converter.Convert(&out, &out).GetCode(), PvResult::INVALID_PARAMETER);
    PvBuffer empty;
    // An empty buffer has the Undefined pixel type, so it is reported as a format problem and not
    // as a bad parameter. An unsupported pair, Mono8 into Mono16 below, gets the same code.
    EXPECT_EQ(converter.Convert(&empty, &out).GetCode(), PvResult::INVALID_DATA_FORMAT);
    PvBuffer mono16;
    ASSERT_TRUE(mono16.Alloc(4, 4, PvPixelTypes::Mono16).IsOK());
    EXPECT_EQ(converter.Convert(&source, &mono16).GetCode(), PvResult::INVALID_DATA_FORMAT);

    // A source holding less than its image (a frame cut short).
    PvBuffer cut;
    ASSERT_TRUE(cut.AllocRaw(10).IsOK());
    // The image needs 16 bytes and the memory holds 10. Converting it would read past the end.
    zynsdk::TestHooks::SetImage(cut, 4, 4, PvPixelTypes::Mono8, 10);
    EXPECT_EQ(converter.Convert(&cut, &out).GetCode(), PvResult::INVALID_PARAMETER);

    // Images sharing memory.
    std::vector<uint8_t> shared(64);
    PvBuffer a, b;
    ASSERT_TRUE(a.Attach(shared.data(), 4, 4, PvPixelTypes::Mono8).IsOK());
    // a covers bytes 0 to 15 and b bytes 8 to 23, so they overlap from 8 to 15. The start
    // addresses differ, so comparing pointers alone would miss it.
    ASSERT_TRUE(b.Attach(shared.data() + 8, 4, 4, PvPixelTypes::Mono8).IsOK());
    EXPECT_EQ(converter.Convert(&a, &b).GetCode(), PvResult::INVALID_PARAMETER);
}

TEST(ConverterTest, DestinationMemory) {
    PvBufferConverter converter;
    std::vector<uint8_t> pixels(16, 7);
    PvBuffer source;
    ASSERT_TRUE(source.Attach(pixels.data(), 4, 4, PvPixelTypes::Mono8).IsOK());
    // Gives the source a recognisable ID and block ID, which a successful conversion must carry
    // over to the destination.
    zynsdk::TestHooks::SetFrameInfo(source, 42, 7, 1234, 0, PvResult::OK);

    // Attached and too small: refused, whatever reallocIfNeeded says.
    std::vector<uint8_t> small(47);
    PvBuffer attached;
    // The 4x4 RGB24 result needs 4 * 4 * 3 = 48 bytes, one more than this block has. The memory is
    // the caller's, so the converter cannot replace it with a larger one.
    ASSERT_TRUE(attached.Attach(small.data(), 4, 4, PvPixelTypes::RGB24, 47).IsOK());
    EXPECT_EQ(converter.Convert(&source, &attached, true).GetCode(), PvResult::BUFFER_TOO_SMALL);
    // Attached and larger than needed: used.
    std::vector<uint8_t> large(100);
    // Described as 1x1, but the capacity of 100 is what counts. Convert writes a new 4x4
    // description and the data pointer stays the same.
    ASSERT_TRUE(attached.Attach(large.data(), 1, 1, PvPixelTypes::RGB24, 100).IsOK());
    ASSERT_TRUE(converter.Convert(&source, &attached).IsOK());
    EXPECT_EQ(attached.GetWidth(), 4u);
    EXPECT_EQ(attached.GetSize(), 48u);
    EXPECT_EQ(attached.GetDataPointer(), large.data());
    EXPECT_EQ(attached.GetID(), 42u);
    EXPECT_EQ(attached.GetBlockID(), 7);

    // Owning and too small: grown when allowed.
    PvBuffer owned;
    // One RGB32 pixel is 4 bytes, while the result needs 4 * 4 * 4 = 64.
    ASSERT_TRUE(owned.Alloc(1, 1, PvPixelTypes::RGB32).IsOK());
    EXPECT_EQ(converter.Convert(&source, &owned, false).GetCode(), PvResult::BUFFER_TOO_SMALL);
    ASSERT_TRUE(converter.Convert(&source, &owned, true).IsOK());
    EXPECT_EQ(owned.GetAllocatedSize(), 64u);
    // Byte 2 is the red of the first pixel, equal to the grey level 7. Byte 3 is the filler of
    // RGB32.
    EXPECT_EQ(owned.GetDataPointer()[2], 7);
    EXPECT_EQ(owned.GetDataPointer()[3], 0xFF);
}

// Images a pixel wide or high, and odd sizes: no read or write outside the
// images (exact-size vectors, so the address sanitizer sees any overrun).
TEST(ConverterTest, TinyAndOddImages) {
    const struct {
        uint32_t width, height;
    } sizes[] = {{1, 1}, {1, 5}, {5, 1}, {1, 2}, {2, 1}, {3, 1}, {3, 3}, {9, 7}};
    for (PvPixelType from : kSources) {
        for (PvPixelType to : kDestinations) {
            for (PvBayerFilterType quality : kQualities) {
                for (const auto& size : sizes) {
                    PvBufferConverter converter;
                    converter.SetBayerFilter(quality);
                    std::vector<uint8_t> pixels =
                        Uniform(from, size.width, size.height, Rgb{10, 20, 30});
                    // Sized to the last byte and attached, so Convert can neither grow it nor find
                    // spare room behind the image.
                    std::vector<uint8_t> output(size_t{size.width} * size.height *
                                                PvGetPixelBitCount(to) / 8);
                    PvBuffer source, out;
                    ASSERT_TRUE(source.Attach(pixels.data(), size.width, size.height, from).IsOK());
                    ASSERT_TRUE(out.Attach(output.data(), size.width, size.height, to).IsOK());
                    EXPECT_TRUE(converter.Convert(&source, &out).IsOK())
                        << PvPixelTypeName(from) << " " << size.width << "x" << size.height;
                }
            }
        }
    }
}

// Large images go in bands of rows over the converter's threads: each band
// reads the rows around it, so the image is the same as on one thread, for
// band edges at odd and even rows and every kind of conversion.
std::vector<uint8_t> RandomImage(size_t bytes, uint32_t seed) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<uint8_t> image(bytes);
    for (uint8_t& byte : image) byte = static_cast<uint8_t>(random());
    return image;
}

std::vector<uint8_t> ConvertOn(PvBufferConverter& converter, PvPixelType from, uint32_t width,
                               uint32_t height, std::vector<uint8_t>& pixels, PvPixelType to,
                               uint8_t fill) {
    // The fill value stands in for bytes the conversion leaves unwritten. Callers comparing two
    // results pass different fills, so a gap shows as a mismatch.
    std::vector<uint8_t> output(size_t{width} * height * PvGetPixelBitCount(to) / 8, fill);
    PvBuffer source, out;
    EXPECT_TRUE(source.Attach(pixels.data(), width, height, from).IsOK());
    EXPECT_TRUE(out.Attach(output.data(), width, height, to).IsOK());
    EXPECT_TRUE(converter.Convert(&source, &out).IsOK());
    return output;
}

// Most heights are odd, so rows do not divide evenly into pairs. There is no table of expected
// values: the single-thread result is the reference.
TEST(ConverterTest, BandsOnThreadsGiveTheSameImage) {
    const struct {
        PvPixelType from, to;
        PvBayerFilterType quality;
        uint32_t width, height;
    } cases[] = {
        {PvPixelTypes::BayerGB8, PvPixelTypes::RGB24, PvBayerFilter3X3, 1024, 777},
        {PvPixelTypes::BayerRG12, PvPixelTypes::RGB32, PvBayerFilterSimple, 641, 1601},
        {PvPixelTypes::BayerBG10, PvPixelTypes::Mono8, PvBayerFilter3X3, 1000, 900},
        {PvPixelTypes::Mono16, PvPixelTypes::Mono8, PvBayerFilterSimple, 1200, 801},
        {PvPixelTypes::RGB8Packed, PvPixelTypes::RGB16, PvBayerFilterSimple, 999, 999},
    };
    PvFilterRGB filter;
    filter.SetGainR(1.37);
    filter.SetGainB(1.82);
    filter.SetOffsetG(-7);
    for (const auto& c : cases) {
        std::vector<uint8_t> pixels = RandomImage(
            size_t{c.width} * c.height * PvGetPixelBitCount(c.from) / 8, c.width * c.height);
        PvBufferConverter one(1), five(5);
        // Both converters get the same quality and filter, which leaves the thread count as the
        // one difference between them.
        for (PvBufferConverter* converter : {&one, &five}) {
            converter->SetBayerFilter(c.quality);
            converter->SetRGBFilter(&filter);
        }
        // The fills 0x00 and 0xFF differ, so a row that both converters skipped would still make
        // the images unequal.
        EXPECT_EQ(ConvertOn(one, c.from, c.width, c.height, pixels, c.to, 0x00),
                  ConvertOn(five, c.from, c.width, c.height, pixels, c.to, 0xFF))
            << PvPixelTypeName(c.from) << " into " << PvPixelTypeName(c.to) << ", " << c.width
            << "x" << c.height;
    }
}

// Conversions on several threads share one converter (and its workers)
// while its settings are read and set: each gets its own image, exact.
TEST(ConverterTest, ConversionsOnManyThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr uint32_t kWidth = 800, kHeight = 700;
    PvFilterRGB filter;
    filter.SetGainR(1.5);
    // shared is used by all the threads at once, while alone produces the reference images.
    PvBufferConverter shared(3), alone(1);
    for (PvBufferConverter* converter : {&shared, &alone}) {
        converter->SetBayerFilter(PvBayerFilter3X3);
        converter->SetRGBFilter(&filter);
    }
    std::vector<std::vector<uint8_t>> images, expected;
    for (int i = 0; i < kThreads; ++i) {
        // Each image has its own seed, so rows that ended up in another thread's output would be
        // noticed.
        images.push_back(RandomImage(size_t{kWidth} * kHeight, 100 + i));
        // All references are finished before a thread starts. From then on the outer vectors are
        // not resized, so the threads can index them without a lock.
        expected.push_back(ConvertOn(alone, PvPixelTypes::BayerGR8, kWidth, kHeight, images[i],
                                     PvPixelTypes::RGB24, 0));
    }
    std::atomic<bool> converting{true};
    // Sets the same filter again and again. This exercises settings changes during conversions
    // while leaving the expected pixels as they are.
    std::thread settings([&] {
        while (converting) {
            shared.SetRGBFilter(&filter);
            EXPECT_EQ(shared.GetBayerFilter(), PvBayerFilter3X3);
        }
    });
    std::vector<std::thread> threads;
    std::atomic<int> exact{0};
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                if (ConvertOn(shared, PvPixelTypes::BayerGR8, kWidth, kHeight, images[i],
                              PvPixelTypes::RGB24, 0x55) == expected[i]) {
                    ++exact;
                }
            }
        });
    }
    // The converting threads are joined first, so the settings thread stays active throughout. The
    // flag must be cleared before joining that thread, or its loop would not end and the join
    // would hang.
    for (std::thread& thread : threads) thread.join();
    converting = false;
    settings.join();
    // 4 threads of 3 rounds make 12 exact images. One wrong byte in any of them lowers the count.
    EXPECT_EQ(exact, kThreads * 3);
}

}  // namespace
