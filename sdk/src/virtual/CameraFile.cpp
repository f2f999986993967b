// Virtual cameras declared in an INI file.
//
//   ; one section per camera; keys are case-insensitive
//   [LeftCamera]
//   MAC = 00:11:1c:00:00:01      required
//   IP = 169.254.10.1            required
//   CameraID = 0x0048            decimal or 0x-hex         (default 0x0048)
//   Firmware = 0x0100                                      (default 0x0100)
//   Width = 640                                            (default 640)
//   Height = 480                                           (default 480)
//   SensorWidth = 1280           largest "Width"           (default: Width)
//   SensorHeight = 1024          largest "Height"          (default: Height)
//   PixelFormat = Mono8          a "PixelFormat" entry     (default Mono8)
//   FrameRate = 30               frames/s, 0 = fast        (default 30)
//   LinkDropEveryMs = 0          0 = the link never drops  (default 0)
//   LinkDownMs = 0               how long a drop lasts     (default 0)
//   PlcInterruptEveryMs = 0      0 = no PLC interrupts     (default 0)
//   IncompleteEvery = 0          every Nth frame incomplete, 0 = none
//   DropEvery = 0                every Nth frame never sent, 0 = none
//   MaxPacketSize = 9000         largest packet the link carries
//   Images = frames/             a PNG file, a folder of PNG files (name
//                                order) or a raw recording; relative paths
//                                from the current directory (default: none,
//                                the test pattern)
//   Loop = 1                     1: the images repeat, 0: played once
//
// Lines starting with ';' or '#' are comments. A section with a bad line, an
// unknown key, a bad value or without MAC or IP is not added; the others are.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "zynsdk/VirtualIPEngine.h"

namespace zynsdk::virt {

namespace {

std::string Trim(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str() + (hex ? 2 : 0);
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(begin, &end, hex ? 16 : 10);
    if (errno != 0 || end == begin || *end != '\0' || parsed > max) return false;
    value = parsed;
    return true;
}

template <class Field, Field CameraConfig::*member>
bool SetUnsigned(CameraConfig& config, const std::string& text) {
    uint64_t value = 0;
    if (!ParseUnsigned(text, std::numeric_limits<Field>::max(), value)) return false;
    config.*member = static_cast<Field>(value);
    return true;
}

template <std::string CameraConfig::*member>
bool SetText(CameraConfig& config, const std::string& text) {
    if (text.empty()) return false;
    config.*member = text;
    return true;
}

bool SetPixelFormat(CameraConfig& config, const std::string& text) {
    if (PvPixelTypeFromName(text.c_str()) == PvPixelTypes::Undefined) return false;
    config.pixelFormat = text;
    return true;
}

bool SetLoop(CameraConfig& config, const std::string& text) {
    if (text != "0" && text != "1") return false;
    config.loop = text == "1";
    return true;
}

bool SetFrameRate(CameraConfig& config, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0.0) || value > 10000.0) return false;
    config.frameRate = value;
    return true;
}

struct KeyRow {
    const char* key;  // lower case
    bool (*set)(CameraConfig&, const std::string&);
};

constexpr KeyRow kKeys[] = {
    {"mac", SetText<&CameraConfig::mac>},
    {"ip", SetText<&CameraConfig::ip>},
    {"cameraid", SetUnsigned<uint16_t, &CameraConfig::cameraId>},
    {"firmware", SetUnsigned<uint16_t, &CameraConfig::firmware>},
    {"width", SetUnsigned<uint32_t, &CameraConfig::width>},
    {"height", SetUnsigned<uint32_t, &CameraConfig::height>},
    {"sensorwidth", SetUnsigned<uint32_t, &CameraConfig::sensorWidth>},
    {"sensorheight", SetUnsigned<uint32_t, &CameraConfig::sensorHeight>},
    {"pixelformat", SetPixelFormat},
    {"framerate", SetFrameRate},
    {"linkdropeveryms", SetUnsigned<uint32_t, &CameraConfig::linkDropEveryMs>},
    {"linkdownms", SetUnsigned<uint32_t, &CameraConfig::linkDownMs>},
    {"plcinterrupteveryms", SetUnsigned<uint32_t, &CameraConfig::plcInterruptEveryMs>},
    {"incompleteevery", SetUnsigned<uint32_t, &CameraConfig::incompleteEvery>},
    {"dropevery", SetUnsigned<uint32_t, &CameraConfig::dropEvery>},
    {"maxpacketsize", SetUnsigned<uint32_t, &CameraConfig::maxPacketSize>},
    {"images", SetText<&CameraConfig::images>},
    {"loop", SetLoop},
};

struct Section {
    std::string name;
    int line = 0;
    CameraConfig config;
    bool hasMac = false;
    bool hasIp = false;
    std::string problem;  // first error; the section is then skipped
};

}  // namespace

int LoadCamerasFromFile(const std::string& path, std::string* error) {
    std::vector<std::string> errors;
    auto report = [&]() {
        if (error == nullptr) return;
        error->clear();
        for (const std::string& message : errors) {
            if (!error->empty()) *error += "; ";
            *error += message;
        }
    };
    std::ifstream file(path);
    if (!file) {
        errors.push_back("cannot read " + path);
        report();
        return 0;
    }

    std::vector<Section> sections;
    std::string raw;
    int lineNumber = 0;
    while (std::getline(file, raw)) {
        ++lineNumber;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        const std::string where = "line " + std::to_string(lineNumber);
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) {
                errors.push_back(where + ": bad section header");
                Section broken;
                broken.line = lineNumber;
                broken.problem = "bad header";
                sections.push_back(broken);
                continue;
            }
            Section section;
            section.name = Trim(line.substr(1, line.size() - 2));
            section.line = lineNumber;
            sections.push_back(section);
            continue;
        }
        if (sections.empty()) {
            errors.push_back(where + ": key outside a section");
            continue;
        }
        Section& section = sections.back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            if (section.problem.empty()) section.problem = where + ": no '=' in line";
            continue;
        }
        const std::string key = Lower(Trim(line.substr(0, equals)));
        const std::string value = Trim(line.substr(equals + 1));
        const KeyRow* row = nullptr;
        for (const KeyRow& candidate : kKeys) {
            if (key == candidate.key) row = &candidate;
        }
        if (row == nullptr) {
            if (section.problem.empty()) section.problem = where + ": unknown key '" + key + "'";
            continue;
        }
        if (!row->set(section.config, value)) {
            if (section.problem.empty()) {
                section.problem = where + ": bad value '" + value + "' for " + key;
            }
            continue;
        }
        section.hasMac = section.hasMac || key == "mac";
        section.hasIp = section.hasIp || key == "ip";
    }

    int added = 0;
    for (const Section& section : sections) {
        const std::string label = "[" + section.name + "]";
        if (!section.problem.empty()) {
            if (section.problem != "bad header") errors.push_back(label + " " + section.problem);
            continue;
        }
        if (!section.hasMac || !section.hasIp) {
            errors.push_back(label + " needs MAC and IP");
            continue;
        }
        std::string reason;
        if (!AddCamera(section.config, &reason)) {
            errors.push_back(label + " was not added: " + reason);
            continue;
        }
        ++added;
    }
    report();
    return added;
}

}  // namespace zynsdk::virt
