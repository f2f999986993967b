// Private-profile files: the reading rules, what a write changes and keeps,
// refused writes, and the atomic replacement of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <cctype>
#include <map>
#include <set>
#include <utility>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PlatformTestSupport.h"
#include "zynplatform/Platform.h"
#include "zynplatform/PlatformTestHooks.h"
#include "zynplatform/TestEnvironment.h"

namespace zyn::platform {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Reading.
// ---------------------------------------------------------------------------
struct ReadCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    const char* content;
    const char* section;
    const char* key;
    // Differs from expected wherever the file's value should be read, so falling back to the
    // default by mistake cannot pass.
    int defaultValue;
    int expected;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

// The content is written in binary mode, so carriage returns, the byte order mark and a missing
// last line end reach the reader exactly as the case spells them.
TEST_P(ProfileRead, FollowsTheWindowsRules) {
    const ReadCase& c = GetParam();
    TestFiles files;
    const std::string path = files.Path("read.ini");
    TestFiles::Put(path, c.content);
    EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, c.defaultValue, path.c_str()), c.expected);
}

// Reading skips blanks, takes a sign and stops at the first character that is no digit: "  -12abc"
// gives -12, and "abc" gives 0, not the default 99, because the key exists. 4294967295 is 2^32 -
// 1, whose low 32 bits read as a signed number are -1. Of repeated sections or keys the first
// decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(
        ReadCase{"PlainValue", "[DEVAMOUNT]\nAmount=3\n", "DEVAMOUNT", "Amount", 0, 3},
        ReadCase{"NamesIgnoreCase", "[devAmount]\nAMOUNT=3\n", "DEVAMOUNT", "amount", 0, 3},
        ReadCase{"BlanksAroundNamesAndValue", "  [ DEV00 ]  \n  ID   =   212   \n", "DEV00", "ID",
                 0, 212},
        ReadCase{"TabsAreBlanks", "[S]\n\tK\t=\t-3\t\n", "S", "K", 0, -3},
        ReadCase{"SignAndTextAfterTheDigits", "[S]\nK=  -12abc\n", "S", "K", 5, -12},
        ReadCase{"PlusSign", "[S]\nK=+7\n", "S", "K", 5, 7},
        ReadCase{"NonNumericExistingKeyIsZero", "[S]\nK=abc\n", "S", "K", 99, 0},
#ifdef _WIN32
        // The system's reader: an existing key without a value gives the
        // default, and a "0x" prefix reads hexadecimal.
        ReadCase{"EmptyExistingKeyGivesTheDefault", "[S]\nK=\n", "S", "K", 99, 99},
        ReadCase{"BlankExistingKeyGivesTheDefault", "[S]\nK=   \n", "S", "K", 99, 99},
        ReadCase{"HexadecimalPrefix", "[S]\nK=0x10\n", "S", "K", 99, 16},
#else
        ReadCase{"EmptyExistingKeyIsZero", "[S]\nK=\n", "S", "K", 99, 0},
        ReadCase{"BlankExistingKeyIsZero", "[S]\nK=   \n", "S", "K", 99, 0},
        ReadCase{"DecimalOnly", "[S]\nK=0x10\n", "S", "K", 99, 0},
