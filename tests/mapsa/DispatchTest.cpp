// The family A dispatch: which map and which constant of parameter 326 each
// model code gets, and what a model without a map does.
#include <gtest/gtest.h>

#include <string>

#include "MapAFixture.h"

namespace zyn::test::mapsa {
namespace {

struct ModelCase {
    int model;
    Writes writes;  // of the fingerprint sets below, in order
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << "model " << c.model; }

// Sets that tell the maps apart: 21 (A1, A2, A3, A7, A8 at their own
// registers), 29 (split on A1 and A6), 326 (A2 to A5, K by model), 606 (A5)
// and 901 (A3).
const std::pair<uint32_t, uint32_t> kFingerprint[] = {
    {21, 7}, {29, 0x12345}, {326, 1000}, {606, 1}, {901, 0}};

const Writes kA1 = {{0xFF22, 7}, {0xFF40, 0x2345}, {0xFF41, 1}};
const Writes kA6 = {{0xFF30, 0x2345}, {0xFF31, 1}};
const Writes kA7 = {{0xFF08, 7}, {0xFF03, 0x2345}};
const Writes kA8 = {{0xFF09, 7}, {0xFF03, 0x2345}};
// 326 = 1000 with K = 810 000 000, 750 000 000, 720 000 000.
const Writes kK810 = {{0xFF48, 0x5C10}, {0xFF49, 0xC}};
const Writes kK750 = {{0xFF48, 0x71B0}, {0xFF49, 0xB}};
const Writes kK720 = {{0xFF48, 0xFC80}, {0xFF49, 0xA}};

Writes Join(std::initializer_list<Writes> parts) {
    Writes all;
    for (const Writes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Writes k29 = {{0xFF03, 0x2345}};
const Writes k21 = {{0xFF51, 7}};
const Writes k606 = {{0xFF4B, 1}};
const Writes k901 = {{0xFF52, 0x4240}};

const ModelCase kModelCases[] = {
    {211, Join({k29, kK810, k606})},
    {212, Join({k29, kK810, k606})},
    {216, Join({k29, kK810})},
    {217, Join({k29, kK810})},
    {218, Join({k29, kK720})},
    {219, Join({k29, kK720})},
    {221, kA1},
    {222, kA1},
    {223, Join({k21, k29, kK750})},
    {226, Join({k21, k29, kK750})},
    {224, Join({k29, kK720, k606})},
    {225, Join({k29, kK720, k606})},
    {227, kA6},
    {228, kA6},
    {229, Join({k21, k29, kK750, k901})},
    {501, kA7},
    {502, kA7},
    {512, kA7},
    {513, kA7},
    {601, kA8},
};

class ModelDispatchTest : public MapATest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelDispatchTest, EachModelCodeUsesItsMap) {
    const ModelCase& c = GetParam();
    LoadModel(c.model);
    for (const auto& [id, value] : kFingerprint) EXPECT_EQ(Set(id, value), 0) << id;
    EXPECT_EQ(RegisterWrites(), c.writes);
}

INSTANTIATE_TEST_SUITE_P(FamilyA, ModelDispatchTest, ::testing::ValuesIn(kModelCases),
                         [](const auto& info) { return std::to_string(info.param.model); });

using FamilyADispatchTest = MapATest;

// A model code without a family A map: sets and gets do nothing and yield 0.
TEST_F(FamilyADispatchTest, ModelWithoutMapDoesNothing) {
    LoadModel(211);
    device_->HeadLink().SetCameraType(213);
    for (uint32_t id : {21u, 22u, 40u, 50u, 53u, 308u, 326u, 608u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Set(id, 1), 0);
        EXPECT_EQ(Get(id), kUntouched);
        EXPECT_EQ(device_->Maps().FamilyASet(id, 1), 0);
    }
    EXPECT_EQ(RegisterWrites(), Writes{});
}

// The map's own result stays inside: refused values and failed reads still
// yield 0 to the host and from the family dispatch.
TEST_F(FamilyADispatchTest, MapResultsAreNotPassedOn) {
    LoadModel(223);
    EXPECT_EQ(device_->Maps().FamilyASet(50, 9), 0);
    EXPECT_EQ(device_->Maps().SetFamilyAParameter(50, 9), ZYN_INVALID_ARGUMENT);
    camera_->SetHeadFault(zynsdk::virt::HeadFault::WrongTrailer);
    uint32_t value = kUntouched;
    EXPECT_EQ(device_->Maps().FamilyAGet(29, &value), 0);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(device_->Maps().GetFamilyAParameter(29, &value), 200);
    EXPECT_EQ(Get(29), kUntouched);
    EXPECT_EQ(device_->Maps().FamilyAGet(29, nullptr), 0);
}

// With the head answering nothing useful, a per-tap get still gives the
// no-tap value when no tap is selected and leaves the value otherwise.
TEST_F(FamilyADispatchTest, FailedPerTapReadLeavesTheValue) {
    LoadModel(229);
    camera_->SetHeadFault(zynsdk::virt::HeadFault::ReplyWithoutValue);
    device_->Maps().State().m_iTapSelect = 2;
    EXPECT_EQ(Get(308), kUntouched);
    device_->Maps().State().m_iTapSelect = 0;
    EXPECT_EQ(Get(308), 0xFFFFu);
}

}  // namespace
}  // namespace zyn::test::mapsa
