// The names and values a private-profile write accepts, shared by both
// implementations so that both refuse the same writes: nothing a caller
// passes may add lines of its own to the file.
#pragma once

#include <string_view>

namespace zyn::platform::detail {

inline constexpr std::string_view kProfileBlanks = " \t";
inline constexpr std::string_view kProfileLineEnds = "\r\n";

inline std::string_view TrimProfileBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(kProfileBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kProfileBlanks);
    return text.substr(first, last - first + 1);
}

inline bool HasLineBreak(std::string_view text) {
    return text.find_first_of(kProfileLineEnds) != std::string_view::npos;
}

inline bool IsWritableSection(std::string_view section) {
    return !section.empty() && !HasLineBreak(section) &&
           section.find(']') == std::string_view::npos;
}

inline bool IsWritableKey(std::string_view key) {
    return !key.empty() && !HasLineBreak(key) && key.find('=') == std::string_view::npos &&
           key.front() != '[' && key.front() != ';';
}

}  // namespace zyn::platform::detail