#endif
        ReadCase{"DigitsBeyond32BitsWrap", "[S]\nK=4294967295\n", "S", "K", 0, -1},
        ReadCase{"CrLfLines", "[A]\r\nK=1\r\n[S]\r\nK=5\r\n", "S", "K", 0, 5},
        ReadCase{"LastLineWithoutLineEnd", "[S]\nK=8", "S", "K", 0, 8},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[S]\nK=3\n", "S", "K", 0, 3},
        ReadCase{"MissingSectionGivesDefault", "[A]\nK=1\n", "S", "K", 480, 480},
        ReadCase{"MissingKeyGivesDefault", "[S]\nL=1\n", "S", "K", -1, -1},
        ReadCase{"KeyOfTheNextSectionIsNotSeen", "[S]\nL=1\n[B]\nK=2\n", "S", "K", 320, 320},
        ReadCase{"KeyBeforeAnySectionIsNotSeen", "K=4\n[S]\nL=1\n", "S", "K", 6, 6},
        ReadCase{"CommentedKeysAreNotSeen", "[S]\n;K=9\n  ; K=8\n", "S", "K", 100, 100},
        ReadCase{"FirstKeyOfANameCounts", "[S]\nK=1\nK=2\n", "S", "K", 0, 1},
        ReadCase{"FirstSectionOfANameCounts", "[S]\nK=1\n[s]\nK=2\n", "S", "K", 0, 1},
        ReadCase{"EmptyFileGivesDefault", "", "S", "K", 4, 4}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(ProfileReadErrors, MissingFileOrNullArgumentsGiveTheDefault) {
    TestFiles files;
    const std::string path = files.Path("read.ini");
    // Has to come before the Put below, while the file does not exist yet. From there on the file
    // holds K=1, so each 17 shows that the argument itself was turned down.
    EXPECT_EQ(GetPrivateProfileIntA("S", "K", 17, path.c_str()), 17);  // no file
    TestFiles::Put(path, "[S]\nK=1\n");
    EXPECT_EQ(GetPrivateProfileIntA(nullptr, "K", 17, path.c_str()), 17);
    EXPECT_EQ(GetPrivateProfileIntA("S", nullptr, 17, path.c_str()), 17);
    EXPECT_EQ(GetPrivateProfileIntA("S", "K", 17, nullptr), 17);
    EXPECT_EQ(GetPrivateProfileIntA("S", "K", 17, ""), 17);
    EXPECT_EQ(GetPrivateProfileIntA("", "K", 17, path.c_str()), 17);
    const std::string directory = files.Dir().string();
    // A directory stands where the file should be, which must end in the default just as a missing
    // file does.
    EXPECT_EQ(GetPrivateProfileIntA(directory.c_str(), "K", 17, directory.c_str()), 17);
}

// ---------------------------------------------------------------------------
// Writing.
// ---------------------------------------------------------------------------
struct WriteCase {
    const char* name;
    const char* initial;  // null: no file yet
    const char* section;
    const char* key;
    const char* value;
    // Compared byte for byte outside Windows; on Windows only the sections and first values it
    // holds are compared.
    const char* expected;
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

#ifdef _WIN32
std::string Lower(std::string text) {
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 0x7F can have.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    // The carriage return counts as a blank because getline splits at the line feed only and
    // leaves it on the lines of a CRLF text.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    // For " K " the first and last positions are both 1, which gives a length of 1.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// What a profile text holds: its section names and, per section and key
// (lower case), the first value, trimmed.
struct ProfileKeys {
    // Kept apart from the values so that a section without keys is still compared.
    std::set<std::string> sections;
    std::map<std::pair<std::string, std::string>, std::string> values;
};

// A small reader for the expected text, so that on Windows a case can be judged by content and not
// by layout. Names are lowered to make the comparison ignore case, and keys ahead of the first
// section are filed under an empty section name.
ProfileKeys KeysOf(std::string text) {
    // Without this a marked first line would not begin with '[' and its section would be missed.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    ProfileKeys keys;
    std::istringstream lines(text);
    std::string line;
    std::string section;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // In "[AWB]" the bracket closes at position 4, so 3 characters are taken from position
            // 1: "AWB".
            section = Lower(Trimmed(line.substr(1, line.find(']') - 1)));
            keys.sections.insert(section);
        } else if (const size_t equals = line.find('='); equals != std::string::npos) {
            // The emplace does nothing when the key is already there, so the first of duplicate
            // keys wins: K=3 followed by K=2 holds "3".
            keys.values.emplace(std::pair(section, Lower(Trimmed(line.substr(0, equals)))),
                                Trimmed(line.substr(equals + 1)));
        }
    }
    return keys;
}

