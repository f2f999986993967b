// How a serial port's Read hands over the bytes the port has received.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "zynsdk/PvBase.h"

namespace zynsdk {

// Moves up to `bufferSize` of the oldest received bytes into `buffer` and
// gives their count in `bytesRead`: OK when they filled the buffer, TIMEOUT
// when fewer had arrived. The rest stay for the next Read.
inline PvResult TakeReceived(std::deque<uint8_t>& received, uint8_t* buffer, uint32_t bufferSize,
                             uint32_t& bytesRead) {
    const size_t count = std::min<size_t>(bufferSize, received.size());
    std::copy_n(received.begin(), count, buffer);
    received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(count));
    bytesRead = static_cast<uint32_t>(count);
    return count == bufferSize ? PvResult::OK : PvResult::TIMEOUT;
}

}  // namespace zynsdk
