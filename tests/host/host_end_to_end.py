#!/usr/bin/env python3
"""End-to-end test of zyn-host: runs the built program as a user would and
checks what it prints and the files it writes.

    host_end_to_end.py ZYN_HOST [CASE...]     (no case: all of them)

Every run gets a temporary directory of its own as working directory and as
XDG_CONFIG_HOME (the driver keeps its per-camera settings there), so nothing
is written outside it.
"""
import concurrent.futures
import ctypes
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Colour type of the IHDR chunk -> samples per pixel.
PNG_CHANNELS = {0: 1, 2: 3}
TIMEOUT_S = 240


class Failure(Exception):
    pass


# GLib's own lines for a warning or a critical ("(zyn-host:123): GLib-CRITICAL
# **: ..."): each one fails the case.
GLIB_PROBLEM = re.compile(r"(?:WARNING|CRITICAL|ERROR) \*\*: ")


def check_glib(args, stderr):
    if GLIB_PROBLEM.search(stderr):
        raise Failure("zyn-host %s: GLib warned\n--- stderr\n%s" % (" ".join(args), stderr))


class Host:
    """Runs zyn-host in a private directory."""

    def __init__(self, program, directory):
        self.program = program
        self.directory = directory
        self.env = dict(os.environ)
        for name in ("ZYN_VIRTUAL_CAMERAS", "ZYN_DEBUG_OUTPUT"):
            self.env.pop(name, None)
        self.env["XDG_CONFIG_HOME"] = directory

    def run(self, *args, expect=0, env=None):
        result = subprocess.run([self.program, *args], cwd=self.directory,
                                env=dict(self.env, **(env or {})), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, errors="replace",
                                timeout=TIMEOUT_S)
        if expect is not None and result.returncode != expect:
            raise Failure("zyn-host %s: exit code %d, expected %d\n--- stdout\n%s--- stderr\n%s"
                          % (" ".join(args), result.returncode, expect, result.stdout,
                             result.stderr))
        check_glib(args, result.stderr)
        return result

    def run_bytes(self, *args):
        """Runs with standard output as bytes (the frames of record --output -)."""
        result = subprocess.run([self.program, *args], cwd=self.directory, env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT_S)
        check_glib(args, result.stderr.decode(errors="replace"))
        return result

    def path(self, name):
        return os.path.join(self.directory, name)

    def camera_file(self, text):
        """Writes a ZYN_VIRTUAL_CAMERAS file; returns the environment naming it."""
        with open(self.path("cameras.ini"), "w") as file:
            file.write(text)
        return {"ZYN_VIRTUAL_CAMERAS": self.path("cameras.ini")}


class Skipped(Exception):
    pass


CLONE_NEWNET = 0x40000000


def enter_private_network():
    """Moves this test process (and so every program it starts) into a
    network namespace of its own that holds only loopback; skips the case
    where none can be made (not root)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise Skipped("no private network: unshare(CLONE_NEWNET): %s (needs root)"
                      % os.strerror(ctypes.get_errno()))
    if shutil.which("ip") is None:
        raise Skipped("no private network: ip (iproute2) is not installed")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True, timeout=30)
    links = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True,
                           check=True, timeout=30).stdout
    names = [line.split(":")[1].strip() for line in links.splitlines() if ":" in line]
    if names != ["lo"]:
        raise Failure("the private network holds more than loopback: %r" % names)
    for name in ("ZYN_GEV_DISCOVERY", "ZYN_GEV_DISCOVERY_TIMEOUT_MS"):
        os.environ.pop(name, None)


def network_host(host):
    """The case's host inside a private network with the daemon of this build."""
    gevd = os.environ.get("ZYN_HOST_GEVD", "")
    if not gevd or not os.access(gevd, os.X_OK):
        raise Skipped("zyn-gevd is not built (%r)" % gevd)
    enter_private_network()
    for name in ("ZYN_GEV_DISCOVERY", "ZYN_GEV_DISCOVERY_TIMEOUT_MS"):
        host.env.pop(name, None)
    return gevd


