// The screen on X11 through SDL2. One UI thread owns SDL and an Xlib
// connection of its own (for child windows inside a host's window); every
// SDL and Xlib call happens there. Other threads post tasks; Open and Close
// wait for theirs. Display windows paint the newest frame of their mailbox,
// at most once per refresh period of the screen, with a software renderer:
// convert through the window's converter, scale into the window keeping the
// image's aspect, fill the rest with the background colour.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "Screen.h"
#include "ScreenCore.h"
#include "widgets/Panel.h"

namespace zynsdk::gui {
namespace {

// Raised by CountXError and never reset: OpenHere notes the value before its requests and compares
// it afterwards, so any rise in between means that the X server refused something.
std::atomic<int> xErrors{0};

// Xlib's own handler ends the process; a host must survive a bad window id.
int CountXError(::Display*, XErrorEvent*) {
    // Xlib ignores the value returned here; the count is the only trace an error leaves.
    ++xErrors;
    return 0;
}

// Judges by byte structure: each lead byte tells how many continuation bytes (10xxxxxx) must
// follow it. The GBK bytes D6 D0 fail, for D6 asks for one continuation byte and D0 is not one.
// Empty and plain ASCII text pass.
bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        if (c >= 0xF0 && c < 0xF8) {
            extra = 3;
        } else if (c >= 0xE0) {
            // 9 marks the bytes F8 to FF, which begin no UTF-8 sequence; the test below turns them
            // down.
            extra = c < 0xF0 ? 2 : 9;
        } else if (c >= 0xC2) {
            extra = 1;
        } else if (c >= 0x80) {
            return false;
        }
        // Refuses a sequence cut off by the end of the text, before the loop below reads past it:
        // with two bytes left and a lead byte that wants two more, 0 + 2 >= 2 fails. For a
        // single-byte character the limit is one higher, so it passes even as the last byte.
        if (extra == 9 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// Window titles come as UTF-8 or as GBK text; SDL wants UTF-8.
std::string TitleUtf8(const std::string& title) {
    // UTF-8 is tried first; only text that fails the test is read as GBK.
    if (IsUtf8(title)) return title;
    iconv_t cd = iconv_open("UTF-8", "GBK");
    // Where the conversion is not available or fails on a byte, the window gets an empty title
    // rather than a garbled one.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    std::string in = title;
    // A two-byte GBK character usually takes three bytes in UTF-8, so twice the length plus four
    // leaves room: four bytes in need about six of the twelve given.
    std::string out(title.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) return std::string();
    // outLeft counts the bytes not used. Two bytes in make a buffer of 8; if three are written, 5
    // are left and the text is cut to 3.
    out.resize(out.size() - outLeft);
    return out;
}

struct Native : WindowState {
    using WindowState::WindowState;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    Window child = 0;        // our X window inside the host's window
    uint64_t lastFrame = 0;  // SDL ticks of the last frame taken
    WindowPicture shown;
};

// The input events a widget window takes, with the id of the window each
// is for.
struct InputKind {
    Uint32 type;
    Uint32 (*windowId)(const SDL_Event&);
};
constexpr InputKind kInputs[] = {
    {SDL_MOUSEMOTION, [](const SDL_Event& e) { return e.motion.windowID; }},
    {SDL_MOUSEBUTTONDOWN, [](const SDL_Event& e) { return e.button.windowID; }},
    {SDL_MOUSEBUTTONUP, [](const SDL_Event& e) { return e.button.windowID; }},
    {SDL_MOUSEWHEEL, [](const SDL_Event& e) { return e.wheel.windowID; }},
    {SDL_KEYDOWN, [](const SDL_Event& e) { return e.key.windowID; }},
    {SDL_KEYUP, [](const SDL_Event& e) { return e.key.windowID; }},
    {SDL_TEXTINPUT, [](const SDL_Event& e) { return e.text.windowID; }},
};

// The UI thread's longest wait.
constexpr int kIdleWaitMs = 100;

class SdlScreen final : public Screen {
  public:
    bool Start(std::string& error) {
        return StartUiThread([this](std::promise<std::string>& started) { Run(started); }, error);
    }

    uintptr_t Open(const WindowSetup& setup) override {
        // Capturing setup by reference works because Call returns only after the task has run.
        return Call<uintptr_t>([this, &setup] { return OpenHere(setup); });
    }

    // Once this returns, the UI thread no longer uses the window's paint source, panel or
    // callbacks, and the caller may free them.
    void Close(uintptr_t window) override {
        Call<int>([this, window] {
            auto it = windows_.find(window);
            // The user may have closed the window already; an unknown id is no error.
            if (it != windows_.end()) {
                Destroy(*it->second);
                windows_.erase(it);
            }
            return 0;
        });
    }

    void Move(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height) override {
        Post([this, window, x, y, width, height] {
            Native* native = Find(window);
            if (native == nullptr) return;
            native->Asked(x, y, width, height);
            const int w = std::max(width, 1), h = std::max(height, 1);
            if (native->child != 0) {
                XMoveResizeWindow(x_, native->child, x, y, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h));
                XSync(x_, False);
            } else {
                SDL_SetWindowPosition(native->window, x, y);
                SDL_SetWindowSize(native->window, w, h);
            }
        });
    }

    void SetTitle(uintptr_t window, const std::string& title) override {
        Post([this, window, title] {
            Native* native = Find(window);
            if (native != nullptr) SDL_SetWindowTitle(native->window, TitleUtf8(title).c_str());
        });
    }

    void SetBackground(uintptr_t window, uint8_t red, uint8_t green, uint8_t blue) override {
        Post([this, window, red, green, blue] {
            Native* native = Find(window);
            if (native != nullptr) native->SetBackground(red, green, blue);
        });
    }

    // While frames stream the UI thread looks for them at the paint period
    // and needs no wake-up: the frame path then only reads a flag.
    void FrameReady(uintptr_t /*window*/) override {
        // The frame must be in the mailbox before this call. Run sets the flag first and looks at
        // the mailboxes second, so either it sees the frame or this thread sees the flag. One
        // wake-up serves every window, hence no need for the id.
        if (awaitingWake_.load()) Wake();
    }

  private:
    // -- threads other than the UI thread -------------------------------
    void Post(std::function<void()> task) {
        tasks_.Push(std::move(task));
        Wake();
    }

    // Runs work on the UI thread and hands back its result, or rethrows its exception, through the
    // future. Calling it on the UI thread itself would block for ever.
    template <typename R>
    R Call(std::function<R()> work) {
        // std::function needs something copyable and a packaged_task can only be moved, hence the
        // shared pointer.
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
        std::future<R> result = task->get_future();
        Post([task] { (*task)(); });
        return result.get();
    }

    void Wake() {
        // At most one wake event is queued at a time, however many tasks or frames arrive. If one
        // is pending already, its handling comes before the next RunTasks, which then picks up
        // this task too.
        if (wakePending_.exchange(true)) return;
        SDL_Event event{};
        event.type = wakeEvent_;
        SDL_PushEvent(&event);
    }

    // -- the UI thread -----------------------------------------------------
    void Run(std::promise<std::string>& started) {
        // SDL reads these hints while it starts or creates things, so they are set before
        // SDL_InitSubSystem. This one leaves SIGINT and SIGTERM to the host.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The rest of the class relies on X window ids and on info.x11, which no other video
        // driver provides.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        // By default SDL keeps the screen saver off while its video part runs.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // Nearest-pixel scaling; a texture takes this setting when it is created.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        // The software renderer's window surface goes to the X server as an
        // image, not through an OpenGL texture: no GL driver (nor its
        // threads) is loaded into the host's process for a display.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // A click that gives a window the focus also acts on what it hits.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            started.set_value(std::string("SDL: ") + SDL_GetError());
            return;
        }
        x_ = XOpenDisplay(nullptr);
        // SDL answers with the highest Uint32 when no event number is left.
        wakeEvent_ = SDL_RegisterEvents(1);
        if (x_ == nullptr || wakeEvent_ == static_cast<Uint32>(-1)) {
            if (x_ != nullptr) XCloseDisplay(x_);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            started.set_value("the X server cannot be reached");
            return;
        }
        // Xlib has one handler for the whole process, so errors on SDL's connection are counted as
        // well.
        XSetErrorHandler(CountXError);
        SDL_DisplayMode mode{};
        if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
            // 60 Hz gives 16 ms and 144 Hz gives 6; the lower limit keeps rates above 1000 Hz from
            // giving 0. If the rate is unknown, the default of periodMs_ stays.
            periodMs_ = std::max(1, 1000 / mode.refresh_rate);
        }
        // Start returns after this and the promise is gone; periodMs_, x_ and wakeEvent_ are set
        // by now.
        started.set_value(std::string());
        for (;;) {
            SDL_Event event;
            // Set before the mailboxes are looked at: a frame put after the
            // look sees the flag and wakes this thread.
            awaitingWake_.store(true);
            const int timeout = NextTimeout();
            // The mailboxes are looked at again within one period anyway, so frames arriving until
            // then need no wake event. Posted tasks still send theirs.
            if (timeout <= periodMs_) awaitingWake_.store(false);
            const bool woken = SDL_WaitEventTimeout(&event, timeout) != 0;
            awaitingWake_.store(false);
            if (woken) {
                Handle(event);
                while (SDL_PollEvent(&event) != 0) Handle(event);
            }
            // Comes after the events: Handle has cleared wakePending_ by now, so a task posted too
            // late for this round sends a new event instead of being left waiting.
            RunTasks();
            PaintDue();
        }
    }

