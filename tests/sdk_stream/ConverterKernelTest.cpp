// The converter's vector kernels against the reference conversion: every
// source, Bayer order, destination encoding, filter type, gains and offsets
// (integer and table paths), odd and tiny sizes, unaligned memory, bands.
// Every destination byte must be equal, and nothing outside the image
// written (the buffers end where the images do, so ASan sees any over-read).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/ColourTables.h"
#include "imaging/ConvertKernels.h"

namespace {

using zynsdk::imaging::ChannelTables;
using zynsdk::imaging::ConvertJob;
using zynsdk::imaging::Encoding;
using zynsdk::imaging::FilterSettings;
using zynsdk::imaging::Kernel;

const char* KernelName(Kernel kernel) {
    return kernel == Kernel::AVX2 ? "AVX2" : kernel == Kernel::SSSE3 ? "SSSE3" : "reference";
}

constexpr PvPixelType kSources[] = {
    PvPixelTypes::BayerGR8,  PvPixelTypes::BayerRG8,   PvPixelTypes::BayerGB8,
    PvPixelTypes::BayerBG8,  PvPixelTypes::BayerGR10,  PvPixelTypes::BayerRG10,
    PvPixelTypes::BayerGB10, PvPixelTypes::BayerBG10,  PvPixelTypes::BayerGR12,
    PvPixelTypes::BayerRG12, PvPixelTypes::BayerGB12,  PvPixelTypes::BayerBG12,
    PvPixelTypes::Mono8,     PvPixelTypes::Mono10,     PvPixelTypes::Mono12,
    PvPixelTypes::Mono16,    PvPixelTypes::RGB8Packed, PvPixelTypes::BGR8Packed,
    PvPixelTypes::RGB24,     PvPixelTypes::RGB32,      PvPixelTypes::RGB16,
};

struct EncodingCase {
    Encoding encoding;
    size_t bytes;
    const char* name;
};
constexpr EncodingCase kEncodings[] = {
    {Encoding::RGB24, 3, "RGB24"},      {Encoding::RGB32, 4, "RGB32"},
    {Encoding::RGB16, 2, "RGB16"},      {Encoding::Luma, 1, "Mono8"},
    {Encoding::BayerBG, 1, "BayerBG8"},
};

struct GainCase {
    double gain[3];
    int32_t offset[3];
    const char* name;
};
const GainCase kGains[] = {
    {{1.0, 1.0, 1.0}, {0, 0, 0}, "neutral"},
    {{1.37, 1.0, 1.82}, {0, 0, 0}, "white balance"},
    {{1.15, 0.5, 2.0}, {-20, 30, 255}, "gains and offsets"},
    {{3.7, 0.0, 16.0}, {0, -255, 5}, "strong and zero"},
    {{0.29, 1.13, 0.57}, {-255, 1, 0}, "fractions"},
    {{-1.0, std::numeric_limits<double>::quiet_NaN(), 300.0}, {7, 0, -3}, "table only"},
};

// Widths around the step of 16 and the first columns the 3x3 filter leaves
// to the scalar path; heights 1, 2, odd and even.
constexpr uint32_t kSizes[][2] = {{1, 1},  {2, 1},  {1, 3},  {3, 2},  {16, 2}, {17, 3},
                                  {18, 1}, {19, 4}, {20, 5}, {34, 3}, {35, 2}, {36, 7},
                                  {51, 4}, {67, 9}, {96, 3}, {131, 6}};

struct Image {
    std::vector<uint8_t> storage;
    size_t offset;  // odd, so rows and samples are unaligned
    uint8_t* data() { return storage.data() + offset; }
};

// A buffer of exactly `bytes` after an odd offset, filled with `fill`.
Image MakeImage(size_t bytes, size_t offset, uint8_t fill) {
    Image image{std::vector<uint8_t>(offset + bytes, fill), offset};
    return image;
}

class KernelTable : public ::testing::TestWithParam<Kernel> {
  protected:
    void SetUp() override {
        if (!zynsdk::imaging::KernelSupported(GetParam())) {
            GTEST_SKIP() << KernelName(GetParam()) << " is not supported by this processor";
        }
    }
};

TEST_P(KernelTable, EveryByteEqualsTheReference) {
    const Kernel kernel = GetParam();
    std::mt19937 random(20);
    size_t compared = 0;
    for (const PvPixelType type : kSources) {
        const zynsdk::pixel::Format* format = zynsdk::pixel::Find(type);
        ASSERT_NE(format, nullptr);
        for (const GainCase& gains : kGains) {
            FilterSettings settings;
            for (int c = 0; c < 3; ++c) {
                settings.gain[c] = gains.gain[c];
                settings.offset[c] = gains.offset[c];
            }
            ChannelTables tables;
            tables.Prepare(settings, format->sampleBits);
            for (const auto& size : kSizes) {
                const uint32_t width = size[0], height = size[1];
                const size_t sourceBytes = zynsdk::pixel::ImageBytes(width, height, type);
                // Random samples, stray high bits included.
                Image source = MakeImage(sourceBytes, 1 + random() % 15, 0);
                for (size_t i = 0; i < sourceBytes; ++i) {
                    source.data()[i] = static_cast<uint8_t>(random());
                }
                for (const EncodingCase& encoding : kEncodings) {
                    for (const bool bilinear : {false, true}) {
                        const size_t outBytes = size_t{width} * height * encoding.bytes;
                        Image expected = MakeImage(outBytes, 3, 0xA5);
                        Image actual = MakeImage(outBytes, 5, 0xA5);
                        ConvertJob job{format,
                                       bilinear,
                                       source.data(),
                                       width,
                                       height,
                                       encoding.encoding,
                                       {tables[0], tables[1], tables[2]},
                                       tables.Integer(),
                                       expected.data()};
                        zynsdk::imaging::ConvertReference(job, 0, height);
                        // In bands, the last ones of a single row.
                        job.dst = actual.data();
                        const uint32_t split = height / 2;
                        zynsdk::imaging::ConvertWith(kernel, job, 0, split);
                        for (uint32_t y = split; y < height; ++y) {
                            zynsdk::imaging::ConvertWith(kernel, job, y, y + 1);
                        }
                        const bool equal =
                            std::memcmp(expected.data(), actual.data(), outBytes) == 0;
                        EXPECT_TRUE(equal)
                            << KernelName(kernel) << ": type 0x" << std::hex << type << std::dec
                            << " " << width << "x" << height << " into " << encoding.name << ", "
                            << (bilinear ? "3x3" : "simple") << ", " << gains.name;
                        if (!equal) return;
                        // Nothing before the image was written.
                        for (size_t i = 0; i < actual.offset; ++i) {
                            ASSERT_EQ(actual.storage[i], 0xA5);
                        }
                        ++compared;
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTable, ::testing::Values(Kernel::SSSE3, Kernel::AVX2),
                         [](const ::testing::TestParamInfo<Kernel>& info) {
                             return std::string(KernelName(info.param));
                         });

// The integer form, where offered, gives every entry of the tables, and it
// is offered for the settings a white balance makes on 8-bit samples (so
// the kernels' fast path is the one the table test above checks).
TEST(ChannelTablesTest, IntegerFormMatchesTheTables) {
    struct Case {
        uint32_t bits;
        double gain[3];
        int32_t offset[3];
        bool integer;  // offered
    };
    const Case cases[] = {
        {8, {1.0, 1.0, 1.0}, {0, 0, 0}, true},
        {8, {1.37, 1.0, 1.82}, {0, 0, 0}, true},
        {8, {1.15, 0.29, 16.0}, {-255, 255, 17}, true},
        {8, {0.0, 0.01, 15.99}, {0, 0, 0}, true},
        {10, {1.0, 2.0, 0.5}, {0, -3, 3}, true},
        {12, {1.0, 1.0, 1.0}, {0, 0, 0}, true},
        {16, {1.0, 4.0, 0.25}, {0, 0, 0}, true},
        {8, {-1.0, 1.0, 1.0}, {0, 0, 0}, false},
        {8, {1.0, std::numeric_limits<double>::quiet_NaN(), 1.0}, {0, 0, 0}, false},
        {8, {1.0, 1.0, 200.0}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        FilterSettings settings;
        for (int k = 0; k < 3; ++k) {
            settings.gain[k] = c.gain[k];
            settings.offset[k] = c.offset[k];
        }
        ChannelTables tables;
        tables.Prepare(settings, c.bits);
        const zynsdk::imaging::IntegerGains* integer = tables.Integer();
        EXPECT_EQ(integer != nullptr, c.integer)
            << c.bits << " bits, gains " << c.gain[0] << " " << c.gain[1] << " " << c.gain[2];
        if (integer == nullptr) continue;
        EXPECT_EQ(integer->inputShift, 16 - c.bits);
        for (int k = 0; k < 3; ++k) {
            for (uint32_t v = 0; v < (1u << c.bits); ++v) {
                const uint64_t x = uint64_t{v} << integer->inputShift;
                const uint64_t q =
                    integer->wide
                        ? (x * ((uint64_t{integer->multiplier[k]} << 16) | integer->fraction[k])) >>
                              32
                        : ((x * integer->multiplier[k]) >> 16) >> integer->shift[k];
                const int64_t out =
                    std::clamp<int64_t>(static_cast<int64_t>(q) + integer->offset[k], 0, 255);
                ASSERT_EQ(out, tables[k][v]) << "channel " << k << " sample " << v;
            }
        }
    }
    // Every gain SetParameter can give (0.00 to 16.00) with the offsets at
    // their ends and in the middle keeps 8-bit samples on the integer path.
    for (int hundredths = 0; hundredths <= 1600; ++hundredths) {
        for (const int32_t offset : {-255, 0, 255}) {
            FilterSettings settings;
            for (int k = 0; k < 3; ++k) {
                settings.gain[k] = hundredths / 100.0;
                settings.offset[k] = offset;
            }
            ChannelTables tables;
            tables.Prepare(settings, 8);
            EXPECT_NE(tables.Integer(), nullptr) << "gain " << hundredths << "/100";
        }
    }
}

}  // namespace
