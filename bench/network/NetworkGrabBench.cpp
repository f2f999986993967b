// The driver's grab path over GigE Vision on loopback: zyn-gevd serves a
// Mono8 1280 x 1024 camera at full rate; the plug-in, linked in, streams
// from it through the SDK's GigE transport while the frame callback counts
// frames and bytes; the process's CPU time (getrusage) gives CPU per
// gigabyte. arv-camera-test-0.8 streams from the same daemon for as long,
// with the same packet size (its own adjustment off), and the two take
// turns for a number of rounds, each going first in every other round, so
// that a change in the machine's load falls on both; the medians are set
// side by side, with the lowest and highest of the rounds' own ratios, for
// each packet size in the same run (1500 and 8192 bytes unless one is
// named). Everything runs in a network namespace of the bench's own that
// holds only loopback. Of the processors the bench may use (taskset), the
// daemon gets the first third and the receivers the rest, so that neither
// receiver takes processor time from the sender that sets the pace.
//
// For each side and round it prints the receiver's own counts: frames that
// came whole, frames with packets missing, frames that found no buffer (the
// SDK stream's "ImagesCount", "BadImages" and "FramesDropped"; Aravis's
// n_completed_buffers, n_failures and n_underruns in frames, as
// arv-camera-test prints them) and block IDs never seen; and the daemon's
// CPU share, which shows whether its sender set the pace (near 100 %: one
// core, the sender waits for nothing but its own work).
//
// At full speed the daemon's sender sets the pace for both receivers (it runs
// at nearly a core), so once neither loses a frame the rate ratio is the
// sender's own variation between the two sides' turns. The bench then
// measures again at an offered rate: a daemon of its own sends at a fixed
// frame rate (--offered, 0.8 of the slower side's full-speed median by
// default; 0 leaves it out) that it can hold, both receivers should get
// every frame, and the rate ratio shows whether the driver keeps up.
//
// The pipeline's buffers (--buffers, 50 by default, as many as
// arv-camera-test queues; the host's parameter 300). On loopback the daemon
// sends about 1,250 frames a second at 8192-byte packets, 13 times a GigE
// link's rate. A frame that misses packets (the first one after the
// receiving thread has started again, as it does when the pipeline
// restarts, or one whose packets found the packet ring full) holds back the
// frames behind it while Aravis waits for its resend: the request goes out
// after its packet timeout (20 ms, 25 frames here) and finds the frame in
// the daemon's history (64 frames within 64 MiB: 51 frames, 40 ms). 50
// buffers outlast that wait. With fewer (the driver's default 16) the later
// frames find none, the frame under way when the buffers come back starts
// partway and waits in turn, and the stream stays in that state at a third
// of the rate. At a GigE link's rate the driver's 16 outlast the wait.
//
//   zyn_network_bench [--seconds S] [--rounds N] [--buffers N] [--packet-size N]
//                     [--offered F] [--gevd PATH]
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
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CZYNGEV.h"
#include "DaemonProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMac = "00:11:1c:7f:00:09";
constexpr const char* kIp = "127.0.0.79";
constexpr const char* kArvCameraTest = "arv-camera-test-0.8";
constexpr uint32_t kArvCameraTestBuffers = 50;  // the buffers it queues
constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr uint32_t kBufferCountParameter = 300;  // the pipeline's buffers from the next start
constexpr uint32_t kDefaultBufferCount = 50;     // enough for a resend's wait here

