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
//
// A signal set while nobody waits stays set until one wait consumes it; two
// signals before a wait are still one signal. Timed waits count real time
// (a steady clock), not the replaceable clock below: a test clock never
// shortens or lengthens a wait on an event or a thread. The waiter may close
// the event as soon as its wait has ended. Closing an event that another
// thread still waits on, or using a closed handle, is a caller error.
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
//
// The procedure's return value is the thread's exit code. An exception that
// escapes the procedure is caught at the thread entry, written to the debug
// output, and ends the thread with kThreadExitCodeException.
// ---------------------------------------------------------------------------
struct ThreadObject;
using ThreadHandle = ThreadObject*;
using ThreadProc = uint32_t (*)(void* argument);

inline constexpr int kThreadPriorityIdle = -15;
inline constexpr int kThreadPriorityLowest = -2;
inline constexpr int kThreadPriorityBelowNormal = -1;
inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityAboveNormal = 1;
inline constexpr int kThreadPriorityHighest = 2;
inline constexpr int kThreadPriorityTimeCritical = 15;

inline constexpr uint32_t kThreadExitCodeException = 0xE0000001u;

// Starts the thread at once; null when it cannot be created (or `proc` is
// null). The returned handle is fully usable at once, also by the new thread.
ThreadHandle CreateThread(ThreadProc proc, void* argument);
// Priorities are the values above; on Windows they are the system's own
// thread priorities (the same numbers), on Linux they map to the thread's
// nice value (Idle 19, Lowest 10, BelowNormal 5, Normal 0, AboveNormal -5,
// Highest -10, TimeCritical -20). A refused priority (for example without the
// right to raise it), an unknown value or an ended thread is not an error:
// the call returns false and the thread keeps running as it is.
bool SetThreadPriority(ThreadHandle thread, int priority);
// Waits (real time) for the thread to end; returns Timeout if it has not ended
// in time. Waiting on the calling thread itself returns Failed at once.
WaitResult WaitForThread(ThreadHandle thread, uint32_t timeoutMs);
// The thread's exit code once it has ended; false while it still runs.
bool GetThreadExitCode(ThreadHandle thread, uint32_t* exitCode);
bool IsCurrentThread(ThreadHandle thread);
// CurrentThreadId() as seen by that thread (0 for a null handle); lets a test
// pick one worker's pauses out of a RecordingClock.
uint64_t GetThreadId(ThreadHandle thread);
// Releases the handle. A thread still running is detached and keeps running;
// it frees its own bookkeeping when it ends.
void CloseThread(ThreadHandle thread);

// ---------------------------------------------------------------------------
// Time. Both are routed through a replaceable clock so tests can record the
// pauses the driver asks for without waiting for them. The real clock counts
// milliseconds of a steady clock from an arbitrary origin; Sleep(0) yields.
// Waits on events and threads do not use this clock (see above).
// ---------------------------------------------------------------------------
void Sleep(uint32_t ms);
uint32_t timeGetTime();  // milliseconds, 32-bit, wraps

class Clock {
  public:
    virtual ~Clock() = default;
    virtual void Sleep(uint32_t ms) = 0;
    virtual uint32_t Now() = 0;
};
// Installs a clock for the whole process (null restores the real clock). The
// clock must outlive every call that may reach it while it is installed.
void SetClock(Clock* clock);

