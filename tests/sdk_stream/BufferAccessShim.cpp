// FrameMailbox.cpp is built into these tests, outside the SDK library, whose
// own buffer access is not exported: here it reaches the buffer through the
// tests' hook, which forwards to that same access inside the library.
#include "stream/BufferAccess.h"
#include "zynsdk/testing/TestHooks.h"

bool zynsdk::BufferAccess::ExchangeMemory(PvBuffer& buffer, std::vector<uint8_t>& memory) {
    return TestHooks::ExchangeMemory(buffer, memory);
}
