// serial: bytes to serial port 0 (the camera head) or 1 of the IP engine
// through SerialWriteRead, the reply printed in hex.
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "HostSession.h"
#include "Output.h"
#include "ResultText.h"

namespace zynhost {

namespace {

constexpr OptionSpec kOptions[] = {
    {"--port", "N", "0 (the camera head) or 1 (default 1)"},
    {"--text", "TEXT", "bytes to send as text (default on port 1: \"hello\")"},
    {"--hex", "HEX", "bytes to send in hex (default on port 0: \"C1 1D 1A\", the ID request)"},
    {"--reply-count", "N", "bytes to wait for (default 0: whatever has arrived)"},
    {"--peer-reply", "REQ=REPLY", "port 1's peer answers REPLY to REQ (hex; repeatable)"},
};

constexpr uint8_t kCameraIdRequest[] = {0xC1, 0x1D, 0x1A};

// Builds the bytes to send and the peer's script before opening the session, so a bad option is
// reported without touching a camera. The exit status follows the result of SerialWriteRead alone;
// what the reply contains does not affect it.
int RunSerial(const Arguments& arguments) {
    const auto port = static_cast<uint8_t>(arguments.Integer("--port", 1, 0, 1));
    // Has tells a given option from a default, so the port-dependent defaults below apply only
    // when neither option is present.
    if (arguments.Has("--text") && arguments.Has("--hex")) {
        throw UsageError("give --text or --hex, not both");
    }
    std::vector<uint8_t> send;
    if (arguments.Has("--hex")) {
        send = HexBytes(arguments.Text("--hex"));
    } else if (arguments.Has("--text")) {
        const std::string text = arguments.Text("--text");
        // Only the characters are sent: no terminating NUL and no line ending is added.
        send.assign(text.begin(), text.end());
    } else if (port == 0) {
        send.assign(std::begin(kCameraIdRequest), std::end(kCameraIdRequest));
    } else {
        send = {'h', 'e', 'l', 'l', 'o'};
    }
    // Catches an option that was given but yields no bytes.
    if (send.empty()) throw UsageError("nothing to send");
    const auto wanted = static_cast<uint32_t>(arguments.Integer("--reply-count", 0, 0, 4096));
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> script;
    for (const std::string& entry : arguments.All("--peer-reply")) {
        // Splits at the first equals sign: "C1 1D=55 AA" has C1 1D as the request and 55 AA as the
        // reply. Entries keep their order from the command line.
        const size_t equals = entry.find('=');
        if (equals == std::string::npos) throw UsageError("--peer-reply: REQUEST=REPLY in hex");
        script.emplace_back(HexBytes(entry.substr(0, equals)), HexBytes(entry.substr(equals + 1)));
    }

    // Camera() is used below to reach the virtual camera inside this process, so a script makes no
    // sense for a camera on the network.
    if (!script.empty() && arguments.Has("--network")) {
        throw UsageError("--peer-reply scripts the in-process virtual camera; not with --network");
    }
    HostSession session(arguments);
    CZYNSPECDEVICE& device = session.Device();
    if (!script.empty()) session.Camera().SetPort1Script(script);  // in-process only

    // With a count of 0 the driver reads whatever has arrived: leave room
    // for more than an echo of what was sent.
    std::vector<uint8_t> reply(wanted != 0 ? wanted : 4096 + send.size());
    // Goes in as the number of bytes wanted and is read afterwards as the number in the reply.
    // With the default 0 the buffer still has room: for "hello" it is 4096 + 5 = 4101 bytes.
    uint32_t count = wanted;
    // The call takes the port by pointer, so it gets a copy that it can write to while `port`
    // stays constant for the printout.
    uint8_t selector = port;
    const int32_t result = device.SerialWriteRead(
        &selector, send.data(), static_cast<uint32_t>(send.size()), reply.data(), &count);
    Say("SerialWriteRead(port %u) -> %s\n", port, ResultText(result).c_str());
    Say("  sent   %s (%zu bytes)\n", HexText(send.data(), send.size()).c_str(), send.size());
    Say("  reply  %s (%u bytes)\n", HexText(reply.data(), count).c_str(), count);
    // The camera head answers a request with 6 bytes: the 16-bit answer in
    // bytes 2 and 3, then 55 AA.
    if (port == 0 && count == 6 && reply[4] == 0x55 && reply[5] == 0xAA) {
        // The high byte comes first: 12 and 34 in bytes 2 and 3 give 0x12 * 256 + 0x34 = 0x1234. A
        // reply of another length or ending is still shown in hex above, just not decoded.
        Say("  head answer %s\n", Hex4(reply[2] * 256u + reply[3]).c_str());
    }
    return result == ZYN_OK ? 0 : 1;
}

}  // namespace

const Command kSerialCommand = {
    "serial",
    "serial [--port N] [--text TEXT | --hex HEX] [--reply-count N] [--peer-reply REQ=REPLY]",
    "send bytes to serial port 0 or 1 and print the reply in hex",
    "Sends the bytes with SerialWriteRead (slot 34) and prints what came back. Port 0 is the\n"
    "camera head, which speaks the register protocol: \"C1 1D 1A\" asks for the camera ID,\n"
    "\"BF 1D 1A\" for the firmware revision, \"B0 00 00 FF 03 1D 1A\" reads register 0xFF03.\n"
    "Port 1's peer on the virtual camera echoes what it receives unless --peer-reply says\n"
    "otherwise.",
    kOptions,
    RunSerial,
    true,
};

}  // namespace zynhost
