// Display windows: the main display, the sub displays, the feature browser
// and the terminal window.
#include <zynplatform/Platform.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

#include "Allocation.h"
#include "DisplayWindows.h"
#include "ZYN_Types.h"

namespace zyn::display {

namespace {

constexpr uint32_t kMainDisplayId = 2010;  // sub display i: 2010 + i
constexpr uint32_t kWindowClosePauseMs = 100;
constexpr uint32_t kSubDisplayClosePauseMs = 5;

// "设备参数控制" (device parameter control), GBK.
constexpr const char* kGenBrowserTitle = "\xc9\xe8\xb1\xb8\xb2\xce\xca\xfd\xbf\xd8\xd6\xc6";
// "串口调试" (serial port debugging), GBK.
constexpr const char* kTerminalTitle = "\xb4\xae\xbf\xda\xb5\xf7\xca\xd4";

bool IsSubDisplayIndex(int32_t index) { return index >= 0 && index < kSubDisplayCount; }

bool HasWindow(const PvWnd& window) { return window.GetHandle() != nullptr; }

// right - left (or bottom - top) without overflow, kept in the int range.
int32_t Extent(int32_t low, int32_t high) {
    const int64_t extent = int64_t{high} - int64_t{low};
    return static_cast<int32_t>(std::clamp<int64_t>(extent, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Pixel type of a sub display's images by its format entry.
PvPixelType SubDisplayPixelType(int format, int cameraPixelFormat) {
    switch (format) {
        case 1:
            return PvPixelTypes::RGB8Packed;
        case 2:
            return PvPixelTypes::BGR8Packed;
        default:
            return static_cast<PvPixelType>(cameraPixelFormat);
    }
}

void CloseWindowIfOpen(PvWnd& window) {
    if (HasWindow(window)) window.Close();
}

// Opens the feature browser or the terminal window: one still open is kept,
// one the user closed is replaced by a fresh one, given its title and what
// `setUp` sets before it shows.
template <typename Window, typename SetUp>
void OpenToolWindow(std::unique_ptr<Window>& window, const char* title, SetUp setUp) {
    if (window != nullptr) {
        if (HasWindow(*window)) return;
        window->Close();
        window.reset();
    }
    window = zyn::MakeOrNull<Window>();
    if (window == nullptr) return;
    window->SetTitle(PvString(title));
    setUp(*window);
    window->ShowModeless(nullptr);
}

template <typename Window>
void ShutToolWindow(std::unique_ptr<Window>& window) {
    if (window == nullptr) return;
    CloseWindowIfOpen(*window);
    window.reset();
}

}  // namespace

DisplayWindows::DisplayWindows(PvDevice& device) : m_Device(device) {}

// A window the user closed counts as closed by its close slot, noticed at
// the next display slot: the main display's last geometry becomes the
// stored one and the grab thread stops drawing; a sub display takes no more
// images.
void DisplayWindows::NoteUserCloses() {
    if (m_DisplayWnd.TakeUserClosed()) {
        StoreReportedGeometry();
        m_bDisplayOn = 0;
    }
    for (int i = 0; i < kSubDisplayCount; ++i) {
        if (m_SubDisplayWnd[i].TakeUserClosed()) m_bSubDisplayOn[i] = 0;
    }
}

void DisplayWindows::StoreReportedGeometry() {
    int32_t x = 0, y = 0, width = 0, height = 0;
    m_DisplayWnd.GetPosition(x, y, width, height);
    m_iDisplayX = x;
    m_iDisplayY = y;
    m_iDisplayWidth = width;
    m_iDisplayHeight = height;
}

void DisplayWindows::ApplyStoredGeometry() {
    m_DisplayWnd.SetPosition(m_iDisplayX, m_iDisplayY, m_iDisplayWidth, m_iDisplayHeight);
    m_DisplayWnd.UpdateBounds();
}

std::atomic<int>& DisplayWindows::StoredGeometry(uint32_t id) {
    // A close by the user stores the window's last geometry first, as the
    // close slot would have: a value set now is not overwritten later.
    NoteUserCloses();
    switch (id) {
        case 201:
            return m_iDisplayX;
        case 202:
            return m_iDisplayY;
        case 203:
            return m_iDisplayWidth;
        default:
            return m_iDisplayHeight;
    }
}

int DisplayWindows::OpenMainDisplay() {
    // After a close by the user, as after CloseDisplay, the window opens
    // with the grab thread's drawing off until ShowDisplay.
    NoteUserCloses();
    if (HasWindow(m_DisplayWnd)) return 0;
    if (m_hDisplayParent != 0)
        m_DisplayWnd.Create(reinterpret_cast<PvWindowHandle>(m_hDisplayParent), kMainDisplayId);
    else
        m_DisplayWnd.ShowModeless(nullptr);
    return 0;
}

void DisplayWindows::ShowFrame(PvBuffer& buffer) {
    if (HasWindow(m_DisplayWnd) && m_bDisplayOn == 1 && m_bDisplayEnable == 1) {
        m_DisplayWnd.TakeAndDisplay(buffer);
    }
}

void DisplayWindows::RestoreGeometryIfEnabled() {
    if (m_bDisplayEnable != 0 && HasWindow(m_DisplayWnd)) ApplyStoredGeometry();
}

void DisplayWindows::CloseDisplayWindows() {
    CloseWindowIfOpen(m_DisplayWnd);
    for (PvDisplayWnd& window : m_SubDisplayWnd) CloseWindowIfOpen(window);
}

void DisplayWindows::CloseTerminalWindow() { ShutToolWindow(m_pTerminalWnd); }

void DisplayWindows::StoreBackColor(int red, int green, int blue) {
    m_iBackColorR = red;
    m_iBackColorG = green;
    m_iBackColorB = blue;
}

void DisplayWindows::SetMainBayerFilter(PvBayerFilterType filter) {
    m_DisplayWnd.GetConverter().SetBayerFilter(filter);
}

void DisplayWindows::SetBayerFilter(PvBayerFilterType filter) {
    m_DisplayWnd.GetConverter().SetBayerFilter(filter);
    for (PvDisplayWnd& window : m_SubDisplayWnd) window.GetConverter().SetBayerFilter(filter);
}

void DisplayWindows::SetRGBFilter(PvFilterRGB* filter) {
    m_DisplayWnd.GetConverter().SetRGBFilter(filter);
    for (PvDisplayWnd& window : m_SubDisplayWnd) window.GetConverter().SetRGBFilter(filter);
}

// ---------------------------------------------------------------------------
// Main display
// ---------------------------------------------------------------------------

int32_t DisplayWindows::MoveDisplay(int32_t x, int32_t y) {
    NoteUserCloses();
    // The stored position stays: the next show, resize or acquisition start
    // puts the window back there.
    m_DisplayWnd.SetPosition(x, y, m_iDisplayWidth, m_iDisplayHeight);
    m_DisplayWnd.UpdateBounds();
    return 0;
}

int32_t DisplayWindows::SetDisplaySize(int32_t width, int32_t height) {
    NoteUserCloses();
    m_iDisplayWidth = width;
    m_iDisplayHeight = height;
    ApplyStoredGeometry();
    return 0;
}

int32_t DisplayWindows::SetDisplayPosition(int32_t x, int32_t y) {
    NoteUserCloses();
    m_iDisplayX = x;
    m_iDisplayY = y;
    ApplyStoredGeometry();
    return 0;
}

int32_t DisplayWindows::ShowDisplay() {
    NoteUserCloses();
    OpenMainDisplay();
    ApplyStoredGeometry();
    m_bDisplayOn = 1;
    return 0;
}

int32_t DisplayWindows::CloseDisplay() {
    NoteUserCloses();
    // What the window object reports becomes the stored geometry, also when
    // no window exists; the next ShowDisplay applies it.
    StoreReportedGeometry();
    if (HasWindow(m_DisplayWnd)) {
        // The grab thread stops drawing before the window goes.
        m_bDisplayOn = 0;
        zyn::platform::Sleep(kWindowClosePauseMs);
        m_DisplayWnd.Close();
    }
    return 0;
}

int32_t DisplayWindows::SetDisplayBackColor(int32_t red, int32_t green, int32_t blue) {
    const auto r = static_cast<uint8_t>(red & 0xFF);
    const auto g = static_cast<uint8_t>(green & 0xFF);
    const auto b = static_cast<uint8_t>(blue & 0xFF);
    m_iBackColorR = r;
    m_iBackColorG = g;
    m_iBackColorB = b;
    m_DisplayWnd.SetBackgroundColor(r, g, b);
    return 0;
}

int32_t DisplayWindows::GetDisplayBackColor(uint8_t* red, uint8_t* green, uint8_t* blue) const {
    if (red == nullptr || green == nullptr || blue == nullptr) return ZYN_INVALID_ARGUMENT;
    *red = static_cast<uint8_t>(m_iBackColorR);
    *green = static_cast<uint8_t>(m_iBackColorG);
    *blue = static_cast<uint8_t>(m_iBackColorB);
    return 0;
}

int32_t DisplayWindows::SetDisplayTitle(const char* title) {
    if (title == nullptr) return ZYN_INVALID_ARGUMENT;
    m_DisplayWnd.SetTitle(PvString(title));
    return 0;
}

// ---------------------------------------------------------------------------
// Sub displays. Only indexes 0 to 3 exist: any other index touches nothing
// and gives 18.
// ---------------------------------------------------------------------------

int32_t DisplayWindows::OpenSubDisplay(int32_t index, int32_t left, int32_t top, int32_t right,
                                       int32_t bottom, void* parent, int32_t mode) {
    if (!IsSubDisplayIndex(index)) return ZYN_INVALID_ARGUMENT;
    NoteUserCloses();
    PvDisplayWnd& window = m_SubDisplayWnd[index];
    // An open sub display keeps its position and mode.
    if (HasWindow(window)) return 0;

    if (parent != nullptr) {
        window.Create(parent, kMainDisplayId + static_cast<uint32_t>(index));
    } else {
        char title[255];
        std::snprintf(title, sizeof(title), "SubDisplay %d", index);
        window.ShowModeless(nullptr);
        window.SetTitle(PvString(title));
    }
    window.SetPosition(left, top, Extent(left, right), Extent(top, bottom));
    window.UpdateBounds();
    window.GetConverter().SetBayerFilter(mode != 0 ? PvBayerFilter3X3 : PvBayerFilterSimple);

    // Modes 0 and 1: the camera's pixel format; 2: RGB8Packed; 3: BGR8Packed.
    // Modes above 3 name no pixel type: they show the camera's format too.
    m_iSubDisplayFormat[index] = (mode >= 2 && mode <= 3) ? mode - 1 : 0;
    m_bSubDisplayOn[index] = 1;
    return 0;
}

int32_t DisplayWindows::ShowSubDisplayImage(int32_t index, uint8_t* pixels, int32_t width,
                                            int32_t height, int cameraPixelFormat) {
    if (!IsSubDisplayIndex(index)) return ZYN_INVALID_ARGUMENT;
    NoteUserCloses();
    PvDisplayWnd& window = m_SubDisplayWnd[index];
    if (!HasWindow(window) || m_bSubDisplayOn[index] != 1) return 0;
    // The image is read from host memory: it must be there and have a size a
    // display can take (the window converts it to 4 bytes per pixel, so a
    // 16384 x 16384 image already makes a picture of 1 GiB).
    if (pixels == nullptr || width <= 0 || height <= 0 || width > ZYN_DISPLAY_MAX_SIDE ||
        height > ZYN_DISPLAY_MAX_SIDE) {
        return ZYN_INVALID_ARGUMENT;
    }

    const PvPixelType type = SubDisplayPixelType(m_iSubDisplayFormat[index], cameraPixelFormat);
    PvBuffer image;
    if (image.Attach(pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height), type)
            .IsOK()) {
        window.Display(image, false);
        image.Detach();
    }
    return 0;
}

int32_t DisplayWindows::CloseSubDisplay(int32_t index) {
    if (!IsSubDisplayIndex(index)) return ZYN_INVALID_ARGUMENT;
    NoteUserCloses();
    PvDisplayWnd& window = m_SubDisplayWnd[index];
    if (HasWindow(window)) {
        m_bSubDisplayOn[index] = 0;
        zyn::platform::Sleep(kSubDisplayClosePauseMs);
        window.Close();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Feature browser and terminal window: owned by the device, opened only
// while the camera is connected. A window the user closed is replaced by a
// fresh one at the next open.
// ---------------------------------------------------------------------------

int DisplayWindows::OpenGenWindow() {
    if (!m_Device.IsConnected()) return 0;
    OpenToolWindow(m_pGenBrowserWnd, kGenBrowserTitle, [this](PvGenBrowserWnd& window) {
        window.SetGenParameterArray(m_Device.GetGenParameters());
    });
    return 0;
}

int DisplayWindows::ShutGenWindow() {
    zyn::platform::OutputDebugStringA("----->Come To ShutGenWindow");
    ShutToolWindow(m_pGenBrowserWnd);
    zyn::platform::OutputDebugStringA("----->ShutGenWindow Over");
    return 0;
}

int DisplayWindows::OpenTerminalWindow() {
    if (!m_Device.IsConnected()) return 0;
    OpenToolWindow(m_pTerminalWnd, kTerminalTitle,
                   [this](PvTerminalIPEngineWnd& window) { window.SetDevice(&m_Device); });
    return 0;
}

int DisplayWindows::ShutTerminalWindow() {
    ShutToolWindow(m_pTerminalWnd);
    return 0;
}

}  // namespace zyn::display