struct Figures {
    double framesPerSecond = 0;
    double bytesPerSecond = 0;
    double cpuSecondsPerGB = 0;
    double daemonCpuShare = 0;  // the daemon's CPU seconds per second of the measurement
    // The receiver's own counts over the measurement: frames that came whole,
    // frames that came with packets missing, frames that found no buffer.
    uint64_t framesReceived = 0;
    uint64_t framesIncomplete = 0;
    uint64_t framesDropped = 0;
    uint64_t framesMissed = 0;  // block IDs skipped: frames of which nothing was seen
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

struct CpuSplit {
    bool ok = false;
    cpu_set_t daemon;
    cpu_set_t receivers;
    std::string text;
};

std::string CpuList(const std::vector<int>& cpus) {
    std::string text;
    for (int cpu : cpus) text += (text.empty() ? "" : ",") + std::to_string(cpu);
    return text;
}

// Splits the processors this process may run on (taskset) into a third for
// the daemon and the rest for the receivers; none when fewer than three.
CpuSplit SplitCpus() {
    CpuSplit split;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
        }
    }
    if (cpus.size() < 3) {
        split.text = "daemon and receivers share the processors";
        return split;
    }
    const size_t daemonCount = cpus.size() / 3;
    CPU_ZERO(&split.daemon);
    CPU_ZERO(&split.receivers);
    for (size_t i = 0; i < cpus.size(); ++i) {
        CPU_SET(cpus[i], i < daemonCount ? &split.daemon : &split.receivers);
    }
    split.ok = true;
    split.text =
        "daemon on processors " +
        CpuList(std::vector<int>(cpus.begin(), cpus.begin() + static_cast<long>(daemonCount))) +
        ", receivers on " +
        CpuList(std::vector<int>(cpus.begin() + static_cast<long>(daemonCount), cpus.end()));
    return split;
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

// Counts the frames and bytes the frame callback sees, and the block IDs
// that it never saw (IDs run 1..65535 and wrap past 0).
class FrameCounter {
  public:
    static void ZYN_CALL OnFrame(uint32_t, FrameInfo frame, void* context) {
        auto* counter = static_cast<FrameCounter*>(context);
        counter->frames_.fetch_add(1, std::memory_order_relaxed);
        counter->bytes_.fetch_add(frame.Size, std::memory_order_relaxed);
        if (counter->lastBlockId_ != 0 && frame.BlockId != 0) {
            const uint32_t step = (frame.BlockId + 65535 - counter->lastBlockId_) % 65535;
            if (step > 1) counter->skipped_.fetch_add(step - 1, std::memory_order_relaxed);
        }
        counter->lastBlockId_ = frame.BlockId;
    }
    uint64_t Frames() const { return frames_.load(std::memory_order_relaxed); }
    uint64_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }
    uint64_t Skipped() const { return skipped_.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> bytes_{0};
    std::atomic<uint64_t> skipped_{0};
    uint32_t lastBlockId_ = 0;  // the callback's thread only
};

// The stream's own counts ("ImagesCount", "BadImages", "FramesDropped").
struct StreamCounts {
    int64_t images = 0;
    int64_t bad = 0;
    int64_t dropped = 0;
};

StreamCounts ReadStreamCounts(CZYNGEV& device) {
    PvGenParameterArray* parameters = device.Stream().GetParameters();
    auto read = [&](const char* name) {
        int64_t value = 0;
        if (PvGenInteger* feature = parameters->GetInteger(PvString(name))) {
            feature->GetValue(value);
        }
        return value;
    };
    return StreamCounts{read("ImagesCount"), read("BadImages"), read("FramesDropped")};
}

void PutText(CameraOpenInfo& info, size_t offset, const char* text) {
    std::strncpy(info.Bytes + offset, text, CameraOpenInfo::kFieldSize - 1);
}

