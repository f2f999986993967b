// The driver's grab path over GigE Vision on loopback: zyn-gevd serves a
// Mono8 1280 x 1024 camera at full rate; the plug-in, linked in, streams
// from it through the SDK's GigE transport while the frame callback counts
// frames and bytes; the process's CPU time (getrusage) gives CPU per
// gigabyte. arv-camera-test-0.8 streams from the same daemon for as long,
// with the same packet size (its own adjustment off), and the two take
// turns for a number of rounds so that a change in the machine's load falls
// on both; the medians are set side by side, for each packet size in the
// same run (1500 and 8192 bytes unless one is named). The daemon's own CPU
// share during each measurement shows whether its sender, rather than the
// receiver, set the pace. Everything runs in a network namespace of the
// bench's own that holds only loopback.
//
//   zyn_network_bench [--seconds S] [--rounds N] [--packet-size N] [--gevd PATH]
//
// Exits 0 with a message when the daemon, the Aravis tools or the private
// network (root) are missing.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CZYNSPECDEVICE.h"
#include "DaemonProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMac = "00:11:1c:7f:00:09";
constexpr const char* kIp = "127.0.0.79";
constexpr const char* kArvCameraTest = "arv-camera-test-0.8";
constexpr auto kWarmUp = std::chrono::milliseconds(500);

struct Figures {
    double framesPerSecond = 0;
    double bytesPerSecond = 0;
    double cpuSecondsPerGB = 0;
    double daemonCpuShare = 0;  // the daemon's CPU seconds per second of the measurement
};

// The CPU time (user and system, all threads) that process PID has used so
// far, from /proc; 0 when it cannot be read.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // The command name is in parentheses and may hold blanks: the fields
    // after it start at the last ')'. utime and stime are fields 14 and 15.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    size_t at = close + 1;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const size_t end = line.find(' ', start);
        fields.push_back(line.substr(start, end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    // fields[0] is field 3 (state), so field N is fields[N - 3].
    if (fields.size() < 13) return 0;
    const double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Measures the daemon's CPU share over a span of the caller's choosing.
class DaemonLoad {
  public:
    explicit DaemonLoad(pid_t pid) : pid_(pid), cpu0_(ProcessCpuSeconds(pid)), t0_(Clock::now()) {}
    double Share() const {
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0_).count();
        return elapsed > 0 ? (ProcessCpuSeconds(pid_) - cpu0_) / elapsed : 0;
    }

  private:
    pid_t pid_;
    double cpu0_;
    Clock::time_point t0_;
};

// Enters a network namespace of its own holding only loopback, and brings
// loopback up; false (with the reason) when it cannot.
bool EnterPrivateNetwork(std::string& why) {
    if (unshare(CLONE_NEWNET) != 0) {
        why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno) + " (needs root)";
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok) why = std::string("bringing lo up: ") + std::strerror(errno);
    close(fd);
    return ok;
}

// The machine's load averages over 1, 5 and 15 minutes.
std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    double one = 0;
    double five = 0;
    double fifteen = 0;
    if (!(file >> one >> five >> fifteen)) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string directory = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

class FrameCounter {
  public:
    static void ZYN_CALL OnFrame(uint32_t, FrameInfo frame, void* context) {
        auto* counter = static_cast<FrameCounter*>(context);
        counter->frames_.fetch_add(1, std::memory_order_relaxed);
        counter->bytes_.fetch_add(frame.Size, std::memory_order_relaxed);
    }
    uint64_t Frames() const { return frames_.load(std::memory_order_relaxed); }
    uint64_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> bytes_{0};
};

void PutText(CameraOpenInfo& info, size_t offset, const char* text) {
    std::strncpy(info.Bytes + offset, text, CameraOpenInfo::kFieldSize - 1);
}

