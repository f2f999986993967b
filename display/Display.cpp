#include "CZYNGEV.h"

// Placeholder bodies: this area is being written.

int32_t ZYN_CALL CZYNGEV::MoveDisplay(int32_t x, int32_t y) {
    (void)x;
    (void)y;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetDisplaySize(int32_t width, int32_t height) {
    (void)width;
    (void)height;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::ShowDisplay() { return 0; }

int32_t ZYN_CALL CZYNGEV::CloseDisplay() { return 0; }

int32_t ZYN_CALL CZYNGEV::SetDisplayPosition(int32_t x, int32_t y) {
    (void)x;
    (void)y;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetDisplayBackColor(int32_t red, int32_t green, int32_t blue) {
    (void)red;
    (void)green;
    (void)blue;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetDisplayBackColor(uint8_t* red, uint8_t* green, uint8_t* blue) {
    (void)red;
    (void)green;
    (void)blue;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetDisplayTitle(const char* title) {
    (void)title;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::OpenSubDisplay(int32_t index, int32_t left, int32_t top, int32_t right,
                                         int32_t bottom, void* parent, int32_t mode) {
    (void)index;
    (void)left;
    (void)top;
    (void)right;
    (void)bottom;
    (void)parent;
    (void)mode;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::ShowSubDisplayImage(int32_t index, uint8_t* pixels, int32_t width,
                                              int32_t height) {
    (void)index;
    (void)pixels;
    (void)width;
    (void)height;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::CloseSubDisplay(int32_t index) {
    (void)index;
    return 0;
}

int CZYNGEV::OpenGenWindow() { return 0; }

int CZYNGEV::ShutGenWindow() { return 0; }

int CZYNGEV::OpenTerminalWindow() { return 0; }

int CZYNGEV::ShutTerminalWindow() { return 0; }
