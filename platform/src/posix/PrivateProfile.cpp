// Private-profile (INI) files with the Windows reading rules. A write reads
// the whole file, changes the one line it is about and replaces the file
// through a temporary file and rename(), so a reader never sees half a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "../common/Internal.h"
#include "../common/ProfileNames.h"
#include "zynplatform/Platform.h"

namespace zyn::platform {
namespace {

// Edits INI text as a list of raw lines, so that everything a write does not touch goes back byte
// for byte. A write holds one mutex while it resolves the path, reads and splits the file, finds
// the key, changes or inserts a line and puts the joined text in place of the old file. Lines are
// classified afresh whenever they are needed, as views into the stored text, so no parsed copy can
// drift from it. Integer reads are left to ProfileFile, and ReadProfileFile offers the same path
// rule and file reading to other code.
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLineEnds = "\r\n";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Folds only A to Z, whatever the locale; the bytes of any other letter must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// File text as lines, each keeping its own line end (the last may have none).
// ---------------------------------------------------------------------------
struct ProfileText {
    std::string byteOrderMark;
    std::vector<std::string> lines;
};

ProfileText SplitLines(std::string_view content) {
    ProfileText text;
    // The mark is set apart because a first line such as "[a]" would otherwise start with its
    // bytes and not be recognised as a section header.
    if (content.starts_with(kUtf8ByteOrderMark)) {
        text.byteOrderMark = kUtf8ByteOrderMark;
        content.remove_prefix(kUtf8ByteOrderMark.size());
    }
    while (!content.empty()) {
        const size_t end = content.find('\n');
        // The line feed stays with its line: "a=1\nb=2" becomes "a=1\n" and "b=2", and joining
        // them gives the same bytes again. Empty content gives no lines.
        const size_t length = end == std::string_view::npos ? content.size() : end + 1;
        text.lines.emplace_back(content.substr(0, length));
        content.remove_prefix(length);
    }
    return text;
}

std::string JoinLines(const ProfileText& text) {
    std::string content = text.byteOrderMark;
    for (const std::string& line : text.lines) content += line;
    return content;
}

std::string_view WithoutLineEnd(std::string_view line) {
    const size_t last = line.find_last_not_of(kLineEnds);
    return last == std::string_view::npos ? std::string_view{} : line.substr(0, last + 1);
}

std::string_view LineEndOf(std::string_view line) {
    // WithoutLineEnd returns a prefix of the line, so its size is the offset where the line end
    // begins: 3 for "a=1\r\n".
    return line.substr(WithoutLineEnd(line).size());
}

// The line end new lines get: the file's own (from its first ended line).
std::string LineEndStyle(const ProfileText& text) {
    for (const std::string& line : text.lines) {
        const std::string_view end = LineEndOf(line);
        if (!end.empty()) return end.ends_with("\r\n") ? "\r\n" : "\n";
    }
    return "\n";
}

enum class LineKind { Other, Section, Key };

// The views point into the line that was classified, so they are valid only while that line is
// neither changed nor destroyed.
struct LineInfo {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
    size_t valueStart = 0;   // offset of the value (after '=' and its blanks)
};

// Blank lines, comments, a '[' without ']', and lines with no '=' or no name before it are all
// Other: lookups pass over them and writes keep them. Text after the ']' of a header is ignored.
// Offsets also hold in rawLine, since only its tail was cut off.
LineInfo ClassifyLine(std::string_view rawLine) {
    const std::string_view line = WithoutLineEnd(rawLine);
    const size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos || line[first] == ';') return {};
    if (line[first] == '[') {
        const size_t close = line.find(']', first + 1);
        if (close == std::string_view::npos) return {};
        return {LineKind::Section, Trim(line.substr(first + 1, close - first - 1)), {}, 0};
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    const std::string_view name = Trim(line.substr(0, equals));
    if (name.empty()) return {};
    size_t valueStart = line.find_first_not_of(kBlanks, equals + 1);
    // A key with nothing after '=' gets the end of the line as its value position, so a new value
    // lands after any blanks and before the line end.
    if (valueStart == std::string_view::npos) valueStart = line.size();
    return {LineKind::Key, name, Trim(line.substr(equals + 1)), valueStart};
}

struct KeyLocation {
    bool sectionFound = false;
    size_t insertAt = 0;  // after the section's header or last key
    bool keyFound = false;
    size_t keyLine = 0;
};

// The first section of the name, and in it the first key of the name.
KeyLocation FindKey(const ProfileText& text, std::string_view section, std::string_view key) {
    KeyLocation location;
    for (size_t i = 0; i < text.lines.size(); ++i) {
        const LineInfo info = ClassifyLine(text.lines[i]);
        if (info.kind == LineKind::Section) {
            // The next header ends the search even if it repeats the name, so keys in a later
            // section of the same name are not found.
            if (location.sectionFound) break;
            if (EqualsIgnoringCase(info.name, section)) {
                location.sectionFound = true;
                location.insertAt = i + 1;
            }
        } else if (info.kind == LineKind::Key && location.sectionFound) {
            // Moves on with each key, so a new key goes right after the last one and before any
            // blank lines that separate sections: for "[a]", "x=1", "", "[b]" the position ends at
            // 2.
            location.insertAt = i + 1;
            if (EqualsIgnoringCase(info.name, key)) {
                location.keyFound = true;
                location.keyLine = i;
                break;
            }
        }
    }
    return location;
}

void InsertLine(ProfileText& text, size_t at, std::string line, const std::string& lineEnd) {
    // Only the last line of a file can lack an end; without this, adding "y=2" after "x=1" would
    // give the single line "x=1y=2".
    if (at > 0 && LineEndOf(text.lines[at - 1]).empty()) text.lines[at - 1] += lineEnd;
    text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(at), line + lineEnd);
}

// ---------------------------------------------------------------------------
// Files.
// ---------------------------------------------------------------------------
class FileDescriptor {
  public:
    // Takes ownership of the descriptor; a negative one from a failed open is accepted and not
    // closed.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Lets the caller see the result of close. The member is cleared first so that the destructor
    // does not close the same number again, which by then may belong to another file. Call it only
    // while a descriptor is held.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

using ReadOutcome = detail::ProfileRead;

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
// for ever. Only a regular file is read (for it the flag changes nothing).
ReadOutcome ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    detail::CountProfileFileRead();
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist
        // either. Missing is kept apart from Failed because a write may start a new file only in
        // the first case.
        return (errno == ENOENT || errno == ENOTDIR) ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    struct stat status {};
    // The check is made on the open descriptor, not the path, so it concerns the very file that is
    // read below.
    if (::fstat(file.get(), &status) != 0) return ReadOutcome::Failed;
    if (!S_ISREG(status.st_mode)) return ReadOutcome::NotRegular;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) return ReadOutcome::Read;
        if (count < 0) {
            if (errno == EINTR) continue;
            return ReadOutcome::Failed;
        }
        content.append(buffer, static_cast<size_t>(count));
    }
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t count = ::write(fd, data.data(), data.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than it was given; the loop goes on with the rest.
        data.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

// A settings file that is a symbolic link is replaced where the link points.
std::string FollowSymbolicLink(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            std::string target(resolved);
            // realpath allocates its result with malloc when it is given no buffer, hence free.
            std::free(resolved);
            return target;
        }
    }
    return path;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    fs::path directory = target.parent_path();
    // A path without a directory part has an empty parent, which means the working directory.
    if (directory.empty()) directory = ".";
    std::error_code error;
    fs::create_directories(directory, error);
    // The outcome is judged here, not by create_directories, which also returns false when the
    // directory already exists.
    if (!fs::is_directory(directory, error)) return false;

    static std::atomic<unsigned> counter{0};
    std::string temporaryPath;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The temporary file sits beside the target because rename cannot cross file systems. The
        // process id and the counter keep writers apart; for "a.ini" in process 1234 the first
        // name is ".a.ini.tmp.1234.0". If a file of that name is left over, O_EXCL fails with
        // EEXIST and the next number is tried.
        const fs::path name = "." + target.filename().string() + ".tmp." +
                              std::to_string(::getpid()) + "." + std::to_string(counter++);
        temporaryPath = (directory / name).string();
        fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    FileDescriptor file(fd);

    bool written = true;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        // rename brings in a new file with its own mode, so the permission bits of the old one are
        // copied first. A target that does not exist yet gets 0666 less the umask.
        written = ::fchmod(file.get(), status.st_mode & 07777) == 0;
    }
    // The data is flushed before the rename, so that after a crash the name does not point to a
    // file whose content never reached the disk.
    written = written && WriteAll(file.get(), content) && ::fsync(file.get()) == 0;
    // Close stands first so that it runs even after a failed write; its own failure also counts,
    // since a write error may be reported only then.
    written = file.Close() && written;
    if (!written || ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    return true;
}

