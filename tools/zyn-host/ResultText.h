// Names of the interface's result codes for printing.
#pragma once

#include <cstdint>
#include <string>

namespace zynhost {

// "0 (OK)", "18 (invalid argument)", "1004 (camera SDK: TIMEOUT)".
std::string ResultText(int32_t code);

// The result codes of a command's interface calls: any non-zero one makes
// the command fail (exit status 1).
class Results {
  public:
    int32_t Note(int32_t result) {
        if (result != 0) failed_ = true;
        return result;
    }
    // Prints "WHAT -> RESULT" and notes the result.
    int32_t Say(const char* what, int32_t result);
    bool Failed() const { return failed_; }
    int ExitCode() const { return failed_ ? 1 : 0; }

  private:
    bool failed_ = false;
};

}  // namespace zynhost
