// <windows.h> as the Win32 platform sources include it: without the rarely
// used parts and without the min/max macros that clash with the C++ library.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
