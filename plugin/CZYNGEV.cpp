#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int32_t ZYN_CALL CZYNGEV::GetCameraType() { return 0; }

int CZYNGEV::CloseDevice() { return 0; }

int CZYNGEV::StopStreaming() { return 0; }

int CZYNGEV::ReadBitMode() { return 0; }

int CZYNGEV::ReadPixelFormat() { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved11(uint32_t a) {
    (void)a;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved15(uint32_t a) {
    (void)a;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved20() { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved21() { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved22() { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved23(uint32_t a, uint32_t b) {
    (void)a;
    (void)b;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved24(uint32_t a) {
    (void)a;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved26() { return 0; }

int32_t ZYN_CALL CZYNGEV::Reserved27(uint32_t a) {
    (void)a;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved28(uint32_t a) {
    (void)a;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved48(uint32_t a) {
    (void)a;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved49(uint32_t a) {
    (void)a;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved59(uint32_t a, uint32_t b, uint32_t c) {
    (void)a;
    (void)b;
    (void)c;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved60(uint32_t a, uint32_t b, uint32_t c) {
    (void)a;
    (void)b;
    (void)c;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved61(uint32_t a, uint32_t b) {
    (void)a;
    (void)b;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved62(uint32_t a, uint32_t b) {
    (void)a;
    (void)b;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved63(uint32_t a, uint32_t b) {
    (void)a;
    (void)b;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved64(uint32_t a, uint32_t b) {
    (void)a;
    (void)b;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved65(uint32_t a, uint32_t b, uint32_t c) {
    (void)a;
    (void)b;
    (void)c;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved66(uint32_t a, uint32_t b, uint32_t c) {
    (void)a;
    (void)b;
    (void)c;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::Reserved70(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                     uint32_t f) {
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    (void)e;
    (void)f;
    return 0;
}

CZYNGEV::CZYNGEV(int debug, int cameraIndex, const CameraOpenInfo& openInfo,
                 const CameraOpenParam& openParam, int* status) {
    m_bDebug = debug;
    m_wCameraIndex = static_cast<uint16_t>(cameraIndex);
    m_OpenInfo = openInfo;
    m_OpenParam = openParam;
    if (status != nullptr) *status = 1;
}

CZYNGEV::~CZYNGEV() {}
