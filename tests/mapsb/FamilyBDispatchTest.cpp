// The family B dispatch: every model code reaches its map (or none), the
// identifiers that no map lists, and the models without a map.
#include <ostream>

#include "MapBFixture.h"

namespace zyn::test {
namespace {

using testing::IsEmpty;

// What setting parameter 6 to 1 writes on each map: enough to tell the maps
// apart.
enum class Map { B1, B2, B3, B4, B5, B6, None };

// Gives the exact writes, in order, that the dispatch test compares. B2 and B3 differ only in bit
// 6 of one value (0x8000 against 0x8040), so the comparison has to cover values as well as
// registers. None leaves the switch and returns an empty list.
Writes OddParameter6Writes(Map map) {
    switch (map) {
        case Map::B1:
            return {{7, 0x388}};
        case Map::B2:
            return {{0x1E, 0x8000}};
        case Map::B3:
            return {{0x1E, 0x8040}};
        case Map::B4:
            return {{0xFF40, 0}};
        case Map::B5:
            return Joined(TapTimingWrites(2), {{11, 6}});
        case Map::B6:
            return {{0xFF07, 1}};
        case Map::None:
            break;
    }
    return {};
}

struct ModelCase {
    int model;
    Map map;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failed case.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << "model " << c.model; }

class FamilyBDispatchTest : public MapBTest, public testing::WithParamInterface<ModelCase> {};

TEST_P(FamilyBDispatchTest, ModelReachesItsMap) {
    const ModelCase& c = GetParam();
    LoadModel(c.model);
    // The result is 0 with or without a map, so only the recorded writes show which map was
    // reached.
    EXPECT_EQ(SetAndRecord(6, 1), std::make_pair(0, OddParameter6Writes(c.map)));

    // The identifiers no map lists: refused where there is a map, nothing
    // at all where there is none.
    camera_->ClearRecord();
    for (uint32_t id : kListedByNoMap) {
        EXPECT_EQ(Set(id, 1), c.map == Map::None ? 0 : kRefused) << id;
        // A get succeeds and leaves the caller's value as it was in both cases, even where the set
        // of the same identifier is refused.
        EXPECT_EQ(Get(id), std::make_pair(0, kLeft)) << id;
    }
    EXPECT_THAT(RegisterWrites(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Models, FamilyBDispatchTest,
    testing::Values(ModelCase{211, Map::B1}, ModelCase{212, Map::B1}, ModelCase{216, Map::B1},
                    ModelCase{217, Map::B1}, ModelCase{221, Map::B1}, ModelCase{222, Map::B1},
                    ModelCase{218, Map::B2}, ModelCase{224, Map::B2}, ModelCase{219, Map::B3},
                    ModelCase{225, Map::B3}, ModelCase{227, Map::B4}, ModelCase{228, Map::B4},
                    ModelCase{501, Map::B5}, ModelCase{502, Map::B5}, ModelCase{512, Map::B5},
                    ModelCase{513, Map::B5}, ModelCase{601, Map::B6}, ModelCase{223, Map::None},
                    ModelCase{226, Map::None}, ModelCase{229, Map::None}));

class NoFamilyBMapTest : public MapBTest, public testing::WithParamInterface<int> {};

TEST_P(NoFamilyBMapTest, EveryIdentifierDoesNothing) {
    LoadModel(GetParam());
    // Counted after loading, so that traffic from the load itself is not held against the loop
    // below.
    const size_t sent = camera_->HeadReceived().size();
    for (uint32_t id :
         {4u, 5u, 6u, 11u, 12u, 13u, 19u, 30u, 34u, 35u, 36u, 70u, 71u, 72u, 73u, 903u, 904u}) {
        // 100 is outside the range some maps accept, for example for 11 and 12 on B1, so a result
        // of 0 also shows that no range check ran.
        EXPECT_EQ(Set(id, 100), 0) << id;
        EXPECT_EQ(Get(id), std::make_pair(0, kLeft)) << id;
    }
    EXPECT_THAT(RegisterWrites(), IsEmpty());
    EXPECT_EQ(camera_->HeadReceived().size(), sent);  // nothing read either
}

INSTANTIATE_TEST_SUITE_P(Models, NoFamilyBMapTest, testing::Values(223, 226, 229));

TEST_F(MapBTest, SecondCameraIdsOf221And222UseMapB1) {
    for (uint16_t id : {uint16_t{0x0906}, uint16_t{0x0907}}) {
        SCOPED_TRACE(testing::Message() << "camera ID " << id);
        auto config = UniqueCameraConfig(id);
        AddCamera(config);
        ASSERT_NE(Load(0), nullptr);
        camera_->ClearRecord();
        // Only B1 answers this set with 480 in register 0x0B; B2 and B3 write parameter 13 to
        // register 9, B4 to 0xFF60 and 0xFF61.
        EXPECT_EQ(SetAndRecord(13, 1000), std::make_pair(0, Writes{{0x0B, 480}}));
        Unload();
        // Each pass takes its own camera away again, after unloading it, before the next ID is
        // added.
        zynsdk::virt::RemoveCamera(camera_->Config().mac);
    }
}

}  // namespace
}  // namespace zyn::test