// A test clock: Sleep records the pause and advances the virtual time at once
// (then yields, and for a pause > 0 sleeps about 0.1 ms of real time, so
// polling threads do not spin hot); Now returns the virtual time, which wraps
// like timeGetTime. Thread-safe. Destroying a clock that is still installed
// restores the real clock.
class RecordingClock : public Clock {
  public:
    struct Pause {
        uint64_t threadId;  // CurrentThreadId() of the sleeper
        uint32_t ms;
    };
    explicit RecordingClock(uint32_t start = 0);
    ~RecordingClock() override;
    RecordingClock(const RecordingClock&) = delete;
    RecordingClock& operator=(const RecordingClock&) = delete;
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

// A number for the calling thread, unique for the life of the process (never
// reused, never 0).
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
// Debugger output channel: one text per call, in order, process-wide. On
// Windows every text also goes to the system's OutputDebugStringA (seen by a
// debugger or a debug-output viewer). Beside that it is silent until
// something listens: in-process listeners, and the file named by the
// environment variable ZYN_DEBUG_OUTPUT ("-" is standard error), to which
// every text is appended as written (no line feed added) and flushed. The
// variable is read once, at the first text (see PlatformTestHooks.h).
//
// Texts are delivered one at a time to every listener under one process-wide
// lock, so they never interleave. A listener may write texts itself and add or
// remove listeners; an exception it throws is swallowed. A null text is
// ignored.
// ---------------------------------------------------------------------------
void OutputDebugStringA(const char* text);

using DebugListener = std::function<void(const std::string& text)>;
int AddDebugListener(DebugListener listener);  // returns an id
// Once this returns, the listener is not running and is not called again
// (unless it is the caller itself, removing itself from inside a call).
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
// Private-profile files. On Windows these are the system's own
// GetPrivateProfileIntA and WritePrivateProfileStringA behind the argument
// checks below (the refused writes, the bare file name, missing parent
// directories); the system then differs from the POSIX implementation in
// details: an existing key with an empty value reads as the default, a "0x"
// prefix reads hexadecimal, and a write lays the file out anew in place
// (CRLF lines, "key=value", blank lines dropped) instead of replacing it.
//
// The POSIX implementation follows the Windows rules: section and key names
// are case-insensitive; a missing file, section or key gives the default;
// the integer may have leading blanks and a sign and ends at the first
// non-digit. Writing creates the file, the section or the key as needed and
// keeps every other line; the file is replaced atomically.
//
// Details: a file is lines of "[section]", "key=value" (blanks around the
// name, around '=' and around the value are ignored) and anything else; lines
// starting with ';' are comments. LF and CRLF files are both read. The first
// section of a name, and in it the first key of a name, count. A key that
// exists with an empty or non-numeric value reads as 0, not as the default;
// decimal only, digits beyond 32 bits wrap. Null or empty names give the
// default. A file name without any separator lives in
// GetSystemSettingsDirectory(), as a bare name lives in the Windows directory.
//
// Writing replaces that key's value (or appends the key to the end of its
// section, or the section to the end of the file, using the file's line
// ends), keeps every other line byte for byte, writes the value as given,
// creates missing parent directories, and replaces the file by rename() from a
// temporary file in the same directory, keeping its permissions. Writes in one
// process are serialised. It refuses (false, file untouched): a null argument
// (there is no deletion through a null key or value), an empty name, a line
// break in a name or the value, ']' in a section name, '=' in a key name, and
// a key starting with '[' or ';' - so no write can add lines of its own.
// ---------------------------------------------------------------------------
int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                          const char* fileName);
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);

// A private-profile file read and parsed once, when the object is made: its
// lookups then cost no file access, so reading many keys of a large file
// stays linear in the file's size. GetInt reads as GetPrivateProfileIntA
// would have read the file at that moment: the same rules (the POSIX ones
// above; on Windows an empty value gives the default, a value in matching
// quotes is read inside them, and "0x", "0o" and "0b" prefixes choose base
// 16, 8 or 2), the same bare-name placement, defaults for a missing file.
//
// A file that is not a regular file (a FIFO, a device, a directory) is never
// opened for reading in a way that could block: it reads as missing, with
// the status NotRegular so the caller can say why. Later changes to the file
// are not seen.
class ProfileFile {
  public:
    enum class Status { Read, Missing, NotRegular, Failed };
    explicit ProfileFile(const char* fileName);
    ~ProfileFile();
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;
    Status GetStatus() const { return status_; }
    int GetInt(const char* section, const char* key, int defaultValue) const;

  private:
    struct Sections;
    Status status_ = Status::Missing;
    Sections* sections_ = nullptr;
};

// Full path of the host executable (GetModuleFileNameA with no module); empty
// when it cannot be found.
std::string GetModuleFileNameA();
// The system settings directory: on Windows the Windows directory
// (GetWindowsDirectoryA); elsewhere the directory that stands in for it,
// $XDG_CONFIG_HOME/zyn-gev, or $HOME/.config/zyn-gev when it is unset (or
// empty, or not an absolute path). No trailing separator. The directory is
// created when a file in it is first written. Tests can move it
// (PlatformTestHooks.h).
std::string GetSystemSettingsDirectory();
// Separator of the paths formatted with a backslash on Windows.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace zyn::platform