// Streams through the driver for the seconds given; false when the device
// does not load or start.
bool MeasureDriver(double seconds, int packetSize, pid_t daemon, Figures& figures,
                   int32_t& badImages) {
    CameraOpenInfo info;
    std::memset(&info, 0, sizeof(info));
    PutText(info, CameraOpenInfo::kCameraIpOffset, kIp);
    PutText(info, CameraOpenInfo::kCameraMacOffset, kMac);
    PutText(info, CameraOpenInfo::kAdapterMacOffset, "00:00:00:00:00:00");
    PutText(info, CameraOpenInfo::kAdapterIpOffset, "0.0.0.0");
    CameraOpenParam param;
    std::memset(&param, 0, sizeof(param));
    param.Words[kOpenParamPacketSizeWord] = packetSize;

    CZYNSPECDEVICE* device = ZYN_Load(0, 0, info, param);
    if (device == nullptr) {
        std::fprintf(stderr, "ZYN_Load over the network failed\n");
        return false;
    }
    FrameCounter counter;
    device->SetFrameCallback(&FrameCounter::OnFrame, &counter);
    const int32_t started = device->StartCapture();
    bool ok = started == 0;
    if (ok) {
        std::this_thread::sleep_for(kWarmUp);
        const uint64_t frames0 = counter.Frames();
        const uint64_t bytes0 = counter.Bytes();
        const double cpu0 = CpuSeconds(RUSAGE_SELF);
        const DaemonLoad load(daemon);
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
        figures.daemonCpuShare = load.Share();
        const auto frames = static_cast<double>(counter.Frames() - frames0);
        const auto bytes = static_cast<double>(counter.Bytes() - bytes0);
        figures.framesPerSecond = frames / elapsed;
        figures.bytesPerSecond = bytes / elapsed;
        figures.cpuSecondsPerGB = bytes > 0 ? cpu / (bytes / 1e9) : 0;
        badImages += device->GetBadImageCount();
        device->StopCapture();
    } else {
        std::fprintf(stderr, "StartCapture -> %d\n", started);
    }
    device->SetFrameCallback(nullptr, nullptr);
    ZYN_UnLoad(device);
    return ok;
}

// Runs arv-camera-test-0.8 on the daemon and reads its per-second lines
// ("65 frames/s - 85.2 MiB/s") and its byte count; its CPU comes from the
// reaped child's usage. The rate it labels MiB/s is in millions of bytes
// (frames/s times the frame size gives the same figure).
bool MeasureArvCameraTest(const std::string& program, int seconds, int packetSize, pid_t daemon,
                          Figures& figures) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    const std::string duration = std::to_string(seconds);
    const std::string packet = std::to_string(packetSize);
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const DaemonLoad load(daemon);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        // The packet size as ours, never adjusted behind it.
        execl(program.c_str(), program.c_str(), "-n", kIp, "--duration", duration.c_str(),
              "--gv-packet-size", packet.c_str(), "--packet-size-adjustment", "never",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char chunk[4096];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        output.append(chunk, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    // Its start-up and the first second's rate are left out of the rate
    // below, but not out of this share: it reads a little low.
    figures.daemonCpuShare = load.Share();
    int status = 0;
    waitpid(pid, &status, 0);
    const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;

    // Above 999 it prints the rate as "1.06e+03".
    const std::regex rateLine(
        R"((\d+(?:\.\d+)?(?:e[+-]?\d+)?) frames/s -\s+(\d+(?:\.\d+)?(?:e[+-]?\d+)?) MiB/s)");
    const std::regex bytesLine(R"(n_transferred_bytes\s*=\s*(\d+))");
    std::vector<std::pair<double, double>> rates;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), rateLine);
         it != std::sregex_iterator(); ++it) {
        rates.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]) * 1e6);
    }
    std::smatch bytes;
    if (rates.empty() || !std::regex_search(output, bytes, bytesLine)) {
        std::fprintf(stderr, "%s printed no rate (exit status %d):\n%s", program.c_str(), status,
                     output.c_str());
        return false;
    }
    // The first second holds the start-up; the others are the steady rate.
    const size_t first = rates.size() > 1 ? 1 : 0;
    for (size_t i = first; i < rates.size(); ++i) {
        figures.framesPerSecond += rates[i].first;
        figures.bytesPerSecond += rates[i].second;
    }
    figures.framesPerSecond /= static_cast<double>(rates.size() - first);
    figures.bytesPerSecond /= static_cast<double>(rates.size() - first);
    const double transferred = std::stod(bytes[1]);
    figures.cpuSecondsPerGB = transferred > 0 ? cpu / (transferred / 1e9) : 0;
    return true;
}

void PrintFigures(const char* who, const Figures& figures) {
    std::printf("%-22s %8.1f frames/s  %8.1f MB/s  %6.3f CPU s/GB   daemon %3.0f%% CPU\n", who,
                figures.framesPerSecond, figures.bytesPerSecond / 1e6, figures.cpuSecondsPerGB,
                figures.daemonCpuShare * 100);
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Figures MedianOf(const std::vector<Figures>& runs) {
    auto column = [&](double Figures::*field) {
        std::vector<double> values;
        for (const Figures& run : runs) values.push_back(run.*field);
        return Median(values);
    };
    Figures out;
    out.framesPerSecond = column(&Figures::framesPerSecond);
    out.bytesPerSecond = column(&Figures::bytesPerSecond);
    out.cpuSecondsPerGB = column(&Figures::cpuSecondsPerGB);
    out.daemonCpuShare = column(&Figures::daemonCpuShare);
    return out;
}

struct Comparison {
    int packetSize = 0;
    Figures driver;
    Figures aravis;
    int32_t badImages = 0;
};

double Ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; }

