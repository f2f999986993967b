// Windows only: the SDK's DLL stays loaded once the virtual camera registry
// exists. Virtual cameras run threads of their own in this DLL, and a host
// may unload the plug-in (and with it this DLL) with cameras still declared;
// unloading would then leave those threads in unmapped code.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zynsdk::virt {

void KeepSdkLoaded() {
    HMODULE module = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCSTR>(&KeepSdkLoaded), &module);
}

}  // namespace zynsdk::virt
#endif
