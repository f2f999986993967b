// Hooks for the platform's own tests and for hosts that change the debug
// output target at run time. Not used by the driver.
#pragma once

namespace zyn::platform {

// Closes the current ZYN_DEBUG_OUTPUT file (if any) and reads the variable
// again at the next text written to the debug output.
void ReloadDebugOutputTarget();

}  // namespace zyn::platform
