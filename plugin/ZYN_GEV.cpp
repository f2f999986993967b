// The plug-in's two exports. The operating system's load and unload
// notifications of the library need nothing (none are defined).
#include <new>

#include "CZYNGEV.h"

#ifdef _WIN32
// Exported undecorated (C linkage, cdecl); ZYN_GEV.def lists the two names.
#define ZYN_EXPORT extern "C" __declspec(dllexport)
#else
#if defined(_WIN32)
#define ZYN_EXPORT extern "C"  // exported, undecorated, by ZYN_GEV.def
#else
#define ZYN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
#endif

namespace {
constexpr const char* kUnloadEnded = "\n-------<<GEV DLL UnLoad Ended>>-------\n";
}

ZYN_EXPORT CZYNSPECDEVICE* ZYN_Load(int debug, int cameraIndex, CameraOpenInfo openInfo,
                                    CameraOpenParam openParam) {
    try {
        int status = 0;
        CZYNGEV* device =
            new (std::nothrow) CZYNGEV(debug, cameraIndex, openInfo, openParam, &status);
        if (device == nullptr) return nullptr;
        if (status == 0) {
            delete device;
            zyn::platform::OutputDebugStringA("\n------->>pZYNGEV Deleted<<-------\n");
            return nullptr;
        }
        return device;
    } catch (...) {
        // Nothing may cross the plug-in boundary.
        return nullptr;
    }
}

// Called from inside a host callback, ZYN_UnLoad runs on one of the device's
// own worker threads, which cannot wait for itself to end. Then the device is
// closed at once (the other threads are ended, the camera is stopped and
// disconnected, no host callback is made any more), and the calling thread
// frees the device when its thread procedure has returned, so nothing that
// thread still touches on its way out is freed under it. The "Ended" line is
// written when the device is gone.
ZYN_EXPORT void ZYN_UnLoad(CZYNSPECDEVICE* device) {
    if (device == nullptr) return;
    try {
        auto* gev = static_cast<CZYNGEV*>(device);
        zyn::platform::OutputDebugStringA("\n------->>GEV DLL UnLoad Start<<-------\n");
        if (gev->IsWorkerThread()) {
            gev->m_FrameCallback.Set(nullptr, nullptr);
            gev->m_bFrameCallbackOn = 0;
            gev->m_DeviceLostCallback.Set(nullptr, nullptr);
            gev->m_GpioCallback.Set(nullptr, nullptr);
            gev->BeginDestruction();
            gev->m_qwReleaseOnThread.store(zyn::platform::CurrentThreadId(),
                                           std::memory_order_release);
            return;
        }
        delete gev;
        zyn::platform::OutputDebugStringA(kUnloadEnded);
    } catch (...) {
    }
}

void CZYNGEV::FinishWorkerThread(CZYNGEV* device) {
    if (device == nullptr) return;
    if (device->m_qwReleaseOnThread.load(std::memory_order_acquire) !=
        zyn::platform::CurrentThreadId()) {
        return;
    }
    try {
        delete device;
        zyn::platform::OutputDebugStringA(kUnloadEnded);
    } catch (...) {
    }
}
