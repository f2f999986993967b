/*
 * Copies part of a window into a 32-bit bitmap and measures its colours, and makes plain
 * one-colour windows to test against. The constructor registers the window class, probes for a
 * desktop and starts a host thread. MakeWindow posts a request to that thread and blocks on a
 * promise until the handle comes back, while MakeWindowHere runs the same creation code on the
 * caller's thread. The destructor ends the message loop and joins the thread.
 */
#include "GdiReadBack.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <vector>

namespace zyn::test {

namespace {

constexpr wchar_t kHostClass[] = L"ZynTestHost";
constexpr UINT kMakeWindow = WM_APP + 7;  // to the host thread: lParam a MakeRequest

// Lives on the stack of MakeWindow while the host thread works on it through a raw pointer, so the
// caller has to wait for `made` before leaving.
struct MakeRequest {
    int x, y, width, height;
    Rgb background;
    std::promise<HWND> made;
};

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        RECT client;
        GetClientRect(hwnd, &client);
        const auto colour = static_cast<COLORREF>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &paint);
        return 0;
    }
    // Claims the background as erased, which leaves WM_PAINT as the one place that fills the
    // window.
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND HostWindow(int x, int y, int width, int height, Rgb background) {
    HWND window = CreateWindowExW(0, kHostClass, L"host", WS_POPUP | WS_CLIPCHILDREN, x, y, width,
                                  height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return nullptr;
    // The colour has to be stored before the window is shown, because HostProc takes it from
    // GWLP_USERDATA at each paint and would find 0, black, until then.
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      static_cast<LONG_PTR>(RGB(background.r, background.g, background.b)));
    ShowWindow(window, SW_SHOWNOACTIVATE);
    // Sends WM_PAINT straight to HostProc, so the first paint happens even on a thread that runs
    // no message loop.
    UpdateWindow(window);
    return window;
}

// The client region's pixels as B, G, R, X, row by row.
std::vector<uint8_t> Read(HWND window, int x, int y, int width, int height) {
    std::vector<uint8_t> pixels;
    if (width <= 0 || height <= 0) return pixels;
    HDC source = GetDC(window);
    if (source == nullptr) return pixels;
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so the first byte belongs to the top row.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, dib);
        if (BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY)) {
            // GDI may batch the copy. The flush completes it before the bits are read directly.
            GdiFlush();
            const auto* data = static_cast<const uint8_t*>(bits);
            // Rows of 32-bit pixels need no padding, so the whole image is one block of width *
            // height * 4 bytes.
            pixels.assign(data, data + static_cast<size_t>(width) * height * 4);
        }
        // A bitmap cannot be deleted properly while it is selected into a device context, so the
        // old one goes back first.
        SelectObject(memory, old);
    }
    if (dib != nullptr) DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(window, source);
    return pixels;
}

}  // namespace

GdiReadBack::GdiReadBack() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &HostProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kHostClass;
    RegisterClassExW(&windowClass);
    HWND probe = CreateWindowExW(0, kHostClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, nullptr,
                                 nullptr, windowClass.hInstance, nullptr);
    ok_ = probe != nullptr;
    if (probe == nullptr) return;
    DestroyWindow(probe);
    std::promise<DWORD> started;
    std::future<DWORD> id = started.get_future();
    host_ = std::thread([&started] {
        MSG message;
        // Forces the queue into being before the id is published. PostThreadMessageW fails for a
        // thread that has no queue yet.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
        started.set_value(GetCurrentThreadId());
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // A message posted to a thread has no window, and DispatchMessageW would drop it, so
            // it is handled here.
            if (message.hwnd == nullptr && message.message == kMakeWindow) {
                auto* request = reinterpret_cast<MakeRequest*>(message.lParam);
                request->made.set_value(HostWindow(request->x, request->y, request->width,
                                                   request->height, request->background));
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    });
    hostThreadId_ = id.get();
}

GdiReadBack::~GdiReadBack() {
    // No thread was started when the probe window could not be made.
    if (!host_.joinable()) return;
    PostThreadMessageW(hostThreadId_, WM_QUIT, 0, 0);
    host_.join();
}

int GdiReadBack::Distance(HWND window, int x, int y, int width, int height, Rgb want) const {
    const std::vector<uint8_t> pixels = Read(window, x, y, width, height);
    if (pixels.empty()) return -1;
    int worst = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // The fourth byte of each pixel is unused and skipped. Wanting 200, 100, 50 and finding
        // 199, 103, 50 gives 3.
        worst = std::max({worst, std::abs(pixels[i + 2] - want.r), std::abs(pixels[i + 1] - want.g),
                          std::abs(pixels[i] - want.b)});
    }
    return worst;
}

Rgb GdiReadBack::Pixel(HWND window, int x, int y) const {
    const std::vector<uint8_t> pixels = Read(window, x, y, 1, 1);
    if (pixels.empty()) return Rgb{-1, -1, -1};
    return Rgb{pixels[2], pixels[1], pixels[0]};
}

bool GdiReadBack::Geometry(HWND window, int& x, int& y, int& width, int& height, HWND& parent) {
    RECT rect;
    if (!IsWindow(window) || !GetWindowRect(window, &rect)) return false;
    // GetParent returns the owner for a popup, so the style decides first whether there is a real
    // parent. For a child, both corners are then mapped from screen to parent coordinates: 150,
    // 160 on the screen becomes 50, 60 when the parent's client area starts at 100, 100.
    parent = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0 ? GetParent(window) : nullptr;
    if (parent != nullptr)
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    x = rect.left;
    y = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    return true;
}

HWND GdiReadBack::MakeWindow(int x, int y, int width, int height, Rgb background) {
    if (!host_.joinable()) return nullptr;
    MakeRequest request{x, y, width, height, background, {}};
    std::future<HWND> made = request.made.get_future();
    if (!PostThreadMessageW(hostThreadId_, kMakeWindow, 0, reinterpret_cast<LPARAM>(&request))) {
        return nullptr;
    }
    return made.get();
}

HWND GdiReadBack::MakeWindowHere(int x, int y, int width, int height, Rgb background) {
    return ok_ ? HostWindow(x, y, width, height, background) : nullptr;
}

// A handle that is no window is ignored. SendMessageW returns once the message is handled, so a
// window of another thread needs that thread to be fetching messages.
void GdiReadBack::Destroy(HWND window) {
    // Handled by the window's own thread (DefWindowProc destroys it there).
    if (IsWindow(window)) SendMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace zyn::test
