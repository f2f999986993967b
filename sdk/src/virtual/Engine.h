// The virtual IP engine as a transport, for the transport registry.
#pragma once

#include <memory>

#include "zynsdk/transport/Transport.h"

namespace zynsdk::virt {

// The transport "virtual": reaches the cameras of AddCamera (and of the file
// named by ZYN_VIRTUAL_CAMERAS, loaded at the first look-up).
std::shared_ptr<Transport> BuiltInTransport();

}  // namespace zynsdk::virt
