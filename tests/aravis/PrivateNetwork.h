// Every exchange of these tests runs in a network namespace of its own,
// holding only loopback: the test process enters it before the first test
// (unshare as root), so nothing it or its children send can leave.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace gevtest {

// Whether the process runs in its private network; otherwise why not.
bool InPrivateNetwork(std::string* why = nullptr);

// The full path of a program on PATH, or "".
std::string FindProgram(const std::string& name);

// Polls until the condition holds or the patience runs out.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds patience = std::chrono::seconds(10));

// A child process, killed (SIGTERM, then SIGKILL) and reaped when the
// object goes.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& arguments);
    void Stop();
    void Pause();   // SIGSTOP
    void Resume();  // SIGCONT
    bool Running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// Aravis's fake GigE Vision camera on 127.0.0.1 (MAC 00:00:00:00:00:00 on
// loopback, serial "GV01" unless given), started and waited for until it
// answers discovery.
class FakeCamera {
  public:
    static constexpr const char* kProgram = "arv-fake-gv-camera-0.8";
    static constexpr const char* kMac = "00:00:00:00:00:00";
    static constexpr const char* kIp = "127.0.0.1";

    bool Start(std::vector<std::string> extraArguments = {});
    void Stop() { process_.Stop(); }
    void Pause() { process_.Pause(); }
    void Resume() { process_.Resume(); }

  private:
    ChildProcess process_;
};

// Skips the test when the private network or the fake camera is missing.
#define GEV_REQUIRE_PRIVATE_NETWORK()                                                          \
    do {                                                                                       \
        std::string why;                                                                       \
        if (!::gevtest::InPrivateNetwork(&why)) GTEST_SKIP() << "no private network: " << why; \
    } while (0)

#define GEV_REQUIRE_FAKE_CAMERA()                                               \
    do {                                                                        \
        GEV_REQUIRE_PRIVATE_NETWORK();                                          \
        if (::gevtest::FindProgram(::gevtest::FakeCamera::kProgram).empty())    \
            GTEST_SKIP() << ::gevtest::FakeCamera::kProgram                     \
                         << " is not installed (apt-get install aravis-tools)"; \
    } while (0)

}  // namespace gevtest
