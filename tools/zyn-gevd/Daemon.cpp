/*
 * Adds virtual cameras to the virtual engine and runs one GevDevice for each. Adding a camera
 * records its MAC in macs_ and, for a description, its identity; Start then walks macs_, looks
 * each camera up and builds its device. A camera added after Start is not served until Start is
 * called again. Stop drops the devices but leaves the cameras, which the destructor removes.
 */
#include "Daemon.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace zyn::gevd {

namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Makes the key for identities_: 00-11-1C-00-00-01 and 00:11:1c:00:00:01 give the same one.
std::string CanonicalMac(const std::string& mac) {
    std::string out = Lower(mac);
    std::replace(out.begin(), out.end(), '-', ':');
    return out;
}

// A file in the temporary directory, removed when it goes.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& contents) {
        const char* directory = std::getenv("TMPDIR");
        std::string pattern =
            std::string(directory != nullptr ? directory : "/tmp") + "/zyn-gevd-camera-XXXXXX";
        // mkstemp replaces the X characters in place, so it needs a writable, zero-terminated
        // copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        // An empty path tells AddCamera that the file could not be made.
        if (fd < 0) return;
        path_ = name.data();
        const ssize_t written = write(fd, contents.data(), contents.size());
        close(fd);
        if (written != static_cast<ssize_t>(contents.size())) path_.clear();
    }
    ~TemporaryFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

Daemon::Daemon(DeviceOptions options) : options_(std::move(options)) {}

Daemon::~Daemon() {
    // The devices go before the cameras they were started on.
    Stop();
    for (const std::string& mac : macs_) zynsdk::virt::RemoveCamera(mac);
}

bool Daemon::AddCamerasFromFile(const std::string& path, std::string* error) {
    // The loader returns just a count, so the new cameras are found by comparing the list before
    // and after.
    const auto before = zynsdk::virt::Cameras();
    std::string problem;
    const int added = zynsdk::virt::LoadCamerasFromFile(path, &problem);
    if (!problem.empty() || added <= 0) {
        if (error != nullptr) {
            *error = path + ": " + (problem.empty() ? std::string("no camera") : problem);
        }
        return false;
    }
    for (const auto& camera : zynsdk::virt::Cameras()) {
        if (std::find(before.begin(), before.end(), camera) == before.end()) {
            macs_.push_back(camera->Config().mac);
        }
    }
    return true;
}

// The camera file's keys go through the virtual engine's own reader, so a
// description takes exactly the keys and values a camera file takes.
bool Daemon::AddCamera(const std::string& description, std::string* error) {
    auto fail = [&](const std::string& message) {
        if (error != nullptr) *error = "camera \"" + description + "\": " + message;
        return false;
    };
    std::ostringstream ini;
    ini << "[camera]\n";
    DeviceIdentity identity;
    std::string mac;
    std::stringstream pairs(description);
    std::string pair;
    // A trailing comma is harmless, but an empty pair between two commas has no equals sign and
    // fails.
    while (std::getline(pairs, pair, ',')) {
        // The first equals sign splits the pair; later ones belong to the value.
        const auto equals = pair.find('=');
        if (equals == std::string::npos) return fail("\"" + pair + "\" is not KEY=VALUE");
        const std::string key = Trim(pair.substr(0, equals));
        const std::string value = Trim(pair.substr(equals + 1));
        // In the generated file a newline would end the line, and the other characters could be
        // read as a section or a comment.
        if (value.find_first_of("\n\r[];#") != std::string::npos) {
            return fail("bad value for " + key);
        }
        const std::string lower = Lower(key);
        // Serial and UserName stay out of the generated file and go into the identity instead.
        if (lower == "serial") {
            if (value.empty() || value.size() > 15) return fail("Serial takes 1 to 15 characters");
            identity.serialNumber = value;
        } else if (lower == "username") {
            if (value.size() > 16) return fail("UserName takes at most 16 characters");
            identity.userName = value;
        } else {
            if (lower == "mac") mac = value;
            ini << key << " = " << value << "\n";
        }
    }
    if (mac.empty()) return fail("no MAC");
    // Has to live until the loader has read it by path; it is removed on return.
    TemporaryFile file(ini.str());
    if (file.Path().empty()) return fail("cannot write a temporary camera file");
    std::string problem;
    const int added = zynsdk::virt::LoadCamerasFromFile(file.Path(), &problem);
    // The text holds one section, so a count other than 1 is a failure.
    if (added != 1) return fail(problem.empty() ? "not added" : problem);
    macs_.push_back(mac);
    identities_[CanonicalMac(mac)] = identity;
    return true;
}

bool Daemon::Start(std::string* error) {
    // Starting again begins from nothing, so no camera is served twice.
    Stop();
    for (const std::string& mac : macs_) {
        auto camera = zynsdk::virt::FindCamera(mac);
        const auto identity = identities_.find(CanonicalMac(mac));
        // Cameras from a file have no entry in identities_ and get a default identity.
        auto device = GevDevice::Start(
            camera, identity != identities_.end() ? identity->second : DeviceIdentity{}, options_,
            error);
        if (!device) {
            Stop();
            return false;
        }
        devices_.push_back(std::move(device));
    }
    return true;
}

void Daemon::Stop() { devices_.clear(); }

}  // namespace zyn::gevd
