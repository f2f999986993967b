// The command line of zyn-host: a command word, options of the form
// --name or --name VALUE, and positional words. Every option is declared
// with a help line; the parser refuses undeclared ones.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zynhost {

// A bad command line: the message says what is wrong; exit code 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    const char* name;       // "--frames"
    const char* valueName;  // "N"; null for a switch
    const char* help;
};

// Prints the options as an aligned two-column list.
void PrintOptions(std::span<const OptionSpec> options);

// Decimal or 0x-hexadecimal integer with an optional minus sign; false when
// the whole text is not one.
bool ParseInteger(const std::string& text, int64_t& value);

class Arguments {
  public:
    // Parses argv[first..argc) against the options given; throws UsageError.
    void Parse(int argc, char** argv, int first, std::span<const OptionSpec> options);

    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    // The last value given for the option, or the fallback.
    std::string Text(const std::string& name, const std::string& fallback = "") const;
    // Every value given for a repeatable option, in order.
    std::vector<std::string> All(const std::string& name) const;
    const std::vector<std::string>& Positionals() const { return positionals_; }

    // The option's value as a number in [min, max]; throws UsageError.
    int64_t Integer(const std::string& name, int64_t fallback, int64_t min, int64_t max) const;
    double Real(const std::string& name, double fallback, double min, double max) const;

  private:
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positionals_;
};

// A number for a named thing (an option value, a positional word) in
// [min, max]; throws UsageError naming it.
int64_t IntegerFrom(const std::string& text, const std::string& what, int64_t min, int64_t max);

// Bytes from hexadecimal text: pairs of digits, optionally separated by
// blanks, ':' or ','. Throws UsageError.
std::vector<uint8_t> HexBytes(const std::string& text);

// "48 65 6C" (upper-case pairs separated by blanks); "(none)" when empty.
std::string HexText(const uint8_t* bytes, size_t count);

}  // namespace zynhost
