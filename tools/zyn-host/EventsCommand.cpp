// events: makes the virtual camera raise PLC interrupts and lose and regain
// its link, and prints the host callbacks as the driver calls them.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Commands.h"
#include "DaemonProcess.h"
#include "HostSession.h"
#include "Output.h"
#include "ResultText.h"

namespace zynhost {

namespace {

using Clock = std::chrono::steady_clock;

// How often the daemon's camera raises a PLC interrupt for events --network.
constexpr uint32_t kDaemonInterruptEveryMs = 200;

// The defaults named in these texts are written a second time as fallbacks in RunEvents; both
// places have to change together.
constexpr OptionSpec kOptions[] = {
    {"--interrupts", "N", "PLC interrupts to raise (default 3)"},
    {"--down", "MS", "how long the link stays down (default 300)"},
    {"--no-link", nullptr, "do not drop the link"},
    {"--listen", "S", "then listen S seconds more (periodic events of the camera options)"},
    {"--timeout", "S", "longest wait for each callback (default 10)"},
};

// The host's side of the callbacks: counts them and prints each as it
// arrives (on the driver's worker threads).
class EventLog {
  public:
    // Relaxed order is enough here: the count stands for itself and no other data is published
    // through it.
    static void ZYN_CALL OnFrame(uint32_t, FrameInfo, void* context) {
        static_cast<EventLog*>(context)->frames_.fetch_add(1, std::memory_order_relaxed);
    }
    // The line is printed before the counter goes up. The release here pairs with the acquire in
    // Gpio(), so once WaitFor sees the new count, the callback's call to Say has already returned.
    static void ZYN_CALL OnGpio(uint32_t camera, uint32_t blockId, uint32_t timestamp,
                                void* context) {
        // The context is the address of the EventLog given to SetGpioCallback, so that object has
        // to live until the callback is taken out again.
        auto* log = static_cast<EventLog*>(context);
        Say("[%7.3f s] GpioCallback: camera %u, block ID %u, timestamp %u\n", SecondsSinceStart(),
            camera, blockId, timestamp);
        log->gpio_.fetch_add(1, std::memory_order_release);
    }
    // One callback serves both directions: a non-zero value counts as a loss, zero as the camera's
    // return.
    static void ZYN_CALL OnDeviceLost(uint32_t camera, int lost, void* context) {
        auto* log = static_cast<EventLog*>(context);
        Say("[%7.3f s] DeviceLostCallback: camera %u, %s\n", SecondsSinceStart(), camera,
            lost != 0 ? "lost (1)" : "found again (0)");
        (lost != 0 ? log->lost_ : log->found_).fetch_add(1, std::memory_order_release);
    }

    // The readers are called from the command's thread while the driver's threads count, which is
    // why the fields are atomic.
    uint64_t Frames() const { return frames_.load(std::memory_order_relaxed); }
    int Gpio() const { return gpio_.load(std::memory_order_acquire); }
    int Lost() const { return lost_.load(std::memory_order_acquire); }
    int Found() const { return found_.load(std::memory_order_acquire); }