class Daemon:
    """A zyn-gevd of the test's own, serving one camera, stopped at the end."""

    def __init__(self, gevd, directory, camera):
        ready = os.path.join(directory, "gevd.ready")
        self.process = subprocess.Popen([gevd, "--camera", camera, "--ready-file", ready,
                                         "--quiet"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 30
        while not os.path.exists(ready):
            if self.process.poll() is not None or time.monotonic() > end:
                self.stop()
                raise Failure("zyn-gevd did not serve %s" % camera)
            time.sleep(0.02)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def expect_lines(output, *patterns):
    """Each pattern must match a line of the output, in the order given."""
    lines = output.splitlines()
    at = 0
    for pattern in patterns:
        regex = re.compile(pattern)
        while at < len(lines) and not regex.search(lines[at]):
            at += 1
        if at == len(lines):
            raise Failure("no line matches %r (in this order) in:\n%s" % (pattern, output))
        at += 1


def number_after(output, pattern):
    match = re.search(pattern, output, re.MULTILINE)
    if not match:
        raise Failure("no match for %r in:\n%s" % (pattern, output))
    return int(match.group(1))


def read_png(path):
    """Checks the file's PNG structure (signature, chunk CRCs, IHDR first,
    IEND last, image data of the size IHDR gives); returns IHDR's fields."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != PNG_SIGNATURE:
        raise Failure("%s: no PNG signature" % path)
    chunks = []
    at = 8
    while at < len(data):
        if at + 12 > len(data):
            raise Failure("%s: truncated chunk at %d" % (path, at))
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise Failure("%s: bad CRC of chunk %r" % (path, kind))
        chunks.append((kind, body))
        at += 12 + length
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        raise Failure("%s: chunks %r" % (path, [kind for kind, _ in chunks]))
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if colour not in PNG_CHANNELS or interlace != 0:
        raise Failure("%s: colour type %d, interlace %d" % (path, colour, interlace))
    pixels = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    row = 1 + width * PNG_CHANNELS[colour] * depth // 8
    if len(pixels) != height * row:
        raise Failure("%s: %d bytes of image data for %d x %d" % (path, len(pixels), width,
                                                                   height))
    return {"width": width, "height": height, "depth": depth, "colour": colour}


def expect_png(path, width, height, colour, depth=8):
    found = read_png(path)
    wanted = {"width": width, "height": height, "depth": depth, "colour": colour}
    if found != wanted:
        raise Failure("%s: %r, expected %r" % (path, found, wanted))


# ---- the cases ----

COMMANDS = ["stream", "capture", "param", "format", "serial", "plc", "timer", "counter",
            "events", "info", "models", "list", "record"]
# The commands that work with --network; only they take (and list) it.
NETWORK_COMMANDS = ["stream", "capture", "param", "format", "serial", "plc", "timer", "counter",
                    "events", "info", "list", "record"]


def case_help(host):
    out = host.run("--help").stdout
    if host.run("help").stdout != out:
        raise Failure("'zyn-host help' is not 'zyn-host --help'")
    for command in COMMANDS:
        expect_lines(out, r"^  %s\s" % command)
    expect_lines(out, r"--plugin PATH", r"--debug", r"--model CODE",
                 r"^Options of the network \(commands %s\):" % ", ".join(NETWORK_COMMANDS),
                 r"--network")
    for command in COMMANDS:
        result = host.run(command, "--help")
        expect_lines(result.stdout, r"^Usage: zyn-host %s" % command)
        if host.run("help", command).stdout != result.stdout:
            raise Failure("'zyn-host help %s' is not 'zyn-host %s --help'" % (command, command))
        if ("--network" in result.stdout) != (command in NETWORK_COMMANDS):
            raise Failure("%s --help and --network:\n%s" % (command, result.stdout))
        if result.stderr:
            raise Failure("%s --help wrote to standard error: %r" % (command, result.stderr))


# Bad input: (arguments, extra environment, exit code, what standard error
# says). Nothing but the error goes to standard error, and no error line to
# standard output.
BAD_INPUT = [
    (["no-such-command"], {}, 2, r"unknown command 'no-such-command'"),
    (["help", "no-such-command"], {}, 2, r"help: no command 'no-such-command'"),
    (["stream", "--frames"], {}, 2, r"--frames needs a value"),
    (["stream", "--no-such-option"], {}, 2, r"unknown option --no-such-option \(see zyn-host stream --help\)"),
    (["models", "--network"], {}, 2, r"unknown option --network"),
    (["stream", "--frames", "zero"], {}, 2, r"--frames: \"zero\" is not a number"),
    (["capture", "--convert-bits", "12"], {}, 2, r"--convert-bits: 8, 16, 24 or 32"),
    (["capture", "--single-timeout", "300"], {}, 2, r"--single-timeout: only with --single"),
    (["param", "set", "0"], {}, 2, r"pairs of ID and VALUE"),
    (["serial", "--hex", "123"], {}, 2, r"odd number of hexadecimal digits"),
    (["--model", "999"], {}, 2, r"no model code 999"),
    (["--frames", "10", "capture"], {}, 2, r"unexpected word 'capture'"),
    (["info", "--ip", "127.0.0"], {}, 2, r"--ip: \"127.0.0\" is not an IPv4 address"),
    (["info", "--ip", "127.0.0.300"], {}, 2, r"is not an IPv4 address"),
    (["info", "--network", "--ip", "host.example"], {}, 2, r"is not an IPv4 address"),
    (["info", "--mac", "00:11:1c:00:00"], {}, 2, r"--mac: \"00:11:1c:00:00\" is not a MAC"),
    (["info", "--daemon"], {}, 2, r"--daemon goes with --network"),
    (["timer", "--trigger-source", "line0"], {}, 2,
     r'"line0" is none of continuous \(1, "Continuous"\), plc \(0, "PLC_Q"\)'),
    (["timer", "--trigger-activation", "falling"], {}, 2,
     r'rising \(0, "RisingEdge"\), high \(1, "LevelHigh"\), any \(3, "AnyEdge"\), low'),
    (["timer", "--duration", "5"], {}, 1, r"TimerTriggerSource is 2 \(Off\), which no host code "
     r"writes: give --trigger-source"),
    (["timer", "--index", "4", "--duration", "1", "--trigger-source", "plc"], {}, 1,
     r"GetTimer\(4\) -> 18 "),
    (["record", "--output", "f%s.png"], {}, 2, r"the only conversion a file name takes is one %d"),
    (["record", "--output", "f%d-%d.png"], {}, 2, r"more than one %d"),
    (["events", "--network", "--ip", "127.0.0.9"], {}, 2,
     r"events can raise PLC interrupts and drop the link only on a camera of ours"),
    (["serial", "--network", "--ip", "127.0.0.9", "--peer-reply", "01=02"], {}, 2,
     r"--peer-reply scripts the in-process virtual camera"),
    (["info", "--camera-id", "0x0045"], {}, 1, r"camera ID 0x0045 is not a model of the driver"),
    (["param", "set", "303", "1601"], {}, 1, None),  # refused: result 18, on standard output
    (["info", "--mac", "00:11:1c:00:00:99"], "camera file", 1,
     r"no camera with MAC 00:11:1c:00:00:99 in \S+cameras.ini \(ZYN_VIRTUAL_CAMERAS\); its "
     r"cameras: 00:11:1c:00:00:07 at 169.254.10.7"),
    (["info", "--ip", "169.254.10.8"], "camera file", 1, r"no camera at 169.254.10.8 in "),
]


def case_bad_input(host):
    file_env = host.camera_file("[one]\nMAC=00:11:1c:00:00:07\nIP=169.254.10.7\n")
    for args, env, code, pattern in BAD_INPUT:
        result = host.run(*args, expect=code, env=file_env if env == "camera file" else env)
        what = "zyn-host %s" % " ".join(args)
        if pattern is None:
            if result.stderr:
                raise Failure("%s: standard error %r" % (what, result.stderr))
            continue
        lines = result.stderr.splitlines()
        if len(lines) != 1 or not lines[0].startswith("zyn-host: "):
            raise Failure("%s: not one error line on standard error: %r" % (what, result.stderr))
        if not re.search(pattern, lines[0]):
            raise Failure("%s: %r does not match %r" % (what, lines[0], pattern))
        if "zyn-host: " in result.stdout:
            raise Failure("%s: an error line on standard output:\n%s" % (what, result.stdout))


def case_demo(host):
    out = host.run("--frames", "40").stdout
    expect_lines(out, r"^plug-in\s", r"^ZYN_Load device of model code 211$",
                 r"^StartCapture -> 0 \(OK\)", r"^frames\s+\d+\s+[\d.]+ frames/s  bad images 0 ",
                 r"^GetStreamStatistics -> 0 \(OK\)", r"^StopCapture -> 0 \(OK\)", r"^Next:")
    if number_after(out, r"^  ImagesCount  (\d+)$") < 40:
        raise Failure("fewer than 40 images counted:\n" + out)
    if number_after(out, r"^frame callback: (\d+) frames") < 40:
        raise Failure("fewer than 40 frames delivered:\n" + out)


def case_stream_bad_images(host):
    out = host.run("stream", "--frames", "60", "--incomplete-every", "5", "--width", "256",
                   "--height", "64").stdout
    if number_after(out, r"^GetBadImageCount -> (\d+)$") == 0:
        raise Failure("no bad images counted:\n" + out)
    expect_lines(out, r"^frame callback: \d+ frames, last block \d+, 256 x 64, 8 bits per pixel")


def stop_daemon(pid):
    """Kills process `pid` if it still is a zyn-gevd."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as file:
            if b"zyn-gevd" not in file.read():
                return
        os.kill(pid, signal.SIGKILL)
    except (OSError, ProcessLookupError):
        pass


def case_stream_network(host):
    # The camera served by a zyn-gevd child of zyn-host on 127.0.0.77 and
    # reached through the SDK's GigE transport. zyn-host runs in a process
    # group of its own, so that whatever happens no daemon outlives the case.
    gevd = network_host(host)
    args = ["stream", "--network", "--gevd", gevd, "--frames", "50"]
    process = subprocess.Popen([host.program, *args], cwd=host.directory, env=host.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, errors="replace",
                               start_new_session=True)
    out, err = "", ""
    try:
        out, err = process.communicate(timeout=TIMEOUT_S)
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if process.poll() is None:
            process.wait()
        # The daemon has a process group of its own; zyn-host stops it, and
        # here it is stopped in any case.
        match = re.search(r"^daemon\s.*\(process (\d+)\)$", out, re.MULTILINE)
        if match:
            stop_daemon(int(match.group(1)))
    if process.returncode != 0 and "has no GigE transport" in err:
        print("SKIPPED: the SDK was built without the GigE transport")
        return
    if process.returncode != 0:
        raise Failure("zyn-host %s: exit code %d\n--- stdout\n%s--- stderr\n%s"
                      % (" ".join(args), process.returncode, out, err))
    check_glib(args, err)
    expect_lines(out, r"^daemon\s+\S*zyn-gevd \(process \d+\)$",
                 r"^camera\s+00:11:1c:7f:00:01 at 127\.0\.0\.77 \(over the network\)",
                 r"^ZYN_Load device of model code 211$",
                 r"^frames\s+\d+\s+[\d.]+ frames/s\s+bad images \d+",
                 r"^GetStreamStatistics -> 0 \(OK\)$", r"^  ImagesCount\s+\d+$",
                 r"^frame callback: \d+ frames, last block \d+, 640 x 480, 8 bits per pixel")
    # A frame or two more may arrive before the stop takes effect.
    if number_after(out, r"^frame callback: (\d+) frames") < 50:
        raise Failure("fewer than 50 frames reached the callback:\n" + out)


NETWORK_MAC = "00:11:1c:7f:10:49"
NETWORK_IP = "127.0.0.91"


def case_network_device(host):
    # A device of the network that is not ours: zyn-host finds it by
    # discovery and connects to it by --ip or --mac, without a daemon; what
    # one run sets stays in the device for the next.
    gevd = network_host(host)
    with Daemon(gevd, host.directory, "MAC=%s,IP=%s,CameraID=0x0049,FrameRate=100,DropEvery=4,"
                "Width=64,Height=48" % (NETWORK_MAC, NETWORK_IP)):
        out = host.run("list", "--network").stdout
        expect_lines(out, r"^network\s+127\.0\.0\.91\s+%s\s+ZYN .*\s+"
                     r"model code 212, camera ID 0x0049$" % NETWORK_MAC,
                     r"^\(GigE Vision devices looked for in ZYN_GEV_DISCOVERY: loopback\)$")
        at_ip = ["--network", "--ip", NETWORK_IP]
        result = host.run("timer", *at_ip, "--index", "2", "--trigger-source", "plc",
                          "--trigger-activation", "any", "--duration", "9")
        if "daemon" in result.stdout:
            raise Failure("a daemon was started for a device given by --ip:\n" + result.stdout)
        expect_lines(result.stdout, r"^device   %s at %s: " % (NETWORK_MAC, NETWORK_IP),
                     r"^  TimerTriggerSource\s+\d+ \(PLC_Q\)$")
        # Settings not given keep their values.
        out = host.run("timer", "--network", "--mac", NETWORK_MAC, "--index", "2", "--delay",
                       "3").stdout
        expect_lines(out, r"^  TimerDurationRaw\s+9$", r"^  TimerDelayRaw\s+3$",
                     r"^  TimerTriggerSource\s+\d+ \(PLC_Q\)$",
                     r"^  TimerTriggerActivation\s+\d+ \(AnyEdge\)$")
        out = host.run("counter", *at_ip, "--index", "1", "--event-source", "FrameValid").stdout
        expect_lines(out, r"^  CounterEventSource\s+\d+ \(FrameValid\)$")
        out = host.run("plc", *at_ip, "--input", "0=Line0",
                       "--output", "3=PLC_I0,And,Timer1,Or,Zero,Or,Zero").stdout
        expect_lines(out, r"^  PLC_I0 = 2 \(Line0\)", r"^  PLC_Q3 = PLC_I0 And Timer1 Or Zero Or Zero$")
        out = host.run("format", *at_ip, "--bits", "10").stdout
        expect_lines(out, r"CaptureFrame: 64 x 48, 16 bits per pixel, 6144 bytes")
        # Frames the camera drops are lost frames, over the network too.
        # (8 bits again: the device keeps the 10 bits format set.)
        result = host.run_bytes("record", *at_ip, "--frames", "12", "--bits", "8", "--output", "-")
        err = result.stderr.decode(errors="replace")
        if result.returncode != 0 or len(result.stdout) != 12 * 64 * 48:
            raise Failure("record over the network: %d, %d bytes\n%s"
                          % (result.returncode, len(result.stdout), err))
        if number_after(err, r"^frames: 12 written, 0 not written, (\d+) lost") < 3:
            raise Failure("record over the network lost no frames:\n" + err)
        result = host.run("info", "--network", "--mac", "00:11:1c:7f:99:99", expect=1)
        expect_lines(result.stderr, r"^zyn-host: no GigE Vision device with MAC 00:11:1c:7f:99:99 "
                     r"answered discovery \(ZYN_GEV_DISCOVERY: loopback\); 'zyn-host list "
                     r"--network' shows")
        result = host.run("info", "--network", "--ip", "127.0.0.92", expect=1)
        expect_lines(result.stderr, r"^zyn-host: no GigE Vision device at 127\.0\.0\.92 answered")


def case_events_network(host):
    # The camera served by our daemon: PLC interrupts reach the driver
    # through the message channel; stopping the daemon loses the link.
    gevd = network_host(host)
    process = subprocess.Popen([host.program, "events", "--network", "--gevd", gevd,
                                "--interrupts", "2", "--down", "200", "--fps", "20"],
                               cwd=host.directory, env=host.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               errors="replace", start_new_session=True)
    try:
        out, err = process.communicate(timeout=TIMEOUT_S)
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
    if process.returncode != 0:
        raise Failure("events --network: exit code %d\n%s%s" % (process.returncode, out, err))
    check_glib(["events", "--network"], err)
    expect_lines(out, r"camera: the daemon's camera raises a PLC interrupt every 200 ms",
                 r"GpioCallback: camera 0, block ID \d+, timestamp \d+$",
                 r"GpioCallback: camera 0, block ID \d+, timestamp \d+$",
                 r"camera: link down \(the daemon is stopped with SIGSTOP\)",
                 r"DeviceLostCallback: camera 0, lost \(1\)",
                 r"camera: link up \(the daemon goes on with SIGCONT\)",
                 r"DeviceLostCallback: camera 0, found again \(0\)", r"frames flow again",
                 r"^callbacks: \d+ GPIO, 1 lost, 1 found;")
    match = re.search(r"^daemon\s.*\(process (\d+)\)$", out, re.MULTILINE)
    if match:
        stop_daemon(int(match.group(1)))


def case_capture_grey(host):
    out = host.run("capture", "--output", "grey.png", "--raw", "grey.raw", "--width", "320",
                   "--height", "240").stdout
    expect_lines(out, r"^CaptureFrame -> 0 \(OK\): block \d+, 320 x 240, 8 bits per pixel, "
                 r"76800 bytes", r"^ConvertImage -> 0 \(OK\)", r"^wrote grey\.png: 320 x 240")
    expect_png(host.path("grey.png"), 320, 240, colour=0)
    if os.path.getsize(host.path("grey.raw")) != 320 * 240:
        raise Failure("raw frame of %d bytes" % os.path.getsize(host.path("grey.raw")))
    # Without acquisition running, one frame comes through the single-frame
    # path. CaptureFrame gives it 300 ms, which a loaded machine (a sanitizer
    # build among parallel tests) may not meet; --single-timeout takes the
    # same path through CaptureSingleFrame with a time-out only a broken path
    # reaches.
    out = host.run("capture", "--single", "--single-timeout", "30000", "--output",
                   "single.png").stdout
    expect_lines(out, r"^CaptureSingleFrame -> 0 \(OK\): block 0, 640 x 480, 8 bits per pixel")
    if "StartCapture" in out:
        raise Failure("--single started acquisition:\n" + out)
    expect_png(host.path("single.png"), 640, 480, colour=0)


def write_grey_png(path, width, height, pixels):
    """An 8-bit grey PNG of those pixels (row after row)."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))
    with open(path, "wb") as file:
        file.write(PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0,
                                                              0, 0, 0))
                   + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def case_capture_images(host):
    # A grey image of the camera's size comes back byte for byte, and again
    # when the PNG written is played.
    width, height = 41, 30
    pixels = [(7 * x + 13 * y) % 256 for y in range(height) for x in range(width)]
    write_grey_png(host.path("line.png"), width, height, pixels)
    size = ["--width", str(width), "--height", str(height)]
    host.run("capture", "--images", "line.png", *size, "--output", "back.png", "--raw", "a.raw")
    with open(host.path("a.raw"), "rb") as file:
        if file.read() != bytes(pixels):
            raise Failure("the frame is not the image's pixels")
    host.run("capture", "--images", "back.png", *size, "--output", "again.png", "--raw", "b.raw")
    with open(host.path("b.raw"), "rb") as file:
        if file.read() != bytes(pixels):
            raise Failure("the frame of the written PNG is not the image's pixels")
    # Damaged images: the reason, no capture.
    with open(host.path("cut.png"), "wb") as file:
        with open(host.path("line.png"), "rb") as good:
            file.write(good.read()[:60])
    os.mkdir(host.path("empty"))
    for path, reason in (("cut.png", "damaged PNG"), ("empty", "holds no PNG image"),
                         ("missing.png", "no such file")):
        result = host.run("capture", "--images", path, expect=2)
        if reason not in result.stderr or "CaptureFrame" in result.stdout:
            raise Failure("--images %s: %r" % (path, result.stderr))


def case_record_replay(host):
    # A recording made with 'record' and played back by a camera with
    # --images gives its frames again, byte for byte, for grey frames of 8
    # bits and of 12 bits kept at 16. The recording is inverted before it is
    # played, so no test-pattern frame can pass for one of its frames.
    for args, layout, depth, mask in (([], "gray8", 1, 0xFF),
                                      (["--bits", "12"], "gray16be", 2, 0xFFF0)):
        size = ["--width", "72", "--height", "30"] + args
        host.run("record", "--frames", "6", *size, "--output", "first.raw")
        found = read_raw(host.path("first.raw"))
        frame_bytes = 72 * 30 * depth
        if found != (72, 30, layout, frame_bytes, 6):
            raise Failure("first.raw: %r" % (found,))
        with open(host.path("first.raw"), "rb") as file:
            data = file.read()
        header, body = data[:32], data[32:]
        if depth == 1:
            body = bytes(v ^ mask for v in body)
        else:
            words = struct.unpack(">%dH" % (len(body) // 2), body)
            body = struct.pack(">%dH" % len(words), *(w ^ mask for w in words))
        with open(host.path("inverted.raw"), "wb") as file:
            file.write(header + body)
        host.run("record", "--frames", "6", *size, "--images", "inverted.raw", "--output",
                 "again.raw")
        with open(host.path("again.raw"), "rb") as file:
            replay = file.read()[32:]
        recorded = {body[i:i + frame_bytes] for i in range(0, len(body), frame_bytes)}
        replayed = [replay[i:i + frame_bytes] for i in range(0, len(replay), frame_bytes)]
        if len(recorded) < 2:
            raise Failure("%s: the recorded frames do not differ" % layout)
        strangers = [i for i, frame in enumerate(replayed) if frame not in recorded]
        if strangers or len(replayed) != 6:
            raise Failure("%s: replayed frames %r are none of the recorded ones"
                          % (layout, strangers))


def case_capture_colour(host):
    for args, name in ((["--colour", "rg"], "rg.png"),
                       (["--colour", "rgb", "--convert-bits", "32"], "rgb.png"),
                       (["--colour", "gr", "--bits", "12", "--convert-bits", "16"], "gr12.png")):
        out = host.run("capture", "--model", "212", "--width", "328", "--height", "200",
                       "--output", name, *args).stdout
        expect_lines(out, r"^ConvertImage -> 0 \(OK\)", r"^wrote %s: 328 x 200, RGB PNG" % name)
        expect_png(host.path(name), 328, 200, colour=2)


def case_capture_deep_mono(host):
    out = host.run("capture", "--bits", "12", "--output", "mono12.png").stdout
    expect_lines(out, r"^CaptureFrame -> 0 \(OK\): block \d+, 640 x 480, 16 bits per pixel")
    expect_png(host.path("mono12.png"), 640, 480, colour=0, depth=16)


def case_param(host):
    # Refused values answer non-zero results: the exit status says so.
    out = host.run("param", "set", "0", "325", "1", "7", "303", "150", "303", "1601", "600", "1",
                   "320", "0", expect=1).stdout
    expect_lines(out, r"^SetParameter\(0, 325\) -> 0 \(OK\)$",
                 r"^GetParameter\(0\) -> 0 \(OK\): 320 \(0x140\)",  # a multiple of 8
                 r"^GetParameter\(1\) -> 0 \(OK\): 7 ",  # monochrome: odd heights stay
                 r"^GetParameter\(303\) -> 0 \(OK\): 150 ",
                 r"^SetParameter\(303, 1601\) -> 18 ", r"^GetParameter\(303\) -> 0 \(OK\): 150 ",
                 r"^SetParameter\(600, 1\) -> 26 ", r"^SetParameter\(320, 0\) -> 18 ")
    out = host.run("param", "get", "701", "9999", "--firmware", "0x0123").stdout
    expect_lines(out, r"^GetParameter\(701\) -> 0 \(OK\): 291 \(0x123\)",
                 r"^GetParameter\(9999\) -> 0 \(OK\): no value written")


def case_param_list(host):
    # The listing needs no plug-in.
    out = host.run("param", "list", "--plugin", host.path("missing.so")).stdout
    expect_lines(out, r"^  0\s+region\s+image width", r"^  14\s+format\s+bit mode",
                 r"^  301\s+format\s+colour mode", r"^  701\s+device\s+firmware revision")


def case_format(host):
    out = host.run("format", "--bits", "10").stdout
    expect_lines(out, r"^SetParameter\(14, 0\) -> 0 \(OK\)", r'"PixelFormat" Mono10, bit mode 0',
                 r"CaptureFrame: 640 x 480, 16 bits per pixel, 614400 bytes")


def case_serial(host):
    out = host.run("serial", "--text", "hello").stdout
    expect_lines(out, r"^SerialWriteRead\(port 1\) -> 0 \(OK\)", r"^  sent   68 65 6C 6C 6F ",
                 r"^  reply  68 65 6C 6C 6F \(5 bytes\)")
    out = host.run("serial", "--hex", "01 02", "--peer-reply", "0102=0A0B0C").stdout
    expect_lines(out, r"^  reply  0A 0B 0C \(3 bytes\)")
    out = host.run("serial", "--port", "0", "--model", "601").stdout
    expect_lines(out, r"^  sent   C1 1D 1A ", r"^  reply  00 00 3C 41 55 AA \(6 bytes\)",
                 r"^  head answer 0x3C41$")


def case_info(host):
    out = host.run("info", "--model", "227", "--firmware", "0x0321").stdout
    expect_lines(out, r"^model code     227 ", r"^firmware       0x0321 ",
                 r"^camera ID      0x0904 ", r"^register maps  family A A6, family B B4")
    err = host.run("info", "--camera-id", "0x0045", expect=1).stderr
    expect_lines(err, r"camera ID 0x0045 is not a model of the driver")


def case_models_match_driver(host):
    # The program's camera-ID table must be the driver's: each ID identifies
    # as its model code, and the colour models report a Bayer filter.
    rows = re.findall(r"^  (0x[0-9A-F]{4})\s+(\d+)\s+(\S+)\s+(\S+)\s+(yes|no)$",
                      host.run("models").stdout, re.MULTILINE)
    if len(rows) != 22:
        raise Failure("%d model rows" % len(rows))

    def check(index, row):
        camera_id, model, _, _, colour = row
        # A MAC of its own per run: the runs go in parallel, and each camera
        # has its own settings file.
        out = host.run("info", "--camera-id", camera_id, "--colour", "rg", "--mac",
                       "00:11:1c:00:01:%02x" % index).stdout
        expect_lines(out, r"^model code     %s " % model, r"^camera ID      %s " % camera_id,
                     r"^Bayer filter   %s " % ("1" if colour == "yes" else "0"))

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for future in [pool.submit(check, i, row) for i, row in enumerate(rows)]:
            future.result()


def case_plc(host):
    out = host.run("plc", "--inputs", "Line0,1,2,3,4,5,6,LineValid", "--output",
                   "3=PLC_I0,And,Timer1,Or,Zero,Or,Zero", "--ctrl", "0=1", "--ctrl", "3=1").stdout
    expect_lines(out, r"^SetPlcInputs -> 0 \(OK\)", r"^SetPlcOutputs -> 0 \(OK\)",
                 r"^  PLC_I0 = 2 \(Line0\)", r"^  PLC_I7 = 7 \(LineValid\)",
                 r"^  0{42}02013200000000",  # group 3 starts at character 42
                 r"^  PLC_Q3 = PLC_I0 And Timer1 Or Zero Or Zero$",
                 r"^GetPlcCtrl -> 0 \(OK\): mask 0x9 PLC_ctrl0 PLC_ctrl3$")


def case_timer_counter(host):
    out = host.run("timer", "--index", "3", "--duration", "1000", "--delay", "20",
                   "--granularity", "5", "--trigger-source", "plc",
                   "--trigger-activation", "any").stdout
    expect_lines(out, r"^SetTimer\(3: .*\) -> 0 \(OK\)", r"^GetTimer\(3\) -> 0 \(OK\)",
                 r"^  TimerDurationRaw\s+1000$", r"^  TimerDelayRaw\s+20$",
                 r"^  TimerGranularityFactor\s+5$", r"^  TimerTriggerSource\s+\d+ \(PLC_Q\)$",
                 r"^  TimerTriggerActivation\s+\d+ \(AnyEdge\)$")
    host.run("timer", "--index", "4", "--duration", "1", expect=1)
    out = host.run("counter", "--index", "2", "--event-source", "FrameValid", "--reset-source",
                   "Timer2End", "--duration", "4294967295").stdout
    expect_lines(out, r"^GetCounter\(2\) -> 0 \(OK\)", r"^  CounterEventSource\s+\d+ \(FrameValid\)$",
                 r"^  CounterResetSource\s+\d+ \(Timer2End\)$",
                 r"^  CounterDuration\s+4294967295$")
    # Counter 9 does not exist: its selector write is refused, so the call fails.
    out = host.run("counter", "--index", "9", "--duration", "5", expect=1).stdout
    expect_lines(out, r"^SetCounter\(9: .*\) -> 18 ")


def case_events(host):
    out = host.run("events", "--interrupts", "2", "--down", "200").stdout
    expect_lines(out, r"camera: PLC interrupt 1 \(block ID (\d+), timestamp 1000000\)",
                 r"GpioCallback: camera 0, block ID \d+, timestamp 1000000$",
                 r"GpioCallback: camera 0, block ID \d+, timestamp 2000000$",
                 r"camera: link down", r"DeviceLostCallback: camera 0, lost \(1\)",
                 r"camera: link up", r"DeviceLostCallback: camera 0, found again \(0\)",
                 r"frames flow again", r"^callbacks: 2 GPIO, 1 lost, 1 found;")


def case_debug(host):
    result = host.run("info", "--debug")
    # The driver's debug channel reaches standard error; standard output stays the program's.
    expect_lines(result.stderr, r"Open Device", r"GEV DLL UnLoad")
    if "Open Device" in result.stdout:
        raise Failure("debug channel on standard output:\n" + result.stdout)
    # A debug file named by ZYN_DEBUG_OUTPUT is kept.
    result = host.run("info", "--debug", env={"ZYN_DEBUG_OUTPUT": host.path("driver.log")})
    expect_lines(result.stdout, r"^debug    the driver's debug channel is appended to \S+driver\.log")
    with open(host.path("driver.log")) as file:
        expect_lines(file.read(), r"Open Device", r"GEV DLL UnLoad")
    if "Open Device" in result.stderr + result.stdout:
        raise Failure("the debug channel did not go to the file:\n" + result.stderr)


def case_settings_dir(host):
    # DIR is the folder above the settings folder, also when relative.
    out = host.run("info", "--settings-dir", "conf").stdout
    folder = os.path.join(host.directory, "conf", "zyn-gev")
    expect_lines(out, r"^settings %s \(" % re.escape(folder))
    names = os.listdir(folder) if os.path.isdir(folder) else []
    if names != ["ZORB_00:11:1c:00:00:48.ini"]:
        raise Failure("settings files in %s: %r" % (folder, names))


def case_mac_from_model(host):
    # Each model's virtual camera has a MAC of its own, so the colour mode
    # stored for a colour model does not come back on a monochrome one.
    expect_lines(host.run("info", "--model", "212", "--colour", "rg").stdout,
                 r"^camera   00:11:1c:00:00:49 ", r"colour mode 2 ")
    expect_lines(host.run("info", "--model", "211").stdout, r"^camera   00:11:1c:00:00:48 ",
                 r"colour mode 4 ")
    expect_lines(host.run("info", "--camera-id", "0x0906").stdout,
                 r"^camera   00:11:1c:00:09:06 ")
    expect_lines(host.run("info", "--model", "212").stdout, r"colour mode 2 ")
    names = sorted(os.listdir(os.path.join(host.directory, "zyn-gev")))
    if names != ["ZORB_00:11:1c:00:00:48.ini", "ZORB_00:11:1c:00:00:49.ini",
                 "ZORB_00:11:1c:00:09:06.ini"]:
        raise Failure("settings files %r" % names)


def case_list(host):
    out = host.run("list", "--model", "227").stdout
    expect_lines(out, r"^where\s+address\s+MAC\s+model\s+serial\s+the driver identifies$",
                 r"^virtual\s+169\.254\.10\.1\s+00:11:1c:00:09:04\s+model 227\s+-\s+"
                 r"model code 227, camera ID 0x0904$")
    env = host.camera_file("[a]\nMAC=00:11:1c:00:00:07\nIP=169.254.10.7\nCameraID=0x3C41\n"
                           "[b]\nMAC=00:11:1c:00:00:08\nIP=169.254.10.8\nCameraID=0x0045\n"
                           "[c]\nMAC=00:11:1c:00:00:09\nIP=169.254.10.9\nCameraID=0x19CE\n")
    # The head of camera b answers an ID the driver refuses: the list says so.
    result = host.run("list", expect=1, env=env)
    expect_lines(result.stdout, r"^virtual\s+169\.254\.10\.7\s+00:11:1c:00:00:07\s+model 601\s.*"
                 r"model code 601, camera ID 0x3C41$",
                 r"^virtual\s+169\.254\.10\.8\s+00:11:1c:00:00:08\s+ID 0x0045\s.*not opened",
                 r"^virtual\s+169\.254\.10\.9\s+00:11:1c:00:00:09\s+model 501\s.*"
                 r"model code 501, camera ID 0x19CE$")
    expect_lines(result.stderr, r"^zyn-host: 1 cameras could not be opened$")
    # Any command takes a camera of the list by MAC or by IP.
    expect_lines(host.run("info", "--mac", "00-11-1C-00-00-09", env=env).stdout,
                 r"^model code     501 ")
    expect_lines(host.run("info", "--ip", "169.254.10.7", env=env).stdout, r"^model code     601 ")


def case_lost_frames(host):
    # Every 4th frame never arrives: the gaps in the block IDs are the lost
    # frames, beside the bad images and the camera's own count.
    out = host.run("stream", "--frames", "40", "--drop-every", "4", "--incomplete-every", "5",
                   "--width", "64", "--height", "32").stdout
    delivered = number_after(out, r"^frame callback: (\d+) frames")
    last = number_after(out, r"^frame callback: \d+ frames, last block (\d+)")
    lost = number_after(out, r"^frames: \d+ completed, \d+ bad images, (\d+) lost")
    # Block IDs count from 1; frames 4, 8, ... were dropped.
    if lost != last - delivered or lost != last // 4:
        raise Failure("lost %d, last block %d, %d delivered:\n%s" % (lost, last, delivered, out))
    if number_after(out, r"^frames: \d+ completed, (\d+) bad images") == 0:
        raise Failure("no bad images:\n" + out)
    expect_lines(out, r"^frames\s+\d+\s+[\d.]+ frames/s  bad images \d+  lost \d+ ")
    out = host.run("stream", "--frames", "30", "--width", "64", "--height", "32").stdout
    expect_lines(out, r"^frames: \d+ completed, 0 bad images, 0 lost \(gaps in the block IDs\); "
                 r"the camera's own count \d+$")
    # record counts them too.
    out = host.run("record", "--frames", "12", "--drop-every", "3", "--width", "64", "--height",
                   "32", "--output", "f.png").stdout
    lost = number_after(out, r"^frames: 12 written, 0 not written, (\d+) lost")
    if lost < 5:
        raise Failure("record: %d lost:\n%s" % (lost, out))


def read_raw(path):
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"ZYNFRAME":
        raise Failure("%s: no raw header" % path)
    size, width, height, frame_bytes = struct.unpack("<IIII", data[8:24])
    layout = data[24:32].rstrip(b"\0").decode()
    if size != 32 or (len(data) - size) % frame_bytes != 0:
        raise Failure("%s: header %r, %d bytes" % (path, data[:32], len(data)))
    return width, height, layout, frame_bytes, (len(data) - size) // frame_bytes


def case_record_files(host):
    result = host.run("record", "--frames", "5", "--width", "96", "--height", "40")
    expect_lines(result.stdout, r"^frames   96 x 40 gray8, 3840 bytes each$",
                 r"^wrote 5 frames to frame-00000\.png \.\. frame-00004\.png$",
                 r"^frames: 5 written, 0 not written, 0 lost")
    expect_lines(result.stderr, r"^recorded 5 frames  lost 0  bad images 0  not written 0$")
    for index in range(5):
        expect_png(host.path("frame-%05d.png" % index), 96, 40, colour=0)
    if os.path.exists(host.path("frame-00005.png")):
        raise Failure("more PNG files than frames asked for")
    # Colour through ConvertImage, into a name pattern of the user's.
    host.run("record", "--frames", "3", "--model", "212", "--colour", "rg", "--width", "96",
             "--height", "40", "--output", "c%03d.png")
    for index in range(3):
        expect_png(host.path("c%03d.png" % index), 96, 40, colour=2)
    # One raw file: 12-bit monochrome frames keep their samples at 16 bits.
    out = host.run("record", "--frames", "4", "--bits", "12", "--width", "96", "--height", "40",
                   "--output", "deep.raw").stdout
    expect_lines(out, r"ffmpeg -f rawvideo -pixel_format gray16be -video_size 96x40 "
                 r"-framerate 100 -skip_initial_bytes 32 -i deep\.raw")
    found = read_raw(host.path("deep.raw"))
    if found != (96, 40, "gray16be", 96 * 40 * 2, 4):
        raise Failure("deep.raw: %r" % (found,))
    # A writer that falls behind a fast camera: every frame taken is either
    # written or counted as not written, and the exit status says which.
    result = subprocess.run([host.program, "record", "--frames", "40", "--queue", "1", "--fps",
                             "0", "--output", "q.png"], cwd=host.directory, env=host.env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=TIMEOUT_S)
    check_glib(["record", "--queue", "1"], result.stderr)
    written = number_after(result.stdout, r"^frames: (\d+) written")
    behind = number_after(result.stdout, r"^frames: \d+ written, (\d+) not written")
    pngs = len([name for name in os.listdir(host.directory) if name.startswith("q-")])
    if written + behind != 40 or pngs != written or result.returncode != (1 if behind else 0):
        raise Failure("queue of 1: %d written, %d not, %d files, exit %d\n%s%s"
                      % (written, behind, pngs, result.returncode, result.stdout, result.stderr))
    if behind:
        expect_lines(result.stderr, r"^zyn-host: %d frames could not be written \(0 could not "
                     r"be converted or written, the others found the queue of 1 full\)$" % behind)
    # A frame that cannot be written is counted and the run fails.
    result = host.run("record", "--frames", "3", "--width", "96", "--height", "40", "--output",
                      "missing/f.png", expect=1)
    expect_lines(result.stdout, r"^frames: 0 written, [3-9]\d* not written")
    expect_lines(result.stderr, r"^zyn-host: .*missing/f-00000\.png",
                 r"^zyn-host: \d+ frames could not be written")


def case_record_pipe(host):
    # Raw frames on standard output, every message on standard error: a
    # reader gets exactly the frames.
    result = host.run_bytes("record", "--frames", "6", "--model", "212", "--colour", "rg",
                            "--width", "64", "--height", "48", "--output", "-")
    err = result.stderr.decode(errors="replace")
    if result.returncode != 0:
        raise Failure("record --output -: exit code %d\n%s" % (result.returncode, err))
    frame_bytes = 64 * 48 * 3
    if len(result.stdout) != 6 * frame_bytes:
        raise Failure("%d bytes on standard output, not 6 frames of %d\n%s"
                      % (len(result.stdout), frame_bytes, err))
    frames = [result.stdout[i:i + frame_bytes] for i in range(0, len(result.stdout), frame_bytes)]
    if len(set(frames)) < 2:
        raise Failure("the frames on standard output are all the same")
    expect_lines(err, r"^plug-in ", r"^frames   64 x 48 rgb24, 9216 bytes each$",
                 r"^  ffmpeg -f rawvideo -pixel_format rgb24 -video_size 64x48 -framerate 100 -i -",
                 r"^  gst-launch-1.0 fdsrc ! rawvideoparse width=64 height=48 format=rgb ",
                 r"^frames: 6 written, 0 not written")
    # A reader that goes away early ends the recording with a failure, not a
    # crash.
    process = subprocess.Popen([host.program, "record", "--seconds", "30", "--output", "-"],
                               cwd=host.directory, env=host.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdout.read(640 * 480 * 2)
    process.stdout.close()
    err = process.stderr.read().decode(errors="replace")
    check_glib(["record", "--output", "-"], err)
    if process.wait(timeout=TIMEOUT_S) != 1:
        raise Failure("closed pipe: exit code %d\n%s" % (process.returncode, err))
    expect_lines(err, r"^zyn-host: cannot write to standard output: Broken pipe$",
                 r"^StopCapture -> 0 \(OK\)$")
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        print("note: ffmpeg is not installed; the pipe into ffmpeg is not tried")
        return
    record = subprocess.Popen([host.program, "record", "--frames", "10", "--width", "64",
                               "--height", "48", "--output", "-"], cwd=host.directory,
                              env=host.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    encoded = subprocess.run([ffmpeg, "-hide_banner", "-nostats", "-f", "rawvideo",
                              "-pixel_format", "gray", "-video_size", "64x48", "-framerate", "100",
                              "-i", "-", "-f", "framemd5", "-"], stdin=record.stdout,
                             capture_output=True, text=True, timeout=TIMEOUT_S)
    record.stdout.close()
    if record.wait(timeout=TIMEOUT_S) != 0 or encoded.returncode != 0:
        raise Failure("record | ffmpeg: %d, %d\n%s" % (record.returncode, encoded.returncode,
                                                       encoded.stderr))
    if len([line for line in encoded.stdout.splitlines() if line and line[0] != "#"]) != 10:
        raise Failure("ffmpeg read other than 10 frames:\n" + encoded.stdout)


def case_settings_stay_private(host):
    host.run("info")
    settings = os.path.join(host.directory, "zyn-gev")
    names = os.listdir(settings) if os.path.isdir(settings) else []
    if not any(name.startswith("ZORB_") and name.endswith(".ini") for name in names):
        raise Failure("no per-camera settings file in %s: %r" % (settings, names))


CASES = {name[len("case_"):]: function for name, function in sorted(globals().items())
         if name.startswith("case_")}


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    program = os.path.abspath(argv[1])
    names = argv[2:] or sorted(CASES)
    unknown = [name for name in names if name not in CASES]
    if unknown:
        print("unknown cases: %s (known: %s)" % (", ".join(unknown), ", ".join(sorted(CASES))))
        return 2
    failed = 0
    for name in names:
        with tempfile.TemporaryDirectory(prefix="zyn-host-test-") as directory:
            try:
                CASES[name](Host(program, directory))
                print("ok      %s" % name)
            except Skipped as why:
                print("SKIPPED %s: %s" % (name, why))
                continue
            except (Failure, subprocess.TimeoutExpired) as error:
                failed += 1
                print("FAILED  %s: %s" % (name, error))
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
