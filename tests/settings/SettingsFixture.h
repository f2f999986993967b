// Settings files in a test's private directories: the system settings
// directory of the fixture, and an "executable directory" of its own (through
// the executable-path seam), so no test writes next to the real test binary.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DriverFixture.h"
#include "SettingsFiles.h"

namespace zyn::test {

inline constexpr int kAbsent = -9999;
// The separator the settings paths are formed with ('\\' on Windows).
inline constexpr char kSep = zyn::platform::kPathSeparator;

using IniKeys = std::vector<std::pair<std::string, std::string>>;
using IniFile = std::vector<std::pair<std::string, IniKeys>>;  // sections in order

class SettingsTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        exeDir_ = (std::filesystem::path(settingsDir_) / "host-program").string();
        std::filesystem::create_directories(exeDir_);
        exePath_ =
            std::make_unique<zyn::settings::ScopedExecutablePath>(exeDir_ + kSep + "host-app");
    }
    void TearDown() override {
        DriverTest::TearDown();
        exePath_.reset();
    }

    std::string ExeListPath() const { return exeDir_ + kSep + "ZORBParam.ini"; }
    std::string SystemListPath() const { return SettingsPath("ZORBParam.ini"); }

    static void WriteIni(const std::string& path, const IniFile& file) {
        for (const auto& [section, keys] : file)
            for (const auto& [key, value] : keys)
                ASSERT_TRUE(zyn::platform::WritePrivateProfileStringA(section.c_str(), key.c_str(),
                                                                      value.c_str(), path.c_str()))
                    << path;
    }

    // A camera list of that many entries (ID, WIDTH, HEIGHT, BAYER each).
    static IniFile CameraList(const std::string& amount,
                              const std::vector<std::vector<int>>& entries) {
        IniFile file{{"DEVAMOUNT", {{"Amount", amount}}}};
        for (size_t n = 0; n < entries.size(); ++n) {
            char section[32];
            std::snprintf(section, sizeof(section), "DEV%02zu", n);
            IniKeys keys;
            const char* names[] = {"ID", "WIDTH", "HEIGHT", "BAYER"};
            for (size_t k = 0; k < entries[n].size(); ++k)
                keys.emplace_back(names[k], std::to_string(entries[n][k]));
            file.emplace_back(section, keys);
        }
        return file;
    }

    // A device built on a camera that is not there: construction stops after
    // the camera list (step 6), before any connection.
    std::unique_ptr<CZYNGEV> Unconnected(const std::string& mac = "00:11:1c:ff:ff:fd") {
        int status = -1;
        auto device = std::make_unique<CZYNGEV>(0, 0, MakeOpenInfo(mac, "10.255.255.253"),
                                                MakeOpenParam(), &status);
        EXPECT_EQ(status, 0);
        return device;
    }

    static int Value(const std::string& path, const char* section, const char* key) {
        return zyn::platform::GetPrivateProfileIntA(section, key, kAbsent, path.c_str());
    }

    std::string exeDir_;
    std::unique_ptr<zyn::settings::ScopedExecutablePath> exePath_;
};

}  // namespace zyn::test
