// The per-camera settings: the list entry of the model, the per-camera file
// and its keys, written back at every start without drift, and a file name
// the host's MAC text cannot steer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "zynplatform/PlatformTestHooks.h"

namespace {

using zyn::test::kAbsent;
using zyn::test::SettingsTest;

// Tests how a loaded camera takes its size, colour mode and gains from the camera list and from
// its own ini file, and what is written back to that file. Most tests load a simulated camera of
// model 211, change files or device state, call LoadCameraSettings again and compare device, file
// and log. The list must be reloaded before the settings when it has changed, because the settings
// take the model's entry from the list in memory. Tests that need a prepared file add the camera
// first, write the file, and only then load.
class CameraSettingsTest : public SettingsTest {
  protected:
    // A camera of model 211 (camera ID 0x48), loaded as the host loads it.
    void LoadModel211(int debug = 1) {
        AddCamera();
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_NE(Load(debug), nullptr);
        ASSERT_EQ(device_->HeadLink().CameraType(), 211);
    }
    // The name comes from the simulated camera and not from the device, so it can be used before
    // Load and after Unload, but only once AddCamera has run.
    std::string CameraFile() const {
        // The MAC text as it goes into the file name (':' is '_' on Windows).
        return SettingsPath(
            "ZORB_" + zyn::settings::CameraFileNamePart(camera_->Config().mac.c_str()) + ".ini");
    }
};

TEST_F(CameraSettingsTest, ConstructionAppliesTheModelsEntryAndCreatesTheFile) {
    // The entry of model 211 stands second, so it has to be found by ID and not by position.
    WriteIni(ExeListPath(), CameraList("2", {{212, 9, 9, 2}, {211, 1024, 768, -1}}));
    LoadModel211();
    EXPECT_EQ(device_->Format().MaxWidth(), 1024);
    EXPECT_EQ(device_->Format().MaxHeight(), 768);
    EXPECT_EQ(std::string(device_->Settings().IniFile()), CameraFile());
    // Gains are stored in hundredths: the neutral gain 1.0 appears as 100.
    EXPECT_EQ(Value(CameraFile(), "AWB", "RGAIN"), 100);
    EXPECT_EQ(Value(CameraFile(), "AWB", "GGAIN"), 100);
    EXPECT_EQ(Value(CameraFile(), "AWB", "BGAIN"), 100);
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_EQ(Host()->GetDisplayBackColor(&r, &g, &b), 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{212, 208, 200}));
}

