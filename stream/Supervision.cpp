/*
 * Ties the GPIO event to the life of its sink: the constructor creates it and the destructor
 * closes it. The thread entries and callback setters return 0 at once, and the sink's
 * notifications leave its flags untouched.
 */
#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

uint32_t CZYNGEV::CheckThread(void* device) {
    (void)device;
    return 0;
}

uint32_t CZYNGEV::GpioThread(void* device) {
    (void)device;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetGpioCallback(GpioCallback callback, void* context) {
    (void)callback;
    (void)context;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetDeviceLostCallback(DeviceLostCallback callback, void* context) {
    (void)callback;
    (void)context;
    return 0;
}

ZYN_EventSink::ZYN_EventSink() { m_hGpioEvent = zyn::platform::CreateAutoResetEvent(); }
ZYN_EventSink::~ZYN_EventSink() {
    // A null handle means there is no event to close, so CloseEvent is not called.
    if (m_hGpioEvent != nullptr) zyn::platform::CloseEvent(m_hGpioEvent);
}
void ZYN_EventSink::OnRestoreAcquisition(PvDevice*) {}
void ZYN_EventSink::OnRestoreConfiguration(PvDevice*) {}
void ZYN_EventSink::OnLinkReconnectionFailed(PvDevice*) {}
void ZYN_EventSink::OnLinkDisconnected(PvDevice*) {}
void ZYN_EventSink::OnLinkReconnected(PvDevice*) {}
void ZYN_EventSink::OnParameterUpdate(PvGenParameter*) {}
