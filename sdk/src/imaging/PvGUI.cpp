// Windows. A window object keeps its geometry (0, 0, 640 x 480 until set),
// title, parent and control id whether or not a window exists. When the
// process has a screen (Screen.h) an opened window is a real one and its
// handle is its native one (X11 window id, HWND); otherwise it is headless, with a handle of
// its own, different for every window opened in the process, that nothing
// ever dereferences.
//
// A headless display window converts each image it is given to RGB32
// through its converter, as a screen would need it, and keeps both the
// image as given and the converted picture. A real one only puts the image
// into its mailbox: the UI thread converts and paints the newest one.
#include "zynsdk/PvGUI.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "Screen.h"
#include "widgets/Panel.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

// Handles are numbers spaced like pointers, never zero, never reused.
std::atomic<uintptr_t> nextHandle{0x10000};

PvWindowHandle NewHandle() { return reinterpret_cast<PvWindowHandle>(nextHandle += 0x10); }

}  // namespace

namespace zynsdk::gui {

struct DisplayState {
    // Serialises Display with Close, so a frame is shown only into an open
    // window, and guards the pictures and the converter's output.
    std::mutex mutex;
    PvBufferConverter converter;
    uint32_t width = 0;
    uint32_t height = 0;
    PvPixelType type = PvPixelTypes::Undefined;
    std::vector<uint8_t> image;  // the last image as given
    bool haveImage = false;
    PvBuffer picture;  // the last image as shown (RGB32)
    std::atomic<uint64_t> framesDisplayed{0};
    std::atomic<uint32_t> updateBounds{0};
    PaintSource paint;       // a real window's frames
    bool inMailbox = false;  // the last image went to the mailbox
};

}  // namespace zynsdk::gui

using zynsdk::gui::DisplayState;
using zynsdk::gui::Frame;
using zynsdk::gui::Screen;
using zynsdk::gui::WindowSetup;

struct PvWnd::Impl {
    mutable std::mutex mutex;  // window state below
    bool open = false;
    PvWindowHandle handle = nullptr;
    PvWindowHandle parent = nullptr;
    uint32_t controlId = 0;
    bool topLevel = false;
    int32_t x = 0, y = 0, width = 640, height = 480;
    std::string title;
    uint8_t background[3] = {0, 0, 0};

    std::unique_ptr<DisplayState> display;      // display windows
    PvGenParameterArray* parameters = nullptr;  // feature browser
    PvDevice* device = nullptr;                 // terminal
    enum class Widgets { None, Browser, Terminal } widgets = Widgets::None;

    // Serialises opening and closing (never taken by the UI thread, which
    // only takes `mutex`).
    std::mutex life;
    uintptr_t native = 0;     // native handle of a real window
    bool userClosed = false;  // closed by the user since it was opened

    PvResult OpenAs(PvWindowHandle newParent, uint32_t id, bool asTopLevel) {
        std::lock_guard<std::mutex> opening(life);
        WindowSetup setup;
        Screen* screen = Screen::Get();
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (open) return PvResult::STATE_ERROR;
            setup.parent = reinterpret_cast<uintptr_t>(newParent);
            if (asTopLevel) setup.parent = 0;
            setup.controlId = id;
            setup.x = x;
            setup.y = y;
            setup.width = width;
            setup.height = height;
            setup.title = title;
            std::memcpy(setup.background, background, sizeof background);
            if (screen != nullptr && widgets == Widgets::Browser) {
                setup.panel = zynsdk::gui::MakeBrowserPanel(parameters);
            }
            if (screen != nullptr && widgets == Widgets::Terminal) {
                setup.panel = zynsdk::gui::MakeTerminalPanel(device);
            }
            setup.features = parameters;
            setup.device = device;
        }
        uintptr_t window = 0;
        // A widget window without its widgets stays headless (on Windows the
        // screen draws the tool windows itself, from features and device).
#ifndef _WIN32
        if (widgets != Widgets::None && !setup.panel) screen = nullptr;
#endif
        if (screen != nullptr) {
            if (display) {
                display->paint.converter = &display->converter;
                setup.paint = &display->paint;
            }
            setup.moved = [this](int32_t nx, int32_t ny, int32_t nw, int32_t nh) {
                std::lock_guard<std::mutex> lock(mutex);
                x = nx;
                y = ny;
                width = nw;
                height = nh;
            };
            setup.closedByUser = [this] {
                std::lock_guard<std::mutex> lock(mutex);
                open = false;
                handle = nullptr;
                userClosed = true;
            };
            window = screen->Open(setup);
        }
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        userClosed = false;
        native = window;
        handle = window != 0 ? reinterpret_cast<PvWindowHandle>(window) : NewHandle();
        parent = newParent;
        controlId = id;
        topLevel = asTopLevel;
        return PvResult::OK;
    }

    void Shut() {
        std::lock_guard<std::mutex> closing(life);
        uintptr_t window = 0;
        {
            std::unique_lock<std::mutex> frames;
            if (display) frames = std::unique_lock<std::mutex>(display->mutex);
            std::lock_guard<std::mutex> lock(mutex);
            open = false;
            handle = nullptr;
            window = native;
            native = 0;
        }
        // Also after a close by the user: when Close returns, the UI thread
        // is done with this window.
        if (window != 0) Screen::Get()->Close(window);
    }

    // The window's native handle while it is real and open, else 0.
    uintptr_t OnScreen() const {
        std::lock_guard<std::mutex> lock(mutex);
        return open ? native : 0;
    }
};

