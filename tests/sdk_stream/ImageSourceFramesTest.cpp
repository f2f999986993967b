// The image source's frames are the test pattern, byte for byte, though it
// redraws only what moves: frame after frame (past the ramp's period), after
// a lost tail inside and above the ramp, and after size or type changes.
#include <gtest/gtest.h>

#include <vector>

#include "virtual/ImageSource.h"
#include "virtual/TestPattern.h"

namespace {

using zynsdk::virt::FrameBytes;
using zynsdk::virt::ImageSource;
using zynsdk::virt::RenderTestPattern;

struct Step {
    uint32_t width, height;
    PvPixelType type;
    uint64_t index;
    size_t lose;  // bytes of the tail lost after the frame
};

TEST(ImageSourceFramesTest, EveryFrameIsTheTestPattern) {
    std::vector<Step> steps;
    const struct {
        uint32_t width, height;
        PvPixelType type;
    } geometries[] = {
        {640, 480, PvPixelTypes::Mono8},   {97, 31, PvPixelTypes::BayerRG8},
        {64, 9, PvPixelTypes::BayerGB12},  {7, 5, PvPixelTypes::RGB8Packed},
        {1, 1, PvPixelTypes::Mono16},      {130, 12, PvPixelTypes::BGR8Packed},
        {600, 3, PvPixelTypes::BayerGR10}, {640, 480, PvPixelTypes::Mono8},
    };
    for (const auto& g : geometries) {
        // Consecutive frames, a jump, the ramp's wrap at 256 levels.
        for (uint64_t index : {0, 1, 2, 3, 100, 127, 128, 129, 255, 256, 257, 1000001}) {
            steps.push_back({g.width, g.height, g.type, index, 0});
        }
        const size_t bytes = FrameBytes(g.width, g.height, g.type);
        steps.push_back({g.width, g.height, g.type, 5, bytes / 10});  // inside the ramp
        steps.push_back({g.width, g.height, g.type, 6, 0});
        steps.push_back({g.width, g.height, g.type, 7, bytes});  // all of it
        steps.push_back({g.width, g.height, g.type, 8, 0});
        steps.push_back({g.width, g.height, g.type, 9, bytes / 2});  // above the ramp
        steps.push_back({g.width, g.height, g.type, 10, 1});
        steps.push_back({g.width, g.height, g.type, 11, 0});
    }
    ImageSource source;
    for (const Step& step : steps) {
        const size_t bytes = FrameBytes(step.width, step.height, step.type);
        std::vector<uint8_t> expected(bytes);
        RenderTestPattern(step.width, step.height, step.type, step.index, expected.data());
        const uint8_t* frame = source.Frame(step.width, step.height, step.type, step.index);
        ASSERT_EQ(std::vector<uint8_t>(frame, frame + bytes), expected)
            << step.width << "x" << step.height << " type 0x" << std::hex << step.type << std::dec
            << " frame " << step.index;
        if (step.lose > 0) {
            source.LoseTail(step.lose);
            for (size_t i = bytes - step.lose; i < bytes; ++i) ASSERT_EQ(frame[i], 0);
        }
    }
    // A type without a pattern gives no bytes.
    EXPECT_EQ(FrameBytes(8, 8, PvPixelTypes::RGB32), 0u);
    source.Frame(8, 8, PvPixelTypes::RGB32, 0);
}

}  // namespace
