// Feature trees inside the SDK: a device's own tree mirrors the tree of its
// current connection.
#pragma once

#include <memory>

#include "zynsdk/PvGenICam.h"

namespace zynsdk {

struct FeatureTreeAccess {
    // Makes `tree` list and answer with the features of `source` (null: no
    // features; its earlier mirror features answer NOT_CONNECTED once
    // released). The source stays alive while a feature of `tree` points
    // into it; pass an aliasing pointer to keep its owner alive too.
    static void Mirror(PvGenParameterArray& tree, std::shared_ptr<PvGenParameterArray> source);
    // Detaches every mirror feature from the source it points at (waits for
    // running notifications from it: call without locks a sink might take).
    static void ReleaseMirrored(PvGenParameterArray& tree);
};

}  // namespace zynsdk