// Asks the system for the section names it finds in the file. They come back as one buffer in
// which each name ends with a null character and an extra null ends the list.
std::set<std::string> SectionNamesOf(const std::string& path) {
    std::vector<char> names(4096);
    const DWORD length = ::GetPrivateProfileSectionNamesA(
        names.data(), static_cast<DWORD>(names.size()), path.c_str());
    std::set<std::string> sections;
    for (size_t at = 0; at < length && names[at] != '\0';) {
        const std::string name(names.data() + at);
        sections.insert(Lower(name));
        // Steps over the name and its null: for "A" and "AWB" the position goes from 0 to 2 to 6.
        at += name.size() + 1;
    }
    return sections;
}

std::string SystemValueOf(const std::string& path, const std::string& section,
                          const std::string& key) {
    // The "<missing>" default below tells an absent key from one with an empty value, which would
    // otherwise both read as an empty text.
    char value[256] = {};
    ::GetPrivateProfileStringA(section.c_str(), key.c_str(), "<missing>", value, sizeof(value),
                               path.c_str());
    return value;
}
#endif

// Runs one write on a fresh file, or on none when initial is null, and then compares the whole
// result, so damage to neighbouring lines shows up as well as a wrong value.
TEST_P(ProfileWrite, ChangesOnlyThatKey) {
    const WriteCase& c = GetParam();
    TestFiles files;
    const std::string path = files.Path("write.ini");
    if (c.initial != nullptr) TestFiles::Put(path, c.initial);
    ASSERT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()));
#ifdef _WIN32
    // The system lays the file out itself (CRLF lines, "key=value", blank
    // lines dropped), so what counts is what reads back: every section of the
    // expected text and no other, and in each the first value of every key.
    const ProfileKeys expected = KeysOf(c.expected);
    // Equal sets mean that no section was lost and none was added.
    EXPECT_EQ(SectionNamesOf(path), expected.sections);
    for (const auto& [name, value] : expected.values) {
        EXPECT_EQ(SystemValueOf(path, name.first, name.second), value)
            << "[" << name.first << "] " << name.second;
    }
#else
    // Text gives an empty optional when the file cannot be opened, which equals no string, so a
    // missing file fails too.
    EXPECT_EQ(TestFiles::Text(path), std::string(c.expected));
#endif
}

