// Where the settings files live and how their paths are formed.
//
// "ZORBParam.ini" (the system-wide camera list) is looked for first in the
// directory of the host program's executable, then in the system settings
// directory; the per-camera file "ZORB_<MAC>.ini" always lives in the system
// settings directory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace zyn::settings {

// Size of every path buffer: at most 254 characters and the terminating zero.
inline constexpr size_t kPathBufferSize = 255;

// The directory of the host program's executable with its trailing
// separator: the path of the process's main module cut after its last
// separator. Empty when the path is unknown or holds no separator (then the
// executable's directory is not consulted).
std::string ExecutableDirectory();

// Test seam: while set, ExecutableDirectory() cuts this path instead of the
// one the operating system reports for the main module. Unset (nullopt)
// restores the real path. Thread-safe.
void SetExecutablePathOverride(std::optional<std::string> path);

// Sets the override for its lifetime.
class ScopedExecutablePath {
  public:
    explicit ScopedExecutablePath(std::string path) { SetExecutablePathOverride(std::move(path)); }
    ~ScopedExecutablePath() { SetExecutablePathOverride(std::nullopt); }
    ScopedExecutablePath(const ScopedExecutablePath&) = delete;
    ScopedExecutablePath& operator=(const ScopedExecutablePath&) = delete;
};

// The camera MAC text as it goes into the per-camera file name. The MAC text
// comes from the host, so it must not be able to choose another path: every
// byte except the letters A-Z and a-z, the digits, ':', '-', '_' and '.' is
// replaced by '_' (so no '/', '\\', blank or control character survives),
// and a '.' that would follow another '.' or end the text becomes '_' (so no
// ".." is formed, also not with the ".ini" that follows). Ordinary MAC texts ("00:11:1c:f5:aa:01",
// "00-11-1C-F5-AA-01", "0011.1cf5.aa01") pass unchanged. On Windows, where a
// ':' in a file name would name a stream of another file, ':' is replaced as
// well. A null text gives "".
std::string CameraFileNamePart(const char* macText);

// printf-style into a path buffer of kPathBufferSize bytes. A result longer
// than 254 characters is refused: the buffer is left empty and false is
// returned, so a long path is never cut into another, shorter one.
bool FormPath(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zyn::settings
