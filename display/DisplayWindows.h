// The device's windows: the main live display (the grab thread draws into
// it), four sub displays for the host's own images, the feature browser and
// the serial terminal window. A window exists while GetHandle is non-null;
// the window objects keep their geometry also while no window exists.
#pragma once

#include <zynsdk/PvSDK.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace zyn::display {

inline constexpr int kSubDisplayCount = 4;

class DisplayWindows {
  public:
    // The feature browser and the terminal window show `device`.
    explicit DisplayWindows(PvDevice& device);
    DisplayWindows(const DisplayWindows&) = delete;
    DisplayWindows& operator=(const DisplayWindows&) = delete;

    // ---- the display slots ----
    int32_t MoveDisplay(int32_t x, int32_t y);
    int32_t SetDisplaySize(int32_t width, int32_t height);
    int32_t ShowDisplay();
    int32_t CloseDisplay();
    int32_t SetDisplayPosition(int32_t x, int32_t y);
    int32_t SetDisplayBackColor(int32_t red, int32_t green, int32_t blue);
    int32_t GetDisplayBackColor(uint8_t* red, uint8_t* green, uint8_t* blue) const;
    int32_t SetDisplayTitle(const char* title);
    int32_t OpenSubDisplay(int32_t index, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           void* parent, int32_t mode);
    // Images of sub display modes 0 and 1 are read in `cameraPixelFormat`.
    int32_t ShowSubDisplayImage(int32_t index, uint8_t* pixels, int32_t width, int32_t height,
                                int cameraPixelFormat);
    int32_t CloseSubDisplay(int32_t index);

    // Opens the main display window if it does not exist: a child of
    // m_hDisplayParent with control id 2010, or a top-level modeless window
    // when the parent is 0. Returns 0. (Parameter 206; the first step of
    // ShowDisplay.)
    int OpenMainDisplay();
    int OpenGenWindow();
    int ShutGenWindow();
    int OpenTerminalWindow();
    int ShutTerminalWindow();

    // ---- display parameters (201 to 206) ----
    // Stored placement by parameter: 201 x, 202 y, 203 width, else height.
    std::atomic<int>& StoredGeometry(uint32_t id);
    void SetDisplayEnable(int enable) { m_bDisplayEnable = enable != 0 ? 1 : 0; }
    int DisplayEnable() const { return m_bDisplayEnable.load(); }
    void SetDisplayParent(uintptr_t parent) { m_hDisplayParent = parent; }
    uintptr_t DisplayParent() const { return m_hDisplayParent; }

    // ---- what the other areas ask of the windows ----
    // Grab thread: the frame goes to the main display while it exists, is
    // shown and the display is enabled. The window may take the frame's
    // memory for its painter instead of copying it, giving the buffer memory
    // of the same size back: the buffer's contents are undefined afterwards.
    void ShowFrame(PvBuffer& buffer);
    // Acquisition start: an enabled, existing main display goes back to its
    // stored placement.
    void RestoreGeometryIfEnabled();
    // Device close: the main and sub display windows that exist close.
    void CloseDisplayWindows();
    // Device close: the terminal window closes and is deleted.
    void CloseTerminalWindow();
    // The stored background colour (settings), not applied to the window.
    void StoreBackColor(int red, int green, int blue);
    void SetMainBayerFilter(PvBayerFilterType filter);
    void SetBayerFilter(PvBayerFilterType filter);  // main and sub displays
    void SetRGBFilter(PvFilterRGB* filter);         // main and sub displays

    // ---- inspection (tests, tools) ----
    PvDisplayWnd& MainWindow() { return m_DisplayWnd; }
    PvDisplayWnd& SubWindow(int index) { return m_SubDisplayWnd[index]; }
    PvGenBrowserWnd* GenBrowserWindow() const { return m_pGenBrowserWnd.get(); }
    PvTerminalIPEngineWnd* TerminalWindow() const { return m_pTerminalWnd.get(); }
    int DisplayOn() const { return m_bDisplayOn.load(); }
    void SetDisplayOn(int on) { m_bDisplayOn = on; }
    int SubDisplayOn(int index) const { return m_bSubDisplayOn[index].load(); }
    int SubDisplayFormat(int index) const { return m_iSubDisplayFormat[index]; }
    int DisplayX() const { return m_iDisplayX.load(); }
    int DisplayY() const { return m_iDisplayY.load(); }
    int DisplayWidth() const { return m_iDisplayWidth.load(); }
    int DisplayHeight() const { return m_iDisplayHeight.load(); }

  private:
    // The stored geometry goes to the main display (whether or not it exists).
    void ApplyStoredGeometry();
    // What the main display's window object reports becomes the stored
    // geometry (whether or not the window exists).
    void StoreReportedGeometry();
    // A window the user closed counts as closed by its close slot, noticed at
    // the next display slot or display parameter (201 to 206).
    void NoteUserCloses();

    PvDevice& m_Device;
    PvDisplayWnd m_DisplayWnd;
    PvDisplayWnd m_SubDisplayWnd[kSubDisplayCount];
    std::unique_ptr<PvGenBrowserWnd> m_pGenBrowserWnd;
    std::unique_ptr<PvTerminalIPEngineWnd> m_pTerminalWnd;
    std::atomic<int> m_bDisplayOn{1};
    std::atomic<int> m_bDisplayEnable{0};
    std::atomic<int> m_bSubDisplayOn[kSubDisplayCount] = {0, 0, 0, 0};
    int m_iSubDisplayFormat[kSubDisplayCount] = {0, 0, 0, 0};
    uintptr_t m_hDisplayParent = 0;
    std::atomic<int> m_iDisplayWidth{480};
    std::atomic<int> m_iDisplayHeight{320};
    std::atomic<int> m_iDisplayX{0};
    std::atomic<int> m_iDisplayY{0};
    int m_iBackColorR = 0;
    int m_iBackColorG = 0;
    int m_iBackColorB = 0;
};

}  // namespace zyn::display