// Streams through the driver for the seconds given; false when the device
// does not load or start.
bool MeasureDriver(double seconds, int packetSize, uint32_t bufferCount, pid_t daemon,
                   Figures& figures, int32_t& badImages) {
    CameraOpenInfo info;
    std::memset(&info, 0, sizeof(info));
    PutText(info, CameraOpenInfo::kCameraIpOffset, kIp);
    PutText(info, CameraOpenInfo::kCameraMacOffset, kMac);
    PutText(info, CameraOpenInfo::kAdapterMacOffset, "00:00:00:00:00:00");
    PutText(info, CameraOpenInfo::kAdapterIpOffset, "0.0.0.0");
    CameraOpenParam param;
    std::memset(&param, 0, sizeof(param));
    param.Words[kOpenParamPacketSizeWord] = packetSize;

    auto* device = static_cast<CZYNGEV*>(ZYN_Load(0, 0, info, param));
    if (device == nullptr) {
        std::fprintf(stderr, "ZYN_Load over the network failed\n");
        return false;
    }
    device->SetParameter(kBufferCountParameter, bufferCount);
    FrameCounter counter;
    device->SetFrameCallback(&FrameCounter::OnFrame, &counter);
    const int32_t started = device->StartCapture();
    bool ok = started == 0;
    if (ok) {
        std::this_thread::sleep_for(kWarmUp);
        const uint64_t frames0 = counter.Frames();
        const uint64_t bytes0 = counter.Bytes();
        const uint64_t skipped0 = counter.Skipped();
        const StreamCounts counts0 = ReadStreamCounts(*device);
        const double cpu0 = CpuSeconds(RUSAGE_SELF);
        const DaemonLoad load(daemon);
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
        figures.daemonCpuShare = load.Share();
        const StreamCounts counts = ReadStreamCounts(*device);
        figures.framesIncomplete = static_cast<uint64_t>(counts.bad - counts0.bad);
        figures.framesReceived =
            static_cast<uint64_t>(counts.images - counts0.images) - figures.framesIncomplete;
        figures.framesDropped = static_cast<uint64_t>(counts.dropped - counts0.dropped);
        figures.framesMissed = counter.Skipped() - skipped0;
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

// Stream packets per frame of the bench's camera, with leader and trailer
// (IP, UDP and GVSP headers take 36 bytes of each).
uint64_t PacketsPerFrame(int packetSize) {
    constexpr uint64_t kFrameBytes = 1280 * 1024;
    const auto payload = static_cast<uint64_t>(packetSize - 36);
    return (kFrameBytes + payload - 1) / payload + 2;
}

// Runs arv-camera-test-0.8 on the daemon and reads its per-second lines
// ("65 frames/s - 85.2 MiB/s") and its statistics; its CPU comes from the
// reaped child's usage. The rate it labels MiB/s is in millions of bytes
// (frames/s times the frame size gives the same figure). It counts frames
// per tick of its timer, and a tick that comes late under load counts more
// than a second's frames: with its output line-buffered (stdbuf), each line
// is timed as it arrives, and the rate is the frames of the lines after the
// first (which holds the start-up) over the time from the first line to the
// last, as the driver's is over its own measured time.
bool MeasureArvCameraTest(const std::string& program, int seconds, int packetSize, pid_t daemon,
                          Figures& figures) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    const std::string duration = std::to_string(seconds);
    const std::string packet = std::to_string(packetSize);
    const std::string stdbuf = FindInPath("stdbuf");
    const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        // The packet size as ours, never adjusted behind it.
        const char* const arguments[] = {program.c_str(),
                                         "-n",
                                         kIp,
                                         "--duration",
                                         duration.c_str(),
                                         "--gv-packet-size",
                                         packet.c_str(),
                                         "--packet-size-adjustment",
                                         "never"};
        std::vector<const char*> argv;
        if (!stdbuf.empty()) argv = {stdbuf.c_str(), "-oL"};
        argv.insert(argv.end(), std::begin(arguments), std::end(arguments));
        argv.push_back(nullptr);
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(pipeEnds[1]);

    // Its per-second lines, timed, with the daemon's CPU time then; and its
    // statistics as "name = value" lines at the end. Above 999 it prints a
    // rate as "1.06e+03".
    struct RateLine {
        Clock::time_point at;
        double frames;
        double bytes;
        double daemonCpu;
    };
    std::vector<RateLine> rates;
    std::map<std::string, uint64_t> statistics;
    auto parse = [&](const std::string& line) {
        double frameRate = 0;
        double rate = 0;
        if (std::sscanf(line.c_str(), "%lf frames/s - %lf MiB/s", &frameRate, &rate) == 2) {
            rates.push_back(
                RateLine{Clock::now(), frameRate, rate * 1e6, ProcessCpuSeconds(daemon)});
            return;
        }
        const size_t equals = line.find(" = ");
        if (line.rfind("n_", 0) == 0 && equals != std::string::npos) {
            const std::string name = line.substr(0, line.find(' '));
            statistics[name] = std::strtoull(line.c_str() + equals + 3, nullptr, 10);
        }
    };
    std::string output;
    size_t parsed = 0;
    char chunk[4096];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        output.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = output.find('\n', parsed)) != std::string::npos; parsed = end + 1) {
            parse(output.substr(parsed, end - parsed));
        }
    }
    if (parsed < output.size()) parse(output.substr(parsed));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;

    const auto transferred = statistics.find("n_transferred_bytes");
    if (rates.empty() || transferred == statistics.end()) {
        std::fprintf(stderr, "%s printed no rate (exit status %d):\n%s", program.c_str(), status,
                     output.c_str());
        return false;
    }
    // The first second holds the start-up; the others are the steady rate.
    const size_t first = rates.size() > 1 ? 1 : 0;
    double frames = 0;
    double steadyBytes = 0;
    for (size_t i = first; i < rates.size(); ++i) {
        frames += rates[i].frames;
        steadyBytes += rates[i].bytes;
    }
    const double elapsed =
        std::chrono::duration<double>(rates.back().at - rates.front().at).count();
    const double ticks = static_cast<double>(rates.size() - first);
    // Lines that came all at once (no line buffering) are not timed: then
    // the ticks are taken for seconds.
    const bool timed = first == 1 && elapsed > 0.5 * ticks;
    const double span = timed ? elapsed : ticks;
    figures.framesPerSecond = frames / span;
    figures.bytesPerSecond = steadyBytes / span;
    figures.daemonCpuShare =
        timed ? (rates.back().daemonCpu - rates.front().daemonCpu) / elapsed : 0;
    const auto bytes = static_cast<double>(transferred->second);
    figures.cpuSecondsPerGB = bytes > 0 ? cpu / (bytes / 1e9) : 0;
    // Over its whole run. Completed buffers are whole frames, failures the
    // incomplete ones; an underrun is a packet that found no buffer, so a
    // frame without one is as many as it has packets.
    figures.framesIncomplete = statistics["n_failures"];
    figures.framesReceived = statistics["n_completed_buffers"];
    figures.framesDropped = statistics["n_underruns"] / PacketsPerFrame(packetSize);
    figures.framesMissed = statistics["n_missing_frames"];
    return true;
}

