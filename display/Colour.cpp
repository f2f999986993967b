#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int CZYNGEV::ApplyColorFilter() { return 0; }

void CZYNGEV::BuildGammaTable(uint8_t* table, float gamma) {
    (void)table;
    (void)gamma;
}

int32_t ZYN_CALL CZYNGEV::SetLookupTable(uint8_t* table, int32_t mode) {
    (void)table;
    (void)mode;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetGamma(float gamma, int32_t enable) {
    (void)gamma;
    (void)enable;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetGamma(float* gamma, int32_t* enable) {
    (void)gamma;
    (void)enable;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetGainTables(uint8_t* red, uint8_t* green, uint8_t* blue) {
    (void)red;
    (void)green;
    (void)blue;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::RequestWhiteBalance(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                              uint32_t e) {
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    (void)e;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::ConvertImage(FrameInfo* source, FrameInfo* destination,
                                       int32_t bayerQuality) {
    (void)source;
    (void)destination;
    (void)bayerQuality;
    return 0;
}