TEST_F(CameraSettingsTest, ListEntryRules) {
    LoadModel211();
    const struct {
        const char* label;
        zyn::test::IniFile list;
        int width, height, mode;
    } cases[] = {
        {"FirstOfTwoEntriesCounts", CameraList("2", {{211, 1000, 800, 3}, {211, 2000, 1600, 1}}),
         1000, 800, 3},
        {"EntryWithoutSizeOrMode",
         {{"DEVAMOUNT", {{"Amount", "1"}}}, {"DEV00", {{"ID", "211"}}}},
         480,
         320,
         -1},
        {"NoEntryOfTheModel", CameraList("1", {{212, 1000, 800, 3}}), 32768, 32768, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // WriteIni sets single keys and keeps the others, so without this the WIDTH and HEIGHT of
        // the first case would still be there in the second.
        std::filesystem::remove(ExeListPath());
        WriteIni(ExeListPath(), c.list);
        // These start values differ from the sizes and modes in the lists. The last case expects
        // them back, which shows that a list without the model changes nothing.
        device_->Format().MaxWidth() = 32768;
        device_->Format().MaxHeight() = 32768;
        device_->Format().BayerRGBMode() = 4;
        // The start stored the camera's mode; -1 leaves the list's mode.
        ASSERT_EQ(device_->Settings().WriteCameraSetting("GEPARAM", "BAYER", -1), 0);
        // The list goes first: LoadCameraSettings looks up 211 in the entries this call has read.
        ASSERT_EQ(device_->Settings().LoadCameraList(), 0);
        ASSERT_EQ(device_->Settings().LoadCameraSettings(211), 0);
        EXPECT_EQ(device_->Format().MaxWidth(), c.width);
        EXPECT_EQ(device_->Format().MaxHeight(), c.height);
        EXPECT_EQ(device_->Format().BayerRGBMode().load(), c.mode);
    }
}

TEST_F(CameraSettingsTest, StoredColourModeWinsAndIsAlwaysLogged) {
    // Debug is off, so the log line expected below does not depend on it.
    LoadModel211(0);
    // The list says 3 and the camera's file will say 1, so the result shows which one wins.
    WriteIni(ExeListPath(), CameraList("1", {{211, 1000, 800, 3}}));
    ASSERT_EQ(device_->Settings().LoadCameraList(), 0);
    ASSERT_TRUE(zyn::platform::WritePrivateProfileStringA("GEPARAM", "BAYER", "1",
                                                          device_->Settings().IniFile()));
    // Empties the log, so that the line found afterwards belongs to this load.
    debug_->Clear();
    ASSERT_EQ(device_->Settings().LoadCameraSettings(211), 0);
    EXPECT_EQ(device_->Format().BayerRGBMode().load(), 1);
    EXPECT_TRUE(debug_->Contains("---------->m_iBayerRGBMode from ini is 1"));

    // -1 in the file keeps the list's mode, and logs nothing.
    ASSERT_TRUE(zyn::platform::WritePrivateProfileStringA("GEPARAM", "BAYER", "-1",
                                                          device_->Settings().IniFile()));
    debug_->Clear();
    ASSERT_EQ(device_->Settings().LoadCameraSettings(211), 0);
    EXPECT_EQ(device_->Format().BayerRGBMode().load(), 3);
    EXPECT_TRUE(debug_->Lines().empty());
}

TEST_F(CameraSettingsTest, MissingKeysGiveNeutralColourState) {
    LoadModel211();
    // Only the file goes; the device keeps its path, and the load below creates it again.
    std::filesystem::remove(device_->Settings().IniFile());
    // Every value is moved away from neutral first, otherwise a load that resets nothing would
    // pass as well.
    device_->Colour().GainR() = 3.0;
    device_->Colour().OffsetR() = 9;
    device_->Colour().OffsetG() = 9;
    device_->Colour().OffsetB() = 9;
    device_->Colour().SetBayerFilter(2);
    device_->Colour().Converter().SetBayerFilter(PvBayerFilter3X3);
    // The filter is held by several converters: the colour part's own, the main window's and one
    // for each sub display. All have to be reset together.
    device_->Display().MainWindow().GetConverter().SetBayerFilter(PvBayerFilter3X3);
    for (int i = 0; i < zyn::display::kSubDisplayCount; ++i)
        device_->Display().SubWindow(i).GetConverter().SetBayerFilter(PvBayerFilter3X3);
    device_->Format().BayerRGBMode() = 4;
    ASSERT_EQ(device_->Settings().LoadCameraSettings(211), 0);
    EXPECT_EQ(device_->Colour().GainR().load(), 1.0);
    EXPECT_EQ(device_->Colour().OffsetR().load(), 0);
    EXPECT_EQ(device_->Colour().OffsetG().load(), 0);
    EXPECT_EQ(device_->Colour().OffsetB().load(), 0);
    EXPECT_EQ(device_->Colour().FilterRGB().GetGainR(), 1.0);
    EXPECT_EQ(device_->Colour().FilterRGB().GetOffsetB(), 0);
    // No list was written, so neither list nor file names a mode and the 4 set above stays.
    EXPECT_EQ(device_->Format().BayerRGBMode().load(), 4);
    EXPECT_EQ(device_->Colour().BayerFilter(), 1);
    EXPECT_EQ(device_->Colour().Converter().GetBayerFilter(), PvBayerFilterSimple);
    EXPECT_EQ(device_->Display().MainWindow().GetConverter().GetBayerFilter(), PvBayerFilterSimple);
    for (int i = 0; i < zyn::display::kSubDisplayCount; ++i)
        EXPECT_EQ(device_->Display().SubWindow(i).GetConverter().GetBayerFilter(),
                  PvBayerFilterSimple);
    EXPECT_EQ(Value(CameraFile(), "AWB", "RGAIN"), 100);
    // The load writes the gains back but not the colour mode, so the key is still missing.
    EXPECT_EQ(Value(CameraFile(), "GEPARAM", "BAYER"), kAbsent);
}

TEST_F(CameraSettingsTest, StoredGainsSurviveEveryStart) {
    // 115 is 1.15, which must be written back as 115 (not 114, 113, ...).
    AddCamera();
    // In binary floating point 1.15 * 100 is slightly below 115 and 0.29 * 100 slightly below 29.
    // Cutting off the fraction instead of rounding would store 114 and 28.
    WriteIni(CameraFile(), {{"AWB", {{"RGAIN", "115"}, {"GGAIN", "29"}, {"BGAIN", "1600"}}}});
    // One start could hide a loss that grows with each write, so the file goes through three.
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        ASSERT_NE(Load(0), nullptr);
        EXPECT_DOUBLE_EQ(device_->Colour().GainR().load(), 1.15);
        EXPECT_DOUBLE_EQ(device_->Colour().FilterRGB().GetGainG(), 0.29);
        Unload();
        EXPECT_EQ(Value(CameraFile(), "AWB", "RGAIN"), 115);
        EXPECT_EQ(Value(CameraFile(), "AWB", "GGAIN"), 29);
        EXPECT_EQ(Value(CameraFile(), "AWB", "BGAIN"), 1600);
    }
}

