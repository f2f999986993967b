#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int32_t ZYN_CALL CZYNGEV::SetCounter(int32_t index, CounterConfig* config) {
    (void)index;
    (void)config;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetCounter(int32_t index, CounterConfig* config) {
    (void)index;
    (void)config;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetTimer(int32_t index, TimerConfig* config) {
    (void)index;
    (void)config;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetTimer(int32_t index, TimerConfig* config) {
    (void)index;
    (void)config;
    return 0;
}
