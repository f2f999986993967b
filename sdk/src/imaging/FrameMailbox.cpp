// The one-frame mailbox between the frame path and a window's painter.
#include <cstring>

#include "Screen.h"
#include "stream/BufferAccess.h"

namespace zynsdk::gui {

int FrameMailbox::FreeSlot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int slot = 0;
    while (slot == newest_ || slot == painting_) ++slot;
    return slot;
}

void FrameMailbox::Publish(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    newest_ = slot;
    fresh_ = true;
}

namespace {

void Describe(Frame& frame, const PvBuffer& buffer) {
    frame.width = buffer.GetWidth();
    frame.height = buffer.GetHeight();
    frame.type = buffer.GetPixelType();
}

void CopyInto(Frame& frame, const PvBuffer& buffer) {
    Describe(frame, buffer);
    frame.bytes.resize(buffer.GetSize());
    std::memcpy(frame.bytes.data(), buffer.GetDataPointer(), buffer.GetSize());
}

}  // namespace

void FrameMailbox::Put(const PvBuffer& buffer) {
    std::lock_guard<std::mutex> writing(writer_);
    const int slot = FreeSlot();
    CopyInto(slots_[slot], buffer);
    Publish(slot);
}

void FrameMailbox::PutTaking(PvBuffer& buffer) {
    std::lock_guard<std::mutex> writing(writer_);
    const int slot = FreeSlot();
    Frame& frame = slots_[slot];
    const uint32_t capacity = buffer.GetAllocatedSize();
    bool taken = false;
    if (!buffer.IsAttached() && capacity != 0 && buffer.GetSize() <= capacity) {
        // A slot that held a frame of this stream already has the room: no
        // allocation, and nothing to fill when frames fill their buffers.
        frame.bytes.resize(capacity);
        taken = zynsdk::BufferAccess::ExchangeMemory(buffer, frame.bytes);
    }
    if (taken) {
        Describe(frame, buffer);
        frame.bytes.resize(buffer.GetSize());
    } else {
        CopyInto(frame, buffer);
    }
    Publish(slot);
}

const Frame* FrameMailbox::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fresh_) return nullptr;
    fresh_ = false;
    painting_ = newest_;
    return &slots_[painting_];
}

bool FrameMailbox::Fresh() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fresh_;
}

bool FrameMailbox::CopyNewest(Frame& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (newest_ < 0) return false;
    out = slots_[newest_];
    return true;
}

}  // namespace zynsdk::gui