// ---------------------------------------------------------------------------
// PvWnd
// ---------------------------------------------------------------------------
PvWnd::PvWnd() : impl_(new Impl) {}

PvWnd::~PvWnd() {
    impl_->Shut();
    delete impl_;
}

PvResult PvWnd::Create(PvWindowHandle parent, uint32_t id) {
    if (parent == nullptr) return PvResult::INVALID_PARAMETER;
    return impl_->OpenAs(parent, id, false);
}

PvResult PvWnd::ShowModeless(PvWindowHandle parent) { return impl_->OpenAs(parent, 0, true); }

PvResult PvWnd::Close() {
    impl_->Shut();
    return PvResult::OK;
}

PvWindowHandle PvWnd::GetHandle() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->handle;
}

PvResult PvWnd::SetPosition(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width < 0 || height < 0) return PvResult::INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->x = x;
    impl_->y = y;
    impl_->width = width;
    impl_->height = height;
    if (impl_->open && impl_->native != 0) {
        Screen::Get()->Move(impl_->native, x, y, width, height);
    }
    return PvResult::OK;
}

PvResult PvWnd::GetPosition(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    x = impl_->x;
    y = impl_->y;
    width = impl_->width;
    height = impl_->height;
    return PvResult::OK;
}

PvResult PvWnd::SetTitle(const PvString& title) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->title = title.str();
    if (impl_->open && impl_->native != 0) Screen::Get()->SetTitle(impl_->native, impl_->title);
    return PvResult::OK;
}

PvString PvWnd::GetTitle() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return PvString(impl_->title);
}

bool PvWnd::TakeUserClosed() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const bool closed = impl_->userClosed;
    impl_->userClosed = false;
    return closed;
}

// ---------------------------------------------------------------------------
// PvDisplayWnd
// ---------------------------------------------------------------------------
PvDisplayWnd::PvDisplayWnd() { impl_->display = std::make_unique<DisplayState>(); }

PvDisplayWnd::~PvDisplayWnd() = default;

PvResult PvDisplayWnd::Display(const PvBuffer& buffer, bool /*vSync*/) {
    return Show(buffer, nullptr);
}

PvResult PvDisplayWnd::TakeAndDisplay(PvBuffer& buffer) { return Show(buffer, &buffer); }

PvResult PvDisplayWnd::Show(const PvBuffer& buffer, PvBuffer* taking) {
    DisplayState& display = *impl_->display;
    std::lock_guard<std::mutex> frames(display.mutex);
    uintptr_t window = 0;  // the native window while it is real and open
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->open) return PvResult::NOT_INITIALIZED;
        window = impl_->native;
    }
    const uint8_t* data = buffer.GetDataPointer();
    if (data == nullptr || buffer.GetSize() == 0 || buffer.GetWidth() == 0 ||
        buffer.GetHeight() == 0) {
        return PvResult::INVALID_PARAMETER;
    }
    if (!display.converter.IsConversionSupported(buffer.GetPixelType(), PvPixelTypes::RGB32)) {
        return PvResult::INVALID_DATA_FORMAT;
    }
    if (window != 0) {
        // The painter converts; the caller only leaves the frame.
        if (taking != nullptr) {
            display.paint.mailbox.PutTaking(*taking);
        } else {
            display.paint.mailbox.Put(buffer);
        }
        display.inMailbox = true;
        ++display.framesDisplayed;
        Screen::Get()->FrameReady(window);
        return PvResult::OK;
    }
    if (display.picture.GetPixelType() != PvPixelTypes::RGB32) {
        const PvResult allocated =
            display.picture.Alloc(buffer.GetWidth(), buffer.GetHeight(), PvPixelTypes::RGB32);
        if (allocated.IsFailure()) return allocated;
    }
    const PvResult converted = display.converter.Convert(&buffer, &display.picture, true);
    if (converted.IsFailure()) return converted;
    display.width = buffer.GetWidth();
    display.height = buffer.GetHeight();
    display.type = buffer.GetPixelType();
    display.image.assign(data, data + buffer.GetSize());
    display.haveImage = true;
    display.inMailbox = false;
    ++display.framesDisplayed;
    return PvResult::OK;
}

PvResult PvDisplayWnd::UpdateBounds() {
    ++impl_->display->updateBounds;
    return PvResult::OK;
}

PvResult PvDisplayWnd::SetBackgroundColor(uint8_t red, uint8_t green, uint8_t blue) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->background[0] = red;
    impl_->background[1] = green;
    impl_->background[2] = blue;
    if (impl_->open && impl_->native != 0) {
        Screen::Get()->SetBackground(impl_->native, red, green, blue);
    }
    return PvResult::OK;
}

