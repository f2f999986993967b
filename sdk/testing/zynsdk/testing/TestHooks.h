// Camera SDK: hooks for the SDK's own code and its tests, beyond what an
// application uses. Not installed.
#pragma once

#include "zynsdk/PvDevice.h"
#include "zynsdk/transport/Transport.h"

namespace zynsdk {

struct TestHooks {
    // The device's current connection (null while not connected).
    static DeviceTransport* Transport(const PvDevice& device) { return device.Transport(); }
};

}  // namespace zynsdk