// An update keeps everything before the value and drops what follows it: "RGAIN = 115  " becomes
// "RGAIN = 114". A new key goes straight after the last key of its section, ahead of the blank
// line and comment that lead to the next one. Added lines take the file's own line ending, and an
// unended last line is ended first, so that a new section header does not run into it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"CreatesTheFile", nullptr, "AWB", "RGAIN", "100", "[AWB]\nRGAIN=100\n"},
        WriteCase{"AppendsTheSection", "[A]\nX=1\n", "AWB", "RGAIN", "100",
                  "[A]\nX=1\n[AWB]\nRGAIN=100\n"},
        WriteCase{"EndsAnUnendedLastLineFirst", "[A]\nX=1", "AWB", "RGAIN", "100",
                  "[A]\nX=1\n[AWB]\nRGAIN=100\n"},
        WriteCase{"AddsTheKeyAfterTheLastKeyOfItsSection",
                  "[AWB]\nRGAIN=1\n\n; next: geometry\n[B]\nY=2\n", "AWB", "GGAIN", "100",
                  "[AWB]\nRGAIN=1\nGGAIN=100\n\n; next: geometry\n[B]\nY=2\n"},
        WriteCase{"AddsTheKeyToAnEmptySection", "[AWB]\n[B]\n", "AWB", "GGAIN", "100",
                  "[AWB]\nGGAIN=100\n[B]\n"},
        WriteCase{"ReplacesOnlyTheValueAndKeepsEveryOtherLine",
                  "; camera settings\n[AWB]\nRGAIN = 115  \nGGAIN=100\n\n[GEPARAM]\nBAYER=2\n",
                  "AWB", "RGAIN", "114",
                  "; camera settings\n[AWB]\nRGAIN = 114\nGGAIN=100\n\n[GEPARAM]\nBAYER=2\n"},
        WriteCase{"MatchesIgnoringCaseAndKeepsTheFilesSpelling", "[awb]\nrgain=1\n", "AWB", "RGAIN",
                  "2", "[awb]\nrgain=2\n"},
        WriteCase{"UpdatesTheFirstOfDuplicateKeys", "[S]\nK=1\nK=2\n", "S", "K", "3",
                  "[S]\nK=3\nK=2\n"},
        WriteCase{"KeepsCrLfWhenUpdating", "[A]\r\nX=1\r\n", "A", "X", "3", "[A]\r\nX=3\r\n"},
        WriteCase{"AddsCrLfLinesToACrLfFile", "[A]\r\nX=1\r\n", "A", "Y", "2",
                  "[A]\r\nX=1\r\nY=2\r\n"},
        WriteCase{"AddsACrLfSectionToACrLfFile", "[A]\r\nX=1\r\n", "B", "Y", "2",
                  "[A]\r\nX=1\r\n[B]\r\nY=2\r\n"},
        WriteCase{"WritesTheValueAsGiven", nullptr, "S", "K", "  9 ", "[S]\nK=  9 \n"},
        WriteCase{"WritesAnEmptyValue", "[S]\nK=5\n", "S", "K", "", "[S]\nK=\n"},
        WriteCase{"KeepsAByteOrderMark", "\xEF\xBB\xBF[S]\nK=1\n", "S", "K", "2",
                  "\xEF\xBB\xBF[S]\nK=2\n"},
        WriteCase{"TrimsTheNames", nullptr, " S ", " K ", "1", "[S]\nK=1\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// Writes through one function and reads through the other, so the two must agree on names, signs
// and blanks.
TEST(ProfileWriteRoundTrip, WrittenValuesReadBack) {
    TestFiles files;
    const std::string path = files.Path("ZORB_00-11-1c-00-00-01.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("AWB", "RGAIN", "114", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("AWB", "GGAIN", "-3", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("GEPARAM", "BAYER", " 2 ", path.c_str()));
    // Other case, same key: this replaces the 114 written above, which is why 112 is read below
    // and not the older value.
    ASSERT_TRUE(WritePrivateProfileStringA("awb", "rgain", "112", path.c_str()));
    EXPECT_EQ(GetPrivateProfileIntA("AWB", "RGAIN", 100, path.c_str()), 112);
    EXPECT_EQ(GetPrivateProfileIntA("AWB", "GGAIN", 100, path.c_str()), -3);
    EXPECT_EQ(GetPrivateProfileIntA("GEPARAM", "BAYER", -1, path.c_str()), 2);
    // Never written, so the default comes back even though its section exists.
    EXPECT_EQ(GetPrivateProfileIntA("AWB", "BGAIN", 100, path.c_str()), 100);
}

// ---------------------------------------------------------------------------
// Refused writes: nothing may add lines of its own to the file.
// ---------------------------------------------------------------------------
struct RefusedCase {
    // In each case only one of the three arguments is unacceptable, so the refusal can be put down
    // to that one.
    const char* name;
    const char* section;
    const char* key;
    const char* value;
};

class ProfileWriteRefused : public ::testing::TestWithParam<RefusedCase> {};

// Tries the same bad arguments on a file that exists and on one that does not: the first must keep
// its bytes and the second must not be created.
TEST_P(ProfileWriteRefused, LeavesTheFileUntouched) {
    const RefusedCase& c = GetParam();
    TestFiles files;
    const std::string existing = files.Path("existing.ini");
    const std::string absent = files.Path("absent.ini");
    const std::string original = "[S]\nK=1\n";
    TestFiles::Put(existing, original);

    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, existing.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, absent.c_str()));
    EXPECT_EQ(TestFiles::Text(existing), original);
    EXPECT_FALSE(fs::exists(absent));
    // Only existing.ini may be left, which also rules out a temporary file from the refused
    // attempt.
    EXPECT_EQ(files.Entries().size(), 1u);
}

