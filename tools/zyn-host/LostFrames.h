// Frames lost on the way, told from the gaps in the block IDs of the frames
// that arrived. A GigE Vision camera numbers its frames 1, 2, .. 65535 and
// then 1 again (0 is never used); every ID skipped between two frames that
// arrived is a frame that never reached the host, whatever the reason.
#pragma once

#include <cstdint>

namespace zynhost {

class LostFrames {
  public:
    static constexpr uint32_t kLastBlockId = 65535;

    // Takes the block ID of a frame that arrived; returns how many frames
    // were lost just before it.
    uint64_t Arrived(uint32_t blockId) {
        uint64_t gap = 0;
        if (seen_ && blockId != last_ && blockId != 0) {
            const uint32_t expected = last_ >= kLastBlockId ? 1 : last_ + 1;
            gap = blockId >= expected ? blockId - expected
                                      : (kLastBlockId - expected + 1) + (blockId - 1);
        }
        if (blockId != 0) {
            seen_ = true;
            last_ = blockId;
        }
        lost_ += gap;
        return gap;
    }

    uint64_t Lost() const { return lost_; }

  private:
    bool seen_ = false;
    uint32_t last_ = 0;
    uint64_t lost_ = 0;
};

}  // namespace zynhost
