/*
 * Turns argv into option values and positional words, and turns their text into numbers or bytes.
 * Parse checks each option against the declared specs and stores its values as text, in the order
 * given. Text, All, Integer and Real read that store later, so a number is checked only when a
 * command asks for it, and before Parse they see no options. Bad input ends in a UsageError,
 * except in ParseInteger, which returns false.
 */
#include "CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zynhost {

namespace {

const OptionSpec* FindOption(std::span<const OptionSpec> options, const std::string& name) {
    for (const OptionSpec& option : options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

}  // namespace

void PrintOptions(std::span<const OptionSpec> options) {
    for (const OptionSpec& option : options) {
        std::string left = option.name;
        if (option.valueName != nullptr) left += std::string(" ") + option.valueName;
        // Help text starts at column 25 in both branches; an option wider than 22 characters gets
        // a line of its own with the help below it.
        if (left.size() <= 22) {
            std::printf("  %-22s %s\n", left.c_str(), option.help);
        } else {
            std::printf("  %s\n  %-22s %s\n", left.c_str(), "", option.help);
        }
    }
}

// Leaves value untouched when it returns false.
bool ParseInteger(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    size_t at = 0;
    const bool negative = text[0] == '-';
    if (negative || text[0] == '+') at = 1;
    int base = 10;
    // At least one character must follow the prefix. A bare "0x" therefore stays decimal and fails
    // at the 'x'; "010" is decimal 10, not octal.
    if (text.size() > at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    if (at >= text.size()) return false;
    // strtoull alone would accept leading blanks, a second sign and trailing text, so each
    // character is checked first.
    for (size_t i = at; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (base == 16 ? !std::isxdigit(c) : !std::isdigit(c)) return false;
    }
    // strtoull sets errno on overflow but does not clear it on success; an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(text.c_str() + at, nullptr, base);
    if (errno == ERANGE || magnitude > (negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull)) {
        return false;
    }
    // The negative range reaches one further than the positive. Negating while still unsigned lets
    // -0x8000000000000000 become the smallest int64_t without signed overflow.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

int64_t IntegerFrom(const std::string& text, const std::string& what, int64_t min, int64_t max) {
    int64_t value = 0;
    if (!ParseInteger(text, value) || value < min || value > max) {
        throw UsageError(what + ": \"" + text + "\" is not a number from " + std::to_string(min) +
                         " to " + std::to_string(max));
    }
    return value;
}

void Arguments::Parse(int argc, char** argv, int first, std::span<const OptionSpec> options) {
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        // Only -h and words with two leading dashes are options, so "-5" and a lone "-" are
        // positional words.
        if (word.size() < 2 || word[0] != '-' || (word[1] != '-' && word != "-h")) {
            positionals_.push_back(word);
            continue;
        }
        std::string name = word == "-h" ? "--help" : word;
        std::string value;
        bool hasInlineValue = false;
        // Splits at the first '=', so --camera=MAC=1 gives the value "MAC=1". An inline value may
        // be empty.
        if (const size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasInlineValue = true;
        }
        const OptionSpec* option = FindOption(options, name);
        if (option == nullptr) throw UsageError("unknown option " + name);
        if (option->valueName == nullptr) {
            if (hasInlineValue) throw UsageError(name + " takes no value");
        } else if (!hasInlineValue) {
            if (i + 1 >= argc)
                throw UsageError(name + " needs a value (" + option->valueName + ")");
            // The next word is the value even if it looks like an option; advancing i keeps it
            // from being parsed again.
            value = argv[++i];
        }
        // A switch stores an empty string, which is what makes Has true for it.
        values_[name].push_back(value);
    }
}

std::string Arguments::Text(const std::string& name, const std::string& fallback) const {
    auto found = values_.find(name);
    // back() needs a non-empty list; Parse creates an entry only while adding a value to it.
    return found == values_.end() ? fallback : found->second.back();
}

std::vector<std::string> Arguments::All(const std::string& name) const {
    auto found = values_.find(name);
    return found == values_.end() ? std::vector<std::string>{} : found->second;
}

int64_t Arguments::Integer(const std::string& name, int64_t fallback, int64_t min,
                           int64_t max) const {
    if (!Has(name)) return fallback;
    return IntegerFrom(Text(name), name, min, max);
}

double Arguments::Real(const std::string& name, double fallback, double min, double max) const {
    if (!Has(name)) return fallback;
    const std::string text = Text(name);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The range test is negated as a whole so that "nan", which strtod accepts, is refused: its
    // comparisons are false.
    if (text.empty() || end == nullptr || *end != '\0' || !(value >= min && value <= max)) {
        char range[96];
        std::snprintf(range, sizeof range, " is not a number from %g to %g", min, max);
        throw UsageError(name + ": \"" + text + "\"" + range);
    }
    return value;
}

std::vector<uint8_t> HexBytes(const std::string& text) {
    std::string digits;
    // Separators are dropped before pairing and need not fall between bytes: "C 11 D" gives C1 1D.
    // Empty text gives no bytes.
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (c != ' ' && c != ':' && c != ',') {
            throw UsageError("\"" + text + "\" is not hexadecimal bytes (e.g. \"C1 1D 1A\")");
        }
    }
    if (digits.size() % 2 != 0) {
        throw UsageError("\"" + text + "\" has an odd number of hexadecimal digits");
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(
            static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

std::string HexText(const uint8_t* bytes, size_t count) {
    if (count == 0) return "(none)";
    std::string text;
    // Room for a blank, two digits and the terminating null.
    char pair[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace zynhost
