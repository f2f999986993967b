// Operating-system services used by the driver: threads and priorities,
// auto-reset events with timed waits, Sleep and the millisecond clock, the
// debugger output channel, private-profile (INI) files, and the two
// directories the settings files live in.
//
// The interface stays at the level of the Win32 calls the driver was designed
// around, so a Win32 implementation is a thin layer. This header is the
// contract for both implementations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zyn::platform {

// ---------------------------------------------------------------------------
// Events: unnamed, auto-reset, created not signalled.
// ---------------------------------------------------------------------------
struct EventObject;
using EventHandle = EventObject*;

enum class WaitResult { Signaled, Timeout, Failed };

EventHandle CreateAutoResetEvent();
// Signals the event; one waiter (or the next wait) consumes the signal.
bool SetEvent(EventHandle event);
// Waits at most timeoutMs; 0 tests the event without waiting. A signal that
// ends the wait is consumed (auto-reset). A null handle gives Failed.
WaitResult WaitForEvent(EventHandle event, uint32_t timeoutMs);
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
void CloseEvent(EventHandle event);

// ---------------------------------------------------------------------------
// Threads.
// ---------------------------------------------------------------------------
struct ThreadObject;
using ThreadHandle = ThreadObject*;
using ThreadProc = uint32_t (*)(void* argument);

inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityHighest = 2;

// Starts the thread at once; null when it cannot be created.
ThreadHandle CreateThread(ThreadProc proc, void* argument);
// A refused priority (for example without the right to raise it) is not an
// error: the call returns false and the thread keeps running as it is.
bool SetThreadPriority(ThreadHandle thread, int priority);
// Waits for the thread to end; returns Timeout if it has not ended in time.
// Waiting on the calling thread itself returns Failed at once.
WaitResult WaitForThread(ThreadHandle thread, uint32_t timeoutMs);
// The thread's exit code once it has ended; false while it still runs.
bool GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode);
bool IsCurrentThread(ThreadHandle thread);
// Releases the handle. A thread still running is detached and keeps running.
void CloseThread(ThreadHandle thread);

// ---------------------------------------------------------------------------
// Time. Both are routed through a replaceable clock so tests can record the
// pauses the driver asks for without waiting for them.
// ---------------------------------------------------------------------------
void Sleep(uint32_t ms);
uint32_t timeGetTime();  // milliseconds, 32-bit, wraps

class Clock {
  public:
    virtual ~Clock() = default;
    virtual void Sleep(uint32_t ms) = 0;
    virtual uint32_t Now() = 0;
};
// Installs a clock for the whole process (null restores the real clock).
void SetClock(Clock* clock);

// A test clock: Sleep records the pause and advances the virtual time at once
// (after yielding, so polling threads do not spin hot); Now returns the
// virtual time. Thread-safe.
class RecordingClock : public Clock {
  public:
    struct Pause {
        uint64_t threadId;  // CurrentThreadId() of the sleeper
        uint32_t ms;
    };
    explicit RecordingClock(uint32_t start = 0);
    ~RecordingClock() override;
    void Sleep(uint32_t ms) override;
    uint32_t Now() override;
    void Advance(uint32_t ms);
    void Set(uint32_t now);
    std::vector<Pause> Pauses() const;                        // all, in order
    std::vector<uint32_t> PausesOf(uint64_t threadId) const;  // one thread's
    void Clear();

  private:
    struct State;
    State* state_;
};

uint64_t CurrentThreadId();

// Installs `clock` for the lifetime of the guard.
class ScopedClock {
  public:
    explicit ScopedClock(Clock* clock) { SetClock(clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// ---------------------------------------------------------------------------
// Debugger output channel: one text per call, in order, process-wide. Silent
// until something listens: in-process listeners, and the file named by the
// environment variable ZYN_DEBUG_OUTPUT ("-" is standard error), to which
// every text is appended as written.
// ---------------------------------------------------------------------------
void OutputDebugStringA(const char* text);

using DebugListener = std::function<void(const std::string& text)>;
int AddDebugListener(DebugListener listener);  // returns an id
void RemoveDebugListener(int id);

// Collects every text written while it lives. Thread-safe.
class DebugCapture {
  public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    std::vector<std::string> Lines() const;
    bool Contains(const std::string& text) const;  // a text equal to `text`
    size_t Count(const std::string& text) const;
    void Clear();

  private:
    struct State;
    State* state_;
    int id_;
};

// ---------------------------------------------------------------------------
// Private-profile files, with the Windows semantics: section and key names
// are case-insensitive; a missing file, section or key gives the default;
// the integer may have leading blanks and a sign and ends at the first
// non-digit. Writing creates the file, the section or the key as needed and
// keeps every other line; the file is replaced atomically.
// ---------------------------------------------------------------------------
int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                          const char* fileName);
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);

// Full path of the host executable (GetModuleFileNameA with no module).
std::string GetModuleFileNameA();
// The system settings directory that stands in for GetWindowsDirectoryA:
// $XDG_CONFIG_HOME/zyn-gev, or $HOME/.config/zyn-gev when it is unset. The
// directory is created when a file in it is first written.
std::string GetSystemSettingsDirectory();
// Separator of the paths formatted with a backslash on Windows.
inline constexpr char kPathSeparator = '/';

}  // namespace zyn::platform
