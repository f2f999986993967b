// Conversions of colour values between the device's doubles and the integer
// hundredths that the host and the per-camera settings file use.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace zyn::colour {

// How close (in hundredths) a gain must lie to a whole number of hundredths
// to count as that number. A gain made from an integer n as n / 100.0 lies
// within about 4e-13 hundredths of n for every n up to 1600 (one rounding
// step of the division and one of the multiplication), while a measured gain
// is off a whole hundredth by far more than this, except by chance.
inline constexpr double kHundredthTolerance = 1e-6;

// A gain in hundredths: truncated toward zero, except that a gain within
// kHundredthTolerance of a whole number of hundredths gives that number.
// So a gain that was set or stored as n / 100.0 gives n back (1.15 gives 115,
// where a plain truncation of 1.15 * 100.0 gives 114), while a measured gain
// such as 1.237 gives 123. NaN gives 0; values beyond the int range saturate.
inline int GainToHundredths(double gain) {
    const double hundredths = gain * 100.0;
    if (std::isnan(hundredths)) return 0;
    const double nearest = std::nearbyint(hundredths);
    const double value =
        std::fabs(hundredths - nearest) <= kHundredthTolerance ? nearest : std::trunc(hundredths);
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Largest gain in hundredths the host may set (parameters 303 to 305); the
// smallest is 0. A stored gain outside 0..kMaxGainHundredths is not taken.
inline constexpr uint32_t kMaxGainHundredths = 1600;

inline bool IsGainHundredths(int64_t hundredths) {
    return hundredths >= 0 && hundredths <= kMaxGainHundredths;
}

// The gain that a value in hundredths stands for.
inline double HundredthsToGain(int hundredths) { return hundredths / 100.0; }

}  // namespace zyn::colour
