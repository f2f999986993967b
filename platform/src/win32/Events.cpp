// Auto-reset events on the system's unnamed auto-reset events.
#include "Win32.h"
#include "zynplatform/Platform.h"

namespace zyn::platform {
namespace {

// The handle is the system's event handle itself.
HANDLE SystemHandle(EventHandle event) { return reinterpret_cast<HANDLE>(event); }

}  // namespace

EventHandle CreateAutoResetEvent() {
    // Unnamed, auto-reset (bManualReset FALSE), not signalled.
    HANDLE event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return reinterpret_cast<EventHandle>(event);
}

bool SetEvent(EventHandle event) {
    if (event == nullptr) return false;
    return ::SetEvent(SystemHandle(event)) != FALSE;
}

WaitResult WaitForEvent(EventHandle event, uint32_t timeoutMs) {
    if (event == nullptr) return WaitResult::Failed;
    static_assert(kInfinite == INFINITE);
    switch (::WaitForSingleObject(SystemHandle(event), timeoutMs)) {
        case WAIT_OBJECT_0:
            return WaitResult::Signaled;
        case WAIT_TIMEOUT:
            return WaitResult::Timeout;
        default:
            return WaitResult::Failed;
    }
}

void CloseEvent(EventHandle event) {
    if (event != nullptr) ::CloseHandle(SystemHandle(event));
}

}  // namespace zyn::platform
