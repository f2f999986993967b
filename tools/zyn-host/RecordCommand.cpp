// record: N frames or S seconds of the stream, converted the way capture
// converts a frame, written as numbered PNG files, as one raw file with a
// small header, or as raw frames on standard output for another program.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "FrameImage.h"
#include "HostSession.h"
#include "LostFrames.h"
#include "Output.h"
#include "PngFile.h"
#include "ResultText.h"

namespace zynhost {

namespace {

using Clock = std::chrono::steady_clock;

constexpr OptionSpec kOptions[] = {
    {"--frames", "N", "stop after N frames (default 100 unless --seconds is given)"},
    {"--seconds", "S", "stop after S seconds"},
    {"--output", "WHERE",
     "frame-%05d.png (default: numbered PNG files; a name without %d gets -00000 before .png),"
     " FILE.raw (one raw file with a header) or - (raw frames on standard output)"},
    {"--convert-bits", "N", "ConvertImage destination bits per pixel: 24 (default), 32, 16, 8"},
    {"--bayer-quality", "N", "ConvertImage Bayer quality: 0 (default) or 1"},
    {"--queue", "N", "frames waiting to be written at most (default 64); more are not written"},
};

// Counted from the last frame taken off the queue, or from the start of the run while none has
// come. The message about a stall prints count() followed by "s", so the constant has to stay in
// seconds.
constexpr auto kStallLimit = std::chrono::seconds(5);
// 536870912 bytes, or 512 MiB. RunRecord divides it by the size of one frame to cap the queue's
// length.
constexpr size_t kQueueBytesLimit = size_t{512} << 20;

// The header of a raw file: 32 bytes, little-endian numbers, then the
// frames back to back, each `frameBytes` long.
//   0  "ZYNFRAME"      8 bytes
//   8  header size     u32 (32)
//  12  width           u32
//  16  height          u32
//  20  frame bytes     u32
//  24  pixel layout    8 bytes, NUL-padded: "gray8", "gray16be" or "rgb24"
constexpr char kRawMagic[8] = {'Z', 'Y', 'N', 'F', 'R', 'A', 'M', 'E'};
// The magic takes 8 bytes, four numbers take 16 and the layout name 8, which makes 32. The ffmpeg
// hint in Start spells the same 32 out as text, so the two change together.
constexpr uint32_t kRawHeaderSize = 32;

enum class Sink { Png, RawFile, StandardOutput };

// The same byte layout has a different name in each program: 16-bit grey is "gray16be" to ffmpeg
// but "gray16-be" to GStreamer. No name may exceed 8 characters in the raw column, the room the
// file header has for it.
struct Layout {
    const char* raw;     // the raw file's name of the layout
    const char* ffmpeg;  // -pixel_format of ffmpeg's rawvideo
    const char* gst;     // format of GStreamer's rawvideoparse
};

// The 16-bit names are big-endian because PNG samples are, and the image's bytes go out without
// swapping.
Layout LayoutOf(PngPixels pixels) {
    switch (pixels) {
        case PngPixels::Gray8:
            return {"gray8", "gray", "gray8"};
        case PngPixels::Gray16:
            return {"gray16be", "gray16be", "gray16-be"};
        case PngPixels::Rgb8:
            return {"rgb24", "rgb24", "rgb"};
    }
    // Reached only by a value outside the cases above. Returning text rather than null keeps the
    // strlen and printf calls in Start valid.
    return {"?", "?", "?"};
}

// A frame copied out of the frame callback.
struct Copied {
    // While queued, its Data is null; the pixels are in `bytes`. RunRecord points Data at them
    // again after Pop.
    FrameInfo info{};
    std::vector<uint8_t> bytes;
};

// The frame callback's side: copies each frame into a bounded queue for
// the writer; a frame that finds the queue full is counted, not kept.
class FrameQueue {
  public:
    // The limit has to be at least 1, since with 0 Push would count every frame as overflow.
    // RunRecord guarantees this with std::max.
    explicit FrameQueue(size_t limit) : limit_(limit) {}

    // The context must be the FrameQueue given to SetFrameCallback, and it must outlive the
    // installed callback.
    static void ZYN_CALL OnFrame(uint32_t, FrameInfo frame, void* context) {
        static_cast<FrameQueue*>(context)->Push(frame);
    }