    void RunTasks() { tasks_.RunAll(); }

    Native* Find(uintptr_t window) {
        auto it = windows_.find(window);
        return it == windows_.end() ? nullptr : it->second.get();
    }

    uintptr_t OpenHere(const WindowSetup& setup) {
        auto native = std::make_unique<Native>(setup);
        const int w = std::max(setup.width, 1), h = std::max(setup.height, 1);
        if (setup.parent != 0) {
            const int errors = xErrors;
            XWindowAttributes attributes;
            const Window parent = static_cast<Window>(setup.parent);
            if (XGetWindowAttributes(x_, parent, &attributes) == 0 || xErrors != errors) {
                std::fprintf(stderr, "zynsdk: window: parent 0x%lx is no window, kept headless\n",
                             static_cast<unsigned long>(parent));
                return 0;
            }
            using Pixel = unsigned long;
            const Pixel pixel = (Pixel{setup.background[0]} << 16) |
                                (Pixel{setup.background[1]} << 8) | Pixel{setup.background[2]};
            native->child =
                XCreateSimpleWindow(x_, parent, setup.x, setup.y, static_cast<unsigned>(w),
                                    static_cast<unsigned>(h), 0, 0, pixel);
            XMapWindow(x_, native->child);
            XSync(x_, False);
            if (xErrors != errors) {
                XDestroyWindow(x_, native->child);
                XSync(x_, False);
                return 0;
            }
            native->window = SDL_CreateWindowFrom(reinterpret_cast<void*>(native->child));
        } else {
            native->window = SDL_CreateWindow(TitleUtf8(setup.title).c_str(), setup.x, setup.y, w,
                                              h, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        }
        if (native->window != nullptr) {
            native->renderer = SDL_CreateRenderer(native->window, -1, SDL_RENDERER_SOFTWARE);
        }
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (native->renderer == nullptr || SDL_GetWindowWMInfo(native->window, &info) != SDL_TRUE) {
            std::fprintf(stderr, "zynsdk: window: %s, kept headless\n", SDL_GetError());
            Destroy(*native);
            return 0;
        }
        if (native->child != 0) {
            // SDL listens to no events of a window it did not make: without
            // these it would keep painting at the size the window was made.
            XSelectInput(info.info.x11.display, native->child, StructureNotifyMask | ExposureMask);
            XSync(info.info.x11.display, False);
        }
        const auto id = static_cast<uintptr_t>(info.info.x11.window);
        if (setup.panel && !setup.panel->Attach(native->window, native->renderer, id)) {
            std::fprintf(stderr, "zynsdk: window: its widgets cannot be drawn, kept headless\n");
            Destroy(*native);
            return 0;
        }
        Paint(*native, nullptr);
        windows_[id] = std::move(native);
        return id;
    }

    // Takes things down in reverse order of dependence: the panel draws with the renderer, the
    // texture belongs to the renderer, the renderer to the SDL window, and that wraps the X child.
    // Null members are skipped, so a half-opened window can be passed in.
    void Destroy(Native& native) {
        if (native.setup.panel) {
            native.setup.panel->Detach();
            native.setup.panel.reset();
        }
        if (native.texture != nullptr) SDL_DestroyTexture(native.texture);
        if (native.renderer != nullptr) SDL_DestroyRenderer(native.renderer);
        if (native.window != nullptr) SDL_DestroyWindow(native.window);
        if (native.child != 0) {
            XDestroyWindow(x_, native.child);
            XSync(x_, False);
        }
        // Cleared so that a second call finds nothing left to release.
        native.texture = nullptr;
        native.renderer = nullptr;
        native.window = nullptr;
        native.child = 0;
    }

    void Handle(const SDL_Event& event) {
        if (event.type == wakeEvent_) {
            wakePending_ = false;
            return;
        }
        if (ForPanel(event)) return;
        if (event.type != SDL_WINDOWEVENT) return;
        SDL_Window* window = SDL_GetWindowFromID(event.window.windowID);
        auto it = std::find_if(windows_.begin(), windows_.end(), [window](const auto& entry) {
            return entry.second->window == window;
        });
        if (window == nullptr || it == windows_.end()) return;
        Native& native = *it->second;
        switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: {
                if (native.child != 0) return;  // inside the host's window: the host's to close
                const std::function<void()> closed = native.setup.closedByUser;
                Destroy(native);
                windows_.erase(it);
                if (closed) closed();
                return;
            }
            case SDL_WINDOWEVENT_MOVED:
            case SDL_WINDOWEVENT_SIZE_CHANGED: {
                int x = native.x, y = native.y, w = 0, h = 0;
                if (native.child == 0) SDL_GetWindowPosition(native.window, &x, &y);
                SDL_GetWindowSize(native.window, &w, &h);
                native.dirty = true;
                native.Placed(x, y, w, h);
                return;
            }
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
                native.dirty = true;
                return;
            default:
                return;
        }
    }

