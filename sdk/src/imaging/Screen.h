// The screen behind the SDK's windows. When the process has a display (an
// X server reached through SDL2 on Linux, the desktop through USER and GDI
// on Windows) the windows are real: each lives on the SDK's own
// user-interface thread, which runs the event loop, so a host without a
// message loop of its own still sees them. Without a display every window
// stays headless and Screen::Get returns null. A window is named by its
// native handle: an X11 window id, or an HWND.
//
// Every call below is thread-safe and posts its work to the UI thread;
// Open and Close wait for it, the others do not. Nothing here is ever
// called by the UI thread on behalf of a frame: the frame path only puts a
// frame into a mailbox and tells the screen (FrameReady), which wakes the
// painter only when it is not already looking for frames.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zynsdk/PvBuffer.h"
#include "zynsdk/PvImageProcessing.h"

class PvDevice;
class PvGenParameterArray;

namespace zynsdk::gui {

class Panel;  // widgets/Panel.h

// One frame as given to Display: its description and its bytes.
struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    PvPixelType type = PvPixelTypes::Undefined;
    uint32_t size = 0;           // bytes of the image, at the start of `bytes`
    std::vector<uint8_t> bytes;  // at least `size`: a slot keeps the memory it had
};

// The newest frame for a display window. Three slots, each always held by
// one side: the writer fills its own, then trades it for the one in the
// middle, marked fresh; the painter trades its slot for a fresh middle one.
// A newer frame so replaces one not yet painted, and the frame being painted
// is never written. The trades are single atomic exchanges: the writer never
// waits for the painter, nor the painter for the writer.
class FrameMailbox {
  public:
    // Copies the image in and publishes it (writers are serialised).
    void Put(const PvBuffer& buffer);
    // Publishes the image without copying it where the buffer owns its
    // memory: the slot takes that memory and the buffer gets the slot's in
    // exchange (the same size; its contents are undefined). Only a slot's
    // first frame, or its first after the buffers changed size, makes memory
    // for the exchange. An attached buffer is copied as by Put.
    void PutTaking(PvBuffer& buffer);
    // The newest frame not yet taken, or null; the frame stays the
    // painter's until the next Take. The painter's thread only.
    const Frame* Take();
    bool Fresh() const;  // a frame waits to be taken
    // A copy of the newest frame put (exactly its bytes), false when none.
    bool CopyNewest(Frame& out) const;

  private:
    static constexpr unsigned kFresh = 4;  // in middle_: put since the last Take
    void Publish();

    mutable std::mutex writer_;  // serialises the writers and CopyNewest
    Frame slots_[3];
    unsigned back_ = 0;       // the writers' slot
    bool published_ = false;  // a frame was put (writers)
    std::atomic<unsigned> middle_{1};
    unsigned front_ = 2;  // the painter's slot (its thread only)
};

// How long the UI thread may wait before it looks at a display window
// again (milliseconds): until the window's next paint when it wants one (a
// fresh frame waits, or it must be drawn again); while frames come, one
// taken within kStreamingMs, at least a paint period, for the next frame;
// else `longest`. So while a stream runs the UI thread paces itself at the
// screen's rate and the frame path never needs to wake it (FrameReady).
constexpr uint64_t kStreamingMs = 1000;
inline uint64_t DisplayWaitMs(uint64_t now, uint64_t nextPaint, uint64_t lastFrame, bool wants,
                              uint64_t period, uint64_t longest) {
    const bool streaming = lastFrame != 0 && now - lastFrame < kStreamingMs;
    if (!wants && !streaming) return longest;
    const uint64_t due = nextPaint > now ? nextPaint - now : 0;
    return std::min(longest, wants ? due : std::max(due, period));
}

// What a display window gives its native window: the frames, the window's
// converter (with its Bayer filter and RGB filter) and a count of paints.
struct PaintSource {
    FrameMailbox mailbox;
    PvBufferConverter* converter = nullptr;
    std::atomic<uint64_t> framesPainted{0};
};

struct WindowSetup {
    uintptr_t parent = 0;    // native handle of the parent; 0: top-level
    uint32_t controlId = 0;  // a child's control id (Windows)
    int32_t x = 0, y = 0, width = 640, height = 480;
    std::string title;
    uint8_t background[3] = {0, 0, 0};
    PaintSource* paint = nullptr;  // display windows only
    std::shared_ptr<Panel> panel;  // widget windows only
    // Tool windows where the screen draws them (Windows): the feature
    // browser's features, the terminal window's device.
    PvGenParameterArray* features = nullptr;
    PvDevice* device = nullptr;
    // Run on the UI thread: the user moved or resized the window, the user
    // closed it (the native window is already gone). Never run after
    // Close of the same window returned.
    std::function<void(int32_t, int32_t, int32_t, int32_t)> moved;
    std::function<void()> closedByUser;
};

class Screen {
  public:
    // The screen, started on first use; null when there is no display
    // (logged once).
    static Screen* Get();
    virtual ~Screen() = default;

    // Opens a window; its native handle, or 0 when it cannot be made.
    virtual uintptr_t Open(const WindowSetup& setup) = 0;
    virtual void Close(uintptr_t window) = 0;
    virtual void Move(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void SetTitle(uintptr_t window, const std::string& title) = 0;
    virtual void SetBackground(uintptr_t window, uint8_t red, uint8_t green, uint8_t blue) = 0;
    // A new frame waits in the window's mailbox. No system call while
    // frames come: the UI thread then looks for them once a paint period.
    virtual void FrameReady(uintptr_t window) = 0;
};

}  // namespace zynsdk::gui
