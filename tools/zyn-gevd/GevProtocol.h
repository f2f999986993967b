// GigE Vision wire format of the daemon: the shared one.
#pragma once

#include "zyngev/GvcpWire.h"

namespace zyn::gevd {
using namespace zyn::gev;  // NOLINT(google-build-using-namespace): the daemon speaks it throughout
}  // namespace zyn::gevd
