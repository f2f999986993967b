# Cross-build of the 32-bit Windows DLL with MinGW-w64 for i686 (Debian's
# g++-mingw-w64-i686-posix: the posix thread model, so std::thread and
# std::mutex exist). Use:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# Executables and DLLs land in build-win32/bin. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ZYN_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZYN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZYN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZYN_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZYN_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZYN_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ZYN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Floating point in SSE2 registers, as Microsoft's compiler does for x86 by
# default: doubles are rounded to double precision at every step (the x87
# unit would keep 80 bits), so results such as the truncated colour gains
# are the same as on x86-64.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# The C++ runtime, libgcc and winpthread are linked in statically, so the
# DLLs and test programs import only system DLLs (and our SDK's DLL).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Windows programs built here run under Wine: add_test and
# gtest_discover_tests start them through this launcher, which keeps a Wine
# prefix of its own in the build tree. Test discovery happens when the tests
# run, not at build time, so building needs no Wine.
if(NOT DEFINED ZYN_WINEPREFIX)
  set(ZYN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${ZYN_WINEPREFIX}")
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