    // Waits up to the time given for a frame.
    bool Pop(Copied& out, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate makes the wait ignore spurious wakeups and return at once when a frame is
        // already queued. False means the queue was still empty when the time ran out; it says
        // nothing about Close.
        if (!ready_.wait_for(lock, wait, [this] { return !frames_.empty(); })) return false;
        out = std::move(frames_.front());
        frames_.pop_front();
        return true;
    }

    // Makes Push drop later frames without counting them as overflow. Frames already queued stay
    // there, and a waiting Pop is not woken. Taking the mutex means that no frame is added once
    // this has returned.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }

    uint64_t Arrived() const { return arrived_.load(); }
    // Includes frames that came with a null Data pointer, which Push counts in the same place as
    // those that met a full queue.
    uint64_t Overflowed() const { return overflowed_.load(); }
    uint64_t Lost() const { return lost_.load(); }

  private:
    // Runs inside the driver's callback, so it never waits for room: the frame is either copied or
    // counted and dropped. Arrivals and gaps are counted before the closed and full checks, so a
    // dropped frame is not mistaken for one lost on the way.
    void Push(const FrameInfo& frame) {
        arrived_.fetch_add(1);
        // Only the grab thread calls: the gap counter needs no lock.
        lost_.fetch_add(gaps_.Arrived(frame.BlockId));
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        if (frames_.size() >= limit_ || frame.Data == nullptr) {
            overflowed_.fetch_add(1);
            return;
        }
        // The pixels are copied, under the lock, because the writer gets to them only after the
        // callback has returned.
        Copied copy;
        copy.info = frame;
        copy.bytes.assign(frame.Data, frame.Data + frame.Size);
        // Clears the driver's pointer so that a queued frame cannot be read through a buffer it
        // does not own.
        copy.info.Data = nullptr;
        frames_.push_back(std::move(copy));
        ready_.notify_one();
    }

    const size_t limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Copied> frames_;
    // Guarded by mutex_, as is frames_. The atomic counters below are instead read without the
    // lock by the main loop while the callback adds to them.
    bool closed_ = false;
    LostFrames gaps_;
    std::atomic<uint64_t> arrived_{0};
    std::atomic<uint64_t> overflowed_{0};
    std::atomic<uint64_t> lost_{0};
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Where the frames go, and how many went.
class FrameWriter {
  public:
    FrameWriter(Sink sink, std::string output) : sink_(sink), output_(std::move(output)) {}

    // Writes one image; false (with the reason said once) when it could not.
    bool Write(const PngImage& image, double fps) {
        // The first image fixes the size and layout for the whole run. If Start fails, started_
        // stays false and the next frame tries again.
        if (!started_) {
            if (!Start(image, fps)) return false;
            started_ = true;
        }
        // A raw stream carries no size per frame, so one frame of another length would shift every
        // frame after it. The check applies to PNG output too.
        if (image.width != width_ || image.height != height_ || image.pixels != pixels_) {
            Once("a frame of another size or layout (" + std::to_string(image.width) + " x " +
                 std::to_string(image.height) + ") is not written");
            return false;
        }
        switch (sink_) {
            case Sink::Png: {
                std::string error;
                // Names follow the count of images written, not of frames received, so a failed
                // frame leaves no gap: the next one is given the same number.
                if (!WritePng(NumberedName(written_), image, &error)) {
                    Once(error);
                    return false;
                }
                break;
            }
            case Sink::RawFile:
                // Flushing after each frame brings a full disk to light on the frame that hit it,
                // not in a later call, so written_ does not count data still held in the stdio
                // buffer.
                if (std::fwrite(image.data.data(), 1, image.data.size(), file_.get()) !=
                        image.data.size() ||
                    std::fflush(file_.get()) != 0) {
                    Once("cannot write " + output_ + ": " + std::strerror(errno));
                    return false;
                }
                break;
            case Sink::StandardOutput:
                if (!WriteData(image.data.data(), image.data.size())) {
                    // EPIPE means that the reading program has closed its end. RunRecord then
                    // leaves its loop; after other errors it carries on with the next frame.
                    closed_ = errno == EPIPE;
                    Once(std::string("cannot write to standard output: ") + std::strerror(errno));
                    return false;
                }
                break;
        }
        ++written_;
        return true;
    }

