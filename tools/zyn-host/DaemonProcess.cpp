#include "DaemonProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zynhost {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReadyLimit = std::chrono::seconds(10);
constexpr auto kExitLimit = std::chrono::seconds(3);
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Waits up to the limit for the child to exit; true once it is reaped.
bool ReapWithin(pid_t pid, Clock::duration limit, int& status) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno != EINTR)) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

DaemonProcess::DaemonProcess(const std::string& program, const std::string& cameraDescription) {
    if (access(program.c_str(), X_OK) != 0) {
        throw std::runtime_error("cannot run the IP engine daemon " + program + ": " +
                                 std::strerror(errno) + " (give its path with --gevd)");
    }
    char pattern[] = "/tmp/zyn-host-gevd-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error(std::string("cannot make a directory for the daemon: ") +
                                 std::strerror(errno));
    }
    directory_ = pattern;
    readyFile_ = directory_ + "/ready";

    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are made.
    std::vector<std::string> words = {program,        "--camera", cameraDescription,
                                      "--ready-file", readyFile_, "--quiet"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        const int error = errno;
        rmdir(directory_.c_str());
        throw std::runtime_error(std::string("cannot start the IP engine daemon: ") +
                                 std::strerror(error));
    }
    if (pid_ == 0) {
        // A process group of its own keeps a Ctrl-C at the terminal for
        // zyn-host, which then stops streaming and unloads the device before
        // stopping the daemon; the daemon ends with zyn-host even when
        // zyn-host is killed.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        // zyn-host's standard output may carry frames (record --output -):
        // whatever the daemon says goes to standard error.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }

    const Clock::time_point end = Clock::now() + kReadyLimit;
    for (;;) {
        if (access(readyFile_.c_str(), F_OK) == 0) return;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            Stop();
            throw std::runtime_error(
                "the IP engine daemon " + program +
                (WIFEXITED(status) ? " exited with code " + std::to_string(WEXITSTATUS(status))
                                   : std::string(" was killed")) +
                " before serving the camera");
        }
        if (Clock::now() >= end) {
            Stop();
            throw std::runtime_error("the IP engine daemon " + program +
                                     " did not serve the camera within 10 s");
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

DaemonProcess::~DaemonProcess() { Stop(); }

void DaemonProcess::Pause() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void DaemonProcess::Resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

void DaemonProcess::Stop() {
    if (pid_ > 0) {
        int status = 0;
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT);  // a paused daemon takes the SIGTERM only once it runs
        if (!ReapWithin(pid_, kExitLimit, status)) {
            kill(pid_, SIGKILL);
            ReapWithin(pid_, kExitLimit, status);
        }
        pid_ = -1;
    }
    if (!readyFile_.empty()) std::remove(readyFile_.c_str());
    if (!directory_.empty()) rmdir(directory_.c_str());
}

}  // namespace zynhost
