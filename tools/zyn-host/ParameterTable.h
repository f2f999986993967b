// The numbered parameters of SetParameter and GetParameter: where each one
// ends up and what it means. Identifiers outside the table are accepted and
// ignored by the driver.
#pragma once

#include <cstdint>
#include <span>

namespace zynhost {

enum class ParameterPlace {
    Region,       // image region: an IP-engine feature, acquisition restarted around it
    HeadA,        // camera-head register, through the model's family A map
    HeadB,        // image-sensor register, through the model's family B map
    PixelFormat,  // bit mode or colour mode: selects the "PixelFormat" entry
    Feature,      // an IP-engine GenICam feature
    Stream,       // a statistics feature of the stream (read only)
    Display,      // the main display window
    Colour,       // colour processing (gains, offsets, Bayer filter)
    Pipeline,     // the stream pipeline
    Window,       // opens or closes a window
    Device,       // a value the device keeps (firmware revision)
    Refused,      // SetParameter refuses it (26)
    Ignored,      // accepted, does nothing
};

struct ParameterInfo {
    uint32_t first;
    uint32_t last;  // the row covers first..last
    ParameterPlace place;
    const char* meaning;
};

// The rows in identifier order.
std::span<const ParameterInfo> Parameters();

// The row of an identifier, or null when the driver ignores it.
const ParameterInfo* FindParameter(uint32_t id);

// Short name of a place for listings ("head A", "feature", ...).
const char* PlaceName(ParameterPlace place);

}  // namespace zynhost
