// A build without SDL2: every window is headless.
#include "Screen.h"

namespace zynsdk::gui {

Screen* Screen::Get() { return nullptr; }

}  // namespace zynsdk::gui