TEST_F(CameraSettingsTest, StoredGainsTheHostCouldNotSetFallBackToTheDefault) {
    // 2147483647 used to read back as 0, -100 as 4294967196.
    struct Case {
        const char* stored;
        uint32_t read;  // GetParameter(303), and what is written back
    };
    // Values from 0 to 1600 are kept, both ends included; anything outside becomes 100. A stored 0
    // is a real gain and must not be taken for a missing key.
    const Case cases[] = {{"2147483647", 100}, {"-100", 100}, {"1601", 100},  {"-1", 100},
                          {"4294967295", 100}, {"0", 0},      {"1600", 1600}, {"37", 37}};
    AddCamera();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // All three gains are overwritten in each round, so nothing carries over from the case
        // before.
        WriteIni(CameraFile(),
                 {{"AWB", {{"RGAIN", c.stored}, {"GGAIN", c.stored}, {"BGAIN", c.stored}}}});
        ASSERT_NE(Load(0), nullptr);
        for (uint32_t id : {303u, 304u, 305u}) {
            // A start value that no case expects, so a call that returns 0 without filling it in
            // is noticed.
            uint32_t value = 12345;
            EXPECT_EQ(Host()->GetParameter(id, &value), 0);
            EXPECT_EQ(value, c.read) << id;
        }
        Unload();
        EXPECT_EQ(Value(CameraFile(), "AWB", "RGAIN"), static_cast<int>(c.read));
        EXPECT_EQ(Value(CameraFile(), "AWB", "BGAIN"), static_cast<int>(c.read));
    }
}

TEST_F(CameraSettingsTest, EachFileIsReadOnceWhateverItsSize) {
    // A camera list of 100,000 lines used to be parsed again for every key:
    // more than 15 s in ZYN_Load. Its entries are read from one parse.
    const auto readsOfALoad = [&](const std::string& list) {
        {
            // The inner block closes the stream, so the whole text is on disk before Load reads
            // it.
            std::ofstream file(ExeListPath(), std::ios::binary | std::ios::trunc);
            file << list;
        }
        // The counter keeps running across loads, so only the difference belongs to this one.
        const uint64_t before = zyn::platform::ProfileFileReads();
        EXPECT_NE(Load(0), nullptr);
        const uint64_t reads = zyn::platform::ProfileFileReads() - before;
        Unload();
        return reads;
    };
    AddCamera();
    // The small list sets the expected number of reads; no fixed number is written into the test.
    const uint64_t small =
        readsOfALoad("[DEVAMOUNT]\nAmount=1\n[DEV00]\nID=211\nWIDTH=640\nHEIGHT=480\n");

    std::string large = "[DEVAMOUNT]\nAmount=1024\n";
    for (int n = 0; n < 1024; ++n) {
        char section[64];
        // The width in %02d is a minimum: the names run from DEV00 to DEV1023. Only the last entry
        // has ID 211, and its width of 1016 tells it from the others, which have 8.
        std::snprintf(section, sizeof section, "[DEV%02d]\nID=%d\nWIDTH=%d\nHEIGHT=480\nBAYER=-1\n",
                      n, n == 1023 ? 211 : 100000 + n, n == 1023 ? 1016 : 8);
        large += section;
    }
    large += "[FILLER]\n";
    // Two lines for the count, five for each of the 1024 sections and one for the FILLER header
    // make 5123. The loop below adds keys until there are 100,000.
    int lines = 2 + 1024 * 5 + 1;
    for (int n = 0; lines < 100000; ++n, ++lines) large += "key" + std::to_string(n) + "=1\n";
    // Compares the number of file reads and not the time, so a slow machine can't make it fail.
    EXPECT_EQ(readsOfALoad(large), small);

    ASSERT_NE(Load(0), nullptr);
    EXPECT_EQ(device_->Settings().CameraList().size(), 1024u);
    EXPECT_EQ(device_->Format().MaxWidth(), 1016);  // the last entry is the model's
}

// Something that is no regular file where a settings file belongs: a FIFO
// (where the system has them) blocked ZYN_Load for ever; a directory was
// skipped without a word.
class NotAFileTest : public CameraSettingsTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void MakeInPlaceOf(const std::string& path) {
        const std::string kind = GetParam();
#ifndef _WIN32
        if (kind == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
            return;
        }
#endif
        // A kind that is not handled above fails here instead of leaving the path empty.
        ASSERT_EQ(kind, "directory");
        ASSERT_TRUE(std::filesystem::create_directory(path)) << path;
    }
};

