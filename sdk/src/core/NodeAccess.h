// Features inside the SDK: the node behind a feature, for the transports
// and the feature tree.
#pragma once

#include "zynsdk/PvGenICam.h"
#include "zynsdk/transport/Transport.h"

namespace zynsdk {

struct NodeAccess {
    static FeatureNode& Node(const PvGenParameter& parameter);
};

}  // namespace zynsdk
