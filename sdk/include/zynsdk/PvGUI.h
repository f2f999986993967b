// Camera SDK: windows. With a screen (Linux: an X server reached through
// SDL2, when the SDK is built with it and DISPLAY is set; Windows: the
// desktop) the windows are real and live on the SDK's own UI thread;
// GetHandle is then the X11 window id (an HWND on Windows), and a parent
// handle is one too. Without one they
// are headless: they keep their geometry, title, parent and control id,
// hand out a non-null handle while open, and the display windows keep the
// last image they were given and count the frames shown. A window is open from Create or
// ShowModeless until Close (or until the user closes it). A window object starts
// at 0, 0 with size 640 x 480; each opened window gets a handle of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PvBase.h"
#include "PvBuffer.h"
#include "PvImageProcessing.h"

class PvDevice;
class PvGenParameterArray;
namespace zynsdk {
struct TestHooks;
}  // namespace zynsdk

using PvWindowHandle = void*;

class ZYNSDK_API PvWnd {
  public:
    PvWnd();
    virtual ~PvWnd();  // closes
    PvWnd(const PvWnd&) = delete;
    PvWnd& operator=(const PvWnd&) = delete;

    // Opens the window as a child of parent with the control id.
    // INVALID_PARAMETER for a null parent; STATE_ERROR when already open.
    PvResult Create(PvWindowHandle parent, uint32_t id);
    // Opens a top-level modeless window (parent may be null: no owner).
    PvResult ShowModeless(PvWindowHandle parent = nullptr);
    PvResult Close();                  // harmless when closed
    PvWindowHandle GetHandle() const;  // null while no window exists
    // Position and size are kept also while no window exists.
    PvResult SetPosition(int32_t x, int32_t y, int32_t width, int32_t height);
    PvResult GetPosition(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    PvResult SetTitle(const PvString& title);
    PvString GetTitle() const;

    // True once after the user closed the window (its owner then does what
    // its own close would have done); an open clears it.
    bool TakeUserClosed();

  protected:
    friend struct zynsdk::TestHooks;  // inspection
    struct Impl;
    Impl* impl_;
};

class ZYNSDK_API PvDisplayWnd : public PvWnd {
  public:
    PvDisplayWnd();
    ~PvDisplayWnd() override;
    // Shows the buffer (converted through GetConverter for colour types).
    // Thread-safe against the other calls. NOT_INITIALIZED when no window.
    // A real window is painted later by the UI thread, with the newest
    // frame at most once per refresh of the screen: Display only copies
    // the frame and never waits for the window.
    PvResult Display(const PvBuffer& buffer, bool vSync = false);
    // As Display, for a buffer whose contents the caller no longer needs
    // (a frame on its way back to its pipeline): a real window takes the
    // frame's memory instead of copying it and gives the buffer memory of
    // the same size in exchange, whose contents are undefined. The image
    // and frame descriptions stay. An attached buffer is copied.
    PvResult TakeAndDisplay(PvBuffer& buffer);
    PvResult UpdateBounds();
    PvResult SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue);
    void GetBackgroundColor(uint8_t& red, uint8_t& green, uint8_t& blue) const;
    PvBufferConverter& GetConverter();

  private:
    // `taking`: the buffer whose memory a real window may take.
    PvResult Show(const PvBuffer& buffer, PvBuffer* taking);
};

// The feature browser. On a screen it lists the features of the tree given
// (name, type, value, access) and lets the user change the writable ones;
// headless it only keeps the tree.
class ZYNSDK_API PvGenBrowserWnd : public PvWnd {
  public:
    PvGenBrowserWnd();
    ~PvGenBrowserWnd() override;
    PvResult SetGenParameterArray(PvGenParameterArray* parameters);
    PvGenParameterArray* GetGenParameterArray() const;
};

// The terminal. On a screen it opens a serial port of the device given
// (port 1 first; the user may pick port 0), sends the lines the user types
// and shows what comes back; headless it only keeps the device.
class ZYNSDK_API PvTerminalIPEngineWnd : public PvWnd {
  public:
    PvTerminalIPEngineWnd();
    ~PvTerminalIPEngineWnd() override;
    PvResult SetDevice(PvDevice* device);
    PvDevice* GetDevice() const;
};
