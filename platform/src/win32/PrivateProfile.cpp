// Private-profile files through the system's GetPrivateProfileIntA and
// WritePrivateProfileStringA. Before a call reaches the system, the same
// checks as on POSIX systems apply: a write the system would take as a
// deletion (a null key or value) or that could add lines of its own is
// refused, and a bare file name is placed in the settings directory, which a
// test may have moved away from the Windows directory.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "../common/Internal.h"
#include "../common/ProfileNames.h"
#include "Win32.h"
#include "zynplatform/Platform.h"

namespace zyn::platform {
namespace {

bool IsBareName(std::string_view name) {
    return name.find_first_of("\\/:") == std::string_view::npos;
}

std::string ResolveProfilePath(const char* fileName) {
    const std::string name(fileName);
    if (!IsBareName(name)) return name;
    return GetSystemSettingsDirectory() + kPathSeparator + name;
}

// The system creates a missing file but not its directory.
bool EnsureParentDirectory(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path directory = fs::path(path).parent_path();
    if (directory.empty()) return true;
    std::error_code error;
    fs::create_directories(directory, error);
    return fs::is_directory(directory, error);
}

// Closes the handle it owns.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

bool IsMissingError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
}

}  // namespace

namespace detail {
// Only a file on disk is read: a directory, a device name or a pipe is not.
ProfileRead ReadProfileFile(const std::string& fileName, std::string& content) {
    content.clear();
    CountProfileFileRead();
    const std::string path = ResolveProfilePath(fileName.c_str());
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return IsMissingError(::GetLastError()) ? ProfileRead::Missing : ProfileRead::Failed;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ProfileRead::NotRegular;
    FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return IsMissingError(::GetLastError()) ? ProfileRead::Missing : ProfileRead::Failed;
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return ProfileRead::NotRegular;
    char buffer[8192];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) {
            return ProfileRead::Failed;
        }
        if (count == 0) return ProfileRead::Read;
        content.append(buffer, count);
    }
}
}  // namespace detail

int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                          const char* fileName) {
    if (section == nullptr || key == nullptr || fileName == nullptr || *fileName == '\0') {
        return defaultValue;
    }
    try {
        const std::string sectionName(detail::TrimProfileBlanks(section));
        const std::string keyName(detail::TrimProfileBlanks(key));
        if (sectionName.empty() || keyName.empty()) return defaultValue;
        const std::string path = ResolveProfilePath(fileName);
        detail::CountProfileFileRead();
        return static_cast<int>(::GetPrivateProfileIntA(sectionName.c_str(), keyName.c_str(),
                                                        defaultValue, path.c_str()));
    } catch (...) {
        return defaultValue;
    }
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
    if (section == nullptr || key == nullptr || value == nullptr || fileName == nullptr ||
        *fileName == '\0') {
        return false;
    }
    try {
        const std::string sectionName(detail::TrimProfileBlanks(section));
        const std::string keyName(detail::TrimProfileBlanks(key));
        if (!detail::IsWritableSection(sectionName) || !detail::IsWritableKey(keyName) ||
            detail::HasLineBreak(value)) {
            return false;
        }
        const std::string path = ResolveProfilePath(fileName);
        if (!EnsureParentDirectory(path)) return false;
        detail::CountProfileFileRead();
        return ::WritePrivateProfileStringA(sectionName.c_str(), keyName.c_str(), value,
                                            path.c_str()) != FALSE;
    } catch (...) {
        return false;
    }
}

}  // namespace zyn::platform
