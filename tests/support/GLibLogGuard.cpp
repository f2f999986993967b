// Built into every test program when GLib is there (the Aravis transport
// brings it): a GLib warning, critical or error fails the test it arrives in,
// from whatever thread; one between the tests fails the program, and one
// after the last test ends the program with a failure code. A critical is a
// library telling us we misused it, so a test must never pass over one.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::atomic<bool> gTestsOver{false};

constexpr GLogLevelFlags kFailingLevels =
    static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);

std::string FieldText(const GLogField& field) {
    if (field.value == nullptr) return {};
    const char* text = static_cast<const char*>(field.value);
    return field.length < 0 ? std::string(text)
                            : std::string(text, static_cast<size_t>(field.length));
}

std::string Describe(GLogLevelFlags level, const GLogField* fields, gsize count) {
    std::string domain;
    std::string message;
    for (gsize i = 0; i < count; ++i) {
        const std::string key = fields[i].key;
        if (key == "GLIB_DOMAIN") domain = FieldText(fields[i]);
        if (key == "MESSAGE") message = FieldText(fields[i]);
    }
    const char* kind = (level & G_LOG_LEVEL_ERROR) != 0      ? "error"
                       : (level & G_LOG_LEVEL_CRITICAL) != 0 ? "critical"
                                                             : "warning";
    return std::string("GLib ") + kind + (domain.empty() ? "" : " (" + domain + ")") + ": " +
           message;
}

GLogWriterOutput FailingWriter(GLogLevelFlags level, const GLogField* fields, gsize count,
                               gpointer) {
    if ((level & kFailingLevels) != 0) {
        const std::string text = Describe(level, fields, count);
        if (gTestsOver) {
            std::fprintf(stderr, "%s (after the tests)\n", text.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
        ADD_FAILURE() << text;
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

class GLibLogEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { gTestsOver = true; }
};

[[maybe_unused]] const bool gInstalled = [] {
    g_log_set_writer_func(FailingWriter, nullptr, nullptr);
    ::testing::AddGlobalTestEnvironment(new GLibLogEnvironment);
    return true;
}();

}  // namespace
