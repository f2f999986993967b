// Display windows: the main live display (the grab thread draws into it),
// four sub displays for the host's own images, the feature browser and the
// serial terminal window. A window exists while GetHandle is non-null; the
// window objects keep their geometry also while no window exists.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "Allocation.h"
#include "CZYNGEV.h"

namespace {

constexpr uint32_t kMainDisplayId = 2010;  // sub display i: 2010 + i
constexpr int kSubDisplayCount = 4;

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

// The stored geometry goes to the main display (whether or not it exists).
void ApplyStoredGeometry(CZYNGEV& device) {
    device.m_DisplayWnd.SetPosition(device.m_iDisplayX, device.m_iDisplayY, device.m_iDisplayWidth,
                                    device.m_iDisplayHeight);
    device.m_DisplayWnd.UpdateBounds();
}

}  // namespace

// ---------------------------------------------------------------------------
// Main display
// ---------------------------------------------------------------------------

int32_t ZYN_CALL CZYNGEV::MoveDisplay(int32_t x, int32_t y) {
    // The stored position stays: the next show, resize or acquisition start
    // puts the window back there.
    m_DisplayWnd.SetPosition(x, y, m_iDisplayWidth, m_iDisplayHeight);
    m_DisplayWnd.UpdateBounds();
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetDisplaySize(int32_t width, int32_t height) {
    m_iDisplayWidth = width;
    m_iDisplayHeight = height;
    ApplyStoredGeometry(*this);
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetDisplayPosition(int32_t x, int32_t y) {
    m_iDisplayX = x;
    m_iDisplayY = y;
    ApplyStoredGeometry(*this);
    return 0;
}

int32_t ZYN_CALL CZYNGEV::ShowDisplay() {
    OpenMainDisplay();
    ApplyStoredGeometry(*this);
    m_bDisplayOn = 1;
    return 0;
}

int32_t ZYN_CALL CZYNGEV::CloseDisplay() {
    // What the window object reports becomes the stored geometry, also when
    // no window exists; the next ShowDisplay applies it.
    int32_t x = 0, y = 0, width = 0, height = 0;
    m_DisplayWnd.GetPosition(x, y, width, height);
    m_iDisplayX = x;
    m_iDisplayY = y;
    m_iDisplayWidth = width;
    m_iDisplayHeight = height;
    if (HasWindow(m_DisplayWnd)) {
        // The grab thread stops drawing before the window goes.
        m_bDisplayOn = 0;
        zyn::platform::Sleep(100);
        m_DisplayWnd.Close();
    }
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetDisplayBackColor(int32_t red, int32_t green, int32_t blue) {
    const auto r = static_cast<uint8_t>(red & 0xFF);
    const auto g = static_cast<uint8_t>(green & 0xFF);
    const auto b = static_cast<uint8_t>(blue & 0xFF);
    m_iBackColorR = r;
    m_iBackColorG = g;
    m_iBackColorB = b;
    m_DisplayWnd.SetBackgroundColor(r, g, b);
    return 0;
}

int32_t ZYN_CALL CZYNGEV::GetDisplayBackColor(uint8_t* red, uint8_t* green, uint8_t* blue) {
    if (red == nullptr || green == nullptr || blue == nullptr) return ZYN_INVALID_ARGUMENT;
    *red = static_cast<uint8_t>(m_iBackColorR);
    *green = static_cast<uint8_t>(m_iBackColorG);
    *blue = static_cast<uint8_t>(m_iBackColorB);
    return 0;
}

int32_t ZYN_CALL CZYNGEV::SetDisplayTitle(const char* title) {
    if (title == nullptr) return ZYN_INVALID_ARGUMENT;
    m_DisplayWnd.SetTitle(PvString(title));
    return 0;
}

// ---------------------------------------------------------------------------
// Sub displays. Only indexes 0 to 3 exist: any other index touches nothing
// and gives 18.
// ---------------------------------------------------------------------------

int32_t ZYN_CALL CZYNGEV::OpenSubDisplay(int32_t index, int32_t left, int32_t top, int32_t right,
                                         int32_t bottom, void* parent, int32_t mode) {
    if (!IsSubDisplayIndex(index)) return ZYN_INVALID_ARGUMENT;
    PvDisplayWnd& window = m_SubDisplayWnd[index];
    // An open sub display keeps its position and mode.
    if (HasWindow(window)) return 0;

    if (parent != nullptr) {
        window.Create(parent, kMainDisplayId + static_cast<uint32_t>(index));
    } else {
        char title[255];
        FormatText(title, "SubDisplay %d", index);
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

int32_t ZYN_CALL CZYNGEV::ShowSubDisplayImage(int32_t index, uint8_t* pixels, int32_t width,
                                              int32_t height) {
    if (!IsSubDisplayIndex(index)) return ZYN_INVALID_ARGUMENT;
    PvDisplayWnd& window = m_SubDisplayWnd[index];
    if (!HasWindow(window) || m_bSubDisplayOn[index] != 1) return 0;
    // The image is read from host memory: it must be there and have a size a
    // display can take (the window converts it to 4 bytes per pixel, so a
    // 16384 x 16384 image already makes a picture of 1 GiB).
    if (pixels == nullptr || width <= 0 || height <= 0 || width > ZYN_DISPLAY_MAX_SIDE ||
        height > ZYN_DISPLAY_MAX_SIDE) {
        return ZYN_INVALID_ARGUMENT;
    }

    const PvPixelType type = SubDisplayPixelType(m_iSubDisplayFormat[index], m_iCurPixelFormat);
    PvBuffer image;
    if (image.Attach(pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height), type)
            .IsOK()) {
        window.Display(image, false);
        image.Detach();
    }
    return 0;
}

int32_t ZYN_CALL CZYNGEV::CloseSubDisplay(int32_t index) {
    if (!IsSubDisplayIndex(index)) return ZYN_INVALID_ARGUMENT;
    PvDisplayWnd& window = m_SubDisplayWnd[index];
    if (HasWindow(window)) {
        m_bSubDisplayOn[index] = 0;
        zyn::platform::Sleep(5);
        window.Close();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Feature browser and terminal window: owned by the device, opened only
// while the camera is connected. A window the user closed is replaced by a
// fresh one at the next open.
// ---------------------------------------------------------------------------

int CZYNGEV::OpenGenWindow() {
    if (!m_Device.IsConnected()) return 0;
    if (m_pGenBrowserWnd != nullptr) {
        if (HasWindow(*m_pGenBrowserWnd)) return 0;
        m_pGenBrowserWnd->Close();
        m_pGenBrowserWnd.reset();
    }
    m_pGenBrowserWnd = zyn::MakeOrNull<PvGenBrowserWnd>();
    if (m_pGenBrowserWnd == nullptr) return 0;
    m_pGenBrowserWnd->SetTitle(PvString(kGenBrowserTitle));
    m_pGenBrowserWnd->SetGenParameterArray(m_Device.GetGenParameters());
    m_pGenBrowserWnd->ShowModeless(nullptr);
    return 0;
}

int CZYNGEV::ShutGenWindow() {
    DebugPrint("----->Come To ShutGenWindow");
    if (m_pGenBrowserWnd != nullptr) {
        if (HasWindow(*m_pGenBrowserWnd)) m_pGenBrowserWnd->Close();
        m_pGenBrowserWnd.reset();
    }
    DebugPrint("----->ShutGenWindow Over");
    return 0;
}

int CZYNGEV::OpenTerminalWindow() {
    if (!m_Device.IsConnected()) return 0;
    if (m_pTerminalWnd != nullptr) {
        if (HasWindow(*m_pTerminalWnd)) return 0;
        m_pTerminalWnd->Close();
        m_pTerminalWnd.reset();
    }
    m_pTerminalWnd = zyn::MakeOrNull<PvTerminalIPEngineWnd>();
    if (m_pTerminalWnd == nullptr) return 0;
    m_pTerminalWnd->SetTitle(PvString(kTerminalTitle));
    m_pTerminalWnd->SetDevice(&m_Device);
    m_pTerminalWnd->ShowModeless(nullptr);
    return 0;
}

int CZYNGEV::ShutTerminalWindow() {
    if (m_pTerminalWnd != nullptr) {
        if (HasWindow(*m_pTerminalWnd)) m_pTerminalWnd->Close();
        m_pTerminalWnd.reset();
    }
    return 0;
}