void PrintFigures(const char* who, const Figures& figures) {
    std::printf("%-22s %8.1f frames/s  %8.1f MB/s  %6.3f CPU s/GB   daemon %3.0f%% CPU\n", who,
                figures.framesPerSecond, figures.bytesPerSecond / 1e6, figures.cpuSecondsPerGB,
                figures.daemonCpuShare * 100);
}

void PrintCounts(const Figures& figures) {
    std::printf("%-22s %8llu whole  %5llu incomplete  %5llu dropped (no buffer)  %5llu missed\n",
                "", static_cast<unsigned long long>(figures.framesReceived),
                static_cast<unsigned long long>(figures.framesIncomplete),
                static_cast<unsigned long long>(figures.framesDropped),
                static_cast<unsigned long long>(figures.framesMissed));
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
    double offeredRate = 0;  // frames per second the daemon sends; 0: as fast as it can
    Figures driver;
    Figures aravis;
    int32_t badImages = 0;
    // The lowest and highest of the rounds' own ratios, driver over
    // arv-camera-test.
    double rateRatioLow = 0;
    double rateRatioHigh = 0;
    double cpuRatioLow = 0;
    double cpuRatioHigh = 0;
};

double Ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; }

std::string Pace(const Comparison& comparison) {
    if (comparison.offeredRate <= 0) return "full speed";
    char text[64];
    std::snprintf(text, sizeof text, "offered %.0f frames/s", comparison.offeredRate);
    return text;
}

// The daemon's camera, sending FRAMERATE frames a second (0: as fast as it can).
std::string CameraDescription(double frameRate) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f", frameRate);
    return std::string("MAC=") + kMac + ",IP=" + kIp +
           ",CameraID=0x0048,Width=1280,Height=1024,PixelFormat=Mono8,FrameRate=" + rate;
}