    uint64_t Written() const { return written_; }
    // Standard output's reader went away: nothing more can be written.
    bool Closed() const { return closed_; }

    // For PNG output, gives the first and last names: after 300 images, "frame-00000.png ..
    // frame-00299.png". With nothing written it gives the first name alone.
    std::string Where() const {
        switch (sink_) {
            case Sink::Png:
                return written_ == 0 ? NumberedName(0)
                                     : NumberedName(0) + " .. " + NumberedName(written_ - 1);
            case Sink::RawFile:
                return output_;
            case Sink::StandardOutput:
                return "standard output";
        }
        return "";
    }

  private:
    // Takes the size and layout from the first image, writes the raw file's header if there is
    // one, and prints command lines that can read the output. False leaves the writer unstarted.
    bool Start(const PngImage& image, double fps) {
        width_ = image.width;
        height_ = image.height;
        pixels_ = image.pixels;
        const Layout layout = LayoutOf(pixels_);
        const uint64_t bytes = uint64_t{width_} * height_ * PngBytesPerPixel(pixels_);
        if (sink_ == Sink::RawFile) {
            // Opening with "wb" truncates, so a retry after a failed header starts again at offset
            // 0. Resetting the pointer closes a file left from the earlier try.
            file_.reset(std::fopen(output_.c_str(), "wb"));
            uint8_t header[kRawHeaderSize] = {};
            std::memcpy(header, kRawMagic, sizeof kRawMagic);
            const uint32_t numbers[] = {kRawHeaderSize, width_, height_,
                                        static_cast<uint32_t>(bytes)};
            // Shifting the bytes out one by one makes the header little-endian on any host. A
            // width of 640 (0x280) is number 1, so it lands at offsets 12 to 15 as 80 02 00 00.
            for (size_t i = 0; i < 4; ++i) {
                for (size_t b = 0; b < 4; ++b) {
                    header[8 + 4 * i + b] = static_cast<uint8_t>(numbers[i] >> (8 * b));
                }
            }
            // The header was zeroed, so a shorter name is already padded: "rgb24" leaves three
            // NULs. "gray16be" fills all 8 bytes, and a reader must not expect a terminator.
            std::memcpy(header + 24, layout.raw, std::min<size_t>(std::strlen(layout.raw), 8));
            if (!file_ || std::fwrite(header, 1, sizeof header, file_.get()) != sizeof header) {
                Once("cannot write " + output_ + ": " + std::strerror(errno));
                return false;
            }
        }
        char rate[32];
        // The rate appears only in the printed command lines. Without a positive rate from the
        // session, 25 stands in.
        std::snprintf(rate, sizeof rate, "%g", fps > 0 ? fps : 25.0);
        Say("frames   %u x %u %s, %llu bytes each\n", width_, height_, layout.raw,
            static_cast<unsigned long long>(bytes));
        if (sink_ != Sink::Png) {
            const std::string input = sink_ == Sink::StandardOutput ? "-" : output_;
            Say("  ffmpeg -f rawvideo -pixel_format %s -video_size %ux%u -framerate %s%s -i %s "
                "out.mkv\n",
                layout.ffmpeg, width_, height_, rate,
                sink_ == Sink::RawFile ? " -skip_initial_bytes 32" : "", input.c_str());
            if (sink_ == Sink::StandardOutput) {
                Say("  gst-launch-1.0 fdsrc ! rawvideoparse width=%u height=%u format=%s "
                    "framerate=%s/1 ! videoconvert ! autovideosink\n",
                    width_, height_, layout.gst, rate);
            }
        }
        return true;
    }

    // Uses output_ as the printf format itself, which is sound only because PngPattern leaves
    // exactly one %llu in it and keeps other percent signs doubled. Call it for Sink::Png alone;
    // the other sinks hold a plain name.
    std::string NumberedName(uint64_t index) const {
        char name[4096];
        std::snprintf(name, sizeof name, output_.c_str(), static_cast<unsigned long long>(index));
        return name;
    }

