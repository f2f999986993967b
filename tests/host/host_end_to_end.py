#!/usr/bin/env python3
"""End-to-end test of zyn-host: runs the built program as a user would and
checks what it prints and the files it writes.

    host_end_to_end.py ZYN_HOST [CASE...]     (no case: all of them)

Every run gets a temporary directory of its own as working directory and as
XDG_CONFIG_HOME (the driver keeps its per-camera settings there), so nothing
is written outside it.
"""
import concurrent.futures
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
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

    def run(self, *args, expect=0):
        result = subprocess.run([self.program, *args], cwd=self.directory, env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                errors="replace", timeout=TIMEOUT_S)
        if result.returncode != expect:
            raise Failure("zyn-host %s: exit code %d, expected %d\n--- stdout\n%s--- stderr\n%s"
                          % (" ".join(args), result.returncode, expect, result.stdout,
                             result.stderr))
        check_glib(args, result.stderr)
        return result

    def path(self, name):
        return os.path.join(self.directory, name)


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
            "events", "info", "models"]


def case_help(host):
    out = host.run("--help").stdout
    for command in COMMANDS:
        expect_lines(out, r"^  %s\s" % command)
    expect_lines(out, r"--plugin PATH", r"--debug", r"--model CODE")
    for command in COMMANDS:
        expect_lines(host.run(command, "--help").stdout, r"^Usage: zyn-host %s" % command)


def case_usage_errors(host):
    for args in (["no-such-command"], ["stream", "--frames"], ["stream", "--no-such-option"],
                 ["stream", "--frames", "zero"], ["capture", "--convert-bits", "12"],
                 ["param", "set", "0"], ["serial", "--hex", "123"], ["--model", "999"],
                 ["--frames", "10", "capture"]):
        err = host.run(*args, expect=2).stderr
        if not err.startswith("zyn-host: "):
            raise Failure("zyn-host %s: no error line: %r" % (" ".join(args), err))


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


def private_network(command):
    """As root, the command in a network namespace of its own that holds only
    loopback: the fixed address of zyn-host's network camera is then never
    taken by another run on the machine, and no packet leaves it."""
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        return command
    if subprocess.run(["unshare", "--net", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        return command
    return ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', *command]


def case_stream_network(host):
    # The camera served by a zyn-gevd child of zyn-host on 127.0.0.77 and
    # reached through the SDK's GigE transport. zyn-host runs in a process
    # group of its own, so that whatever happens no daemon outlives the case.
    gevd = os.environ.get("ZYN_HOST_GEVD", "")
    if not gevd or not os.access(gevd, os.X_OK):
        print("SKIPPED: zyn-gevd is not built (%r)" % gevd)
        return
    args = ["stream", "--network", "--gevd", gevd, "--frames", "50"]
    process = subprocess.Popen(private_network([host.program, *args]), cwd=host.directory,
                               env=host.env,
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


def case_capture_grey(host):
    out = host.run("capture", "--output", "grey.png", "--raw", "grey.raw", "--width", "320",
                   "--height", "240").stdout
    expect_lines(out, r"^CaptureFrame -> 0 \(OK\): block \d+, 320 x 240, 8 bits per pixel, "
                 r"76800 bytes", r"^ConvertImage -> 0 \(OK\)", r"^wrote grey\.png: 320 x 240")
    expect_png(host.path("grey.png"), 320, 240, colour=0)
    if os.path.getsize(host.path("grey.raw")) != 320 * 240:
        raise Failure("raw frame of %d bytes" % os.path.getsize(host.path("grey.raw")))
    # Without acquisition running, CaptureFrame takes one frame on its own.
    out = host.run("capture", "--single", "--output", "single.png").stdout
    expect_lines(out, r"^CaptureFrame -> 0 \(OK\): block 0, 640 x 480, 8 bits per pixel")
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
    out = host.run("param", "set", "0", "325", "1", "7", "303", "150", "303", "1601", "600", "1",
                   "320", "0").stdout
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
            except (Failure, subprocess.TimeoutExpired) as error:
                failed += 1
                print("FAILED  %s: %s" % (name, error))
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
