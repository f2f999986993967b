/*
 * Formats messages into a buffer and sends them to one of the two standard streams, while raw data
 * goes straight to the output descriptor. A flag chooses the stream for normal messages; it has to
 * be switched before the first data block, or text and data would share standard output. One mutex
 * covers messages, data and the switch. Separately, a signal flag and a start time are kept for
 * callers to poll.
 */
#include "Output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace zynhost {

namespace {

// Built on first use, so it is ready even when another file's static initialiser prints.
std::mutex& OutputLock() {
    static std::mutex lock;
    return lock;
}

const std::chrono::steady_clock::time_point kStart = std::chrono::steady_clock::now();

volatile std::sig_atomic_t gInterrupted = 0;
std::atomic<bool> gMessagesToStandardError{false};

void Write(std::FILE* stream, const char* format, va_list arguments) {
    // Longer text is cut to 2047 characters. Formatting happens before the lock is taken, so other
    // threads wait only for the output itself.
    char text[2048];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::lock_guard<std::mutex> lock(OutputLock());
    std::fputs(text, stream);
    std::fflush(stream);
}

void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

void Say(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Write(gMessagesToStandardError.load() ? stderr : stdout, format, arguments);
    va_end(arguments);
}

void Complain(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Write(stderr, format, arguments);
    va_end(arguments);
}

void MoveMessagesToStandardError() {
    std::lock_guard<std::mutex> lock(OutputLock());
    // Empties the stdio buffer first, because WriteData bypasses it and earlier text could
    // otherwise land in the middle of the data.
    std::fflush(stdout);
    gMessagesToStandardError = true;
}

bool WriteData(const void* data, size_t size) {
    std::lock_guard<std::mutex> lock(OutputLock());
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // A pipe may accept only part of the block, so the loop advances by what was taken and
        // tries again with the rest.
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

double SecondsSinceStart() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count();
}

bool OutputIsTerminal() {
    return isatty(gMessagesToStandardError.load() ? STDERR_FILENO : STDOUT_FILENO) != 0;
}

bool Interrupted() { return gInterrupted != 0; }

void InstallInterruptHandler() {
    // The flags stay zero, without SA_RESTART, so a blocking call may return EINTR on Ctrl-C;
    // WriteData retries in that case.
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // A reader that goes away (a pipe closed early) is seen as a failed
    // write, not as a signal that ends the program before it cleans up.
    std::signal(SIGPIPE, SIG_IGN);
}

std::string RunLimitText(uint64_t frames, bool hasSeconds, double seconds) {
    std::string limits;
    if (frames != 0) limits = std::to_string(frames) + " frames";
    if (hasSeconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%g s", seconds);
        limits += (limits.empty() ? "" : " or ") + std::string(text);
    }
    return limits;
}

std::string Hex4(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace zynhost
