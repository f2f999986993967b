// The plug-in's two exports.
#include <new>

#include "CZYNGEV.h"

#define ZYN_EXPORT extern "C" __attribute__((visibility("default")))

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

ZYN_EXPORT void ZYN_UnLoad(CZYNSPECDEVICE* device) {
    if (device == nullptr) return;
    try {
        zyn::platform::OutputDebugStringA("\n------->>GEV DLL UnLoad Start<<-------\n");
        delete static_cast<CZYNGEV*>(device);
        zyn::platform::OutputDebugStringA("\n-------<<GEV DLL UnLoad Ended>>-------\n");
    } catch (...) {
    }
}
