#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int32_t ZYN_CALL CZYNGEV::SetPlcInputs(uint8_t* values) {
    (void)values;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetPlcInputs(uint8_t* values) {
    (void)values;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetPlcOutputs(const char* table) {
    (void)table;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetPlcOutputs(char* table) {
    (void)table;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetPlcCtrl(int32_t index, int32_t value) {
    (void)index;
    (void)value;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetPlcCtrl(int32_t* mask, int32_t* reserved) {
    (void)mask;
    (void)reserved;
    return 0;
}
