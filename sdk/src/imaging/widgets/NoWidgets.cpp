// A build without the widget layer: the feature browser and the terminal
// stay headless.
#include "Panel.h"
#include "zynsdk/testing/WidgetHooks.h"

namespace zynsdk::gui {

std::shared_ptr<Panel> MakeBrowserPanel(PvGenParameterArray*) { return nullptr; }
std::shared_ptr<Panel> MakeTerminalPanel(PvDevice*) { return nullptr; }

}  // namespace zynsdk::gui

namespace zynsdk::testing {

bool GetBrowserView(uintptr_t, BrowserView&) { return false; }
bool GetTerminalView(uintptr_t, TerminalView&) { return false; }
bool RenderTextOffscreen(const std::string&, int& width, int& height, std::vector<uint32_t>& rgb) {
    width = height = 0;
    rgb.clear();
    return false;
}

}  // namespace zynsdk::testing
