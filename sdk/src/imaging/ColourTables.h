// Per-channel lookup tables that fold an RGB filter's gain and offset into
// one table read per sample: out = in * gain + offset, where `in` is the
// sample scaled to 8 bits (divided by 2^(bits-8), fraction kept), truncated
// toward zero and clamped to 0..255. With gain 1 and offset 0 the table of an
// 8-bit sample is the identity and that of a deeper sample is a right shift.
#pragma once

#include <zynsdk/PvImageProcessing.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace zynsdk::imaging {

struct FilterSettings {
    double gain[3] = {1.0, 1.0, 1.0};  // R, G, B
    int32_t offset[3] = {0, 0, 0};

    bool operator==(const FilterSettings& other) const {
        for (int c = 0; c < 3; ++c) {
            if (gain[c] != other.gain[c] || offset[c] != other.offset[c]) return false;
        }
        return true;
    }
};

class ChannelTables {
  public:
    // Rebuilds the tables only when the settings or the sample depth changed.
    void Prepare(const FilterSettings& settings, uint32_t sampleBits) {
        if (valid_ && sampleBits == bits_ && settings == settings_) return;
        const uint32_t entries = 1u << sampleBits;
        const double scale = 1.0 / static_cast<double>(1u << (sampleBits - 8));
        for (int c = 0; c < 3; ++c) {
            table_[c].resize(entries);
            for (uint32_t v = 0; v < entries; ++v) {
                // The small bias keeps products such as 100 * 1.15 from
                // truncating one step low.
                const double out =
                    std::floor(v * scale * settings.gain[c] + settings.offset[c] + 1e-9);
                // NaN (from a NaN gain) lands on 0.
                table_[c][v] = static_cast<uint8_t>(out >= 255.0 ? 255.0 : out >= 0.0 ? out : 0.0);
            }
        }
        settings_ = settings;
        bits_ = sampleBits;
        valid_ = true;
    }

    const uint8_t* operator[](int channel) const { return table_[channel].data(); }

  private:
    std::vector<uint8_t> table_[3];
    FilterSettings settings_;
    uint32_t bits_ = 0;
    bool valid_ = false;
};

// The filter's current settings (each value read atomically).
inline FilterSettings ReadFilter(const PvFilterRGB& filter) {
    FilterSettings settings;
    settings.gain[0] = filter.GetGainR();
    settings.gain[1] = filter.GetGainG();
    settings.gain[2] = filter.GetGainB();
    settings.offset[0] = filter.GetOffsetR();
    settings.offset[1] = filter.GetOffsetG();
    settings.offset[2] = filter.GetOffsetB();
    return settings;
}

}  // namespace zynsdk::imaging
