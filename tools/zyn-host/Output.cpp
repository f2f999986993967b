#include "Output.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace zynhost {

namespace {

std::mutex& OutputLock() {
    static std::mutex lock;
    return lock;
}

const std::chrono::steady_clock::time_point kStart = std::chrono::steady_clock::now();

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

void Say(const char* format, ...) {
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> lock(OutputLock());
    std::fputs(text, stdout);
    std::fflush(stdout);
}

double SecondsSinceStart() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count();
}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

bool Interrupted() { return gInterrupted != 0; }

void InstallInterruptHandler() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

std::string Hex4(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace zynhost
