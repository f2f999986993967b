#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int32_t ZYN_CALL CZYNGEV::StartCapture() { return 0; }

int32_t ZYN_CALL CZYNGEV::StopCapture() { return 0; }

int32_t ZYN_CALL CZYNGEV::CaptureSequence(uint32_t reserved, uint32_t bufferSize,
                                          uint32_t frameCount, FrameInfo* frame) {
    (void)reserved;
    (void)bufferSize;
    (void)frameCount;
    (void)frame;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetSingleFrameRecordingMode() { return 0; }

int32_t ZYN_CALL CZYNGEV::SetContinuousMode() { return 0; }

int32_t ZYN_CALL CZYNGEV::SetSingleFrameReadoutMode(int32_t reserved) {
    (void)reserved;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::CaptureFrame(FrameInfo* frame) {
    (void)frame;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::CaptureSingleFrame(FrameInfo* frame, int32_t reserved1,
                                             uint32_t timeoutMs, int32_t reserved2) {
    (void)frame;
    (void)reserved1;
    (void)timeoutMs;
    (void)reserved2;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetStreamStatistics(StreamStatistics* statistics) {
    (void)statistics;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetBadImageCount() { return 0; }

int CZYNGEV::StartAcquisition() { return 0; }

int CZYNGEV::StopAcquisition() { return 0; }
