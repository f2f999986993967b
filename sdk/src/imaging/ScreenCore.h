// What the screens of both platforms (SdlScreen.cpp, Win32Screen.cpp) do
// alike, without a call to the window system: the UI thread's start and its
// queue of tasks, a window's geometry as last asked for (so that the
// screen's own moves are not reported as the user's), where the picture
// goes in a window, and a frame converted into the picture.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Screen.h"

namespace zynsdk::gui {

// Starts the UI thread: `run` reports through the promise, once, an empty
// text when it is ready to serve or why it cannot. On success the thread
// lives as long as the process; false (with the reason) when it ended.
bool StartUiThread(std::function<void(std::promise<std::string>&)> run, std::string& error);

// Tasks other threads post for the UI thread.
class UiTasks {
  public:
    void Push(std::function<void()> task);
    // On the UI thread: runs the tasks posted so far, in order.
    void RunAll();

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

// A window's part every screen keeps, on the UI thread.
struct WindowState {
    explicit WindowState(const WindowSetup& made)
        : setup(made), x(made.x), y(made.y), width(made.width), height(made.height) {}

    // The owner places the window (then the window system is asked to).
    void Asked(int32_t toX, int32_t toY, int32_t toWidth, int32_t toHeight);
    // The window system says where the window is: reported through
    // setup.moved unless it is where the owner last asked it to be.
    void Placed(int32_t atX, int32_t atY, int32_t atWidth, int32_t atHeight);
    void SetBackground(uint8_t red, uint8_t green, uint8_t blue);

    WindowSetup setup;
    bool dirty = true;
    uint64_t nextPaint = 0;  // ms of the screen's clock
    // Last geometry asked for (width and height as given, at least 1 on
    // the screen).
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Where an image of imageWidth x imageHeight goes in an area of outWidth x
// outHeight: scaled to fit, aspect kept, centred; at least 1 x 1.
struct ImagePlace {
    int x = 0, y = 0, width = 1, height = 1;
};
ImagePlace FitImage(int imageWidth, int imageHeight, int outWidth, int outHeight);

// A window's picture and the converter that paints it: one thread, on the
// UI thread alone, so painting never competes with the frame path for the
// processors; the window's own converter gives only its settings.
struct WindowPicture {
    // Converts the frame with the Bayer filter and RGB filter of `settings`
    // into the picture, made RGB32 of the frame's size when it is not:
    // whether the picture now holds the frame; nothing when the frame is no
    // image (the picture is as it was).
    std::optional<bool> Convert(const Frame& frame, const PvBufferConverter& settings);

    PvBuffer picture;
    PvBufferConverter converter{1};
};

}  // namespace zynsdk::gui
