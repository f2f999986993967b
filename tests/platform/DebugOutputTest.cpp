// The debug output channel: listeners, ordering across threads, and the
// ZYN_DEBUG_OUTPUT file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PlatformTestSupport.h"
#include "zynplatform/Platform.h"
#include "zynplatform/PlatformTestHooks.h"
#include "zynplatform/TestEnvironment.h"

namespace zyn::platform {
namespace {

using ::testing::ElementsAre;

// Drives the debug output channel with known texts and checks what comes out at each end. A
// DebugCapture registers for its own lifetime and keeps the texts that OutputDebugStringA
// delivers, so most tests write first and then compare the captured list. The file tests go
// through ZYN_DEBUG_OUTPUT instead: they set the variable, call ReloadDebugOutputTarget to make it
// count, and read the file back. Listeners and the output target outlive a single test, so the
// tests remove or reset what they install.
TEST(DebugCapture, CollectsTextsAsWrittenAndMatchesWholeTexts) {
    DebugCapture capture;
    OutputDebugStringA("first\n");
    OutputDebugStringA("second");
    OutputDebugStringA("second");
    OutputDebugStringA(nullptr);  // ignored

    EXPECT_THAT(capture.Lines(), ElementsAre("first\n", "second", "second"));
    EXPECT_TRUE(capture.Contains("first\n"));
    EXPECT_FALSE(capture.Contains("first"));  // equal, not a part of a text
    EXPECT_EQ(capture.Count("second"), 2u);
    capture.Clear();
    EXPECT_TRUE(capture.Lines().empty());
}

// Captures nest: "during" reaches both, and the end of the inner block stops only the inner one,
// so "after" still arrives at the outer.
TEST(DebugCapture, SeesOnlyTextsWrittenWhileItLives) {
    OutputDebugStringA("before");
    DebugCapture outer;
    {
        DebugCapture inner;
        OutputDebugStringA("during");
        EXPECT_THAT(inner.Lines(), ElementsAre("during"));
    }
    OutputDebugStringA("after");
    EXPECT_THAT(outer.Lines(), ElementsAre("during", "after"));
}

// Threads may interleave freely, but the texts of one thread must stay in order, so each text
// carries its thread number and a running index.
TEST(DebugChannel, TextsFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    DebugCapture capture;
    constexpr int kThreads = 4;
    constexpr int kTexts = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kTexts; ++i) {
                OutputDebugStringA((std::to_string(t) + ":" + std::to_string(i) + "\n").c_str());
            }
        });
    }
    // The writers must be done before the list is copied, or the expected count of 400 would
    // depend on timing.
    for (std::thread& thread : threads) thread.join();

    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kTexts));
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        const int t = std::stoi(line.substr(0, line.find(':')));
        // After "2:0" and "2:1", next[2] is 2, so the only text accepted from thread 2 is "2:2"
        // with its line feed. A lost, split or merged text fails here as well.
        ASSERT_EQ(line, std::to_string(t) + ":" + std::to_string(next[t]) + "\n");
        ++next[t];
    }
}

TEST(DebugChannel, ListenersMayWriteAndRemoveThemselvesAndThrowWithoutHarm) {
    DebugCapture capture;
    // Declared ahead of the listener, which captures it by reference: the id is known only once
    // AddDebugListener has returned, so no text may be written before then.
    int selfRemoving = 0;
    int calls = 0;
    selfRemoving = AddDebugListener([&](const std::string&) {
        ++calls;
        RemoveDebugListener(selfRemoving);
    });
    // Writes from inside a delivery. "pong" does not match "ping", so the nesting ends after one
    // level.
    const int echo = AddDebugListener([](const std::string& text) {
        if (text == "ping") OutputDebugStringA("pong");
    });
    const int thrower = AddDebugListener([](const std::string&) { throw 1; });

    OutputDebugStringA("ping");
    OutputDebugStringA("again");
    // These two would otherwise stay registered and act on the texts of later tests.
    RemoveDebugListener(echo);
    RemoveDebugListener(thrower);
    RemoveDebugListener(12345);  // unknown: no effect

    EXPECT_EQ(calls, 1);
    EXPECT_THAT(capture.Lines(), ElementsAre("ping", "pong", "again"));
}

