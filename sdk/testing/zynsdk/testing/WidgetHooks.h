// Camera SDK: what the feature browser and the terminal last drew on the
// screen, for the tests. Positions are window pixels of the native window
// (its X11 id is the window's handle). Every function returns false when the
// window draws no widgets (headless, or an SDK built without them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zynsdk/PvBase.h"

namespace zynsdk::testing {

// A piece of text as drawn: its top-left corner and size.
struct DrawnText {
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
};

struct BrowserRow {
    std::string name, type, access;
    // The value as shown (empty text while it is edited); for a command its
    // button, "Execute".
    DrawnText value;
    int cellX = 0, cellY = 0, cellWidth = 0, cellHeight = 0;  // the value's cell
    bool editing = false;                                     // the value is being typed in
};

struct BrowserView {
    uint64_t frames = 0;  // frames drawn so far
    std::vector<BrowserRow> rows;
    std::vector<DrawnText> choices;  // the entries of an open enumeration's list
    std::string status;              // the last change's outcome
};

struct TerminalView {
    uint64_t frames = 0;
    int port = 0;                  // the port the window talks to
    bool open = false;             // that port is open
    DrawnText ports[2];            // the port choices ("Port 0", "Port 1")
    DrawnText input;               // the text being typed
    bool typing = false;           // the input line has the keyboard
    std::vector<DrawnText> lines;  // the lines of the conversation shown
};

ZYNSDK_API bool GetBrowserView(uintptr_t window, BrowserView& view);
ZYNSDK_API bool GetTerminalView(uintptr_t window, TerminalView& view);

// The text as the widget windows draw plain text, offscreen: width x height
// pixels of 0xRRGGBB on the windows' background.
ZYNSDK_API bool RenderTextOffscreen(const std::string& text, int& width, int& height,
                                    std::vector<uint32_t>& rgb);

}  // namespace zynsdk::testing
