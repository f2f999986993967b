// The one-frame mailbox between the frame path and a window's painter.
#include <cstring>

#include "Screen.h"

namespace zynsdk::gui {

void FrameMailbox::Put(const PvBuffer& buffer) {
    std::lock_guard<std::mutex> writing(writer_);
    int slot = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (slot == newest_ || slot == painting_) ++slot;
    }
    Frame& frame = slots_[slot];
    frame.width = buffer.GetWidth();
    frame.height = buffer.GetHeight();
    frame.type = buffer.GetPixelType();
    frame.bytes.resize(buffer.GetSize());
    std::memcpy(frame.bytes.data(), buffer.GetDataPointer(), buffer.GetSize());
    std::lock_guard<std::mutex> lock(mutex_);
    newest_ = slot;
    fresh_ = true;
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
