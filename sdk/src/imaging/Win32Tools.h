// The contents of the SDK's tool windows on Windows: the feature browser
// (a list of the device's features with their type, value and access, and
// an edit line that sets the selected one) and the terminal (what came back
// from the IP engine's serial port, and an input line whose text is sent
// there). A panel lives in a top-level window of the UI thread and is run
// only by it.
#pragma once

#include <windows.h>  // lean, without min and max (sdk/CMakeLists.txt)

#include <memory>

class PvDevice;
class PvGenParameterArray;

namespace zynsdk::gui::win32 {

// Control ids of the panels' child windows.
enum : int {
    kFeatureList = 101,     // list box: one row per feature, tab-separated
    kFeatureValue = 102,    // edit: the value to set
    kFeatureSet = 103,      // button
    kFeatureStatus = 104,   // static: result of the last set
    kTerminalOutput = 201,  // read-only edit: what the port sent
    kTerminalInput = 202,   // edit: Enter or the button sends its text
    kTerminalSend = 203,    // button
};

class ToolPanel {
  public:
    virtual ~ToolPanel() = default;
    virtual void Layout(int width, int height) = 0;
    // A WM_COMMAND from one of the panel's controls.
    virtual void Command(int id, int code) = 0;
    // Periodic work (refreshing values, reading the port).
    virtual void Tick() = 0;
    virtual UINT TickMs() const = 0;
};

std::unique_ptr<ToolPanel> MakeFeatureBrowser(HWND window, HINSTANCE module,
                                              PvGenParameterArray* features);
std::unique_ptr<ToolPanel> MakeTerminal(HWND window, HINSTANCE module, PvDevice* device);

}  // namespace zynsdk::gui::win32
