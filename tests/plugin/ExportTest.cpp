// The built plug-in exports exactly ZYN_Load and ZYN_UnLoad of its own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef ZYN_PLUGIN_FILE
#error "ZYN_PLUGIN_FILE must name the built plug-in"
#endif

namespace {

#if defined(_WIN32)

// The names of a DLL's export directory, read from the file.
bool ReadExportNames(const std::string& path, std::set<std::string>& names, std::string& error) {
    // A file that cannot be opened gives an empty image, which the size check below turns into an
    // error.
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // Reads little-endian: the bytes 4D 5A give 0x5A4D. A read past the end of the file gives 0
    // instead of touching memory outside the image.
    auto u16 = [&](size_t at) -> uint32_t {
        return at + 2 <= image.size() ? image[at] | image[at + 1] << 8 : 0;
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return at + 4 <= image.size() ? u16(at) | u16(at + 2) << 16 : 0;
    };
    // The DOS header takes 64 bytes and its last field, at 60, holds the offset of the PE header.
    // The comma expression sets the error text and returns false.
    if (image.size() < 64 || u16(0) != 0x5A4D) return error = "not a DLL: " + path, false;
    const size_t pe = u32(60);
    if (u32(pe) != 0x00004550) return error = "no PE header", false;
    // The 4-byte signature and the 20-byte file header put the optional header at pe + 24. The
    // section count and the optional header's size are fields of the file header.
    const size_t sections = u16(pe + 6);
    const size_t optional = pe + 24;
    const size_t optionalSize = u16(pe + 20);
    const bool pe32Plus = u16(optional) == 0x20B;
    // The data directories start at 112 in a PE32+ image and at 96 in a PE32 one. The export
    // directory is the first of them.
    const size_t directories = optional + (pe32Plus ? 112 : 96);
    const uint32_t exportRva = u32(directories);
    const size_t sectionTable = optional + optionalSize;
    // Turns an address in the loaded image into a file offset through the section holding it. With
    // a section at 0x1000 whose data lies at 0x400 in the file, 0x1234 becomes 0x400 + 0x234 =
    // 0x634.
    auto offsetOf = [&](uint32_t rva) -> size_t {
        for (size_t i = 0; i < sections; ++i) {
            const size_t header = sectionTable + i * 40;
            const uint32_t start = u32(header + 12);
            const uint32_t size = std::max(u32(header + 8), u32(header + 16));
            if (rva >= start && rva < start + size) return u32(header + 20) + (rva - start);
        }
        return 0;
    };
    // Not a read error: the names stay empty and the test's comparison reports both entry points
    // as missing.
    if (exportRva == 0) return true;  // exports nothing
    const size_t directory = offsetOf(exportRva);
    const uint32_t count = u32(directory + 24);
    const size_t nameTable = offsetOf(u32(directory + 32));
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = offsetOf(u32(nameTable + 4 * i));
        std::string name;
        // Stops at the terminating zero or at the end of the file, whichever comes first.
        while (at + name.size() < image.size() && image[at + name.size()] != 0) {
            name += static_cast<char>(image[at + name.size()]);
        }
        names.insert(name);
    }
    return true;
}

TEST(PluginExports, ExactlyTheTwoEntryPoints) {
    std::set<std::string> names;
    std::string error;
    ASSERT_TRUE(ReadExportNames(ZYN_PLUGIN_FILE, names, error)) << error;
    // Comparing whole sets makes a missing name and an extra one fail alike.
    EXPECT_EQ(names, (std::set<std::string>{"ZYN_Load", "ZYN_UnLoad"}));
}

#else

// Symbols the linker or the sanitizer runtime defines in every shared
// object; none is code of ours.
bool IsToolchainSymbol(const std::string& name) {
    static const std::set<std::string> kLinkerSymbols = {"_init", "_fini", "__bss_start", "_edata",
                                                         "_end"};
    if (kLinkerSymbols.count(name) != 0) return true;
    for (const char* prefix :
         {"__asan", "__odr_asan", "__tsan", "__ubsan", "__sanitizer", "__lsan"}) {
        // rfind with position 0 can match only at the start: "__asan_init" matches, a name with
        // "__asan" further in does not.
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

TEST(PluginExports, ExactlyTheTwoEntryPoints) {
    // -D lists the dynamic symbols and --defined-only drops the imports. The quotes keep a path
    // with spaces in one piece.
    const std::string command = std::string("nm -D --defined-only '") + ZYN_PLUGIN_FILE + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string output;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, n);
    // pclose gives the command's exit status, so a failing nm is reported as such and not as
    // missing exports.
    ASSERT_EQ(pclose(pipe), 0) << command << "\n" << output;

    // Lines are "<address> <type> <name>".
    std::set<std::string> ours;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        if (IsToolchainSymbol(name)) continue;
        ours.insert(name);
        if (name == "ZYN_Load" || name == "ZYN_UnLoad") {
            // T marks a global symbol in the code section; a variable of the same name would carry
            // another letter.
            EXPECT_EQ(type, "T") << name << " is not a function in the code section";
        }
    }
    EXPECT_EQ(ours, (std::set<std::string>{"ZYN_Load", "ZYN_UnLoad"})) << output;
}

#endif

}  // namespace
