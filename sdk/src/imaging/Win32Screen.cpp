// The screen on Windows through USER and GDI. One UI thread of the SDK's
// owns every window and runs their message loop, so a host without a loop
// of its own still sees them. Other threads post tasks; Open and Close wait
// for theirs. Display windows paint the newest frame of their mailbox, at
// most once per refresh period of the screen: convert through the window's
// converter to a 32-bit DIB, stretch it into the client area keeping the
// image's aspect, fill the rest with the background colour.
//
// A window inside a host's window is a child with the control id it was
// given; it never notifies its parent (the host's thread may be waiting for
// this one), and it closes only when its owner or the host closes it. A
// top-level window closed by the user is gone at once and reported. The
// feature browser and the terminal window hold a panel of controls
// (Win32Tools.h) that the UI thread lays out, runs and ticks.
#include <windows.h>  // lean, without min and max (sdk/CMakeLists.txt)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "Screen.h"
#include "ScreenCore.h"
#include "Win32Tools.h"

namespace zynsdk::gui {
namespace {

constexpr wchar_t kWindowClass[] = L"ZynSdkWindow";
constexpr wchar_t kWakeClass[] = L"ZynSdkWake";
constexpr UINT kWakeMessage = WM_APP + 1;  // tasks or frames wait
constexpr UINT kReapMessage = WM_APP + 2;  // a window was destroyed by its parent
constexpr UINT_PTR kModalPaintTimer = 1;   // paints while a modal loop runs
constexpr uint64_t kIdleWaitMs = 100;      // the UI thread's longest wait

// Window titles come as UTF-8 or as GBK text.
std::wstring TitleWide(const std::string& title) {
    if (title.empty()) return std::wstring();
    const int size = static_cast<int>(title.size());
    for (const UINT codePage : {static_cast<UINT>(CP_UTF8), 936u}) {
        const int length =
            MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, title.data(), size, nullptr, 0);
        if (length <= 0) continue;
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, title.data(), size, wide.data(),
                            length);
        return wide;
    }
    return std::wstring();
}

uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

struct Native : WindowState {  // nextPaint in NowMs
    using WindowState::WindowState;
    HWND hwnd = nullptr;
    bool child = false;
    bool gone = false;       // destroyed with its parent, not yet reaped
    uint64_t lastFrame = 0;  // NowMs of the last frame taken
    WindowPicture shown;     // the last frame painted, RGB32
    bool havePicture = false;
    std::unique_ptr<win32::ToolPanel> panel;  // feature browser, terminal
};

class Win32Screen final : public Screen {
  public:
    // The screen with its UI thread running, or null (with the reason).
    // Window procedures reach it as the one instance.
    static Win32Screen* StartNew(std::string& error) {
        auto* screen = new Win32Screen;
        instance_ = screen;
        if (!screen->Start(error)) {
            instance_ = nullptr;
            delete screen;
            return nullptr;
        }
        return screen;
    }

    uintptr_t Open(const WindowSetup& setup) override {
        return Call<uintptr_t>([this, &setup] { return OpenHere(setup); });
    }

    void Close(uintptr_t window) override {
        Call<int>([this, window] {
            auto it = windows_.find(window);
            if (it != windows_.end()) {
                std::unique_ptr<Native> native = std::move(it->second);
                windows_.erase(it);
                if (!native->gone) DestroyWindow(native->hwnd);
            }
            return 0;
        });
    }

    void Move(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height) override {
        Post([this, window, x, y, width, height] {
            Native* native = Find(window);
            if (native == nullptr) return;
            native->Asked(x, y, width, height);
            SetWindowPos(native->hwnd, nullptr, x, y, std::max(width, 1), std::max(height, 1),
                         SWP_NOZORDER | SWP_NOACTIVATE);
        });
    }