    // Compares with the last reason only, so an error repeated on each frame prints once, while
    // two alternating reasons print each time.
    void Once(const std::string& reason) {
        if (reason == lastError_) return;
        lastError_ = reason;
        Complain("zyn-host: %s\n", reason.c_str());
    }

    const Sink sink_;
    const std::string output_;  // with Sink::Png a printf pattern of one %llu
    // Stays null except for Sink::RawFile. unique_ptr does not call fclose on a null pointer, and
    // otherwise closes the file when the writer is destroyed.
    File file_{nullptr, std::fclose};
    bool started_ = false;
    bool closed_ = false;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    PngPixels pixels_ = PngPixels::Gray8;
    uint64_t written_ = 0;
    std::string lastError_;
};

// The PNG pattern: the one %d (%05d, ...) the user gave, turned into %llu,
// else "-%05llu" before the ".png". Throws UsageError.
std::string PngPattern(const std::string& output) {
    std::string pattern;
    int conversions = 0;
    for (size_t i = 0; i < output.size(); ++i) {
        if (output[i] != '%') {
            pattern += output[i];
            continue;
        }
        // A doubled percent sign stays doubled, since the pattern goes through snprintf later and
        // becomes a single one there.
        if (i + 1 < output.size() && output[i + 1] == '%') {
            pattern += "%%";
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < output.size() && std::isdigit(static_cast<unsigned char>(output[end]))) ++end;
        // `end - i` counts the percent sign and the digits, so at most three digits pass: "%05d"
        // gives 3. Flags, other conversions and a lone % are refused, because they would not match
        // the one argument NumberedName passes.
        if (end >= output.size() || output[end] != 'd' || end - i > 4) {
            throw UsageError("--output: \"" + output +
                             "\": the only conversion a file name takes is one %d (or %05d)");
        }
        // Keeps the width and swaps the d for llu, so "frame-%05d.png" becomes "frame-%05llu.png".
        // Setting i to the d lets the loop's increment step past it.
        pattern += output.substr(i, end - i) + "llu";
        ++conversions;
        i = end;
    }
    if (conversions > 1) throw UsageError("--output: \"" + output + "\" has more than one %d");
    if (conversions == 0) {
        // The place to insert the number: before a final ".png", else at the end. "shot.png" and
        // "shot" both become "shot-%05llu.png".
        const size_t dot =
            pattern.size() >= 4 && pattern.compare(pattern.size() - 4, 4, ".png") == 0
                ? pattern.size() - 4
                : pattern.size();
        pattern = pattern.substr(0, dot) + "-%05llu" + pattern.substr(dot) +
                  (dot == pattern.size() ? ".png" : "");
    }
    return pattern;
}

// Checks the options, opens the session, then runs two sides at once: the driver's callback fills
// the queue while this thread pops, converts and writes. Usage errors are thrown before the camera
// is opened. After the loop the queue is closed, acquisition stopped and the counts settled into
// the exit status.
int RunRecord(const Arguments& arguments) {
    const bool hasSeconds = arguments.Has("--seconds");
    // 0 means no frame limit, which happens when only --seconds is given. With both options,
    // whichever limit is reached first ends the loop.
    const auto frameLimit =
        static_cast<uint64_t>(arguments.Integer("--frames", hasSeconds ? 0 : 100, 1, 1000000000));
    const double seconds = arguments.Real("--seconds", 0.0, 0.001, 1e6);
    const auto bits = static_cast<uint32_t>(arguments.Integer("--convert-bits", 24, 8, 32));
    // The range above still lets values such as 12 through, so the four depths are checked one by
    // one.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        throw UsageError("--convert-bits: 8, 16, 24 or 32");
    }
    const auto quality = static_cast<int32_t>(arguments.Integer("--bayer-quality", 0, 0, 1));
    const auto queueLimit = static_cast<size_t>(arguments.Integer("--queue", 64, 1, 100000));
    const std::string output = arguments.Text("--output", "frame-%05d.png");
    Sink sink = Sink::Png;
    std::string target = output;
    if (output == "-") {
        if (isatty(STDOUT_FILENO) != 0) {
            throw UsageError("--output -: standard output is a terminal; pipe it into a program");
        }
        sink = Sink::StandardOutput;
        // Standard output carries the frames from here on.
        MoveMessagesToStandardError();
    } else if (output.size() > 4 && output.compare(output.size() - 4, 4, ".raw") == 0) {
        // The name needs something before ".raw" to count as a raw file, and the comparison is
        // case-sensitive. Any other name is treated as a PNG pattern.
        sink = Sink::RawFile;
    } else {
        target = PngPattern(output);
    }

