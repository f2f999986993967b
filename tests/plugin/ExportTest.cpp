// The built plug-in exports exactly ZYN_Load and ZYN_UnLoad of its own code.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#ifndef ZYN_PLUGIN_FILE
#error "ZYN_PLUGIN_FILE must name the built plug-in"
#endif

namespace {

// Symbols the linker or the sanitizer runtime defines in every shared
// object; none is code of ours.
bool IsToolchainSymbol(const std::string& name) {
    static const std::set<std::string> kLinkerSymbols = {"_init", "_fini", "__bss_start", "_edata",
                                                         "_end"};
    if (kLinkerSymbols.count(name) != 0) return true;
    for (const char* prefix :
         {"__asan", "__odr_asan", "__tsan", "__ubsan", "__sanitizer", "__lsan"}) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

TEST(PluginExports, ExactlyTheTwoEntryPoints) {
    const std::string command = std::string("nm -D --defined-only '") + ZYN_PLUGIN_FILE + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string output;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, n);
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
            EXPECT_EQ(type, "T") << name << " is not a function in the code section";
        }
    }
    EXPECT_EQ(ours, (std::set<std::string>{"ZYN_Load", "ZYN_UnLoad"})) << output;
}

}  // namespace