// ZYN_DEBUG_OUTPUT is read once; the reload hook makes each case start over.
class DebugOutputFile : public ::testing::Test {
  protected:
    // The variable goes back first, so that the reload picks up the target from before the test.
    void TearDown() override {
        variable_.Restore();
        ReloadDebugOutputTarget();  // closes the file before it is removed
    }
    std::string FileText() const { return TestFiles::Text(path_).value_or(""); }
    TestFiles files_;
    // Built from files_, which must therefore stay declared above it.
    const std::string path_ = files_.Path("debug.log");
    ScopedEnvironment variable_{"ZYN_DEBUG_OUTPUT"};
};

TEST_F(DebugOutputFile, AppendsEveryTextAsWrittenToTheNamedFile) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // channel opens the file.
    std::ofstream(path_, std::ios::binary) << "earlier run\n";
    setenv("ZYN_DEBUG_OUTPUT", path_.c_str(), 1);
    ReloadDebugOutputTarget();

    OutputDebugStringA("one\n");
    EXPECT_EQ(FileText(), "earlier run\none\n");  // flushed per text
    OutputDebugStringA("two");
    OutputDebugStringA("\n");
    EXPECT_EQ(FileText(), "earlier run\none\ntwo\n");

    // The variable is read once: changing it alone changes nothing.
    unsetenv("ZYN_DEBUG_OUTPUT");
    OutputDebugStringA("three");
    EXPECT_EQ(FileText(), "earlier run\none\ntwo\nthree");
    // Only this reload notices that the variable is gone, which is why "three" still reached the
    // file and "four" does not.
    ReloadDebugOutputTarget();
    OutputDebugStringA("four");
    EXPECT_EQ(FileText(), "earlier run\none\ntwo\nthree");
}

TEST_F(DebugOutputFile, DashWritesToStandardError) {
    setenv("ZYN_DEBUG_OUTPUT", "-", 1);
    ReloadDebugOutputTarget();
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("to stderr\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\n");
}

TEST_F(DebugOutputFile, UnwritableFileLeavesListenersWorking) {
    setenv("ZYN_DEBUG_OUTPUT", "/nonexistent-dir/zyn/debug.log", 1);
    ReloadDebugOutputTarget();
    DebugCapture capture;
    OutputDebugStringA("still delivered");
    EXPECT_TRUE(capture.Contains("still delivered"));
}

#ifdef _WIN32
// The system's OutputDebugStringA raises a debug-print exception that a
// debugger (or here a vectored handler, which sees it first) receives with
// the text; the system then handles it itself.
std::vector<std::string>* g_systemTexts = nullptr;

LONG CALLBACK RecordDebugPrint(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    constexpr DWORD kDebugPrint = 0x40010006;      // DBG_PRINTEXCEPTION_C
    constexpr DWORD kWideDebugPrint = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C
    const char* text = nullptr;
    // The parameter count is checked before the array is read. The narrow form has its text in
    // parameter 1; the wide form carries a narrow copy in parameter 3.
    if (record->ExceptionCode == kDebugPrint && record->NumberParameters >= 2) {
        text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    } else if (record->ExceptionCode == kWideDebugPrint && record->NumberParameters >= 4) {
        text = reinterpret_cast<const char*>(record->ExceptionInformation[3]);
    }
    if (text != nullptr && g_systemTexts != nullptr) g_systemTexts->push_back(text);
    // Passing the exception on lets the system finish its own handling of the debug print.
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(DebugChannel, TextsAlsoGoToTheSystemsDebuggerOutput) {
    std::vector<std::string> systemTexts;
    g_systemTexts = &systemTexts;
    PVOID handler = ::AddVectoredExceptionHandler(1, RecordDebugPrint);
    ASSERT_NE(handler, nullptr);
    DebugCapture capture;
    OutputDebugStringA("to the debugger\n");
    ::RemoveVectoredExceptionHandler(handler);
    // The list is a local of this test, so the global pointer must not outlive it.
    g_systemTexts = nullptr;

    EXPECT_THAT(capture.Lines(), ElementsAre("to the debugger\n"));
    // The handler sees debug prints from the whole process, so other texts may stand beside this
    // one.
    EXPECT_THAT(systemTexts, ::testing::Contains("to the debugger\n"));
}
#endif

}  // namespace
}  // namespace zyn::platform
