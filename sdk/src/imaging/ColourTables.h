// Per-channel lookup tables that fold an RGB filter's gain and offset into
// one table read per sample: out = in * gain + offset, where `in` is the
// sample scaled to 8 bits (divided by 2^(bits-8), fraction kept), truncated
// toward zero and clamped to 0..255. With gain 1 and offset 0 the table of an
// 8-bit sample is the identity and that of a deeper sample is a right shift.
//
// Where it gives every entry of a channel's table, the same mapping is also
// offered as integer arithmetic for the vector kernels (IntegerGains).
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

// The tables as arithmetic on v << inputShift (the sample moved to the top
// of 16 bits), in one of two forms for all three channels:
// - narrow: q = ((v << inputShift) * multiplier) >> 16 >> shift, one 16-bit
//   high multiply and a shift per sample;
// - wide: q = ((v << inputShift) * (multiplier * 65536 + fraction)) >> 32,
//   a 32-bit multiplier for gains that 16 bits cannot give exactly.
// Then out = clamp(q + offset, 0, 255). q stays below 32768, so it fits a
// signed 16-bit lane.
struct IntegerGains {
    bool wide;
    uint16_t inputShift;  // 16 - sample bits
    uint16_t multiplier[3];
    uint16_t shift[3];     // narrow
    uint16_t fraction[3];  // wide
    int16_t offset[3];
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
        integerExact_ = FindInteger(settings);
    }

    bool Matches(const FilterSettings& settings, uint32_t sampleBits) const {
        return valid_ && sampleBits == bits_ && settings == settings_;
    }

    const uint8_t* operator[](int channel) const { return table_[channel].data(); }

    // The integer form of all three tables, or null when some entry of
    // some table has none.
    const IntegerGains* Integer() const { return integerExact_ ? &integer_ : nullptr; }

  private:
    static uint8_t Clamp(uint64_t q, int32_t offset) {
        const int64_t out = static_cast<int64_t>(q) + offset;
        return static_cast<uint8_t>(out < 0 ? 0 : out > 255 ? 255 : out);
    }

    // Whether q(v) = (v << inputShift) * multiplier >> bits gives every
    // entry of channel c (a wide multiplier has 32 fractional bits).
    bool Gives(int c, uint64_t multiplier, uint32_t bits, int32_t offset) const {
        const uint32_t entries = 1u << bits_;
        for (uint32_t v = 0; v < entries; ++v) {
            const uint64_t q = ((uint64_t{v} << integer_.inputShift) * multiplier) >> bits;
            if (Clamp(q, offset) != table_[c][v]) return false;
        }
        return true;
    }

    // The most precise narrow multiplier, or its neighbours.
    bool FindNarrow(int c, double gain, int32_t offset) {
        for (int shift = 15; shift >= 0; --shift) {
            const double ideal = std::ldexp(gain, 8 + shift);
            if (ideal > 65535.0) continue;
            const double base = std::ceil(ideal);
            for (const double candidate : {base, base - 1.0, base + 1.0}) {
                if (candidate < 0.0 || candidate > 65535.0) continue;
                const auto multiplier = static_cast<uint64_t>(candidate);
                if (Gives(c, multiplier, 16 + shift, offset)) {
                    integer_.multiplier[c] = static_cast<uint16_t>(multiplier);
                    integer_.shift[c] = static_cast<uint16_t>(shift);
                    return true;
                }
            }
            return false;
        }
        return false;
    }

    bool FindWide(int c, double gain, int32_t offset, bool narrow) {
        uint64_t found = 0;
        if (narrow) {  // the narrow form, exactly
            found = uint64_t{integer_.multiplier[c]} << (16 - integer_.shift[c]);
        } else {
            const double base = std::ceil(std::ldexp(gain, 24));
            bool any = false;
            for (const double candidate : {base, base - 1.0, base + 1.0}) {
                if (candidate < 0.0 || candidate >= 4294967296.0) continue;
                found = static_cast<uint64_t>(candidate);
                if ((any = Gives(c, found, 32, offset))) break;
            }
            if (!any) return false;
        }
        integer_.multiplier[c] = static_cast<uint16_t>(found >> 16);
        integer_.fraction[c] = static_cast<uint16_t>(found & 0xFFFF);
        return true;
    }

    bool FindInteger(const FilterSettings& settings) {
        integer_ = IntegerGains{};
        integer_.inputShift = static_cast<uint16_t>(16 - bits_);
        bool narrow[3];
        bool allNarrow = true;
        for (int c = 0; c < 3; ++c) {
            const double gain = settings.gain[c];
            const int32_t offset = settings.offset[c];
            if (!(gain >= 0.0) || gain * 256.0 >= 32000.0 || offset < -4096 || offset > 4096) {
                return false;  // negative, NaN or huge gains, far offsets: the tables
            }
            integer_.offset[c] = static_cast<int16_t>(offset);
            narrow[c] = FindNarrow(c, gain, offset);
            allNarrow = allNarrow && narrow[c];
        }
        if (allNarrow) return true;
        integer_.wide = true;
        for (int c = 0; c < 3; ++c) {
            if (!FindWide(c, settings.gain[c], settings.offset[c], narrow[c])) return false;
        }
        return true;
    }

    std::vector<uint8_t> table_[3];
    IntegerGains integer_{};
    bool integerExact_ = false;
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