    // Gives mouse, keyboard and text input to the widget window it is for
    // (other windows take none); false for events of other kinds.
    bool ForPanel(const SDL_Event& event) {
        const auto input =
            std::find_if(std::begin(kInputs), std::end(kInputs),
                         [&](const InputKind& kind) { return kind.type == event.type; });
        if (input == std::end(kInputs)) return false;
        const Uint32 id = input->windowId(event);
        SDL_Window* window = SDL_GetWindowFromID(id);
        for (auto& [xid, native] : windows_) {
            if (native->window == window && native->setup.panel) {
                native->setup.panel->Input(event);
                return true;
            }
        }
        return true;
    }

    int NextTimeout() const {
        const uint64_t now = SDL_GetTicks64();
        int timeout = kIdleWaitMs;
        for (const auto& [id, native] : windows_) {
            if (native->setup.panel) {
                const uint64_t due = native->dirty ? now : native->setup.panel->Due();
                timeout = std::min<int>(timeout, static_cast<int>(due > now ? due - now : 0));
                continue;
            }
            const bool wants = native->dirty || (native->setup.paint != nullptr &&
                                                 native->setup.paint->mailbox.Fresh());
            const uint64_t wait =
                DisplayWaitMs(now, native->nextPaint, native->lastFrame, wants,
                              static_cast<uint64_t>(periodMs_), static_cast<uint64_t>(timeout));
            timeout = static_cast<int>(wait);
        }
        return timeout;
    }

