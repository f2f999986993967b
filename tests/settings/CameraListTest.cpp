// The system-wide camera list: its two locations and the "Amount" rule that
// chooses between them, and entries with missing keys or sections.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsFixture.h"

namespace {

using zyn::test::SettingsTest;

// Checks which camera list a device ends up with and what its entries hold. The tests put ini
// files at the executable's path, the system path or both, then build an unconnected device, whose
// construction reads the list, and compare the result as plain rows made here. The files must
// therefore exist before the device does; a later LoadCameraList call reads them again. Further
// cases cover missing keys, the debug log, directories that cannot be used and an oversized count.
std::vector<std::vector<int>> Entries(const zyn::settings::CameraSettings& settings) {
    std::vector<std::vector<int>> entries;
    for (const CameraListEntry& e : settings.CameraList())
        entries.push_back({e.ID, e.WIDTH, e.HEIGHT, e.BAYER});
    return entries;
}

using Rows = std::vector<std::vector<int>>;

// The two files share no camera ID, so the rows alone tell which of them was read.
const Rows kSystemRows = {{211, 1000, 800, -1}, {212, 2000, 1500, 2}};
const Rows kExeRows = {{216, 4096, 3000, 4}, {217, 640, 480, 1}, {218, 320, 240, 0}};

struct LocationCase {
    const char* label;
    bool exeFile;
    std::string exeAmount;  // "" leaves the key out
    Rows expected;
};

const LocationCase kLocationCases[] = {
    {"NoFileNextToTheExecutable", false, "", kSystemRows},
    {"FileNextToTheExecutableWins", true, "3", kExeRows},
    {"AmountZeroFallsBack", true, "0", kSystemRows},
    {"AmountMissingFallsBack", true, "", kSystemRows},
    {"NegativeAmountKeepsTheListEmpty", true, "-1", {}},
    {"FewerEntriesThanSections", true, "2", {kExeRows[0], kExeRows[1]}},
};

class CameraListLocationTest : public SettingsTest,
                               public ::testing::WithParamInterface<LocationCase> {};

TEST_P(CameraListLocationTest, ChoosesTheFileByItsAmount) {
    const LocationCase& c = GetParam();
    // The system file is present in every case, so an empty result can't come from a missing
    // fallback.
    WriteIni(SystemListPath(), CameraList("2", kSystemRows));
    if (c.exeFile) {
        auto file = CameraList(c.exeAmount, kExeRows);
        // The first section is DEVAMOUNT, so erasing it leaves the DEV sections without a count.
        if (c.exeAmount.empty()) file.erase(file.begin());
        WriteIni(ExeListPath(), file);
        // DEVAMOUNT comes back with another key, so the case tests a missing key and not a missing
        // section.
        if (c.exeAmount.empty()) WriteIni(ExeListPath(), {{"DEVAMOUNT", {{"Other", "5"}}}});
    }
    auto device = Unconnected();  // construction reads the list (step 6)
    EXPECT_EQ(Entries(device->Settings()), c.expected);
    // Reading again gives the same list, not a longer one.
    ASSERT_EQ(device->Settings().LoadCameraList(), 0);
    EXPECT_EQ(Entries(device->Settings()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Locations, CameraListLocationTest, ::testing::ValuesIn(kLocationCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SettingsTest, MissingSectionsAndKeysGiveDefaults) {
    // DEV01 is left out although the count is 3: its row still appears, with ID 0, size 480 x 320
    // and mode -1.
    WriteIni(SystemListPath(), {{"DEVAMOUNT", {{"Amount", "3"}}},
                                {"DEV00", {{"ID", "211"}}},
                                {"DEV02", {{"ID", "213"}, {"HEIGHT", "99"}}}});
    auto device = Unconnected();
    EXPECT_EQ(Entries(device->Settings()),
              (Rows{{211, 480, 320, -1}, {0, 480, 320, -1}, {213, 480, 99, -1}}));
}

TEST_F(SettingsTest, NoFileAnywhereGivesAnEmptyList) {
    auto device = Unconnected();
    EXPECT_TRUE(device->Settings().CameraList().empty());
}

TEST_F(SettingsTest, BothPathsAreLoggedInDebugMode) {
    auto device = Unconnected();
    device->DebugLog().SetDebug(1);
    // Drops what construction logged, so the paths found below come from the reload.
    debug_->Clear();
    ASSERT_EQ(device->Settings().LoadCameraList(), 0);
    EXPECT_TRUE(debug_->Contains(ExeListPath())) << ExeListPath();
    EXPECT_TRUE(debug_->Contains(SystemListPath())) << SystemListPath();

    device->DebugLog().SetDebug(0);
    debug_->Clear();
    ASSERT_EQ(device->Settings().LoadCameraList(), 0);
    EXPECT_TRUE(debug_->Lines().empty());
}

TEST_F(SettingsTest, AnExecutableDirectoryTooLongIsNotCut) {
    // The path next to the executable would be longer than 254 characters:
    // it is not read (nor a shortened one), the system file is.
    const std::string longDir = exeDir_ + zyn::test::kSep + std::string(240, 'd');
    std::filesystem::create_directories(longDir);
    const std::string longList = longDir + zyn::test::kSep + "ZORBParam.ini";
    // The file really exists, so reading it would show up as ID 216.
    WriteIni(longList, CameraList("1", {{216, 1, 1, 1}}));
    WriteIni(SystemListPath(), CameraList("1", {{211, 2, 2, 2}}));
    zyn::settings::ScopedExecutablePath path(longDir + zyn::test::kSep + "host-app");
    auto device = Unconnected();
    EXPECT_EQ(Entries(device->Settings()), (Rows{{211, 2, 2, 2}}));
}

TEST_F(SettingsTest, AnUnknownExecutableDirectoryIsSkipped) {
    WriteIni(SystemListPath(), CameraList("1", {{211, 2, 2, 2}}));
    // Without a separator the executable's directory comes out empty, which rules out the first
    // location.
    zyn::settings::ScopedExecutablePath path("no-separator");
    auto device = Unconnected();
    EXPECT_EQ(Entries(device->Settings()), (Rows{{211, 2, 2, 2}}));
}

TEST_F(SettingsTest, AHugeAmountIsBounded) {
    // Only DEV00 is written; the list stops at 1024 entries whatever the count says.
    WriteIni(SystemListPath(), CameraList("2000000000", {{211, 2, 2, 2}}));
    auto device = Unconnected();
    ASSERT_EQ(device->Settings().CameraList().size(), 1024u);
    EXPECT_EQ(Entries(device->Settings())[0], (std::vector<int>{211, 2, 2, 2}));
}

}  // namespace
