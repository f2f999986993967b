// Names of the interface's result codes for printing.
#pragma once

#include <cstdint>
#include <string>

namespace zynhost {

// "0 (OK)", "18 (invalid argument)", "1004 (camera SDK: TIMEOUT)".
std::string ResultText(int32_t code);

}  // namespace zynhost