    void SetTitle(uintptr_t window, const std::string& title) override {
        Post([this, window, title] {
            Native* native = Find(window);
            if (native != nullptr) SetWindowTextW(native->hwnd, TitleWide(title).c_str());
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
        if (awaitingWake_.load()) Wake();
    }

  private:
    bool Start(std::string& error) {
        return StartUiThread([this](std::promise<std::string>& started) { Run(started); }, error);
    }

    // -- threads other than the UI thread -------------------------------
    void Post(std::function<void()> task) {
        tasks_.Push(std::move(task));
        Wake();
    }

    // Waits for the task, serving the messages other threads send to this
    // one meanwhile: the UI thread may be sending one to a window of this
    // thread (a host's window that holds one of ours) and waiting for it.
    template <typename R>
    R Call(std::function<R()> work) {
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
        std::future<R> result = task->get_future();
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Post([task, done] {
            (*task)();
            if (done != nullptr) SetEvent(done);
        });
        if (done != nullptr) {
            while (MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_SENDMESSAGE, 0) ==
                   WAIT_OBJECT_0 + 1) {
                MSG message;
                PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            }
            result.wait();  // set before the event
            CloseHandle(done);
        }
        return result.get();
    }

    void Wake() {
        if (wakePending_.exchange(true)) return;
        PostMessageW(wake_, kWakeMessage, 0, 0);
    }

    // -- the UI thread -----------------------------------------------------
    void Run(std::promise<std::string>& started) {
        // The UI thread runs code of this DLL for the life of the process:
        // the DLL stays loaded even when the host unloads the plug-in.
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&WindowProc), &module);
        module_ = module;
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &WindowProc;
        windowClass.hInstance = module_;
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.lpszClassName = kWindowClass;
        WNDCLASSEXW wakeClass{};
        wakeClass.cbSize = sizeof wakeClass;
        wakeClass.lpfnWndProc = &WakeProc;
        wakeClass.hInstance = module_;
        wakeClass.lpszClassName = kWakeClass;
        if (RegisterClassExW(&windowClass) == 0 || RegisterClassExW(&wakeClass) == 0) {
            started.set_value("window classes cannot be registered");
            return;
        }
        wake_ = CreateWindowExW(0, kWakeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module_,
                                this);
        // Without a desktop (a service, or Wine without an X server) no
        // top-level window can be made.
        HWND probe = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, nullptr,
                                     nullptr, module_, nullptr);
        if (wake_ == nullptr || probe == nullptr) {
            if (probe != nullptr) DestroyWindow(probe);
            if (wake_ != nullptr) DestroyWindow(wake_);
            UnregisterClassW(kWindowClass, module_);
            UnregisterClassW(kWakeClass, module_);
            started.set_value("no desktop to open windows on");
            return;
        }
        DestroyWindow(probe);
        if (HDC screen = GetDC(nullptr)) {
            const int refresh = GetDeviceCaps(screen, VREFRESH);
            if (refresh > 1) periodMs_ = std::max(1, 1000 / refresh);
            ReleaseDC(nullptr, screen);
        }
        started.set_value(std::string());
        for (;;) {
            // Set before the mailboxes are looked at: a frame put after the
            // look sees the flag and wakes this thread.
            awaitingWake_.store(true);
            const DWORD timeout = NextTimeout();
            if (timeout <= static_cast<DWORD>(periodMs_)) awaitingWake_.store(false);
            MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            awaitingWake_.store(false);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            // Any modal loop has ended: this loop paces the paints again.
            if (modalTimer_) {
                KillTimer(wake_, kModalPaintTimer);
                modalTimer_ = false;
            }
            Service();
        }
    }

    // A modal loop (the user moving, sizing or opening the system menu of a
    // window) runs inside the dispatch above; frames do not wake this
    // thread, so a timer at the paint period serves it meanwhile.
    void EnterModalLoop() {
        if (modalTimer_) return;
        modalTimer_ = SetTimer(wake_, kModalPaintTimer, static_cast<UINT>(periodMs_), nullptr) != 0;
    }

    // Tasks, then the paints that are due; also run from inside a modal
    // loop (the user dragging a window), where the wake message arrives.
    void Service() {
        if (servicing_) return;
        servicing_ = true;
        RunTasks();
        PaintDue();
        servicing_ = false;
    }

    void RunTasks() { tasks_.RunAll(); }

    static LRESULT CALLBACK WakeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* screen = reinterpret_cast<Win32Screen*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (screen != nullptr && message == kWakeMessage) {
            screen->wakePending_ = false;
            screen->Service();
            return 0;
        }
        if (screen != nullptr && message == WM_TIMER && wParam == kModalPaintTimer) {
            screen->Service();
            return 0;
        }
        if (screen != nullptr && message == kReapMessage) {
            screen->Reap();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            auto* made = static_cast<Native*>(create->lpCreateParams);
            if (made != nullptr) made->hwnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made));
        }
        auto* native = reinterpret_cast<Native*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (native == nullptr || instance_ == nullptr) {
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        return instance_->Handle(*native, hwnd, message, wParam, lParam);
    }

    Native* Find(uintptr_t window) {
        auto it = windows_.find(window);
        return it == windows_.end() || it->second->gone ? nullptr : it->second.get();
    }

    uintptr_t OpenHere(const WindowSetup& setup) {
        auto native = std::make_unique<Native>(setup);
        const int w = std::max(setup.width, 1), h = std::max(setup.height, 1);
        HWND parent = reinterpret_cast<HWND>(setup.parent);
        if (parent != nullptr && !IsWindow(parent)) {
            std::fprintf(stderr, "zynsdk: window: parent %p is no window, kept headless\n",
                         static_cast<void*>(parent));
            return 0;
        }
        native->child = parent != nullptr;
        const std::wstring title = TitleWide(setup.title);
        if (native->child) {
            native->hwnd = CreateWindowExW(
                WS_EX_NOPARENTNOTIFY, kWindowClass, title.c_str(),
                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, setup.x, setup.y, w, h,
                parent, reinterpret_cast<HMENU>(static_cast<uintptr_t>(setup.controlId)), module_,
                native.get());
        } else {
            native->hwnd = CreateWindowExW(
                0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                setup.x, setup.y, w, h, nullptr, nullptr, module_, native.get());
        }
        if (native->hwnd == nullptr) {
            std::fprintf(stderr, "zynsdk: window: cannot be made (error %lu), kept headless\n",
                         static_cast<unsigned long>(GetLastError()));
            return 0;
        }
        if (setup.features != nullptr) {
            native->panel = win32::MakeFeatureBrowser(native->hwnd, module_, setup.features);
        } else if (setup.device != nullptr) {
            native->panel = win32::MakeTerminal(native->hwnd, module_, setup.device);
        }
        if (native->panel) {
            RECT client;
            GetClientRect(native->hwnd, &client);
            native->panel->Layout(client.right, client.bottom);
            SetTimer(native->hwnd, 1, native->panel->TickMs(), nullptr);
        }
        const auto id = reinterpret_cast<uintptr_t>(native->hwnd);
        Native& made = *native;
        windows_[id] = std::move(native);
        Paint(made, nullptr);
        return id;
    }

    LRESULT Handle(Native& native, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_ERASEBKGND:
                return 1;  // WM_PAINT covers every pixel
            case WM_PAINT: {
                PAINTSTRUCT paint;
                HDC dc = BeginPaint(hwnd, &paint);
                if (dc != nullptr) Draw(native, dc);
                EndPaint(hwnd, &paint);
                return 0;
            }
            case WM_SIZE:
                if (native.panel) native.panel->Layout(LOWORD(lParam), HIWORD(lParam));
                break;
            case WM_COMMAND:
                if (native.panel && lParam != 0) {
                    native.panel->Command(LOWORD(wParam), HIWORD(wParam));
                    return 0;
                }
                break;
            case WM_TIMER:
                if (native.panel) native.panel->Tick();
                return 0;
            case WM_ENTERSIZEMOVE:
            case WM_ENTERMENULOOP:
                EnterModalLoop();
                break;
            case WM_CLOSE: {
                if (native.child) return 0;  // inside the host's window: the host's to close
                auto it = windows_.find(reinterpret_cast<uintptr_t>(hwnd));
                if (it == windows_.end()) return 0;
                std::unique_ptr<Native> owned = std::move(it->second);
                windows_.erase(it);
                const std::function<void()> closed = owned->setup.closedByUser;
                DestroyWindow(owned->hwnd);
                if (closed) closed();
                return 0;
            }
            case WM_NCDESTROY: {
                // Destroyed by us (the window is no longer listed), or with
                // its parent: then reaped outside of whatever destroys it.
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                const uintptr_t id = reinterpret_cast<uintptr_t>(hwnd);
                auto it = windows_.find(id);
                if (it != windows_.end() && it->second.get() == &native) {
                    native.gone = true;
                    PostMessageW(wake_, kReapMessage, 0, 0);
                }
                return DefWindowProcW(hwnd, message, wParam, lParam);
            }
            case WM_WINDOWPOSCHANGED: {
                const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
                if ((pos->flags & SWP_NOSIZE) == 0) native.dirty = true;
                if ((pos->flags & SWP_NOMOVE) != 0 && (pos->flags & SWP_NOSIZE) != 0) break;
                // Nothing to report while the window is being made or closed.
                if (windows_.count(reinterpret_cast<uintptr_t>(hwnd)) == 0) break;
                RECT rect;
                GetWindowRect(hwnd, &rect);
                if (native.child) {
                    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rect),
                                    2);
                }
                const int32_t x = rect.left, y = rect.top;
                const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
                if (!IsIconic(hwnd)) native.Placed(x, y, w, h);
                break;
            }
            default:
                break;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    // Windows destroyed with their parent: closed as if by the user.
    void Reap() {
        for (auto it = windows_.begin(); it != windows_.end();) {
            if (!it->second->gone) {
                ++it;
                continue;
            }
            const std::function<void()> closed = it->second->setup.closedByUser;
            it = windows_.erase(it);
            if (closed) closed();
        }
    }

    DWORD NextTimeout() const {
        const uint64_t now = NowMs();
        uint64_t timeout = kIdleWaitMs;
        for (const auto& [id, native] : windows_) {
            if (native->gone) continue;
            const bool wants = native->dirty || (native->setup.paint != nullptr &&
                                                 native->setup.paint->mailbox.Fresh());
            timeout = DisplayWaitMs(now, native->nextPaint, native->lastFrame, wants,
                                    static_cast<uint64_t>(periodMs_), timeout);
        }
        return static_cast<DWORD>(timeout);
    }

    void PaintDue() {
        const uint64_t now = NowMs();
        for (auto& [id, native] : windows_) {
            if (native->gone || now < native->nextPaint) continue;
            const Frame* frame =
                native->setup.paint != nullptr ? native->setup.paint->mailbox.Take() : nullptr;
            if (frame == nullptr && !native->dirty) continue;
            if (frame != nullptr) native->lastFrame = now;
            Paint(*native, frame);
            native->nextPaint = now + static_cast<uint64_t>(periodMs_);
        }
    }

    // Converts the frame (if any) into the window's picture and draws.
    void Paint(Native& native, const Frame* frame) {
        if (native.panel) {  // a tool window paints on WM_PAINT only, around its controls
            native.dirty = false;
            return;
        }
        PaintSource* source = native.setup.paint;
        if (frame != nullptr && source != nullptr && source->converter != nullptr) {
            const std::optional<bool> converted = native.shown.Convert(*frame, *source->converter);
            if (converted) native.havePicture = *converted;
        }
        if (HDC dc = GetDC(native.hwnd)) {
            Draw(native, dc);
            ReleaseDC(native.hwnd, dc);
            ValidateRect(native.hwnd, nullptr);
        }
        native.dirty = false;
        if (frame != nullptr && source != nullptr) ++source->framesPainted;
    }

    // The picture scaled to fit the client area, aspect kept, centred; the
    // background colour around it.
    static void Draw(const Native& native, HDC dc) {
        RECT client;
        GetClientRect(native.hwnd, &client);
        const int outW = client.right, outH = client.bottom;
        if (native.panel) {  // a tool window: its controls on the dialog colour
            FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
            return;
        }
        const uint8_t* bg = native.setup.background;
        HBRUSH background = CreateSolidBrush(RGB(bg[0], bg[1], bg[2]));
        if (!native.havePicture || outW <= 0 || outH <= 0) {
            FillRect(dc, &client, background);
            DeleteObject(background);
            return;
        }
        const int w = static_cast<int>(native.shown.picture.GetWidth());
        const int h = static_cast<int>(native.shown.picture.GetHeight());
        const ImagePlace place = FitImage(w, h, outW, outH);
        const int targetW = place.width, targetH = place.height;
        RECT target;
        target.left = place.x;
        target.top = place.y;
        target.right = target.left + targetW;
        target.bottom = target.top + targetH;
        const RECT margins[4] = {{0, 0, outW, target.top},
                                 {0, target.bottom, outW, outH},
                                 {0, target.top, target.left, target.bottom},
                                 {target.right, target.top, outW, target.bottom}};
        for (const RECT& margin : margins) {
            if (margin.right > margin.left && margin.bottom > margin.top) {
                FillRect(dc, &margin, background);
            }
        }
        DeleteObject(background);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, target.left, target.top, targetW, targetH, 0, 0, w, h,
                      native.shown.picture.GetDataPointer(), &info, DIB_RGB_COLORS, SRCCOPY);
    }

    static Win32Screen* instance_;
    UiTasks tasks_;
    std::atomic<bool> wakePending_{false};
    std::atomic<bool> awaitingWake_{false};  // the UI thread waits for a wake-up
    HWND wake_ = nullptr;
    HMODULE module_ = nullptr;
    int periodMs_ = 16;
    bool servicing_ = false;                                // UI thread only
    bool modalTimer_ = false;                               // UI thread only
    std::map<uintptr_t, std::unique_ptr<Native>> windows_;  // UI thread only
};

Win32Screen* Win32Screen::instance_ = nullptr;

}  // namespace

Screen* Screen::Get() {
    static Screen* const screen = []() -> Screen* {
        std::string error;
        Win32Screen* win32 = Win32Screen::StartNew(error);
        if (win32 == nullptr) {
            std::fprintf(stderr, "zynsdk: no display (%s): windows are headless\n", error.c_str());
        }
        return win32;
    }();
    return screen;
}

}  // namespace zynsdk::gui
