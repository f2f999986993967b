/*
 * Every member function defined here returns 0 without using its arguments. No register or feature
 * is accessed, and the get calls leave *value as the caller had it, so a 0 from them does not mean
 * that a value was stored.
 */
#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int32_t ZYN_CALL CZYNGEV::SetParameter(uint32_t id, uint32_t value) {
    (void)id;
    (void)value;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetParameter(uint32_t id, uint32_t* value) {
    (void)id;
    (void)value;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::ToggleParameter36(uint32_t a, uint32_t b) {
    (void)a;
    (void)b;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::ToggleParameter35(uint32_t a, uint32_t b) {
    (void)a;
    (void)b;
    return 0;
}

int CZYNGEV::SetFeatureValue(const char* name, uint32_t value) {
    (void)name;
    (void)value;
    return 0;
}

int CZYNGEV::GetFeatureValue(const char* name, uint32_t* value) {
    (void)name;
    (void)value;
    return 0;
}

int CZYNGEV::GetStreamFeatureValue(const char* name, uint32_t* value) {
    (void)name;
    (void)value;
    return 0;
}
