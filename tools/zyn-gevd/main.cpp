// zyn-gevd: serves virtual IP engines as GigE Vision devices on loopback
// addresses (see README.md beside this file).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Daemon.h"

namespace {

// volatile sig_atomic_t is the type a signal handler may write while the main loop reads it.
volatile std::sig_atomic_t gStop = 0;

// Only sets the flag; printing and stopping the daemon are not allowed in a signal handler, so
// main does them once its loop sees the change.
void OnSignal(int) { gStop = 1; }

void Usage() {
    std::fprintf(stderr,
                 "usage: zyn-gevd [--camera CAMERA]... [--cameras FILE] [--gvcp-port N]\n"
                 "                [--duration SECONDS] [--ready-file PATH] [--resend-frames N]\n"
                 "                [--quiet]\n"
                 "  --camera CAMERA    a camera: MAC=..,IP=127.x.y.z[,Serial=..][,UserName=..]\n"
                 "                     [,KEY=VALUE...] with the keys of a camera file\n"
                 "  --cameras FILE     every camera of a camera file (INI)\n"
                 "  --gvcp-port N      control channel port (default 3956)\n"
                 "  --duration SECONDS stop after this long (default: at SIGINT or SIGTERM)\n"
                 "  --ready-file PATH  written once every camera is served\n"
                 "  --resend-frames N  frames kept for resends, 1..32768, within 64 MiB a camera\n"
                 "                     (default 64)\n"
                 "  --quiet            no log lines\n");
}

}  // namespace

// Exit code 2 stands for a bad command line, 1 for a camera or daemon that could not be set up,
// and 0 for help or a finished run. Cameras from files are added before those of --camera,
// whatever their order on the command line, and Start follows once all are known.
int main(int argc, char** argv) {
    std::vector<std::string> descriptions;
    std::vector<std::string> files;
    zyn::gevd::DeviceOptions options;
    double duration = 0.0;
    std::string readyFile;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next word and moves i past it, so the loop does not read it as an option. It
        // ends the process when there is none, so callers get a value without checking.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zyn-gevd: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--camera") {
            descriptions.push_back(value());
        } else if (arg == "--cameras") {
            files.push_back(value());
        } else if (arg == "--gvcp-port") {
            const long port = std::strtol(value().c_str(), nullptr, 10);
            // The range is tested before the cast, which would turn 65536 into 0. Text without
            // digits parses as 0 and is refused here too.
            if (port <= 0 || port > 65535) {
                std::fprintf(stderr, "zyn-gevd: bad port\n");
                return 2;
            }
            options.gvcpPort = static_cast<uint16_t>(port);
        } else if (arg == "--duration") {
            duration = std::strtod(value().c_str(), nullptr);
        } else if (arg == "--ready-file") {
            readyFile = value();
        } else if (arg == "--resend-frames") {
            // At most half the block IDs, so that no two kept frames share one.
            const std::string text = value();
            // end points into text, so the value needs a variable that outlives the strtol call.
            char* end = nullptr;
            const long frames = std::strtol(text.c_str(), &end, 10);
            // Refuses empty text, trailing characters such as in "12x", and numbers too large for
            // long, which strtol clamps to a value above the limit.
            if (end == text.c_str() || *end != '\0' || frames < 1 || frames > 32768) {
                std::fprintf(stderr, "zyn-gevd: --resend-frames must be 1..32768\n");
                return 2;
            }
            options.historyFrames = static_cast<size_t>(frames);
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "zyn-gevd: unknown argument %s\n", arg.c_str());
            Usage();
            return 2;
        }
    }
    if (descriptions.empty() && files.empty()) {
        Usage();
        return 2;
    }
    // Silences the log callback alone; the serving lines and the closing statistics are still
    // printed. It must be set before the daemon is built from the options.
    if (quiet) options.log = [](const std::string&) {};

    zyn::gevd::Daemon daemon(options);
    std::string error;
    for (const std::string& file : files) {
        if (!daemon.AddCamerasFromFile(file, &error)) {
            std::fprintf(stderr, "zyn-gevd: %s\n", error.c_str());
            return 1;
        }
    }
    for (const std::string& description : descriptions) {
        if (!daemon.AddCamera(description, &error)) {
            std::fprintf(stderr, "zyn-gevd: %s\n", error.c_str());
            return 1;
        }
    }
    if (!daemon.Start(&error)) {
        std::fprintf(stderr, "zyn-gevd: %s\n", error.c_str());
        return 1;
    }
    // Installed after Start, so a signal during start-up still has its default effect and ends the
    // process at once.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    for (const auto& device : daemon.Devices()) {
        std::printf("zyn-gevd: serving %s %s at %s:%u\n", device->SerialNumber().c_str(),
                    device->Mac().c_str(), zyn::gevd::IpText(device->Ip()).c_str(),
                    options.gvcpPort);
    }
    // Output to a pipe or file is buffered; flushing lets a reader see the serving lines before
    // the ready file appears.
    std::fflush(stdout);
    // Written after the cameras are served and the handlers are in place, so a parent that waits
    // for the file can send SIGTERM and get an orderly stop. DaemonProcess tests only that the
    // file exists.
    if (!readyFile.empty()) {
        std::ofstream ready(readyFile);
        ready << "ready\n";
    }

    // The steady clock keeps the duration right when the system time is changed.
    const auto start = std::chrono::steady_clock::now();
    while (gStop == 0) {
        // A duration of 0 or less sets no limit. The check runs about every 50 ms, so a limit of 2
        // seconds ends the loop at roughly 2 to 2.05 seconds.
        if (duration > 0.0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(duration)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Read before Stop, so traffic during the shutdown itself is not in these figures.
    for (const auto& device : daemon.Devices()) {
        const zyn::gevd::DeviceStatistics stats = device->Statistics();
        std::printf(
            "zyn-gevd: %s: %llu commands, %llu rejected, %llu frames sent, %llu packets, "
            "%llu resent, %llu events\n",
            zyn::gevd::IpText(device->Ip()).c_str(),
            static_cast<unsigned long long>(stats.commands),
            static_cast<unsigned long long>(stats.rejected),
            static_cast<unsigned long long>(stats.stream.framesSent),
            static_cast<unsigned long long>(stats.stream.packetsSent),
            static_cast<unsigned long long>(stats.stream.packetsResent),
            static_cast<unsigned long long>(stats.messages.eventsSent));
    }
    daemon.Stop();
    return 0;
}