struct Settings {
    double seconds = 3;
    int rounds = 5;
    uint32_t bufferCount = kDefaultBufferCount;
    double offered = 0.8;  // of the full-speed rate; 0: no offered-rate measurement
    std::string arvCameraTest;
    pid_t daemon = -1;
};

// Rounds of the driver and arv-camera-test taking turns at one packet size;
// which of the two goes first alternates from round to round, so that a
// trend in the machine's load falls on both alike.
bool Compare(const Settings& settings, Comparison& comparison) {
    // arv-camera-test-0.8 takes whole seconds, and leaves its first second out.
    const int arvSeconds = static_cast<int>(settings.seconds + 0.5) + 1;
    std::vector<Figures> driverRuns;
    std::vector<Figures> aravisRuns;
    std::vector<double> rateRatios;
    std::vector<double> cpuRatios;
    for (int round = 1; round <= settings.rounds; ++round) {
        Figures driver;
        Figures aravis;
        auto measureDriver = [&] {
            return MeasureDriver(settings.seconds, comparison.packetSize, settings.bufferCount,
                                 settings.daemon, driver, comparison.badImages);
        };
        auto measureAravis = [&] {
            return MeasureArvCameraTest(settings.arvCameraTest, arvSeconds, comparison.packetSize,
                                        settings.daemon, aravis);
        };
        const bool driverFirst = round % 2 == 1;
        const bool ok =
            driverFirst ? measureDriver() && measureAravis() : measureAravis() && measureDriver();
        if (!ok) return false;
        rateRatios.push_back(Ratio(driver.bytesPerSecond, aravis.bytesPerSecond));
        cpuRatios.push_back(Ratio(driver.cpuSecondsPerGB, aravis.cpuSecondsPerGB));
        std::printf("packet size %d, %s, round %d (%s first): rate %.2fx, CPU per GB %.2fx\n",
                    comparison.packetSize, Pace(comparison).c_str(), round,
                    driverFirst ? "driver" : kArvCameraTest, rateRatios.back(), cpuRatios.back());
        PrintFigures("  ZYN_GEV", driver);
        PrintCounts(driver);
        PrintFigures("  arv-camera-test", aravis);
        PrintCounts(aravis);
        std::fflush(stdout);
        driverRuns.push_back(driver);
        aravisRuns.push_back(aravis);
    }
    comparison.driver = MedianOf(driverRuns);
    comparison.aravis = MedianOf(aravisRuns);
    const auto [rateLow, rateHigh] = std::minmax_element(rateRatios.begin(), rateRatios.end());
    const auto [cpuLow, cpuHigh] = std::minmax_element(cpuRatios.begin(), cpuRatios.end());
    comparison.rateRatioLow = *rateLow;
    comparison.rateRatioHigh = *rateHigh;
    comparison.cpuRatioLow = *cpuLow;
    comparison.cpuRatioHigh = *cpuHigh;
    std::printf(
        "packet size %d, %s, median of %d rounds (driver %.1f s with %u buffers, %s %d s with "
        "%u each; %d bad images):\n",
        comparison.packetSize, Pace(comparison).c_str(), settings.rounds, settings.seconds,
        settings.bufferCount, kArvCameraTest, arvSeconds, kArvCameraTestBuffers,
        comparison.badImages);
    PrintFigures("  ZYN_GEV", comparison.driver);
    PrintFigures("  arv-camera-test", comparison.aravis);
    std::fflush(stdout);
    return true;
}

