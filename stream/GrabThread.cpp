#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

uint32_t CZYNGEV::GrabThread(void* device) {
    (void)device;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetFrameCallback(FrameCallback callback, void* context) {
    (void)callback;
    (void)context;
    return 0;
}
