// The plug-in's two exports. The operating system's load and unload
// notifications of the library need nothing (none are defined).
#include <memory>

#include "CZYNGEV.h"

#ifdef _WIN32
// Exported undecorated (C linkage, cdecl); ZYN_GEV.def lists the two names.
#define ZYN_EXPORT extern "C" __declspec(dllexport)
#else
#define ZYN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
constexpr const char* kUnloadEnded = "\n-------<<GEV DLL UnLoad Ended>>-------\n";
}

ZYN_EXPORT CZYNSPECDEVICE* ZYN_Load(int debug, int cameraIndex, CameraOpenInfo openInfo,
                                    CameraOpenParam openParam) {
    try {
        int status = 0;
        // No memory for the device: std::bad_alloc, caught below.
        auto device = std::make_unique<CZYNGEV>(debug, cameraIndex, openInfo, openParam, &status);
        if (status == 0) {
            device.reset();
            zyn::platform::OutputDebugStringA("\n------->>pZYNGEV Deleted<<-------\n");
            return nullptr;
        }
        return device.release();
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
        // The host hands the device back: from here it is owned again.
        std::unique_ptr<CZYNGEV> gev(static_cast<CZYNGEV*>(device));
        zyn::platform::OutputDebugStringA("\n------->>GEV DLL UnLoad Start<<-------\n");
        if (gev->IsWorkerThread()) {
            gev->SetFrameCallback(nullptr, nullptr);
            gev->SetDeviceLostCallback(nullptr, nullptr);
            gev->SetGpioCallback(nullptr, nullptr);
            gev->BeginDestruction();
            gev->ReleaseOnThisThread();
            gev.release();  // freed by FinishWorkerThread on this thread
            return;
        }
        gev.reset();
        zyn::platform::OutputDebugStringA(kUnloadEnded);
    } catch (...) {
    }
}

void CZYNGEV::ReleaseOnThisThread() {
    m_qwReleaseOnThread.store(zyn::platform::CurrentThreadId(), std::memory_order_release);
}

void CZYNGEV::FinishWorkerThread(CZYNGEV* device) {
    if (device == nullptr) return;
    if (device->m_qwReleaseOnThread.load(std::memory_order_acquire) !=
        zyn::platform::CurrentThreadId()) {
        return;
    }
    try {
        std::unique_ptr<CZYNGEV>{device}.reset();
        zyn::platform::OutputDebugStringA(kUnloadEnded);
    } catch (...) {
    }
}