// Written as they stand, these would change the file's structure. The value "1", line feed, "[T]",
// line feed, "L=2" would add a section of its own; the key "K=2" would give the line "K=2=1",
// which reads back as key K; the key ";K" would turn into a comment. A section of blanks only
// counts as empty, since names are trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteRefused,
    ::testing::Values(RefusedCase{"NullSection", nullptr, "K", "1"},
                      RefusedCase{"NullKey", "S", nullptr, "1"},
                      RefusedCase{"NullValue", "S", "K", nullptr},
                      RefusedCase{"EmptySection", "  ", "K", "1"},
                      RefusedCase{"EmptyKey", "S", "", "1"},
                      RefusedCase{"SectionClosingEarly", "S]\n[T", "K", "1"},
                      RefusedCase{"SectionWithBracket", "S]", "K", "1"},
                      RefusedCase{"SectionWithLineFeed", "S\nK=2", "K", "1"},
                      RefusedCase{"KeyWithEquals", "S", "K=2", "1"},
                      RefusedCase{"KeyWithLineFeed", "S", "K\nL", "1"},
                      RefusedCase{"KeyWithCarriageReturn", "S", "K\rL", "1"},
                      RefusedCase{"KeyLikeASection", "S", "[T]", "1"},
                      RefusedCase{"KeyLikeAComment", "S", ";K", "1"},
                      RefusedCase{"ValueWithLineFeed", "S", "K", "1\n[T]\nL=2"},
                      RefusedCase{"ValueWithCarriageReturn", "S", "K", "1\rL=2"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(ProfileWriteErrors, NullOrUnusableFileIsRefused) {
    TestFiles files;
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "1", nullptr));
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "1", ""));
    // A directory where the file should be.
    fs::create_directories(files.Dir() / "taken.ini");
    // A directory cannot be replaced by the new file, and the check below makes sure it was not
    // removed in the attempt.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "1", files.Path("taken.ini").c_str()));
    EXPECT_TRUE(fs::is_directory(files.Dir() / "taken.ini"));
    // A file where a parent directory should be.
    TestFiles::Put(files.Path("plain"), "x");
    // "plain" is a file, so the parent directory this path needs cannot be created; the file must
    // survive with its content.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "K", "1", files.Path("plain/a.ini").c_str()));
    EXPECT_EQ(TestFiles::Text(files.Path("plain")), "x");
}

// ---------------------------------------------------------------------------
// Where and how the file is replaced.
// ---------------------------------------------------------------------------
TEST(ProfileReplace, LeavesNoTemporaryFilesAndKeepsPermissions) {
    // Covers a create, an update, an added section and a refused write in one directory, because a
    // leftover temporary file could come from any of them.
    TestFiles files;
    const std::string path = files.Path("cam.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("AWB", "RGAIN", "100", path.c_str()));
#ifndef _WIN32
    // Set after the file exists, so the two writes that follow must carry the mode over to
    // whatever replaces the file.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
#endif
    ASSERT_TRUE(WritePrivateProfileStringA("AWB", "RGAIN", "101", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("GEPARAM", "BAYER", "1", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("GEPARAM", "BAYER", "1\n", path.c_str()));

    // Compares the full directory listing, so a stray file under any name fails the test.
    EXPECT_EQ(files.Entries(), std::vector<std::string>{"cam.ini"});
#ifndef _WIN32  // the system writes the file in place; no POSIX permissions
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type bits from st_mode and leaves the permission bits together with
    // set-id and sticky.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
#endif
}

// Neither "a" nor "a/b" exists beforehand, so the write has to create both levels before it can
// place the file.
TEST(ProfileReplace, CreatesMissingParentDirectories) {
    TestFiles files;
    const std::string path = files.Path("a/b/cam.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "4", path.c_str()));
    EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, path.c_str()), 4);
}

#ifdef _WIN32
// There the settings directory is the Windows directory; the test moves it
// with the hook instead of XDG_CONFIG_HOME.
TEST(ProfileReplace, BareFileNameLivesInTheSettingsDirectory) {
    TestFiles files;
    // Only named here, not created: the write below has to make the directory itself.
    const std::string directory = (files.Dir() / "zyn-gev").string();
    SetSystemSettingsDirectoryOverride(directory);

    // These checks are EXPECT and not ASSERT so that a failure still reaches the last line, which
    // clears the process-wide override.
    EXPECT_TRUE(WritePrivateProfileStringA("S", "K", "9", "bare.ini"));
    EXPECT_TRUE(fs::exists(fs::path(directory) / "bare.ini"));
    EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, "bare.ini"), 9);

    SetSystemSettingsDirectoryOverride("");
}
#else
TEST(ProfileReplace, BareFileNameLivesInTheSettingsDirectory) {
    TestFiles files;
    // The test's own directory stands in for the user's configuration directory, so the real
    // settings are not touched. The "zyn-gev" level below it does not exist yet and comes from the
    // write.
    ScopedEnvironment xdg("XDG_CONFIG_HOME", files.Dir().c_str());

    EXPECT_TRUE(WritePrivateProfileStringA("S", "K", "9", "bare.ini"));
    EXPECT_EQ(TestFiles::Text((files.Dir() / "zyn-gev" / "bare.ini").string()), "[S]\nK=9\n");
    EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, "bare.ini"), 9);
}
#endif

