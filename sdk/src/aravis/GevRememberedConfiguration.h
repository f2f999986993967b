// The device configuration a connection remembers: the last successful
// write of each feature, in the order last written, replayed onto the
// device found again after a reconnection (RestoreConfiguration). Writes
// that belong to a stream or an acquisition rather than to the device's
// configuration are not remembered. Thread-safe; no Aravis types.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zynsdk/PvBase.h"

namespace zynsdk::gev {

// A feature write remembered for RestoreConfiguration.
struct RememberedWrite {
    enum class Kind { Integer, Float, Boolean, String, Enum };
    std::string name;
    Kind kind = Kind::Integer;
    int64_t integer = 0;
    double real = 0.0;
    bool boolean = false;
    std::string text;  // string value or enum entry name
};

class RememberedConfiguration {
  public:
    // Whether writes of this feature are remembered at all.
    static bool IsRemembered(const std::string& name);

    // Keeps the write as the feature's last, after every other one.
    void Remember(RememberedWrite write);
    // Makes each remembered write again through `apply`, in the order last
    // written, outside the lock. Every write is made; the first failure is
    // the result.
    PvResult Replay(const std::function<PvResult(const RememberedWrite&)>& apply) const;
    std::vector<RememberedWrite> Writes() const;

  private:
    mutable std::mutex mutex_;
    std::vector<RememberedWrite> writes_;
};

}  // namespace zynsdk::gev