TEST_P(NotAFileTest, IsIgnoredWithALogLine) {
    AddCamera();
    // A valid list at the fallback location, whose width of 640 shows below that it was used.
    WriteIni(SystemListPath(), CameraList("1", {{211, 640, 480, -1}}));
    MakeInPlaceOf(ExeListPath());
    // The name depends on the camera's MAC text, so AddCamera has to come before this.
    MakeInPlaceOf(CameraFile());
    ASSERT_NE(Load(0), nullptr);
    // The list comes from the settings directory, as with no file next to
    // the executable; the gains are the defaults.
    EXPECT_EQ(device_->Format().MaxWidth(), 640);
    uint32_t gain = 0;
    EXPECT_EQ(Host()->GetParameter(303, &gain), 0);
    EXPECT_EQ(gain, 100u);
    // Both places must be reported, each with its full path.
    for (const std::string& path : {ExeListPath(), CameraFile()}) {
        EXPECT_TRUE(debug_->Contains("Settings file " + path + " is not a regular file: ignored"))
            << path;
    }
    // Nothing replaced it.
    EXPECT_FALSE(std::filesystem::is_regular_file(CameraFile()));
}

#ifndef _WIN32
// mkfifo is a POSIX call, so the FIFO case is built only where it exists.
INSTANTIATE_TEST_SUITE_P(Kinds, NotAFileTest, ::testing::Values("fifo", "directory"));
#else
INSTANTIATE_TEST_SUITE_P(Kinds, NotAFileTest, ::testing::Values("directory"));
#endif

TEST_F(CameraSettingsTest, WriteCameraSettingWritesDecimalText) {
    LoadModel211();
    EXPECT_EQ(device_->Settings().WriteCameraSetting("GEPARAM", "BAYER", -1), 0);
    EXPECT_EQ(device_->Settings().WriteCameraSetting("Custom", "Key", 2147483647), 0);
    // Here -1 is a value really stored: a missing key would read as kAbsent, which is -9999.
    EXPECT_EQ(Value(CameraFile(), "GEPARAM", "BAYER"), -1);
    EXPECT_EQ(Value(CameraFile(), "Custom", "Key"), 2147483647);
    // A null section or key is refused with a nonzero status.
    EXPECT_NE(device_->Settings().WriteCameraSetting(nullptr, "Key", 1), 0);
    EXPECT_NE(device_->Settings().WriteCameraSetting("Custom", nullptr, 1), 0);
}

TEST_F(CameraSettingsTest, TheMacTextCannotChooseThePath) {
    LoadModel211();
    const std::filesystem::path settingsDir = SettingsPath("");
    for (const char* mac :
         {"../../escaped", "/tmp/abs", "..\\..\\win", "a/../../b", "x\ny\tz", "..", "..."}) {
        SCOPED_TRACE(mac);
        // The text goes straight into the device's buffer, as if the camera had been opened with
        // it; the load then forms the file name again.
        std::snprintf(device_->CameraMAC(), sizeof(device_->CameraMAC()), "%s", mac);
        ASSERT_EQ(device_->Settings().LoadCameraSettings(211), 0);
        const std::filesystem::path file(device_->Settings().IniFile());
        EXPECT_EQ(file.parent_path(), settingsDir.parent_path());
        // The load writes the gains back, so a file must now exist under the replaced name.
        EXPECT_TRUE(std::filesystem::exists(file));
        const std::string name = file.filename().string();
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find('\\'), std::string::npos);
        EXPECT_EQ(name.find(".."), std::string::npos);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(name.rfind("ZORB_", 0), 0u);
    }
}

TEST_F(CameraSettingsTest, APathTooLongIsRefusedNotCut) {
    LoadModel211();
    // A copy, because the load below empties the device's own path.
    const std::string before(device_->Settings().IniFile());
    // With ZORB_ and .ini around it, the name alone comes to 259 characters, more than the 254
    // that fit.
    std::snprintf(device_->CameraMAC(), sizeof(device_->CameraMAC()), "%s",
                  std::string(250, 'a').c_str());
    // Counting the directory's entries also catches a file created under a shortened name.
    const auto filesBefore = std::distance(std::filesystem::directory_iterator(SettingsPath("")),
                                           std::filesystem::directory_iterator());
    device_->Colour().GainR() = 2.0;
    ASSERT_EQ(device_->Settings().LoadCameraSettings(211), 0);
    EXPECT_STREQ(device_->Settings().IniFile(), "");
    EXPECT_EQ(device_->Colour().GainR().load(), 1.0);  // as with a missing file
    EXPECT_NE(device_->Settings().WriteCameraSetting("AWB", "RGAIN", 5), 0);
    ASSERT_EQ(Host()->SetParameter(303, 150), 0);  // still works, writes nothing
    const auto filesAfter = std::distance(std::filesystem::directory_iterator(SettingsPath("")),
                                          std::filesystem::directory_iterator());
    EXPECT_EQ(filesAfter, filesBefore);
    // Neither the refused 5 nor the 150 from SetParameter has reached the earlier file.
    EXPECT_EQ(Value(before, "AWB", "RGAIN"), 100);
}

}  // namespace
