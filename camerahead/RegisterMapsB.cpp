#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int CZYNGEV::FamilyBSet(uint32_t id, uint32_t value) {
    (void)id;
    (void)value;
    return 0;
}

int CZYNGEV::FamilyBGet(uint32_t id, uint32_t* value) {
    (void)id;
    (void)value;
    return 0;
}
