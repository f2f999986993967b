// param: SetParameter / GetParameter by number and the listing of the
// numbered parameters. format: bit depth and colour mode changes while
// streaming, with a captured frame after each change.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "HostSession.h"
#include "Output.h"
#include "ParameterTable.h"
#include "PixelModes.h"
#include "ResultText.h"

namespace zynhost {

namespace {

// A value GetParameter leaves in place when it does not write one.
constexpr uint32_t kUnwritten = 0xDEADBEEF;

// Both ends are inclusive: the row 22 to 25 prints as "22-25", a row with equal ends as the single
// number.
std::string IdRange(const ParameterInfo& row) {
    return row.first == row.last ? std::to_string(row.first)
                                 : std::to_string(row.first) + "-" + std::to_string(row.last);
}

// Gives a text for any number, so the print functions need no null check of their own.
const char* MeaningOf(uint32_t id) {
    const ParameterInfo* row = FindParameter(id);
    return row != nullptr ? row->meaning : "not a numbered parameter: accepted and ignored";
}

void List() {
    Say("Numbered parameters of SetParameter (slot 3) and GetParameter (slot 4). Identifiers\n"
        "not listed are accepted and ignored (result 0, nothing changes, nothing is read).\n\n");
    // The same widths are used for the heading and the rows. The longest place names have eight
    // characters, so nine keep the columns aligned.
    Say("  %-9s %-9s %s\n", "ID", "where", "meaning");
    for (const ParameterInfo& row : Parameters()) {
        Say("  %-9s %-9s %s\n", IdRange(row).c_str(), PlaceName(row.place), row.meaning);
    }
    Say("\nwhere: region = IP-engine feature, acquisition stopped and restarted around it;\n"
        "head A = camera-head register through the model's family A map (set always answers\n"
        "0); sensor B = image-sensor register through the model's family B map (set answers\n"
        "the map's result, 18 for a refused value); format = selects the \"PixelFormat\" entry;\n"
        "feature = IP-engine GenICam feature (16385 when the camera lacks it); stream = the\n"
        "stream's statistics; display, colour, pipeline, window = the driver's own state.\n"
        "'zyn-host models' shows which maps each model uses.\n");
}

// Detects a write by comparing with the marker set beforehand, not by the result code, so an
// accepted but ignored number shows as "no value written" even though its result is 0. The result
// is passed on for the exit status.
int32_t Get(CZYNSPECDEVICE& device, uint32_t id) {
    uint32_t value = kUnwritten;
    const int32_t result = device.GetParameter(id, &value);
    if (value == kUnwritten) {
        Say("GetParameter(%u) -> %s: no value written   [%s]\n", id, ResultText(result).c_str(),
            MeaningOf(id));
    } else {
        Say("GetParameter(%u) -> %s: %u (0x%X)   [%s]\n", id, ResultText(result).c_str(), value,
            value, MeaningOf(id));
    }
    return result;
}

int32_t Set(CZYNSPECDEVICE& device, uint32_t id, uint32_t value) {
    const int32_t result = device.SetParameter(id, value);
    Say("SetParameter(%u, %u) -> %s\n", id, value, ResultText(result).c_str());
    return result;
}

// Lets a negative number stand for its 32-bit pattern: -1 becomes 4294967295 and -5 becomes
// 4294967291. The limits passed to IntegerFrom are the smallest signed and the largest unsigned
// 32-bit value, so the cast keeps every bit.
uint32_t Number(const std::string& text, const char* what) {
    // Values are unsigned 32-bit; -1 and the like are taken modulo 2^32.
    return static_cast<uint32_t>(IntegerFrom(text, what, -2147483648LL, 0xFFFFFFFFLL));
}

// Checks all words before the session is created, so a mistyped command makes no driver call. The
// calls then run in the order given, and a non-zero answer does not stop the ones after it.
int RunParam(const Arguments& arguments) {
    const std::vector<std::string>& words = arguments.Positionals();
    const std::string action = words.empty() ? "list" : words[0];
    if (action == "list") {
        if (words.size() > 1) throw UsageError("param list takes no further words");
        // Returns before a HostSession exists, which is why the listing works without a camera.
        List();
        return 0;
    }
    if (action != "get" && action != "set") {
        throw UsageError("param: 'list', 'get ID...' or 'set ID VALUE...', not '" + action + "'");
    }
    // The action word counts too, so a valid set has an odd number of words: "set 0 320 1 240" has
    // five, while "set 0 320 1" has four and is rejected.
    if (words.size() < 2 || (action == "set" && words.size() % 2 != 1)) {
        throw UsageError(action == "get" ? "param get needs at least one ID"
                                         : "param set needs pairs of ID and VALUE");
    }
    std::vector<uint32_t> numbers;
    for (size_t i = 1; i < words.size(); ++i) {
        // With the action at index 0, IDs of a set fall on odd indexes and values on even ones.
        // The label only serves the error message; both are parsed alike.
        numbers.push_back(Number(words[i], (action == "set" && i % 2 == 0) ? "value" : "ID"));
    }

    HostSession session(arguments);
    CZYNSPECDEVICE& device = session.Device();
    Results results;
    // The result is recorded but not acted on: if the start fails, the gets and sets below still
    // run and print their answers.
    if (arguments.Has("--start")) results.Say("StartCapture", device.StartCapture());
    if (action == "get") {
        for (uint32_t id : numbers) results.Note(Get(device, id));
    } else {
        // Numbers holds ID, value, ID, value. For 0 320 1 240 the calls are set 0 to 320, read 0,
        // set 1 to 240, read 1. Reading back shows what the driver kept, which may differ from
        // what was asked.
        for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
            results.Note(Set(device, numbers[i], numbers[i + 1]));
            results.Note(Get(device, numbers[i]));
        }
    }
    if (arguments.Has("--start")) results.Say("StopCapture", device.StopCapture());
    return results.ExitCode();
}

// Matters to get and set only; list returns before this option is looked at.
constexpr OptionSpec kParamOptions[] = {
    {"--start", nullptr, "start acquisition first (region changes then restart it)"},
};

// ---- format ----

// Captures one frame and prints the format it came in.
bool ShowFrame(CZYNSPECDEVICE& device, HostSession& session) {
    // The modes are asked from the driver instead of taken from the last request, so the line
    // shows the state the driver reports after a change.
    uint32_t bitMode = 0;
    uint32_t colourMode = 0;
    device.GetParameter(14, &bitMode);
    device.GetParameter(301, &colourMode);
    FrameInfo frame{};
    const int32_t result = device.CaptureFrame(&frame);
    // Printed before the capture result is checked, so the selected format is visible even when no
    // frame came.
    Say("    \"PixelFormat\" %s, bit mode %u (%s), colour mode %u (%s)\n",
        session.CurrentEntryName("PixelFormat").c_str(), bitMode, BitModeName(bitMode), colourMode,
        ColourModeName(colourMode));
    if (result != ZYN_OK) {
        Say("    CaptureFrame -> %s\n", ResultText(result).c_str());
        return false;
    }
    Say("    CaptureFrame: %u x %u, %u bits per pixel, %u bytes\n", frame.Width, frame.Height,
        frame.BitsPerPixel, frame.Size);
    return true;
}

// One SetParameter call of the tour. Steps build on each other, since nothing is restored in
// between: when the height becomes 240, the width of 400 from the step before is still requested.
struct FormatStep {
    const char* what;
    uint32_t id;
    uint32_t value;
    bool refused = false;  // the driver is expected to refuse it
};

// The tour: depths, colour modes and region sizes.
constexpr FormatStep kTour[] = {
    {"10 bits per pixel", 14, 0},
    {"Bayer RG order", 301, 2},
    {"back to 8 bits", 14, 2},
    {"packed RGB", 301, 5},
    {"monochrome", 301, 4},
    {"width 400", 0, 400},
    {"height 240", 1, 240},
    {"width beyond the camera's largest (it refuses; frames keep their size)", 0, 4096, true},
};

int RunFormat(const Arguments& arguments) {
    // With --bits or --colour the session has applied them: one frame shows
    // the result. Without, the tour runs.
    const bool tour = !arguments.Has("--bits") && !arguments.Has("--colour");
    HostSession session(arguments);
    CZYNSPECDEVICE& device = session.Device();
    Results results;
    // Without acquisition there is no frame to show, so the command ends here with status 1,
    // before any change is made.
    if (results.Say("StartCapture", device.StartCapture()) != ZYN_OK) return 1;
    Say(tour ? "before any change:\n" : "frame:\n");
    bool framesCame = ShowFrame(device, session);
    // Both arms are written as spans because the conditional needs one common type. The empty span
    // makes the loop run zero times when a mode was given on the command line.
    for (const FormatStep& step :
         tour ? std::span<const FormatStep>(kTour) : std::span<const FormatStep>()) {
        // Ends with an indent and no line break, so the line printed by Set continues behind it.
        Say("%s:\n    ", step.what);
        // The tour's last step is refused on purpose.
        const int32_t result = Set(device, step.id, step.value);
        // An expected refusal is printed but kept out of the results, or a tour that went as
        // planned would end with a failure status.
        if (!step.refused) results.Note(result);
        // ShowFrame stands left of the && so that it runs after every step; the other way round,
        // one missing frame would skip all later captures.
        framesCame = ShowFrame(device, session) && framesCame;
    }
    results.Say("StopCapture", device.StopCapture());
    if (!framesCame) Complain("zyn-host: a frame did not arrive after a change\n");
    // A missing frame gives status 1 even when every recorded call answered 0.
    return framesCame ? results.ExitCode() : 1;
}

}  // namespace