int Run(int argc, char** argv) {
    Settings settings;
    double& seconds = settings.seconds;
    int& rounds = settings.rounds;
    int buffers = static_cast<int>(settings.bufferCount);
    std::vector<int> packetSizes = {1500, 8192};
    std::string gevd = ZYN_BUILT_GEVD;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--seconds") {
            seconds = std::atof(argv[i + 1]);
        } else if (name == "--rounds") {
            rounds = std::atoi(argv[i + 1]);
        } else if (name == "--buffers") {
            buffers = std::atoi(argv[i + 1]);
        } else if (name == "--offered") {
            settings.offered = std::atof(argv[i + 1]);
        } else if (name == "--packet-size") {
            packetSizes = {std::atoi(argv[i + 1])};
        } else if (name == "--gevd") {
            gevd = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (!(seconds >= 2) || seconds > 3600 || rounds < 1 || rounds > 100 || buffers < 1 ||
        buffers > 1000 || packetSizes.front() < 576 || packetSizes.front() > 9000 ||
        !(settings.offered >= 0) || settings.offered > 1) {
        std::fprintf(stderr,
                     "--seconds must be 2..3600, --rounds 1..100, --buffers 1..1000, "
                     "--packet-size 576..9000 and --offered 0..1\n");
        return 2;
    }
    settings.bufferCount = static_cast<uint32_t>(buffers);
    if (access(gevd.c_str(), X_OK) != 0) {
        std::printf("SKIPPED: the daemon %s is not there\n", gevd.c_str());
        return 0;
    }
    const std::string arvCameraTest = FindInPath(kArvCameraTest);
    settings.arvCameraTest = arvCameraTest;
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
    // The daemon gets the first third of the processors the bench may use,
    // the receivers (the driver's threads, arv-camera-test) the rest, so that
    // neither receiver takes processor time from the sender that sets the
    // pace. Threads and children keep the set they are started with.
    const CpuSplit split = SplitCpus();
    std::unique_ptr<zynhost::DaemonProcess> daemon;
    auto startDaemon = [&](double frameRate) {
        daemon.reset();  // the address is the same
        if (split.ok) sched_setaffinity(0, sizeof split.daemon, &split.daemon);
        daemon = std::make_unique<zynhost::DaemonProcess>(gevd, CameraDescription(frameRate));
        if (split.ok) sched_setaffinity(0, sizeof split.receivers, &split.receivers);
        settings.daemon = daemon->Pid();
    };
    startDaemon(0);
    const std::string loadBefore = LoadAverage();
    std::printf(
        "zyn-gevd at %s in a loopback-only network: Mono8 1280 x 1024 at full speed, then "
        "offered at %.2f of it; load average %s on %ld processors; %s\n",
        kIp, settings.offered, loadBefore.c_str(), sysconf(_SC_NPROCESSORS_ONLN),
        split.text.c_str());

    std::vector<Comparison> comparisons;
    for (int packetSize : packetSizes) {
        Comparison comparison;
        comparison.packetSize = packetSize;
        if (!Compare(settings, comparison)) return 1;
        comparisons.push_back(comparison);
    }
    // Each packet size again with the daemon sending a little slower than
    // the slower side received at full speed.
    const size_t fullSpeed = comparisons.size();
    for (size_t i = 0; settings.offered > 0 && i < fullSpeed; ++i) {
        Comparison comparison;
        comparison.packetSize = comparisons[i].packetSize;
        comparison.offeredRate = settings.offered * std::min(comparisons[i].driver.framesPerSecond,
                                                             comparisons[i].aravis.framesPerSecond);
        if (comparison.offeredRate < 1) continue;
        startDaemon(comparison.offeredRate);
        if (!Compare(settings, comparison)) return 1;
        comparisons.push_back(comparison);
    }
    std::printf("\ndriver / arv-camera-test (medians; load average %s before, %s after):\n",
                loadBefore.c_str(), LoadAverage().c_str());
    for (const Comparison& c : comparisons) {
        std::printf(
            "  packet size %5d, %-24s rate %.2fx (goal >= 1.0; rounds %.2f..%.2f), CPU per GB "
            "%.2fx (goal <= 1.1; rounds %.2f..%.2f)\n",
            c.packetSize, (Pace(c) + ":").c_str(),
            Ratio(c.driver.bytesPerSecond, c.aravis.bytesPerSecond), c.rateRatioLow,
            c.rateRatioHigh, Ratio(c.driver.cpuSecondsPerGB, c.aravis.cpuSecondsPerGB),
            c.cpuRatioLow, c.cpuRatioHigh);
        if (c.offeredRate > 0) {
            std::printf("  %-42s received %.3f (driver) and %.3f (%s) of the offered rate\n", "",
                        c.driver.framesPerSecond / c.offeredRate,
                        c.aravis.framesPerSecond / c.offeredRate, kArvCameraTest);
        }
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
