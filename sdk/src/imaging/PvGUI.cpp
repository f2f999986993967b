// Headless windows. A window object keeps its geometry (0, 0, 640 x 480
// until set), title, parent and control id whether or not a window exists;
// while one exists it has a handle of its own, different for every window
// opened in the process, that nothing ever dereferences.
//
// The display window converts each colour image it is given to RGB32
// through its converter, as a screen would need it, and keeps both the
// image as given and the converted picture.
#include "zynsdk/PvGUI.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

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
};

}  // namespace zynsdk::gui

using zynsdk::gui::DisplayState;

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

    PvResult OpenAs(PvWindowHandle newParent, uint32_t id, bool asTopLevel) {
        std::lock_guard<std::mutex> lock(mutex);
        if (open) return PvResult::STATE_ERROR;
        open = true;
        handle = NewHandle();
        parent = newParent;
        controlId = id;
        topLevel = asTopLevel;
        return PvResult::OK;
    }

    void Shut() {
        std::unique_lock<std::mutex> frames;
        if (display) frames = std::unique_lock<std::mutex>(display->mutex);
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
        handle = nullptr;
    }

    bool IsOpen() const {
        std::lock_guard<std::mutex> lock(mutex);
        return open;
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
    return PvResult::OK;
}

PvString PvWnd::GetTitle() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return PvString(impl_->title);
}

PvWindowHandle PvWnd::GetParent() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->parent;
}

uint32_t PvWnd::GetControlId() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->controlId;
}

bool PvWnd::IsTopLevel() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->topLevel;
}

void PvWnd::SimulateUserClose() { impl_->Shut(); }

// ---------------------------------------------------------------------------
// PvDisplayWnd
// ---------------------------------------------------------------------------
PvDisplayWnd::PvDisplayWnd() { impl_->display = std::make_unique<DisplayState>(); }

PvDisplayWnd::~PvDisplayWnd() = default;

PvResult PvDisplayWnd::Display(const PvBuffer& buffer, bool /*vSync*/) {
    DisplayState& display = *impl_->display;
    std::lock_guard<std::mutex> frames(display.mutex);
    if (!impl_->IsOpen()) return PvResult::NOT_INITIALIZED;
    const uint8_t* data = buffer.GetDataPointer();
    if (data == nullptr || buffer.GetSize() == 0 || buffer.GetWidth() == 0 ||
        buffer.GetHeight() == 0) {
        return PvResult::INVALID_PARAMETER;
    }
    if (!display.converter.IsConversionSupported(buffer.GetPixelType(), PvPixelTypes::RGB32)) {
        return PvResult::INVALID_DATA_FORMAT;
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
    return PvResult::OK;
}

void PvDisplayWnd::GetBackgroundColor(uint8_t& red, uint8_t& green, uint8_t& blue) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    red = impl_->background[0];
    green = impl_->background[1];
    blue = impl_->background[2];
}

PvBufferConverter& PvDisplayWnd::GetConverter() { return impl_->display->converter; }

uint64_t PvDisplayWnd::GetFramesDisplayed() const { return impl_->display->framesDisplayed; }

bool PvDisplayWnd::GetLastImage(uint32_t& width, uint32_t& height, PvPixelType& type,
                                std::vector<uint8_t>& bytes) const {
    DisplayState& display = *impl_->display;
    std::lock_guard<std::mutex> frames(display.mutex);
    if (!display.haveImage) return false;
    width = display.width;
    height = display.height;
    type = display.type;
    bytes = display.image;
    return true;
}

bool PvDisplayWnd::GetLastPicture(uint32_t& width, uint32_t& height,
                                  std::vector<uint8_t>& bgra) const {
    DisplayState& display = *impl_->display;
    std::lock_guard<std::mutex> frames(display.mutex);
    if (!display.haveImage) return false;
    width = display.picture.GetWidth();
    height = display.picture.GetHeight();
    const uint8_t* data = display.picture.GetDataPointer();
    bgra.assign(data, data + display.picture.GetSize());
    return true;
}

uint32_t PvDisplayWnd::GetUpdateBoundsCount() const { return impl_->display->updateBounds; }

// ---------------------------------------------------------------------------
// PvGenBrowserWnd, PvTerminalIPEngineWnd
// ---------------------------------------------------------------------------
PvGenBrowserWnd::PvGenBrowserWnd() = default;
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

PvTerminalIPEngineWnd::PvTerminalIPEngineWnd() = default;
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
