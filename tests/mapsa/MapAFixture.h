// A device loaded on a virtual camera of a given model, with the register
// writes that reach its head and the tables of cases the family A map tests
// run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DriverFixture.h"

namespace zyn::test::mapsa {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;   // address, value
using Presets = std::vector<std::pair<uint32_t, uint32_t>>;  // head register, value

// What a get that writes nothing leaves in the value.
inline constexpr uint32_t kUntouched = 0xDEADBEEF;

// Camera IDs the heads answer, by model code.
uint16_t CameraIdOf(int model);

class MapATest : public DriverTest {
  protected:
    // Loads a camera of the model (in place of the one loaded before) and
    // starts the record afresh. The image limits used by parameters 308 and
    // 309 are 1000 x 800.
    void LoadModel(int model, int debug = 1);
    // Clears the camera's record, the pauses and the debug lines.
    void StartRecording();

    int Set(uint32_t id, uint32_t value) { return Host()->SetParameter(id, value); }
    // GetParameter through the interface; kUntouched when nothing was written.
    uint32_t Get(uint32_t id);

    Writes RegisterWrites() const;
    // Index in the record of the first entry of that kind and name, or -1.
    int IndexOf(zynsdk::virt::RecordEntry::Kind kind, const std::string& name) const;
    // Index in the record of the first register write to `address`, or -1.
    int IndexOfWrite(uint32_t address, uint32_t value) const;
    void Preset(const Presets& registers);
};

// One set of one parameter: the head writes it makes, in order.
struct SetCase {
    const char* name;
    int model;
    int tapSelect;  // 0: as after loading (1)
    Presets heads;  // head registers before the set
    uint32_t id;
    uint32_t value;
    Writes writes;
    bool refused = false;  // the map refuses the value (its own result 18)
};

// One get of one parameter: the value the host reads.
struct GetCase {
    const char* name;
    int model;
    int tapSelect;
    Presets heads;
    uint32_t id;
    uint32_t value;  // kUntouched: the map writes nothing
};

inline void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name << ": model " << c.model << ", set " << c.id << " = " << c.value;
}
inline void PrintTo(const GetCase& c, std::ostream* os) {
    *os << c.name << ": model " << c.model << ", get " << c.id;
}

class MapSetTest : public MapATest, public ::testing::WithParamInterface<SetCase> {};
class MapGetTest : public MapATest, public ::testing::WithParamInterface<GetCase> {};

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

}  // namespace zyn::test::mapsa
