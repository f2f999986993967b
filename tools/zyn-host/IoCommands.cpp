// plc, timer, counter: set the IP engine's I/O through the interface and
// read it back. Entry values are printed with their names, looked up in the
// virtual camera's feature tree.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Commands.h"
#include "HostSession.h"
#include "Output.h"
#include "ResultText.h"

namespace zynhost {

namespace {

constexpr int kPlcInputs = 8;
constexpr int kPlcOutputs = 18;
// An output is four variables joined by three operators, so 4 + 3 = 7 fields, alternating and
// starting with a variable.
constexpr int kFieldsPerOutput = 7;
// Two decimal digits per field give 7 x 2 = 14 characters per output and 18 x 14 = 252 for the
// table. The literal 14 in RunPlc is this per-output width and has to change together with these
// constants.
constexpr size_t kOutputTableLength = kPlcOutputs * kFieldsPerOutput * 2;  // 252

// "2 (Line0)", or "2" when no entry has the value.
std::string ValueWithName(HostSession& camera, const std::string& feature, int64_t value) {
    const std::string name = EntryNameOfValue(camera, feature, value);
    return std::to_string(value) + (name.empty() ? "" : " (" + name + ")");
}

// Keeps empty items, so the callers' count checks see them: "a,,b" gives three items, "a," gives
// two with an empty last one, and empty text gives one empty item. Nothing is trimmed, so blanks
// around a comma stay in the item.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t begin = 0;
    for (;;) {
        const size_t comma = text.find(',', begin);
        // Without a further comma the length passed is npos, which substr takes as the rest of the
        // text. After a trailing comma begin equals the size of the text, which substr still
        // accepts and answers with an empty string.
        items.push_back(text.substr(begin, comma == std::string::npos ? comma : comma - begin));
        if (comma == std::string::npos) return items;
        begin = comma + 1;
    }
}

// "N=VALUE" into its two halves; throws UsageError.
std::pair<int64_t, std::string> IndexAndValue(const std::string& text, const char* option,
                                              int64_t maxIndex) {
    // Only the first equals sign divides the text, so the value half may contain others.
    // "0=PLC_I0,And,Timer1" gives index 0 and the whole comma list as the value.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) throw UsageError(std::string(option) + ": INDEX=VALUE");
    // The bounds 0 to maxIndex are what lets RunPlc use the index directly for its inputs array
    // and for offsets into the output table.
    return {IntegerFrom(text.substr(0, equals), option, 0, maxIndex), text.substr(equals + 1)};
}

// The feature of field f (0..6) of a PLC output group.
std::string OutputFieldFeature(int output, int field) {
    char name[64];
    // Even fields are variables and odd ones operators, each numbered by field / 2: for output 3,
    // field 0 is PLC_Q3_Variable0, field 5 is PLC_Q3_Operator2 and field 6 is PLC_Q3_Variable3.
    std::snprintf(name, sizeof name, field % 2 == 0 ? "PLC_Q%d_Variable%d" : "PLC_Q%d_Operator%d",
                  output, field / 2);
    return name;
}

// ---- plc ----

constexpr OptionSpec kPlcOptions[] = {
    {"--inputs", "V0,..,V7", "the signals of PLC_I0..PLC_I7 (values or names, e.g. Line0)"},
    {"--input", "N=V", "the signal of PLC input N (repeatable)"},
    {"--output", "N=EXPR", "output N: 7 fields V0,OP0,V1,OP1,V2,OP2,V3 (repeatable)"},
    {"--outputs", "TABLE", "the whole output table: 252 digits, 14 per output"},
    {"--ctrl", "N=V", "PLC control bit N to 0 or 1 (SetPlcCtrl; repeatable)"},
};

// Makes the requested changes first, in the order inputs, outputs, control bits, and reads
// everything back afterwards, so the printout shows the state after the last change. The length of
// --outputs is checked before the session exists; values given by name need the camera's entries
// and are resolved only once it is open.
int RunPlc(const Arguments& arguments) {
    if (arguments.Has("--outputs") && arguments.Text("--outputs").size() != kOutputTableLength) {
        throw UsageError(
            "--outputs: the table has exactly 252 digits (18 outputs x 7 fields "
            "of 2 digits)");
    }
    SessionNeeds needs;
    // The 8 inputs and 18 x 7 = 126 output fields make 134 feature names, collected first because
    // the session's constructor takes them. They are the features that the name lookups below ask
    // for.
    for (int i = 0; i < kPlcInputs; ++i) needs.enumFeatures.push_back("PLC_I" + std::to_string(i));
    for (int output = 0; output < kPlcOutputs; ++output) {
        for (int f = 0; f < kFieldsPerOutput; ++f) {
            needs.enumFeatures.push_back(OutputFieldFeature(output, f));
        }
    }
    HostSession session(arguments, needs);
    CZYNSPECDEVICE& device = session.Device();
    HostSession& camera = session;
    Results results;

    uint8_t inputs[kPlcInputs] = {};
    // SetPlcInputs takes all eight signals at once, so with --input alone the current ones are
    // read first and the inputs not named are sent back as read. With both options, --inputs fills
    // the array and --input then overrides single places.
    bool inputsChanged = false;
    if (arguments.Has("--inputs")) {
        const std::vector<std::string> items = SplitList(arguments.Text("--inputs"));
        if (items.size() != kPlcInputs) throw UsageError("--inputs: eight values");
        for (int i = 0; i < kPlcInputs; ++i) {
            const std::string feature = "PLC_I" + std::to_string(i);
            inputs[i] =
                static_cast<uint8_t>(EntryValueFromText(camera, feature, items[i], "--inputs"));
        }
        inputsChanged = true;
    } else if (arguments.Has("--input")) {
        device.GetPlcInputs(inputs);
    }
    for (const std::string& entry : arguments.All("--input")) {
        const auto [index, value] = IndexAndValue(entry, "--input", kPlcInputs - 1);
        const std::string feature = "PLC_I" + std::to_string(index);
        inputs[index] = static_cast<uint8_t>(EntryValueFromText(camera, feature, value, "--input"));
        inputsChanged = true;
    }
    // One call carries all the input changes. Without an input option it is skipped, so a plain
    // "plc" only reads.
    if (inputsChanged) results.Say("SetPlcInputs", device.SetPlcInputs(inputs));

    char table[512] = {};
    if (arguments.Has("--outputs") || arguments.Has("--output")) {
        // The table is edited as text and sent in one SetPlcOutputs call. It starts from --outputs
        // when given, else from what GetPlcOutputs delivers, and the --output entries are laid
        // over it; the other outputs keep the digits of that starting table.
        std::string text;
        if (arguments.Has("--outputs")) {
            text = arguments.Text("--outputs");
        } else {
            device.GetPlcOutputs(table);
            text.assign(table);
            // Pads with zeros or cuts to exactly 252 characters, because replace below throws when
            // its position lies beyond the end. The last field starts at 17 x 14 + 6 x 2 = 250 and
            // fills the final two characters.
            text.resize(kOutputTableLength, '0');
        }
        for (const std::string& entry : arguments.All("--output")) {
            const auto [output, expression] = IndexAndValue(entry, "--output", kPlcOutputs - 1);
            const std::vector<std::string> fields = SplitList(expression);
            if (fields.size() != kFieldsPerOutput) {
                throw UsageError("--output: seven fields V0,OP0,V1,OP1,V2,OP2,V3");
            }
            for (int f = 0; f < kFieldsPerOutput; ++f) {
                const int64_t value = EntryValueFromText(
                    camera, OutputFieldFeature(static_cast<int>(output), f), fields[f], "--output");
                // A field has room for two digits, and the buffer below for those and the
                // terminating null. Without this check 100 would be cut to "10" and select another
                // entry.
                if (value < 0 || value > 99) throw UsageError("--output: values 0 to 99");
                char field[3];
                std::snprintf(field, sizeof field, "%02d", static_cast<int>(value));
                // Two characters replace two, so the length stays 252 and the offsets of the other
                // fields hold. Output 2, field 3 lands at 2 x 14 + 3 x 2 = 34.
                text.replace(static_cast<size_t>(output) * 14 + f * 2, 2, field);
            }
        }
        results.Say("SetPlcOutputs", device.SetPlcOutputs(text.c_str()));
    }
    for (const std::string& entry : arguments.All("--ctrl")) {
        // Indexes up to 255 are passed on, beyond the four bits printed below, and the driver's
        // result tells what became of them. Each entry is a call of its own with its own result
        // line.
        const auto [index, value] = IndexAndValue(entry, "--ctrl", 255);
        const auto bit = static_cast<int32_t>(IntegerFrom(value, "--ctrl", 0, 1));
        results.Say(
            ("SetPlcCtrl(" + std::to_string(index) + ", " + std::to_string(bit) + ")").c_str(),
            device.SetPlcCtrl(static_cast<int32_t>(index), bit));
    }

    uint8_t readInputs[kPlcInputs] = {};
    results.Say("GetPlcInputs", device.GetPlcInputs(readInputs));
    for (int i = 0; i < kPlcInputs; ++i) {
        const std::string feature = "PLC_I" + std::to_string(i);
        Say("  %s = %s\n", feature.c_str(), ValueWithName(camera, feature, readInputs[i]).c_str());
    }
    // The table may still hold the text read for --output. Clearing it keeps those old digits from
    // being printed as the answer of the call below.
    std::fill(std::begin(table), std::end(table), '\0');
    results.Say("GetPlcOutputs", device.GetPlcOutputs(table));
    Say("  %s\n", table);
    const std::string readTable(table);
    int quiet = 0;
    for (int output = 0; output < kPlcOutputs; ++output) {
        const size_t at = static_cast<size_t>(output) * 14;
        // A short table ends the listing here, so each substr gets its full 14 characters. The
        // outputs it does not reach are neither printed nor counted as quiet.
        if (readTable.size() < at + 14) break;
        const std::string group = readTable.substr(at, 14);
        // Fourteen zeros mean value 0 in all seven fields; such outputs are only counted, and one
        // line below sums them up.
        if (group == std::string(14, '0')) {
            ++quiet;
            continue;
        }
        std::string expression;
        for (int f = 0; f < kFieldsPerOutput; ++f) {
            // The digits are decimal even with a leading zero, so "08" is 8. The group
            // 05010000000000 gives the values 5, 1, 0, 0, 0, 0, 0, each then shown by name or, if
            // it has none, as the number.
            const int value = std::atoi(group.substr(f * 2, 2).c_str());
            const std::string name = EntryNameOfValue(camera, OutputFieldFeature(output, f), value);
            expression += " " + (name.empty() ? std::to_string(value) : name);
        }
        Say("  PLC_Q%d =%s\n", output, expression.c_str());
    }
    if (quiet != 0) Say("  (%d outputs at Zero Or Zero Or Zero Or Zero)\n", quiet);
    int32_t mask = 0;
    int32_t reserved = 0;
    const int32_t ctrlResult = results.Note(device.GetPlcCtrl(&mask, &reserved));
    std::string bits;
    // A mask of 0x5 lists PLC_ctrl0 and PLC_ctrl2. Bits above 3 show up only in the hexadecimal
    // number.
    for (int bit = 0; bit < 4; ++bit) {
        if ((mask >> bit) & 1) bits += " PLC_ctrl" + std::to_string(bit);
    }
    Say("GetPlcCtrl -> %s: mask 0x%X%s\n", ResultText(ctrlResult).c_str(),
        static_cast<unsigned>(mask), bits.empty() ? " (all clear)" : bits.c_str());
    return results.ExitCode();
}

// ---- timer ----

constexpr OptionSpec kTimerOptions[] = {
    {"--index", "N", "timer 0..3 (Timer1..Timer4; default 0)"},
    {"--duration", "N", "\"TimerDurationRaw\""},
    {"--delay", "N", "\"TimerDelayRaw\""},
    {"--granularity", "N", "\"TimerGranularityFactor\""},
    {"--trigger-source", "SRC", "continuous (host code 1, \"Continuous\") or plc (0, \"PLC_Q\")"},
    {"--trigger-activation", "ACT",
     "rising (0, \"RisingEdge\"), high (1, \"LevelHigh\"), any (3, \"AnyEdge\") or low (4, "
     "\"LevelLow\")"},
};

// The host codes SetTimer takes for its trigger fields, with the camera's
// entry each writes (GetTimer answers the entry's value instead).
struct HostCode {
    const char* name;
    int32_t code;
    const char* entry;
};

constexpr HostCode kTriggerSources[] = {{"continuous", 1, "Continuous"}, {"plc", 0, "PLC_Q"}};
// The codes leave out 2, so they are no positions in this array; the lookups below search it
// instead.
constexpr HostCode kTriggerActivations[] = {{"rising", 0, "RisingEdge"},
                                            {"high", 1, "LevelHigh"},
                                            {"any", 3, "AnyEdge"},
                                            {"low", 4, "LevelLow"}};

// Makes the list of choices for error messages, for example: continuous (1, "Continuous"), plc (0,
// "PLC_Q").
std::string HostCodeNames(std::span<const HostCode> codes) {
    std::string names;
    for (const HostCode& code : codes) {
        names += (names.empty() ? "" : ", ") + std::string(code.name) + " (" +
                 std::to_string(code.code) + ", \"" + code.entry + "\")";
    }
    return names;
}

// Takes the option's name, the camera's entry name or a number; names must match exactly, case
// included. A number is not held against the table, so activation 2 is passed on as it is and left
// to the driver.
int32_t HostCodeFrom(const std::string& text, std::span<const HostCode> codes, const char* what) {
    for (const HostCode& code : codes) {
        if (text == code.name || text == code.entry) return code.code;
    }
    int64_t value = 0;
    // The range is checked before the cast, since 4294967296 would otherwise turn into 0 and pass
    // for a listed code.
    if (ParseInteger(text, value) && value >= INT32_MIN && value <= INT32_MAX) {
        return static_cast<int32_t>(value);
    }
    throw UsageError(std::string(what) + ": \"" + text + "\" is none of " + HostCodeNames(codes) +
                     " nor a host code");
}

// The host code that writes the entry the timer has now, so that a setting
// not given stays as it is; -1 when no host code writes that entry.
int32_t HostCodeOfEntry(HostSession& session, const char* feature, int32_t entryValue,
                        std::span<const HostCode> codes) {
    // Goes from value to entry name to code, because the name is what the camera's numbering and
    // the host's have in common. A value without an entry has an empty name, which matches nothing
    // in the table.
    const std::string name = EntryNameOfValue(session, feature, entryValue);
    for (const HostCode& code : codes) {
        if (name == code.entry) return code.code;
    }
    return -1;
}

// SetTimer writes a whole record, so a change is made by reading the timer, replacing what was
// asked and writing all of it back. The second GetTimer supplies the printout, and it is the only
// timer call when no setting option is given.
int RunTimer(const Arguments& arguments) {
    // The limit is 255 and not 3, so that an index the camera does not have still reaches the
    // driver and its own result is shown.
    const auto index = static_cast<int32_t>(arguments.Integer("--index", 0, 0, 255));
    const bool set = arguments.Has("--duration") || arguments.Has("--delay") ||
                     arguments.Has("--granularity") || arguments.Has("--trigger-source") ||
                     arguments.Has("--trigger-activation");
    // Names are checked before anything starts.
    const std::optional<int32_t> source =
        arguments.Has("--trigger-source")
            ? HostCodeFrom(arguments.Text("--trigger-source"), kTriggerSources, "--trigger-source")
            : std::optional<int32_t>();
    const std::optional<int32_t> activation =
        arguments.Has("--trigger-activation")
            ? HostCodeFrom(arguments.Text("--trigger-activation"), kTriggerActivations,
                           "--trigger-activation")
            : std::optional<int32_t>();
    SessionNeeds needs;
    needs.enumFeatures = {"TimerTriggerSource", "TimerTriggerActivation"};
    HostSession session(arguments, needs);
    CZYNSPECDEVICE& device = session.Device();
    HostSession& camera = session;
    Results results;

    if (set) {
        TimerConfig timer{};
        const int32_t current = device.GetTimer(index, &timer);
        // Without the current record there is nothing to keep for the options not given, so the
        // command stops before SetTimer.
        if (current != ZYN_OK) {
            Complain("zyn-host: GetTimer(%d) -> %s: the timer cannot be read, nothing is set\n",
                     index, ResultText(current).c_str());
            return 1;
        }
        // The value just read is the default, so an option not given writes it back unchanged. The
        // upper bound 0xFFFFFFFF is the largest 32-bit value, so the cast loses nothing; the next
        // two fields follow the same rule.
        timer.DurationRaw = static_cast<uint32_t>(
            arguments.Integer("--duration", timer.DurationRaw, 0, 0xFFFFFFFFLL));
        timer.DelayRaw =
            static_cast<uint32_t>(arguments.Integer("--delay", timer.DelayRaw, 0, 0xFFFFFFFFLL));
        timer.GranularityFactor = static_cast<uint32_t>(
            arguments.Integer("--granularity", timer.GranularityFactor, 0, 0xFFFFFFFFLL));
        // One trigger field with all that is needed to set or keep it. The member field is a
        // reference into timer, so assigning to it changes the record that SetTimer receives.
        struct Kept {
            std::optional<int32_t> chosen;
            int32_t& field;
            const char* feature;
            const char* option;
            std::span<const HostCode> codes;
        };
        Kept kept[] = {
            {source, timer.TriggerSource, "TimerTriggerSource", "--trigger-source",
             kTriggerSources},
            {activation, timer.TriggerActivation, "TimerTriggerActivation", "--trigger-activation",
             kTriggerActivations},
        };
        for (Kept& field : kept) {
            // An optional tells whether the user chose a code. A reserved number could not, since
            // HostCodeFrom may return any int32_t, -1 included.
            if (field.chosen) {
                field.field = *field.chosen;
                continue;
            }
            // Here the field still holds the entry value from GetTimer, while SetTimer expects a
            // host code. An entry named "AnyEdge" becomes 3 whatever its own value is; sending the
            // entry value back could select another trigger.
            const int32_t code = HostCodeOfEntry(camera, field.feature, field.field, field.codes);
            if (code < 0) {
                Complain("zyn-host: %s is %s, which no host code writes: give %s (%s)\n",
                         field.feature, ValueWithName(camera, field.feature, field.field).c_str(),
                         field.option, HostCodeNames(field.codes).c_str());
                return 1;
            }
            field.field = code;
        }
        // The longest text, with index 255, three ten-digit numbers and two codes of -2147483648,
        // has 130 characters and fits.
        char call[160];
        std::snprintf(call, sizeof call,
                      "SetTimer(%d: duration %u, delay %u, granularity %u, source code %d, "
                      "activation code %d)",
                      index, timer.DurationRaw, timer.DelayRaw, timer.GranularityFactor,
                      timer.TriggerSource, timer.TriggerActivation);
        results.Say(call, device.SetTimer(index, &timer));
    }
    TimerConfig read{};
    const int32_t result = results.Say(("GetTimer(" + std::to_string(index) + ")").c_str(),
                                       device.GetTimer(index, &read));
    // Stops here so that the zeros of an unfilled record are not printed as settings.
    if (result != ZYN_OK) return 1;
    Say("  TimerDurationRaw        %u\n", read.DurationRaw);
    Say("  TimerDelayRaw           %u\n", read.DelayRaw);
    Say("  TimerGranularityFactor  %u\n", read.GranularityFactor);
    Say("  TimerTriggerSource      %s\n",
        ValueWithName(camera, "TimerTriggerSource", read.TriggerSource).c_str());
    Say("  TimerTriggerActivation  %s\n",
        ValueWithName(camera, "TimerTriggerActivation", read.TriggerActivation).c_str());
    return results.ExitCode();
}

// ---- counter ----

constexpr OptionSpec kCounterOptions[] = {
    {"--index", "N", "counter (\"CounterSelector\" entry value; default 0)"},
    {"--event-source", "V", "\"CounterEventSource\" (value or name, e.g. FrameValid)"},
    {"--decrement-source", "V", "\"CounterDecrementEventSource\""},
    {"--reset-activation", "V", "\"CounterResetActivation\""},
    {"--reset-source", "V", "\"CounterResetSource\""},
    {"--duration", "N", "\"CounterDuration\""},
};

// Ties an option to its camera feature and to its byte in CounterConfig, so that RunCounter can
// detect, write and print the four fields with the same loops. The duration stands apart because
// it is a plain 32-bit number without entry names.
struct CounterField {
    const char* option;
    const char* feature;
    uint8_t CounterConfig::*field;
};

constexpr CounterField kCounterFields[] = {
    {"--event-source", "CounterEventSource", &CounterConfig::EventSource},
    {"--decrement-source", "CounterDecrementEventSource", &CounterConfig::DecrementEventSource},
    {"--reset-activation", "CounterResetActivation", &CounterConfig::ResetActivation},
    {"--reset-source", "CounterResetSource", &CounterConfig::ResetSource},
};

// Follows the read, change, write and read back pattern of RunTimer, but the fields carry the
// camera's entry values in both directions, so no translation to host codes is needed.
int RunCounter(const Arguments& arguments) {
    const auto index = static_cast<int32_t>(arguments.Integer("--index", 0, 0, 255));
    bool set = arguments.Has("--duration");
    for (const CounterField& field : kCounterFields) set = set || arguments.Has(field.option);
    SessionNeeds needs;
    for (const CounterField& field : kCounterFields) needs.enumFeatures.push_back(field.feature);
    HostSession session(arguments, needs);
    CZYNSPECDEVICE& device = session.Device();
    HostSession& camera = session;
    Results results;

    CounterConfig counter{};
    if (set) {
        const int32_t current = results.Note(device.GetCounter(index, &counter));
        if (current != ZYN_OK) {
            // The call below answers for itself; what was not given goes as 0.
            Complain("zyn-host: GetCounter(%d) -> %s: the settings not given are written as 0\n",
                     index, ResultText(current).c_str());
            // Drops whatever the failed call may have left in the record, so that the fields not
            // given really are 0, as the message says.
            counter = CounterConfig{};
        }
        for (const CounterField& field : kCounterFields) {
            if (!arguments.Has(field.option)) continue;
            const int64_t value = EntryValueFromText(camera, field.feature,
                                                     arguments.Text(field.option), field.option);
            // Checked before the cast to one byte, where 256 would become 0 and select another
            // entry.
            if (value < 0 || value > 255) {
                throw UsageError(std::string(field.option) +
                                 ": the record carries one byte; entry value " +
                                 std::to_string(value) + " does not fit");
            }
            // The inner field.field is the pointer to member from the table, and .* applies it to
            // this counter.
            counter.*field.field = static_cast<uint8_t>(value);
        }
        counter.Duration = static_cast<uint32_t>(
            arguments.Integer("--duration", counter.Duration, 0, 0xFFFFFFFFLL));
        // With index 255, four bytes of 255 and a ten-digit duration the text has 102 characters,
        // so it fits.
        char call[160];
        std::snprintf(call, sizeof call,
                      "SetCounter(%d: event %u, decrement %u, reset activation %u, reset source "
                      "%u, duration %u)",
                      index, counter.EventSource, counter.DecrementEventSource,
                      counter.ResetActivation, counter.ResetSource, counter.Duration);
        results.Say(call, device.SetCounter(index, &counter));
    }
    CounterConfig read{};
    const int32_t result = results.Say(("GetCounter(" + std::to_string(index) + ")").c_str(),
                                       device.GetCounter(index, &read));
    // As for the timer, a failed read prints no values, since the record would show only its
    // initial zeros.
    if (result != ZYN_OK) return 1;
    for (const CounterField& field : kCounterFields) {
        Say("  %-28s %s\n", field.feature,
            ValueWithName(camera, field.feature, read.*field.field).c_str());
    }
    Say("  %-28s %u\n", "CounterDuration", read.Duration);
    return results.ExitCode();
}

}  // namespace