void PvDisplayWnd::GetBackgroundColor(uint8_t& red, uint8_t& green, uint8_t& blue) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    red = impl_->background[0];
    green = impl_->background[1];
    blue = impl_->background[2];
}

PvBufferConverter& PvDisplayWnd::GetConverter() { return impl_->display->converter; }

// ---------------------------------------------------------------------------
// PvGenBrowserWnd, PvTerminalIPEngineWnd
// ---------------------------------------------------------------------------
PvGenBrowserWnd::PvGenBrowserWnd() { impl_->widgets = Impl::Widgets::Browser; }
PvGenBrowserWnd::~PvGenBrowserWnd() = default;

PvResult PvGenBrowserWnd::SetGenParameterArray(PvGenParameterArray* parameters) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->parameters = parameters;
    return PvResult::OK;
}

PvGenParameterArray* PvGenBrowserWnd::GetGenParameterArray() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->parameters;
}

PvTerminalIPEngineWnd::PvTerminalIPEngineWnd() { impl_->widgets = Impl::Widgets::Terminal; }
PvTerminalIPEngineWnd::~PvTerminalIPEngineWnd() = default;

PvResult PvTerminalIPEngineWnd::SetDevice(PvDevice* device) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->device = device;
    return PvResult::OK;
}

PvDevice* PvTerminalIPEngineWnd::GetDevice() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->device;
}

// ---------------------------------------------------------------------------
// Inspection
// ---------------------------------------------------------------------------
PvWindowHandle zynsdk::TestHooks::Parent(const PvWnd& window) {
    std::lock_guard<std::mutex> lock(window.impl_->mutex);
    return window.impl_->parent;
}

uint32_t zynsdk::TestHooks::ControlId(const PvWnd& window) {
    std::lock_guard<std::mutex> lock(window.impl_->mutex);
    return window.impl_->controlId;
}

bool zynsdk::TestHooks::IsTopLevel(const PvWnd& window) {
    std::lock_guard<std::mutex> lock(window.impl_->mutex);
    return window.impl_->topLevel;
}

bool zynsdk::TestHooks::IsOnScreen(const PvWnd& window) { return window.impl_->OnScreen() != 0; }

void zynsdk::TestHooks::SimulateUserClose(PvWnd& window) {
    window.impl_->Shut();
    std::lock_guard<std::mutex> lock(window.impl_->mutex);
    window.impl_->userClosed = true;
}

uint64_t zynsdk::TestHooks::FramesDisplayed(const PvDisplayWnd& window) {
    return static_cast<const PvWnd&>(window).impl_->display->framesDisplayed;
}

bool zynsdk::TestHooks::LastImage(const PvDisplayWnd& window, uint32_t& width, uint32_t& height,
                                  PvPixelType& type, std::vector<uint8_t>& bytes) {
    DisplayState& display = *static_cast<const PvWnd&>(window).impl_->display;
    std::lock_guard<std::mutex> frames(display.mutex);
    if (display.inMailbox) {
        Frame frame;
        if (!display.paint.mailbox.CopyNewest(frame)) return false;
        width = frame.width;
        height = frame.height;
        type = frame.type;
        bytes = std::move(frame.bytes);
        return true;
    }
    if (!display.haveImage) return false;
    width = display.width;
    height = display.height;
    type = display.type;
    bytes = display.image;
    return true;
}

bool zynsdk::TestHooks::LastPicture(const PvDisplayWnd& window, uint32_t& width, uint32_t& height,
                                    std::vector<uint8_t>& bgra) {
    DisplayState& display = *static_cast<const PvWnd&>(window).impl_->display;
    std::lock_guard<std::mutex> frames(display.mutex);
    if (display.inMailbox) {
        // Converted now, as the painter would.
        Frame frame;
        if (!display.paint.mailbox.CopyNewest(frame)) return false;
        PvBuffer image;
        PvBuffer picture;
        if (image.Attach(frame.bytes.data(), frame.width, frame.height, frame.type, frame.size)
                .IsFailure() ||
            picture.Alloc(frame.width, frame.height, PvPixelTypes::RGB32).IsFailure()) {
            return false;
        }
        const bool converted = display.converter.Convert(&image, &picture, true).IsOK();
        image.Detach();
        if (!converted) return false;
        width = picture.GetWidth();
        height = picture.GetHeight();
        bgra.assign(picture.GetDataPointer(), picture.GetDataPointer() + picture.GetSize());
        return true;
    }
    if (!display.haveImage) return false;
    width = display.picture.GetWidth();
    height = display.picture.GetHeight();
    const uint8_t* data = display.picture.GetDataPointer();
    bgra.assign(data, data + display.picture.GetSize());
    return true;
}

uint64_t zynsdk::TestHooks::FramesPainted(const PvDisplayWnd& window) {
    return static_cast<const PvWnd&>(window).impl_->display->paint.framesPainted;
}

uint32_t zynsdk::TestHooks::UpdateBoundsCount(const PvDisplayWnd& window) {
    return static_cast<const PvWnd&>(window).impl_->display->updateBounds;
}