    void PaintDue() {
        const uint64_t now = SDL_GetTicks64();
        for (auto& [id, native] : windows_) {
            if (native->setup.panel) {
                if (native->dirty || now >= native->setup.panel->Due()) {
                    native->setup.panel->Paint(now, native->dirty);
                    native->dirty = false;
                }
                continue;
            }
            // Tested before Take, so a frame that comes too early stays in the mailbox, where a
            // newer one can replace it.
            if (now < native->nextPaint) continue;
            const Frame* frame =
                native->setup.paint != nullptr ? native->setup.paint->mailbox.Take() : nullptr;
            if (frame == nullptr && !native->dirty) continue;
            // Keeps the window streaming in NextTimeout for the next kIdleWaitMs.
            if (frame != nullptr) native->lastFrame = now;
            Paint(*native, frame);
            // Counted from this paint, not from the planned time, so a delay is not followed by a
            // burst of paints to catch up.
            native->nextPaint = now + static_cast<uint64_t>(periodMs_);
        }
    }

    // Converts the frame (if any) into the window's texture and draws.
    void Paint(Native& native, const Frame* frame) {
        if (native.setup.panel) {
            native.setup.panel->Paint(SDL_GetTicks64(), true);
            native.dirty = false;
            return;
        }
        PaintSource* source = native.setup.paint;
        if (frame != nullptr && source != nullptr && source->converter != nullptr) {
            if (native.shown.Convert(*frame, *source->converter).value_or(false)) {
                Upload(native);
            }
        }
        const uint8_t* bg = native.setup.background;
        SDL_SetRenderDrawColor(native.renderer, bg[0], bg[1], bg[2], 0xFF);
        int fullW = 0, fullH = 0;
        SDL_GetRendererOutputSize(native.renderer, &fullW, &fullH);
        // A picture of the window's size covers it: no background under it.
        if (native.texture == nullptr || native.textureWidth != fullW ||
            native.textureHeight != fullH) {
            SDL_RenderClear(native.renderer);
        }
        if (native.texture != nullptr) {
            int outW = 0, outH = 0;
            SDL_GetRendererOutputSize(native.renderer, &outW, &outH);
            const ImagePlace place =
                FitImage(native.textureWidth, native.textureHeight, outW, outH);
            const SDL_Rect target{place.x, place.y, place.width, place.height};
            SDL_RenderCopy(native.renderer, native.texture, nullptr, &target);
        }
        SDL_RenderPresent(native.renderer);
        native.dirty = false;
        if (frame != nullptr && source != nullptr) ++source->framesPainted;
    }

