// A private-profile file parsed once into its sections and keys. The reading
// rules are those of GetPrivateProfileIntA on each system (Platform.h).
#include <atomic>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Internal.h"
#include "ProfileNames.h"
#include "zynplatform/Platform.h"
#include "zynplatform/PlatformTestHooks.h"

namespace zyn::platform {
namespace {

// Turns a private-profile file into a lookup table once, so that repeated integer queries need no
// further disk reads. The constructor fetches the whole text through detail::ReadProfileFile,
// hands it to Sections::Parse and records the outcome in status_. GetInt then folds the names it
// is given just as Parse folded the stored ones, and converts the stored text at query time with
// ValueToInt. When nothing was parsed, sections_ stays null and lookups yield the caller's
// default.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

std::atomic<uint64_t> g_profileFileReads{0};

using detail::TrimProfileBlanks;

// Folds just the 26 ASCII letters, whatever the locale, so bytes of UTF-8 names pass unchanged and
// must match exactly.
std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// Digits of `base` up to the first other character, modulo 2^32.
uint32_t AccumulateDigits(std::string_view digits, uint32_t base) {
    uint32_t magnitude = 0;
    for (const char c : digits) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        // Letters are decoded up to f for base 16, so this test ends the number in smaller bases:
        // "12ab" in base 10 gives 12, and "19" in base 8 gives 1.
        if (digit >= base) break;
        magnitude = magnitude * base + digit;
    }
    return magnitude;
}

// The value text (trimmed) as the system's GetPrivateProfileIntA reads it.
int ValueToInt(std::string_view value, int defaultValue) {
#ifdef _WIN32
    // Strips one matching pair of quotes. The size check keeps a lone quote from counting as both
    // ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    // Here an empty value, or an empty quoted one, gives the default; in the other branch it falls
    // through and converts to 0.
    if (value.empty()) return defaultValue;
#else
    (void)defaultValue;
#endif
    // The value was trimmed before it was stored, but removing quotes can expose new leading
    // blanks.
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    uint32_t base = 10;
#ifdef _WIN32
    // A prefix is skipped only when it selects a base, so "0x1F" gives 31 while "017" stays
    // decimal 17. Without this block "0x1F" stops at the x and gives 0.
    if (i + 1 < value.size() && value[i] == '0') {
        const char prefix = value[i + 1];
        if (prefix == 'x' || prefix == 'X') base = 16;
        if (prefix == 'o' || prefix == 'O') base = 8;
        if (prefix == 'b' || prefix == 'B') base = 2;
        if (base != 10) i += 2;
    }
#endif
    const uint32_t magnitude = AccumulateDigits(value.substr(i), base);
    // Negation is done unsigned, so "-5" becomes 4294967291 and casts back to -5.
    return static_cast<int>(negative ? 0u - magnitude : magnitude);
}

}  // namespace

namespace detail {
// Relaxed order is enough because the counter stands alone and publishes no other data.
void CountProfileFileRead() { g_profileFileReads.fetch_add(1, std::memory_order_relaxed); }
}  // namespace detail

uint64_t ProfileFileReads() { return g_profileFileReads.load(std::memory_order_relaxed); }

// Section name (lower case) to its keys (lower case) and trimmed values. The
// first section of a name counts, and in it the first key of a name.
struct ProfileFile::Sections {
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> keys;

    void Parse(std::string_view content) {
        if (content.starts_with(kUtf8ByteOrderMark))
            content.remove_prefix(kUtf8ByteOrderMark.size());
        // Points into the map's own element; unordered_map keeps element addresses stable when it
        // rehashes, so later sections do not invalidate it. Null means that keys are being
        // dropped.
        std::unordered_map<std::string, std::string>* current = nullptr;
        while (!content.empty()) {
            const size_t end = content.find('\n');
            const std::string_view line = WithoutLineEnd(
                content.substr(0, end == std::string_view::npos ? content.size() : end));
            // Consumes the newline too, so each pass shortens the content and the loop ends, even
            // when the last line has no newline.
            content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);

            const size_t first = line.find_first_not_of(detail::kProfileBlanks);
            if (first == std::string_view::npos || line[first] == ';') continue;
            if (line[first] == '[') {
                const size_t close = line.find(']', first + 1);
                // A header without a closing bracket is ignored and leaves the current section in
                // force.
                if (close == std::string_view::npos) continue;
                const auto [entry, added] = keys.try_emplace(
                    LowerAscii(TrimProfileBlanks(line.substr(first + 1, close - first - 1))));
                current = added ? &entry->second : nullptr;  // a repeated section counts not
                continue;
            }
            const size_t equals = line.find('=');
            // Splits at the first equals sign, so "a=b=c" stores "b=c" under "a". Keys before the
            // first section header are dropped.
            if (equals == std::string_view::npos || current == nullptr) continue;
            const std::string_view name = TrimProfileBlanks(line.substr(0, equals));
            if (name.empty()) continue;
            // try_emplace leaves an existing entry alone: after "Rate=1", a later "RATE=2" is
            // ignored.
            current->try_emplace(LowerAscii(name),
                                 std::string(TrimProfileBlanks(line.substr(equals + 1))));
        }
    }
};

ProfileFile::ProfileFile(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') return;
    try {
        std::string content;
        switch (detail::ReadProfileFile(fileName, content)) {
            case detail::ProfileRead::Read:
                break;
            case detail::ProfileRead::Missing:
                return;
            case detail::ProfileRead::NotRegular:
                status_ = Status::NotRegular;
                return;
            case detail::ProfileRead::Failed:
                status_ = Status::Failed;
                return;
        }
        // Status::Read is set last, after parsing has succeeded. If Parse throws, the handler
        // frees the partial table, so no half-read file can be queried.
        sections_ = new Sections;
        sections_->Parse(content);
        status_ = Status::Read;
    } catch (...) {
        delete sections_;
        sections_ = nullptr;
        status_ = Status::Failed;
    }
}

ProfileFile::~ProfileFile() { delete sections_; }

int ProfileFile::GetInt(const char* section, const char* key, int defaultValue) const {
    if (sections_ == nullptr || section == nullptr || key == nullptr) return defaultValue;
    try {
        // Must apply the same trimming and folding as Parse, or stored names would not be found.
        const std::string sectionName = LowerAscii(TrimProfileBlanks(section));
        const std::string keyName = LowerAscii(TrimProfileBlanks(key));
        if (sectionName.empty() || keyName.empty()) return defaultValue;
        const auto found = sections_->keys.find(sectionName);
        if (found == sections_->keys.end()) return defaultValue;
        const auto value = found->second.find(keyName);
        if (value == found->second.end()) return defaultValue;
        return ValueToInt(value->second, defaultValue);
    } catch (...) {
        return defaultValue;
    }
}

}  // namespace zyn::platform
