// The test programs' GLib guard (tests/support/GLibLogGuard.cpp): warnings
// and criticals fail the test, from any thread; quieter levels do not.
#include <glib.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

void CriticalOnAnotherThread() {
    std::thread([] { g_critical("critical from another thread"); }).join();
}

void LibraryMisuse() {
    g_hash_table_insert(nullptr, nullptr, nullptr);  // g_return_if_fail says so
}

TEST(GLibLogGuardTest, WarningsAndCriticalsFailTheTest) {
    EXPECT_NONFATAL_FAILURE(g_warning("a warning"), "GLib warning: a warning");
    EXPECT_NONFATAL_FAILURE(g_log("ZynTest", G_LOG_LEVEL_CRITICAL, "in a domain"),
                            "GLib critical (ZynTest): in a domain");
    EXPECT_NONFATAL_FAILURE(LibraryMisuse(), "assertion 'hash_table != NULL' failed");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(CriticalOnAnotherThread(),
                                           "critical from another thread");
}

TEST(GLibLogGuardTest, QuieterLevelsPass) {
    g_message("a message");
    g_info("some information");
    g_debug("a debug line");
}

}  // namespace