    void Upload(Native& native) {
        const int w = static_cast<int>(native.shown.picture.GetWidth());
        const int h = static_cast<int>(native.shown.picture.GetHeight());
        if (native.texture == nullptr || w != native.textureWidth || h != native.textureHeight) {
            if (native.texture != nullptr) SDL_DestroyTexture(native.texture);
            // The converter's RGB32 without its alpha byte: copied to the
            // window as it is, with nothing to blend or mask.
            native.texture = SDL_CreateTexture(native.renderer, SDL_PIXELFORMAT_RGB888,
                                               SDL_TEXTUREACCESS_STREAMING, w, h);
            native.textureWidth = w;
            native.textureHeight = h;
        }
        if (native.texture != nullptr) {
            SDL_UpdateTexture(native.texture, nullptr, native.shown.picture.GetDataPointer(),
                              w * 4);
        }
    }

    UiTasks tasks_;
    std::atomic<bool> wakePending_{false};
    std::atomic<bool> awaitingWake_{false};  // the UI thread waits for a wake-up
    Uint32 wakeEvent_ = 0;
    int periodMs_ = 16;
    ::Display* x_ = nullptr;
    std::map<uintptr_t, std::unique_ptr<Native>> windows_;  // UI thread only
};

}  // namespace

// The first call starts the screen while other callers wait for it. The outcome is kept for the
// life of the process, a null one included, so setting DISPLAY later changes nothing.
Screen* Screen::Get() {
    static Screen* const screen = []() -> Screen* {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            std::fprintf(stderr, "zynsdk: no display (DISPLAY is not set): windows are headless\n");
            return nullptr;
        }
        // Deleted only if Start fails; after a success the detached thread goes on using it.
        auto* sdl = new SdlScreen;
        std::string error;
        if (!sdl->Start(error)) {
            std::fprintf(stderr, "zynsdk: no display (%s): windows are headless\n", error.c_str());
            delete sdl;
            return nullptr;
        }
        return sdl;
    }();
    return screen;
}

}  // namespace zynsdk::gui
