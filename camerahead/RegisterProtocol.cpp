/*
 * Answers the register and camera-identification calls of CZYNGEV with 0, with no device traffic
 * and no change to the object.
 */
#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int CZYNGEV::WriteRegister(uint32_t value, uint32_t address) {
    (void)value;
    (void)address;
    return 0;
}

int CZYNGEV::ReadRegister(uint32_t address, uint32_t* value) {
    (void)address;
    (void)value;
    // *value keeps whatever the caller stored there before the call.
    return 0;
}

int CZYNGEV::ReadCameraId(uint16_t* id) {
    (void)id;
    return 0;
}

int CZYNGEV::GetCameraFirmwaveRev(int* revision) {
    (void)revision;
    return 0;
}

int CZYNGEV::IdentifyCamera() { return 0; }
