// Printing from several threads: the driver calls the host's callbacks on
// its worker threads while the main thread prints too. Every line goes out
// whole, under one lock, and is flushed at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zynhost {

// printf-style; writes the program's normal output under the lock: to
// standard output, or to standard error once standard output carries data
// (record --output -).
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style; an error or warning, to standard error under the same lock.
void Complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
// From now on Say writes to standard error.
void MoveMessagesToStandardError();
// Writes bytes to standard output under the lock (after the messages
// moved away); false when they could not all be written (errno says why).
bool WriteData(const void* data, size_t size);

// Seconds since the program started, for time stamps of events.
double SecondsSinceStart();

// True when the messages go to a terminal (a live progress line is drawn).
bool OutputIsTerminal();

// Set by SIGINT (Ctrl-C); commands that run until a limit stop early.
bool Interrupted();
void InstallInterruptHandler();

// "0x%04X".
std::string Hex4(uint32_t value);

// What a run waits for: "N frames", "S s" or "N frames or S s" (0 frames and
// no seconds: empty).
std::string RunLimitText(uint64_t frames, bool hasSeconds, double seconds);

}  // namespace zynhost