    HostSession session(arguments);
    CZYNSPECDEVICE& device = session.Device();
    const HostFormat format = ReadHostFormat(device);
    const double fps = session.Used().frameRate;
    FrameWriter writer(sink, target);
    // Besides the queue's own limit, the frames waiting stay within a
    // bounded amount of memory, whatever their size.
    const uint64_t frameBytes = uint64_t{session.Used().width} * session.Used().height * 4 + 1;
    // Four bytes a pixel is the allowance, and the extra 1 avoids dividing by zero. For 4096 x
    // 3072 a frame counts as 50331649 bytes, so 10 fit and the default of 64 drops to 10; for 640
    // x 480, 436 would fit and 64 stands.
    FrameQueue queue(
        std::max<size_t>(1, std::min<uint64_t>(queueLimit, kQueueBytesLimit / frameBytes)));

    Results results;
    device.SetFrameCallback(&FrameQueue::OnFrame, &queue);
    if (results.Say("StartCapture", device.StartCapture()) != ZYN_OK) {
        // The queue is a local, so the driver must let go of its address before this function
        // returns.
        device.SetFrameCallback(nullptr, nullptr);
        return 1;
    }
    Say("recording until %s (Ctrl-C stops)\n",
        RunLimitText(frameLimit, hasSeconds, seconds).c_str());

