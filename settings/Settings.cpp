#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int CZYNGEV::LoadCameraList() { return 0; }

int CZYNGEV::LoadCameraSettings(int cameraType) {
    (void)cameraType;
    return 0;
}

int CZYNGEV::WriteCameraSetting(const char* section, const char* key, int value) {
    (void)section;
    (void)key;
    (void)value;
    return 0;
}