const Command kPlcCommand = {
    "plc",
    "plc [--inputs V0,..,V7] [--input N=V] [--output N=EXPR] [--outputs TABLE] [--ctrl N=V]",
    "set and read back the PLC inputs, output logic and control bits",
    "Sets what is asked (SetPlcInputs, SetPlcOutputs, SetPlcCtrl: slots 37, 39, 44), then reads\n"
    "everything back (slots 38, 40, 45) and prints it with the entry names. An output\n"
    "combines four variables with three operators, e.g.\n"
    "  zyn-host plc --input 0=Line0 --output 0=PLC_I0,And,Timer1,Or,Zero,Or,Zero --ctrl 2=1\n"
    "Variables: Zero, One, PLC_I0..7, PLC_Q0..17, PLC_ctrl0..3, Timer1..4; operators: Or,\n"
    "And, Xor, OrNot, AndNot, XorNot, Nor, Nand.",
    kPlcOptions,
    RunPlc,
    true,
};

const Command kTimerCommand = {
    "timer",
    "timer [--index N] [--duration N] [--delay N] [--granularity N] [--trigger-source SRC]\n"
    "                [--trigger-activation ACT]",
    "set and read back one of the four timers",
    "With any setting option, SetTimer (slot 46) writes the timer: settings not given keep\n"
    "their current values (the trigger fields are read back and written with the host code\n"
    "of the same entry). The trigger source and activation take the names or host codes\n"
    "below. GetTimer (slot 47) then reads it back; the trigger fields come back as the\n"
    "camera's entry values. Exit status 1 when a call fails (an index above 3 gives 18).",
    kTimerOptions,
    RunTimer,
    true,
};

const Command kCounterCommand = {
    "counter",
    "counter [--index N] [--event-source V] [--decrement-source V] [--reset-activation V]\n"
    "                  [--reset-source V] [--duration N]",
    "set and read back a counter",
    "With any setting option, SetCounter (slot 41) writes the counter (settings not given keep\n"
    "their current values); GetCounter (slot 42) then reads it back. Sources: Off, Line0..3,\n"
    "FrameValid, LineValid, Timer1End..Timer4End; activations: RisingEdge, FallingEdge,\n"
    "AnyEdge, LevelHigh, LevelLow.",
    kCounterOptions,
    RunCounter,
    true,
};

}  // namespace zynhost
