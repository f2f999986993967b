// The settings files: the system-wide camera list "ZORBParam.ini" (read
// only) and the per-camera file "ZORB_<MAC>.ini" (the white-balance gains and
// the colour mode), both private-profile files.
#include <zynplatform/Platform.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "CameraSettings.h"
#include "ColourValues.h"
#include "SettingsFiles.h"

namespace zyn::settings {

namespace {

std::mutex g_overrideMutex;
std::optional<std::string> g_executablePathOverride;

std::string ExecutablePath() {
    {
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        if (g_executablePathOverride) return *g_executablePathOverride;
    }
    return zyn::platform::GetModuleFileNameA();
}

bool IsFileNameCharacter(char c) {
#ifdef _WIN32
    // A ':' there would name a stream of another file, not a file.
    constexpr bool kColonAllowed = false;
#else
    constexpr bool kColonAllowed = true;
#endif
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c == ':' && kColonAllowed) || c == '-' || c == '_' || c == '.';
}

}  // namespace

std::string ExecutableDirectory() {
    const std::string path = ExecutablePath();
    const size_t cut = path.find_last_of(zyn::platform::kPathSeparator);
    if (cut == std::string::npos) return {};
    return path.substr(0, cut + 1);
}

void SetExecutablePathOverride(std::optional<std::string> path) {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_executablePathOverride = std::move(path);
}

std::string CameraFileNamePart(const char* macText) {
    std::string part;
    if (macText == nullptr) return part;
    for (const char* p = macText; *p != '\0'; ++p) {
        char c = IsFileNameCharacter(*p) ? *p : '_';
        // No "..", also not with the dot of the ".ini" that follows.
        if (c == '.' && ((!part.empty() && part.back() == '.') || p[1] == '\0')) c = '_';
        part.push_back(c);
    }
    return part;
}

bool FormPath(char* buffer, const char* format, ...) {
    if (buffer == nullptr) return false;
    buffer[0] = '\0';
    if (format == nullptr) return false;
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, kPathBufferSize, format, args);
    va_end(args);
    if (length < 0 || static_cast<size_t>(length) >= kPathBufferSize) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

}  // namespace zyn::settings

namespace {

constexpr const char* kCameraListFile = "ZORBParam.ini";

// A damaged "Amount" (say 999999999) must not stall the device's start for
// hours reading default entries: the list keeps at most this many. Entries
// beyond the sections a real file holds are all defaults (ID 0) anyway.
constexpr int kMaxCameraListEntries = 1024;

// The first location of the camera list: next to the executable. False when
// the executable's directory is unknown or the path would be too long.
bool FormExecutableListPath(char* path) {
    const std::string directory = zyn::settings::ExecutableDirectory();
    if (directory.empty()) {
        path[0] = '\0';
        return false;
    }
    return zyn::settings::FormPath(path, "%s%s", directory.c_str(), kCameraListFile);
}

bool FormSystemListPath(char* path) {
    const std::string directory = zyn::platform::GetSystemSettingsDirectory();
    return zyn::settings::FormPath(path, "%s%c%s", directory.c_str(), zyn::platform::kPathSeparator,
                                   kCameraListFile);
}

using zyn::platform::ProfileFile;

// A settings file that is there but is no regular file (a FIFO, a device, a
// directory) is read as missing; the line says why its settings are not used.
void SayIfIgnored(const ProfileFile& file, const char* path) {
    if (file.GetStatus() == ProfileFile::Status::NotRegular) {
        zyn::DeviceLog::DebugPrint("Settings file %s is not a regular file: ignored", path);
    }
}

// "Amount" of the camera list at `path`, read once; the file stays open for
// its entries.
int ReadAmount(std::optional<ProfileFile>& file, const char* path) {
    file.emplace(path);
    SayIfIgnored(*file, path);
    return file->GetInt("DEVAMOUNT", "Amount", 0);
}

}  // namespace