// Rounds of the driver and arv-camera-test taking turns at one packet size.
bool Compare(const std::string& arvCameraTest, double seconds, int rounds, pid_t daemon,
             Comparison& comparison) {
    // arv-camera-test-0.8 takes whole seconds, and leaves its first second out.
    const int arvSeconds = static_cast<int>(seconds + 0.5) + 1;
    std::vector<Figures> driverRuns;
    std::vector<Figures> aravisRuns;
    for (int round = 1; round <= rounds; ++round) {
        Figures driver;
        if (!MeasureDriver(seconds, comparison.packetSize, daemon, driver, comparison.badImages)) {
            return false;
        }
        Figures aravis;
        if (!MeasureArvCameraTest(arvCameraTest, arvSeconds, comparison.packetSize, daemon,
                                  aravis)) {
            return false;
        }
        std::printf("packet size %d, round %d:\n", comparison.packetSize, round);
        PrintFigures("  ZYN_GEV", driver);
        PrintFigures("  arv-camera-test", aravis);
        std::fflush(stdout);
        driverRuns.push_back(driver);
        aravisRuns.push_back(aravis);
    }
    comparison.driver = MedianOf(driverRuns);
    comparison.aravis = MedianOf(aravisRuns);
    std::printf(
        "packet size %d, median of %d rounds (driver %.1f s, %s %d s each; %d bad images):\n",
        comparison.packetSize, rounds, seconds, kArvCameraTest, arvSeconds, comparison.badImages);
    PrintFigures("  ZYN_GEV", comparison.driver);
    PrintFigures("  arv-camera-test", comparison.aravis);
    std::fflush(stdout);
    return true;
}

int Run(int argc, char** argv) {
    double seconds = 3;
    int rounds = 3;
    std::vector<int> packetSizes = {1500, 8192};
    std::string gevd = ZYN_BUILT_GEVD;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--seconds") {
            seconds = std::atof(argv[i + 1]);
        } else if (name == "--rounds") {
            rounds = std::atoi(argv[i + 1]);
        } else if (name == "--packet-size") {
            packetSizes = {std::atoi(argv[i + 1])};
        } else if (name == "--gevd") {
            gevd = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (!(seconds >= 2) || seconds > 3600 || rounds < 1 || rounds > 100 ||
        packetSizes.front() < 576 || packetSizes.front() > 9000) {
        std::fprintf(stderr,
                     "--seconds must be 2..3600, --rounds 1..100 and --packet-size 576..9000\n");
        return 2;
    }
    if (access(gevd.c_str(), X_OK) != 0) {
        std::printf("SKIPPED: the daemon %s is not there\n", gevd.c_str());
        return 0;
    }
    const std::string arvCameraTest = FindInPath(kArvCameraTest);
    if (arvCameraTest.empty()) {
        std::printf("SKIPPED: %s is not installed (Debian package aravis-tools-cli)\n",
                    kArvCameraTest);
        return 0;
    }
    std::string why;
    if (!EnterPrivateNetwork(why)) {
        std::printf("SKIPPED: no loopback-only network namespace: %s\n", why.c_str());
        return 0;
    }

    setenv("ZYN_GEV_DISCOVERY", kIp, 0);
    const std::string camera = std::string("MAC=") + kMac + ",IP=" + kIp +
                               ",CameraID=0x0048,Width=1280,Height=1024,PixelFormat=Mono8,"
                               "FrameRate=0";
    zynhost::DaemonProcess daemon(gevd, camera);
    const std::string loadBefore = LoadAverage();
    std::printf(
        "zyn-gevd at %s in a loopback-only network: Mono8 1280 x 1024 at full rate; "
        "load average %s on %ld processors\n",
        kIp, loadBefore.c_str(), sysconf(_SC_NPROCESSORS_ONLN));

    std::vector<Comparison> comparisons;
    for (int packetSize : packetSizes) {
        Comparison comparison;
        comparison.packetSize = packetSize;
        if (!Compare(arvCameraTest, seconds, rounds, daemon.Pid(), comparison)) return 1;
        comparisons.push_back(comparison);
    }
    std::printf("\ndriver / arv-camera-test (medians; load average %s before, %s after):\n",
                loadBefore.c_str(), LoadAverage().c_str());
    for (const Comparison& c : comparisons) {
        std::printf("  packet size %5d: rate %.2fx (goal >= 1.0), CPU per GB %.2fx (goal <= 1.1)\n",
                    c.packetSize, Ratio(c.driver.bytesPerSecond, c.aravis.bytesPerSecond),
                    Ratio(c.driver.cpuSecondsPerGB, c.aravis.cpuSecondsPerGB));
    }
    std::printf("1 GbE link: about 118 MB/s of image data\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zyn_network_bench: %s\n", error.what());
        return 1;
    }
}
