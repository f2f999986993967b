// Waits of the IP engine's serial ports, shared by the host's pass-through
// and the camera-head register protocol.
#pragma once

#include <cstdint>

namespace zyn::serial {

// A wait for received bytes asks for the count of bytes waiting at most this
// often, pausing kPollPauseMs after each poll that finds too few.
inline constexpr int kPollCount = 20;
inline constexpr uint32_t kPollPauseMs = 40;
// Time-out of every read.
inline constexpr uint32_t kReadTimeoutMs = 500;
// Pause after a command or a host write before the reply is looked at.
inline constexpr uint32_t kReplyPauseMs = 40;

}  // namespace zyn::serial