// Renaming a new file over the link would turn the link into a plain file and leave the target
// with K=1. The two checks at the end catch one half of that each.
TEST(ProfileReplace, SymbolicLinkStaysALinkAndItsTargetIsUpdated) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows, and Wine does not make them";
#endif
    TestFiles files;
    const std::string target = files.Path("real.ini");
    const std::string link = files.Path("link.ini");
    TestFiles::Put(target, "[S]\nK=1\n");
    fs::create_symlink(target, link);
    ASSERT_TRUE(WritePrivateProfileStringA("S", "K", "2", link.c_str()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(TestFiles::Text(target), "[S]\nK=2\n");
}

// Changing one key means rewriting the file around it, so two unguarded writers could each start
// from the same old text and the later one would drop the other's key. Each thread writes 8 keys
// to its own section, and all 16 must be there at the end.
TEST(ProfileReplace, ConcurrentWritersLoseNoKey) {
    TestFiles files;
    const std::string path = files.Path("shared.ini");
    constexpr int kKeysEach = 8;
    // Holds path by reference, which is sound because both threads are joined before path goes out
    // of scope.
    auto writer = [&path](const char* section) {
        for (int i = 0; i < kKeysEach; ++i) {
            const std::string key = "K" + std::to_string(i);
            EXPECT_TRUE(WritePrivateProfileStringA(section, key.c_str(), std::to_string(i).c_str(),
                                                   path.c_str()));
        }
    };
    std::thread host(writer, "AWB");
    std::thread grab(writer, "GEPARAM");
    host.join();
    grab.join();
    for (const char* section : {"AWB", "GEPARAM"}) {
        for (int i = 0; i < kKeysEach; ++i) {
            const std::string key = "K" + std::to_string(i);
            // The default of -1 is outside the written values 0 to 7, so a lost key cannot pass
            // for a stored one.
            EXPECT_EQ(GetPrivateProfileIntA(section, key.c_str(), -1, path.c_str()), i)
                << section << "/" << key;
        }
    }
}

// One thread reads the key over and over while the file is replaced 20 times; each read must find
// a complete file, old or new.
TEST(ProfileReplace, ReaderNeverSeesAHalfWrittenFile) {
    TestFiles files;
    const std::string path = files.Path("cam.ini");
    std::string padding;
    // Puts about 3.7 kB of comment lines ahead of the section. The key sits at the very end, so a
    // file that is cut short would lack it.
    for (int i = 0; i < 200; ++i) padding += "; padding line " + std::to_string(i) + "\n";
    TestFiles::Put(path, padding + "[AWB]\nRGAIN=100\n");

    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (!done.load()) {
            // Either 100 or 101 is a good answer here, as the reader may see the file before or
            // after a replacement; only the default -1 means that the key was not found.
            if (GetPrivateProfileIntA("AWB", "RGAIN", -1, path.c_str()) == -1) ++missing;
        }
    });
    for (int i = 0; i < 20; ++i) {
        // Starts with 101 against the initial 100 and then alternates, so each write really
        // changes the value.
        ASSERT_TRUE(
            WritePrivateProfileStringA("AWB", "RGAIN", i % 2 ? "100" : "101", path.c_str()));
    }
    // Must be set before the join, since the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(missing.load(), 0);
}

}  // namespace
}  // namespace zyn::platform