  private:
    std::atomic<uint64_t> frames_{0};
    std::atomic<int> gpio_{0};
    std::atomic<int> lost_{0};
    std::atomic<int> found_{0};
};

// Waits until the condition holds, Ctrl-C or the time-out; true if it held.
bool WaitFor(const std::function<bool()>& condition, double seconds, const char* what) {
    // The steady clock does not jump when the system time is set. The cast is needed because the
    // clock counts whole ticks and the time-out is a fraction of seconds.
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
    // The condition is tested before the deadline, so one that already holds succeeds without
    // sleeping. Otherwise it is polled, and a callback is noticed about 5 ms late at worst, plus
    // scheduling.
    while (!condition()) {
        // Ctrl-C ends the wait the same way as the time-out: with the complaint and false, which
        // makes the caller skip its remaining waits.
        if (Clock::now() >= deadline || Interrupted()) {
            Complain("zyn-host: [%7.3f s] no %s within %g s\n", SecondsSinceStart(), what, seconds);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The steps form a chain through ok: first frame, interrupts, loss, return, new frames. A wait
// that fails turns ok false and the later checks are skipped, but the link is still restored,
// capture is stopped and the callbacks are removed.
int RunEvents(const Arguments& arguments) {
    const auto interrupts = static_cast<int>(arguments.Integer("--interrupts", 3, 0, 1000));
    const auto downMs = arguments.Integer("--down", 300, 0, 600000);
    const bool link = !arguments.Has("--no-link");
    const double listen = arguments.Real("--listen", 0.0, 0.0, 1e6);
    const double timeout = arguments.Real("--timeout", 10.0, 0.1, 3600.0);

    // A device of the network that is not ours cannot be told to raise
    // events: it is only listened to.
    const bool network = arguments.Has("--network");
    // This has to agree with the rule by which HostSession starts a daemon. --network alone is
    // ours; --network --ip A is a foreign device; --network --ip A --daemon is ours again.
    const bool ourDaemon = arguments.Has("--daemon") || arguments.Has("--gevd") ||
                           !(arguments.Has("--mac") || arguments.Has("--ip"));
    if (network && !ourDaemon && (interrupts > 0 || link)) {
        throw UsageError(
            "events can raise PLC interrupts and drop the link only on a camera of ours (in "
            "process, or served with --daemon); on another device give --interrupts 0 --no-link "
            "and --listen S");
    }
    // The period must be known before the session is made, because the daemon receives it in the
    // description it is started with. HostSession applies it only if the user gave no period.
    SessionNeeds needs;
    if (network && interrupts > 0) needs.daemonPlcInterruptEveryMs = kDaemonInterruptEveryMs;
    HostSession session(arguments, needs);
    CZYNSPECDEVICE& device = session.Device();
    DaemonProcess* daemon = session.Daemon();
    // Camera() throws in network mode, so it is asked in process only. Whenever events are to be
    // raised, either camera or daemon is set: the check above has turned away the case with
    // neither.
    zynsdk::virt::VirtualCamera* camera = network ? nullptr : &session.Camera();
    // log is declared after session and so destroyed before it; the callbacks that point to it are
    // therefore removed by hand at the end.
    EventLog log;
    // The callbacks go in before StartCapture, so the first frame and the daemon's early
    // interrupts are counted as well.
    device.SetFrameCallback(&EventLog::OnFrame, &log);
    device.SetGpioCallback(&EventLog::OnGpio, &log);
    device.SetDeviceLostCallback(&EventLog::OnDeviceLost, &log);
    Results results;
    bool ok = results.Say("StartCapture", device.StartCapture()) == ZYN_OK;
    // A first frame shows that the stream runs; interrupts or a link loss before that would test
    // the start-up instead.
    ok = ok && WaitFor([&log] { return log.Frames() > 0; }, timeout, "frame");

    if (ok && daemon != nullptr && interrupts > 0) {
        Say("[%7.3f s] camera: the daemon's camera raises a PLC interrupt every %u ms (message "
            "channel)\n",
            SecondsSinceStart(), session.Used().plcInterruptEveryMs);
    }
    // The daemon's camera raises interrupts on its own, so some may have arrived already. With 2
    // counted so far and --interrupts 3, the loop waits for totals of 3, 4 and 5.
    const int gpioBefore = log.Gpio();
    // In process each interrupt is raised and its callback awaited before the next one. With the
    // daemon nothing is raised here; the loop just counts arrivals.
    for (int i = 1; ok && i <= interrupts; ++i) {
        if (camera != nullptr) {
            // Timestamps run 1000000, 2000000 and so on, which makes the callbacks easy to match.
            // The limit of 1000 interrupts keeps them at or below 1000000000, within the
            // callback's 32 bits.
            const uint64_t blockId = camera->FramesSent();
            const uint64_t timestamp = 1000000ull * static_cast<uint64_t>(i);
            Say("[%7.3f s] camera: PLC interrupt %d (block ID %llu, timestamp %llu)\n",
                SecondsSinceStart(), i, static_cast<unsigned long long>(blockId),
                static_cast<unsigned long long>(timestamp));
            camera->RaisePlcInterrupt(blockId, timestamp);
        }
        ok = WaitFor([&log, i, gpioBefore] { return log.Gpio() >= gpioBefore + i; }, timeout,
                     "GpioCallback");
    }

    // Stays 0 when no link loss was tried, and the summary then prints 0.
    uint64_t framesBeforeLoss = 0;
    if (ok && link) {
        framesBeforeLoss = log.Frames();
        if (camera != nullptr) {
            Say("[%7.3f s] camera: link down\n", SecondsSinceStart());
            camera->DropLink();
        } else {
            Say("[%7.3f s] camera: link down (the daemon is stopped with SIGSTOP)\n",
                SecondsSinceStart());
            // daemon cannot be null here: with link set, the check at the top let through only
            // network sessions that start one.
            daemon->Pause();
        }
        ok = WaitFor([&log] { return log.Lost() >= 1; }, timeout, "device-lost callback");
        // --down is counted from the lost callback, not from the drop, so the whole outage is
        // longer than MS: if the loss is noticed after 2 s, the default gives about 2.3 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(downMs));
        // The link comes back even when the loss was not reported. A daemon left stopped would not
        // act on SIGTERM until it is continued or killed.
        if (camera != nullptr) {
            Say("[%7.3f s] camera: link up\n", SecondsSinceStart());
            camera->RestoreLink();
        } else {
            Say("[%7.3f s] camera: link up (the daemon goes on with SIGCONT)\n",
                SecondsSinceStart());
            daemon->Resume();
        }
        if (ok) ok = WaitFor([&log] { return log.Found() >= 1; }, timeout, "device-found callback");
        // Counted after the found callback, so frames that arrived before it cannot pass for proof
        // that the stream has restarted.
        const uint64_t framesAfterRestore = log.Frames();
        if (ok) {
            ok = WaitFor([&log, framesAfterRestore] { return log.Frames() > framesAfterRestore; },
                         timeout, "frame after the restore");
        }
        if (ok) Say("[%7.3f s] frames flow again\n", SecondsSinceStart());
    }

    // Listening does not depend on ok: it takes place after a failed step too, and leaves the exit
    // code as it was.
    if (listen > 0 && !Interrupted()) {
        Say("listening %g s (Ctrl-C stops)\n", listen);
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(listen));
        // Sleeping in slices of 10 ms lets Ctrl-C end the listening promptly.
        while (Clock::now() < end && !Interrupted()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    results.Say("StopCapture", device.StopCapture());
    // log lives on this function's stack, so the driver must not hold its address after the
    // return. The counters are read after this point, for a settled summary.
    device.SetFrameCallback(nullptr, nullptr);
    device.SetGpioCallback(nullptr, nullptr);
    device.SetDeviceLostCallback(nullptr, nullptr);
    Say("callbacks: %d GPIO, %d lost, %d found; %llu frames (%llu before the link loss)\n",
        log.Gpio(), log.Lost(), log.Found(), static_cast<unsigned long long>(log.Frames()),
        static_cast<unsigned long long>(framesBeforeLoss));
    // A failed wait gives 1 whatever the driver calls returned; otherwise the recorded results
    // decide.
    return ok ? results.ExitCode() : 1;
}

}  // namespace

const Command kEventsCommand = {
    "events",
    "events [--interrupts N] [--down MS] [--no-link] [--listen S] [--timeout S]",
    "raise PLC interrupts, drop and restore the link; print the host callbacks",
    "Installs the frame, GPIO (slot 43) and device-lost (slot 50) callbacks and starts\n"
    "acquisition. The virtual camera then raises PLC interrupts one by one (the driver's GPIO\n"
    "thread calls GpioCallback with the block ID and timestamp), drops its link (the check\n"
    "thread reports the camera lost) and restores it (the driver re-opens the stream, restarts\n"
    "acquisition and reports the camera found). Every callback is printed as it arrives.\n"
    "With --listen and the camera options --plc-interrupt-every or --link-drop-every the\n"
    "camera raises such events by itself. With --network the camera served by our daemon\n"
    "raises a PLC interrupt every 200 ms, which reaches the driver through the message\n"
    "channel, and the link is lost by stopping the daemon (SIGSTOP) and found again when it\n"
    "goes on (SIGCONT); a device that is not ours is only listened to (--interrupts 0\n"
    "--no-link --listen S).",
    kOptions,
    RunEvents,
    true,
};

}  // namespace zynhost