// A bare file name lives in the system settings directory.
std::string ResolveProfilePath(const char* fileName) {
    const std::string name(fileName);
    // A name with a separator is used unchanged, so "./a.ini" is relative to the working
    // directory.
    if (name.find(kPathSeparator) != std::string::npos) return name;
    return GetSystemSettingsDirectory() + kPathSeparator + name;
}

using detail::HasLineBreak;
using detail::IsWritableKey;
using detail::IsWritableSection;

std::mutex& WriteMutex() {
    static std::mutex* mutex = new std::mutex;  // never destroyed: used up to exit
    return *mutex;
}

}  // namespace

int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                          const char* fileName) {
    if (section == nullptr || key == nullptr || fileName == nullptr || *fileName == '\0') {
        return defaultValue;
    }
    // Blank names give the default before a ProfileFile is made.
    if (Trim(section).empty() || Trim(key).empty()) return defaultValue;
    return ProfileFile(fileName).GetInt(section, key, defaultValue);
}

namespace detail {
ProfileRead ReadProfileFile(const std::string& fileName, std::string& content) {
    // Symbolic links need no handling here, as open follows them; only a write has to find the
    // real target before it renames.
    return ReadWholeFile(ResolveProfilePath(fileName.c_str()), content);
}
}  // namespace detail

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
    if (section == nullptr || key == nullptr || value == nullptr || fileName == nullptr ||
        *fileName == '\0') {
        return false;
    }
    const std::string_view sectionName = Trim(section);
    const std::string_view keyName = Trim(key);
    const std::string_view valueText = value;
    // The names are checked after trimming, while the value is written exactly as given, with its
    // outer blanks.
    if (!IsWritableSection(sectionName) || !IsWritableKey(keyName) || HasLineBreak(valueText)) {
        return false;
    }
    try {
        // Held from the read to the rename: two threads could otherwise start from the same old
        // text, and the later rename would drop the earlier change.
        std::lock_guard lock(WriteMutex());
        const std::string path = FollowSymbolicLink(ResolveProfilePath(fileName));
        std::string content;
        const ReadOutcome read = ReadWholeFile(path, content);
        // Going on after any other outcome would replace existing settings with a file holding
        // little more than the new key. A missing file counts as empty text.
        if (read != ReadOutcome::Read && read != ReadOutcome::Missing) return false;

        ProfileText text = SplitLines(content);
        const std::string lineEnd = LineEndStyle(text);
        const KeyLocation location = FindKey(text, sectionName, keyName);
        if (location.keyFound) {
            std::string& line = text.lines[location.keyLine];
            const LineInfo info = ClassifyLine(line);
            // Everything before the value is kept, with the key's spelling and spacing: writing 12
            // to "Speed = 10\r\n" keeps the first 8 characters and gives "Speed = 12\r\n". Blanks
            // after the old value are dropped. The assignment invalidates the views in info.
            line = line.substr(0, info.valueStart) + std::string(valueText) +
                   std::string(LineEndOf(line));
        } else {
            std::string keyLine = std::string(keyName) + "=" + std::string(valueText);
            if (location.sectionFound) {
                InsertLine(text, location.insertAt, std::move(keyLine), lineEnd);
            } else {
                // The size is taken anew for the second call, as the header has added a line. From
                // an empty file, section "a" and key "x" with value "1" give "[a]\nx=1\n".
                InsertLine(text, text.lines.size(), "[" + std::string(sectionName) + "]", lineEnd);
                InsertLine(text, text.lines.size(), std::move(keyLine), lineEnd);
            }
        }
        return ReplaceFileAtomically(path, JoinLines(text));
    } catch (...) {
        return false;
    }
}

}  // namespace zyn::platform
