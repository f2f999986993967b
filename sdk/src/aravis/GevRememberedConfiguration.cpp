/*
 * Holds at most one write per feature name in a vector behind a mutex, ordered by when each
 * feature was last written, and hands that list to a caller's function for replay.
 */
#include "aravis/GevRememberedConfiguration.h"

#include <algorithm>

namespace zynsdk::gev {

namespace {

// Writes that belong to a stream or an acquisition rather than to the
// device's configuration.
constexpr const char* kNotRemembered[] = {
    "TLParamsLocked", "GevSCPHostPort", "GevSCDA", "GevMCPHostPort", "GevMCDA",
};

}  // namespace

bool RememberedConfiguration::IsRemembered(const std::string& name) {
    return std::none_of(std::begin(kNotRemembered), std::end(kNotRemembered),
                        [&](const char* excluded) { return name == excluded; });
}

void RememberedConfiguration::Remember(RememberedWrite write) {
    if (!IsRemembered(write.name)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Writing A, B and then A again leaves B, A: the old entry is taken out and the new one joins
    // the end.
    writes_.erase(std::remove_if(writes_.begin(), writes_.end(),
                                 [&](const auto& old) { return old.name == write.name; }),
                  writes_.end());
    writes_.push_back(std::move(write));
}

PvResult RememberedConfiguration::Replay(
    const std::function<PvResult(const RememberedWrite&)>& apply) const {
    PvResult first = PvResult::OK;
    // Writes() returns a copy, so apply may itself end in Remember without locking the mutex twice
    // or changing the vector under this loop.
    for (const RememberedWrite& write : Writes()) {
        const PvResult result = apply(write);
        if (result.IsFailure() && first.IsOK()) first = result;
    }
    return first;
}

std::vector<RememberedWrite> RememberedConfiguration::Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

}  // namespace zynsdk::gev
