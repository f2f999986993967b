// setenv and unsetenv for tests that also build for Windows, whose C runtime
// has _putenv_s instead. Elsewhere the header adds nothing.
#pragma once

#ifdef _WIN32
#include <stdlib.h>

// The value is always replaced (as with a non-zero `overwrite`, the only way
// the tests call it). An empty value removes the variable, as Windows has no
// empty variables.
inline int setenv(const char* name, const char* value, int /*overwrite*/) {
    return _putenv_s(name, value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
#endif
