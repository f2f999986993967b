/*
 * Moves the test process into a network namespace of its own and runs helper programs inside it. A
 * global test environment enters the namespace and brings up loopback once, then records success
 * or the reason for failure in a shared state that InPrivateNetwork reports. Children spawned
 * afterwards inherit the namespace, so they and the tests share one loopback. FakeCamera finds its
 * program on PATH, hands it to a ChildProcess and polls discovery until the camera answers.
 */
#include "PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "aravis/GevDiscovery.h"

extern char** environ;

namespace gevtest {

namespace {

// Starts as a failure with a reason, so a program that never ran the environment's SetUp still
// reports why its tests are skipped. The entered flag is set only after each step has worked.
struct NetworkState {
    bool entered = false;
    std::string why = "the test environment did not run";
};

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals.
NetworkState& State() {
    static NetworkState state;
    return state;
}

bool BringLoopbackUp(std::string& why) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // The error text is taken before close, which could overwrite errno.
    if (!ok) why = std::string("bringing lo up: ") + std::strerror(errno);
    ::close(fd);
    return ok;
}

// Enters the namespace before any test, and so before any thread exists.
class PrivateNetworkEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        NetworkState& state = State();
        if (::unshare(CLONE_NEWNET) != 0) {
            state.why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno) +
                        " (the tests need root to make a network namespace)";
            return;
        }
        if (!BringLoopbackUp(state.why)) return;
        // No discovery settings from the caller's environment.
        ::unsetenv("ZYN_GEV_DISCOVERY");
        ::unsetenv("ZYN_GEV_DISCOVERY_TIMEOUT_MS");
        ::unsetenv("ZYN_VIRTUAL_CAMERAS");
        state.entered = true;
        state.why.clear();
    }
};

// Registered during static initialisation, before main runs the tests. GoogleTest takes ownership
// of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);

}  // namespace

bool InPrivateNetwork(std::string* why) {
    if (why != nullptr) *why = State().why;
    return State().entered;
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        // An empty PATH entry means the current directory, as in a shell.
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    // The condition is tested before the clock, so it runs at least once even with no patience. A
    // slow condition is not interrupted and can overrun the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
    Stop();
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete before the pointers are
    // taken and must outlive the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns its error number, and pid_ changes only on success.
    const int failed =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    pid_ = pid;
    return true;
}

// SIGCONT goes first because a paused child would leave SIGTERM pending until it ran again. The
// guard matters too: kill with a pid of -1 would signal every process the caller may signal.
void ChildProcess::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has been reaped, so
    // this poll also collects the child.
    const bool ended = Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                  std::chrono::seconds(3));
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    // Makes a second Stop, or the destructor after a Stop, do nothing.
    pid_ = -1;
}

void ChildProcess::Pause() {
    // A stopped child keeps its sockets open but answers nothing, so its peers meet silence, not a
    // closed port.
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void ChildProcess::Resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

bool FakeCamera::Start(std::vector<std::string> extraArguments) {
    const std::string program = FindProgram(kProgram);
    if (program.empty()) return false;
    std::vector<std::string> arguments{"-i", kIp};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    if (!process_.Start(program, arguments)) return false;
    zynsdk::gev::DiscoverySettings settings = zynsdk::gev::ParseDiscoverySettings(kIp, "100");
    const uint32_t address = *zynsdk::gev::ParseIpv4(kIp);
    // If the camera does not answer in time this returns false, and the child stays with process_,
    // which ends it on Stop or destruction.
    return Eventually(
        [&] { return !zynsdk::gev::Discover(settings, std::nullopt, address).empty(); });
}

}  // namespace gevtest
