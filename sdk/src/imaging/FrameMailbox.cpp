// The one-frame mailbox between the frame path and a window's painter.
#include <cstring>

#include "Screen.h"
#include "stream/BufferAccess.h"

namespace zynsdk::gui {

// The writer's slot goes to the middle, fresh; the middle one becomes the
// writer's. Release: the painter that takes the slot sees its bytes.
// Acquire: the painter is done with the slot it left in the middle.
void FrameMailbox::Publish() {
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & ~kFresh;
    published_ = true;
}

namespace {

void Describe(Frame& frame, const PvBuffer& buffer) {
    frame.width = buffer.GetWidth();
    frame.height = buffer.GetHeight();
    frame.type = buffer.GetPixelType();
    frame.size = buffer.GetSize();
}

// Memory grows only past the largest image the slot held: a slot is never
// filled with zeros for a frame that its memory already has room for.
void CopyInto(Frame& frame, const PvBuffer& buffer) {
    Describe(frame, buffer);
    if (frame.bytes.size() < frame.size) frame.bytes.resize(frame.size);
    std::memcpy(frame.bytes.data(), buffer.GetDataPointer(), frame.size);
}

}  // namespace

void FrameMailbox::Put(const PvBuffer& buffer) {
    std::lock_guard<std::mutex> writing(writer_);
    CopyInto(slots_[back_], buffer);
    Publish();
}

void FrameMailbox::PutTaking(PvBuffer& buffer) {
    std::lock_guard<std::mutex> writing(writer_);
    Frame& frame = slots_[back_];
    const uint32_t capacity = buffer.GetAllocatedSize();
    bool taken = false;
    if (!buffer.IsAttached() && capacity != 0 && buffer.GetSize() <= capacity) {
        // The slot's memory keeps the size of the buffers it trades with,
        // whatever the size of their images: once every slot went round,
        // nothing is allocated or filled here.
        if (frame.bytes.size() != capacity) frame.bytes.resize(capacity);
        taken = zynsdk::BufferAccess::ExchangeMemory(buffer, frame.bytes);
    }
    if (taken) {
        Describe(frame, buffer);
    } else {
        CopyInto(frame, buffer);
    }
    Publish();
}

const Frame* FrameMailbox::Take() {
    if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return nullptr;
    // Only writers change the middle slot, and they leave it fresh.
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & ~kFresh;
    return &slots_[front_];
}

bool FrameMailbox::Fresh() const { return (middle_.load(std::memory_order_acquire) & kFresh) != 0; }

bool FrameMailbox::CopyNewest(Frame& out) const {
    // With the writers held off the newest frame is the fresh middle one or,
    // once taken, the painter's: the slot that is neither the writers' nor
    // the middle one. The painter only reads either.
    std::lock_guard<std::mutex> writing(writer_);
    if (!published_) return false;
    const unsigned middle = middle_.load(std::memory_order_acquire);
    const unsigned slot = (middle & kFresh) != 0 ? middle & ~kFresh : 3 - back_ - middle;
    const Frame& newest = slots_[slot];
    out.width = newest.width;
    out.height = newest.height;
    out.type = newest.type;
    out.size = newest.size;
    out.bytes.assign(newest.bytes.begin(), newest.bytes.begin() + newest.size);
    return true;
}

}  // namespace zynsdk::gui