    const Clock::time_point start = Clock::now();
    // Starting from `start` lets the stall check also catch a camera that never delivers a first
    // frame.
    Clock::time_point lastFrame = start;
    Clock::time_point lastProgress = start;
    uint64_t failed = 0;  // converted or written badly
    bool stalled = false;
    bool first = true;
    // The count is a parameter because the last call passes a total trimmed to the frame limit,
    // while calls in the loop pass the running one.
    auto progress = [&](uint64_t notWritten) {
        Complain("recorded %llu frames  lost %llu  bad images %d  not written %llu\n",
                 static_cast<unsigned long long>(writer.Written()),
                 static_cast<unsigned long long>(queue.Lost()), device.GetBadImageCount(),
                 static_cast<unsigned long long>(notWritten));
    };
    for (;;) {
        const Clock::time_point now = Clock::now();
        // A frame not written counts towards the limit: it was taken.
        if (frameLimit != 0 && writer.Written() + failed + queue.Overflowed() >= frameLimit) break;
        if (hasSeconds && std::chrono::duration<double>(now - start).count() >= seconds) break;
        if (Interrupted() || writer.Closed()) break;
        if (now - lastFrame >= kStallLimit) {
            stalled = true;
            break;
        }
        if (now - lastProgress >= std::chrono::seconds(1)) {
            progress(failed + queue.Overflowed());
            lastProgress = now;
        }
        Copied frame;
        // The short wait bounds how late the loop notices Ctrl-C, the time limit or a stall when
        // no frames come.
        if (!queue.Pop(frame, std::chrono::milliseconds(20))) continue;
        lastFrame = Clock::now();
        // Set only now that the copy has reached its final place; ImageOfFrame reads the pixels
        // through this pointer.
        frame.info.Data = frame.bytes.data();
        PngImage image;
        std::string error;
        if (!ImageOfFrame(device, format, frame.info, bits, quality, image, error, first) ||
            !writer.Write(image, fps)) {
            // A conversion error is printed for the first frame only, and later ones are just
            // counted. Write reports its own failures through Once.
            if (!error.empty() && first) Complain("zyn-host: %s\n", error.c_str());
            ++failed;
        }
        first = false;
    }
    // Frames arriving from here on, or still waiting, were not asked for.
    queue.Close();
    // The queue is closed first so that frames delivered during the stop do not add to the
    // overflow count. The callback is removed after the stop, while the queue still exists.
    results.Say("StopCapture", device.StopCapture());
    device.SetFrameCallback(nullptr, nullptr);
    if (stalled) {
        Complain("zyn-host: no frame for %lld s: stopping\n",
                 static_cast<long long>(kStallLimit.count()));
    }
    StreamStatistics statistics{};
    results.Note(device.GetStreamStatistics(&statistics));
    // Frames that found the queue full after the limit was reached were not
    // asked for.
    uint64_t notWritten = failed + queue.Overflowed();
    // With a limit of 100, 97 written, 1 failed and 5 overflowed, the sum is 103, so notWritten is
    // cut from 6 to 3. It cannot fall below `failed`, because the loop stops before written plus
    // failed passes the limit.
    if (frameLimit != 0 && writer.Written() + notWritten > frameLimit) {
        notWritten = frameLimit - std::min(frameLimit, writer.Written());
    }
    progress(notWritten);
    Say("wrote %llu frames to %s\n", static_cast<unsigned long long>(writer.Written()),
        writer.Where().c_str());
    Say("frames: %llu written, %llu not written, %llu lost (gaps in the block IDs), %d bad "
        "images; the camera's own count %d\n",
        static_cast<unsigned long long>(writer.Written()),
        static_cast<unsigned long long>(notWritten), static_cast<unsigned long long>(queue.Lost()),
        device.GetBadImageCount(), statistics.ImagesCount);
    if (notWritten != 0) {
        Complain(
            "zyn-host: %llu frames could not be written (%llu could not be converted or "
            "written, the others found the queue of %zu full)\n",
            static_cast<unsigned long long>(notWritten), static_cast<unsigned long long>(failed),
            queueLimit);
    }
    // Frames taken but not written count as having come. If --seconds ends the run before --frames
    // is reached, the run is incomplete.
    const bool complete = frameLimit == 0 || writer.Written() + notWritten >= frameLimit;
    if (!complete && !Interrupted()) {
        Complain("zyn-host: %llu of the %llu frames asked for came\n",
                 static_cast<unsigned long long>(writer.Written() + notWritten),
                 static_cast<unsigned long long>(frameLimit));
    }
    // Ctrl-C excuses a short run, but not a stall, an unwritten frame or a failed call. Lost
    // frames and bad images are reported without changing the status.
    return stalled || notWritten != 0 || (!complete && !Interrupted()) || results.Failed() ? 1 : 0;
}

}  // namespace

// The help text repeats the header layout, the layout names and the exit rules in words, so a
// change to any of them in the code has to be made here as well.
const Command kRecordCommand = {
    "record",
    "record [--frames N | --seconds S] [--output frame-%05d.png | FILE.raw | -]\n"
    "                 [--convert-bits N] [--bayer-quality N] [--queue N]",
    "record frames as numbered PNG files, one raw file, or raw frames on standard output",
    "Installs a frame callback (slot 14), starts acquisition (slot 1) and writes every frame\n"
    "delivered, converted with ConvertImage (slot 58) as capture does: grey or RGB, 16-bit\n"
    "grey for monochrome frames deeper than 8 bits. --output names numbered PNG files\n"
    "(frame-00000.png, ...), one raw file (FILE.raw: a 32-byte header \"ZYNFRAME\", header\n"
    "size, width, height, frame bytes as little-endian 32-bit numbers and the layout gray8,\n"
    "gray16be or rgb24, then the frames back to back) or - (the frames back to back on\n"
    "standard output; every message goes to standard error, with the ffmpeg and gst-launch-1.0\n"
    "command lines that read them). A progress line goes to standard error each second. A\n"
    "frame that could not be converted or written, or found the queue of frames waiting full,\n"
    "is counted as not written. Frames lost on the way (gaps in the block IDs), bad images\n"
    "(slot 13) and the camera's own count are printed at the end. Exit status 1 when a frame\n"
    "was not written, fewer frames than asked came, or a call failed. For example:\n"
    "  zyn-host record --frames 300 --output - | ffmpeg -f rawvideo -pixel_format gray \\\n"
    "      -video_size 640x480 -framerate 100 -i - out.mkv",
    kOptions,
    RunRecord,
    true,
};

}  // namespace zynhost