namespace zyn::settings {

int CameraSettings::LoadCameraList() {
    m_CameraList.clear();

    // Each file is parsed once; its keys are then read from memory.
    char path[zyn::settings::kPathBufferSize];
    std::optional<ProfileFile> file;
    int amount = 0;
    if (FormExecutableListPath(path)) {
        m_Log.Log(path);
        amount = ReadAmount(file, path);
    } else if (!zyn::settings::ExecutableDirectory().empty()) {
        m_Log.Log(
            "Camera list path next to the executable is longer than 254 characters: not read");
    }
    if (amount == 0) {
        if (FormSystemListPath(path)) {
            m_Log.Log(path);
            amount = ReadAmount(file, path);
        } else {
            m_Log.Log(
                "Camera list path in the settings directory is longer than 254 characters: "
                "not read");
            path[0] = '\0';
        }
    }
    if (path[0] == '\0' || !file) return 0;
    if (amount > kMaxCameraListEntries) {
        m_Log.LogF("Camera list Amount %d too large: %d entries read", amount,
                   kMaxCameraListEntries);
        amount = kMaxCameraListEntries;
    }

    for (int n = 0; n < amount; ++n) {
        char section[32];
        std::snprintf(section, sizeof(section), "%s%02d", "DEV", n);
        CameraListEntry entry{};
        entry.ID = file->GetInt(section, "ID", 0);
        entry.WIDTH = file->GetInt(section, "WIDTH", 480);
        entry.HEIGHT = file->GetInt(section, "HEIGHT", 320);
        entry.BAYER = file->GetInt(section, "BAYER", -1);
        m_CameraList.push_back(entry);
    }
    return 0;
}

int CameraSettings::LoadCameraSettings(int cameraType) {
    // 1. The first list entry of the model counts.
    for (const CameraListEntry& entry : m_CameraList) {
        if (entry.ID == cameraType) {
            m_PixelFormat.MaxWidth() = entry.WIDTH;
            m_PixelFormat.MaxHeight() = entry.HEIGHT;
            m_PixelFormat.BayerRGBMode() = entry.BAYER;
            break;
        }
    }

    // 2. The per-camera file, named by the (sanitised) camera MAC text.
    const std::string directory = zyn::platform::GetSystemSettingsDirectory();
    const std::string macPart = zyn::settings::CameraFileNamePart(m_pCameraMAC);
    if (zyn::settings::FormPath(m_szIniFile, "%s%cZORB_%s.ini", directory.c_str(),
                                zyn::platform::kPathSeparator, macPart.c_str())) {
        m_Log.Log(m_szIniFile);
    } else {
        m_Log.Log(
            "Camera settings path is longer than 254 characters: settings not read nor written");
    }

    // 3.
    m_Colour.SetBayerFilter(1);

    // 4. to 5. A path that could not be formed reads as a missing file; the
    // file is parsed once for all its keys.
    const ProfileFile file(m_szIniFile);
    SayIfIgnored(file, m_szIniFile);
    const int bayer = file.GetInt("GEPARAM", "BAYER", -1);
    if (bayer != -1) {
        m_PixelFormat.BayerRGBMode() = bayer;
        zyn::DeviceLog::DebugPrint("---------->m_iBayerRGBMode from ini is %d", bayer);
    }
    // A stored gain the host could not set (parameters 303 to 305 take 0 to
    // 1600) is damaged: the default is used instead (it is written back).
    constexpr int kDefaultGain = 100;
    const auto readGain = [&](const char* key) {
        int hundredths = file.GetInt("AWB", key, kDefaultGain);
        if (!zyn::colour::IsGainHundredths(hundredths)) {
            m_Log.LogF("Stored %s %d is outside 0 to %u: %d used", key, hundredths,
                       zyn::colour::kMaxGainHundredths, kDefaultGain);
            hundredths = kDefaultGain;
        }
        return zyn::colour::HundredthsToGain(hundredths);
    };
    m_Colour.GainR() = readGain("RGAIN");
    m_Colour.GainG() = readGain("GGAIN");
    m_Colour.GainB() = readGain("BGAIN");
    m_Colour.OffsetR() = 0;
    m_Colour.OffsetG() = 0;
    m_Colour.OffsetB() = 0;

    // 6. The gains go to the filter and back to the file.
    m_Colour.ApplyColorFilter();

    // 7.
    m_Display.StoreBackColor(212, 208, 200);

    // 8.
    const auto filter = static_cast<PvBayerFilterType>(m_Colour.BayerFilter());
    m_Display.SetBayerFilter(filter);
    m_Colour.Converter().SetBayerFilter(filter);
    return 0;
}

int CameraSettings::WriteCameraSetting(const char* section, const char* key, int value) {
    if (section == nullptr || key == nullptr || m_szIniFile[0] == '\0') return ZYN_INVALID_ARGUMENT;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return zyn::platform::WritePrivateProfileStringA(section, key, text, m_szIniFile) ? 0 : 1;
}

}  // namespace zyn::settings
