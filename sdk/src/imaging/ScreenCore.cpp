/*
 * Joins the threads that ask for window work to the one UI thread that does it. A starter blocks
 * until the new thread reports, and later work crosses over through a locked queue. The rest is
 * plain state and arithmetic without locks: window geometry, the fit of an image, and the
 * conversion of a frame into a reused RGB32 buffer.
 */
#include "ScreenCore.h"

#include <algorithm>

namespace zynsdk::gui {

bool StartUiThread(std::function<void(std::promise<std::string>&)> run, std::string& error) {
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    // The promise lives on this stack, so `run` must not touch it after reporting success: this
    // function then returns while the thread goes on.
    std::thread thread([&started, run = std::move(run)] { run(started); });
    error = result.get();
    if (!error.empty()) {
        thread.join();
        return false;
    }
    thread.detach();  // lives as long as the process
    return true;
}

void UiTasks::Push(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
}

void UiTasks::RunAll() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tasks run outside the lock, so one may call Push without deadlock; what it adds waits
        // for the next RunAll.
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
}

void WindowState::Asked(int32_t toX, int32_t toY, int32_t toWidth, int32_t toHeight) {
    x = toX;
    y = toY;
    width = toWidth;
    height = toHeight;
    dirty = true;
}

void WindowState::Placed(int32_t atX, int32_t atY, int32_t atWidth, int32_t atHeight) {
    // Asked keeps a width of 0 as given while the screen uses 1, so both sides are compared after
    // clamping.
    const bool asked =
        atX == x && atY == y && atWidth == std::max(width, 1) && atHeight == std::max(height, 1);
    if (asked) return;
    x = atX;
    y = atY;
    width = atWidth;
    height = atHeight;
    if (setup.moved) setup.moved(atX, atY, atWidth, atHeight);
}

void WindowState::SetBackground(uint8_t red, uint8_t green, uint8_t blue) {
    setup.background[0] = red;
    setup.background[1] = green;
    setup.background[2] = blue;
    dirty = true;
}

ImagePlace FitImage(int imageWidth, int imageHeight, int outWidth, int outHeight) {
    // The tighter side decides: 640 x 480 in 800 x 480 gives min(1.25, 1) = 1, placed at x = 80, y
    // = 0. Image sides must not be zero.
    const double scale = std::min(static_cast<double>(outWidth) / imageWidth,
                                  static_cast<double>(outHeight) / imageHeight);
    ImagePlace place;
    place.width = std::max(1, static_cast<int>(imageWidth * scale + 0.5));
    place.height = std::max(1, static_cast<int>(imageHeight * scale + 0.5));
    place.x = (outWidth - place.width) / 2;
    place.y = (outHeight - place.height) / 2;
    return place;
}

std::optional<bool> WindowPicture::Convert(const Frame& frame, const PvBufferConverter& settings) {
    converter.SetBayerFilter(settings.GetBayerFilter());
    converter.SetRGBFilter(settings.GetRGBFilter());
    PvBuffer image;
    if (!image
             .Attach(const_cast<uint8_t*>(frame.bytes.data()), frame.width, frame.height,
                     frame.type, frame.size)
             .IsOK()) {
        return std::nullopt;
    }
    if (picture.GetPixelType() != PvPixelTypes::RGB32 || picture.GetWidth() != frame.width ||
        picture.GetHeight() != frame.height) {
        picture.Alloc(frame.width, frame.height, PvPixelTypes::RGB32);
    }
    // Checks the type again because Alloc's result is not looked at; false, unlike nullopt, can
    // leave a reallocated picture.
    const bool converted = picture.GetPixelType() == PvPixelTypes::RGB32 &&
                           converter.Convert(&image, &picture, true).IsOK();
    image.Detach();
    return converted;
}

}  // namespace zynsdk::gui