const Command kParamCommand = {
    "param",
    "param list | param get ID... | param set ID VALUE [ID VALUE...] [--start]",
    "set and read numbered parameters; 'param list' explains every number",
    "'param list' prints every numbered parameter with what it does (no camera needed).\n"
    "'param get' calls GetParameter (slot 4) for each ID; 'param set' calls SetParameter\n"
    "(slot 3) for each pair and reads the ID back. Example: param set 0 320 1 240 (a 320 x 240\n"
    "region). Register-map parameters depend on the model: try --model 227 or --model 501.\n"
    "Every call is made and printed; the exit status is 1 when any of them answered a\n"
    "non-zero result.",
    kParamOptions,
    RunParam,
    true,
};

// Has no options of its own, hence the empty braces: --bits and --colour belong to the options
// shared by all commands, and RunFormat only tests whether they are present.
const Command kFormatCommand = {
    "format",
    "format [--bits N] [--colour MODE] [camera options]",
    "change bit depth and colour mode while streaming and show the frames",
    "Starts acquisition and changes the pixel format through parameters 14 (bit depth) and\n"
    "301 (colour mode), capturing a frame after each change to show its format and size.\n"
    "Without --bits and --colour it runs a tour of depths, colour modes and region sizes;\n"
    "with them (options of every command, applied right after ZYN_Load) it shows one frame.",
    {},
    RunFormat,
    true,
};

}  // namespace zynhost
