// Printing from several threads: the driver calls the host's callbacks on
// its worker threads while the main thread prints too. Every line goes out
// whole, under one lock, and is flushed at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zynhost {

// printf-style; writes the text to standard output under the lock.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Seconds since the program started, for time stamps of events.
double SecondsSinceStart();

// True when standard output is a terminal (a live progress line is drawn).
bool OutputIsTerminal();

// Set by SIGINT (Ctrl-C); commands that run until a limit stop early.
bool Interrupted();
void InstallInterruptHandler();

// "0x%04X".
std::string Hex4(uint32_t value);

}  // namespace zynhost
