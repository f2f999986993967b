// The feature tree of a virtual camera.
//
// Enumerations (entry name = integer value):
//
//   PixelFormat            GigE Vision codes: Mono8 0x01080001, Mono10 0x01100003,
//                          Mono12 0x01100005, Mono16 0x01100007, BayerGR8 0x01080008,
//                          BayerRG8 0x01080009, BayerGB8 0x0108000A, BayerBG8 0x0108000B,
//                          BayerGR10 0x0110000C, BayerRG10 0x0110000D, BayerGB10 0x0110000E,
//                          BayerBG10 0x0110000F, BayerGR12 0x01100010, BayerRG12 0x01100011,
//                          BayerGB12 0x01100012, BayerBG12 0x01100013, RGB8Packed 0x02180014,
//                          BGR8Packed 0x02180015
//   TestImageSelector      Off 0, GreyHorizontalRamp 1, ColourBars 2, GreyVerticalRamp 3,
//                          GreyDiagonalRampMoving 4                       (default Off)
//   AcquisitionMode        Continuous 0, SingleFrame 1, MultiFrame 2, SingleFrameRecording 3,
//                          SingleFrameReadout 4                    (default Continuous)
//   PLC_I0..PLC_I7         the signal feeding a PLC input:
//                          TiedLow 0, TiedHigh 1, Line0 2, Line1 3, Line2 4, Line3 5,
//                          FrameValid 6, LineValid 7                        (default TiedLow)
//   PLC_Qn_Variable0..3    a variable of output n's expression:
//                          Zero 0, One 1, PLC_I0..PLC_I7 2..9, PLC_Q0..PLC_Q17 10..27,
//                          PLC_ctrl0..PLC_ctrl3 28..31, Timer1..Timer4 32..35 (default Zero)
//   PLC_Qn_Operator0..2    how two variables combine:
//                          Or 0, And 1, Xor 2, OrNot 3, AndNot 4, XorNot 5, Nor 6, Nand 7
//                          (x OrNot y = x or not y, ...; default Or)
//   TimerSelector          Timer1 0, Timer2 1, Timer3 2, Timer4 3
//   TimerTriggerSource     Off 2, Continuous 3, PLC_Q 4, Line0 5, Line1 6, Line2 7, Line3 8
//                          (default Off; no entry is 0 or 1)
//   TimerTriggerActivation RisingEdge 1, FallingEdge 2, AnyEdge 3, LevelHigh 4, LevelLow 5
//                          (default RisingEdge)
//   CounterSelector        Counter1 0, Counter2 1, Counter3 2, Counter4 3
//   CounterEventSource,    Off 0, Line0 1, Line1 2, Line2 3, Line3 4, FrameValid 5,
//   CounterDecrementEventSource,   LineValid 6, Timer1End 16, Timer2End 17, Timer3End 18,
//   CounterResetSource     Timer4End 19, SoftwareSignal 258 (above one byte)  (default Off)
//   CounterResetActivation RisingEdge 0, FallingEdge 1, AnyEdge 2, LevelHigh 3, LevelLow 4
//                          (default RisingEdge)
//   DeviceScanType         Areascan 0, Linescan 1
//   PixelBusDataValidPolarity, PixelBusLineValidPolarity, PixelBusFrameValidPolarity:
//                          ActiveHigh 0, ActiveLow 1
//   PixelBusLineValidEdgeSensitivity, PixelBusFrameValidEdgeSensitivity:
//                          RisingEdge 0, FallingEdge 1
//   PixelBusFrameValidFunctionSelect   FrameValid 0, FrameTrigger 1, Ignored 2
//   PixelBusLineValidFunctionSelect    LineValid 0, LineTrigger 1, Ignored 2
//
// Selected features: "TimerSelector" chooses the timer whose "TimerDurationRaw",
// "TimerDelayRaw", "TimerGranularityFactor", "TimerTriggerSource" and
// "TimerTriggerActivation" are read and written; "CounterSelector" likewise for
// "CounterEventSource", "CounterDecrementEventSource", "CounterResetSource",
// "CounterResetActivation" and "CounterDuration". Each unit keeps its own values.
//
// Integers (default, min..max, increment): see kIntegers below; "Width" 8..sensor
// width, "Height" 1..sensor height, "OffsetX"/"OffsetY" 0..sensor size - 1,
// "GevSCPSPacketSize" 576..largest packet, increment 4 (default 1500 or the
// largest packet if smaller).
//
// What the engine does with them: "AcquisitionStart"/"AcquisitionStop" run the
// image source; "SingleFrame" ends the acquisition after one frame, every other
// mode streams until stopped; "Width", "Height", "PixelFormat" and
// "AcquisitionFrameRate" shape each frame as it is made. The test pattern is
// the same whatever "TestImageSelector" says (there is no sensor to switch off).
// The other features only keep their values.
#include <cinttypes>
#include <cstdio>
#include <span>

#include "virtual/Camera.h"

namespace zynsdk::virt {

namespace {

struct EntryRow {
    const char* name;
    int64_t value;
};

constexpr EntryRow kTestImages[] = {{"Off", 0},
                                    {"GreyHorizontalRamp", 1},
                                    {"ColourBars", 2},
                                    {"GreyVerticalRamp", 3},
                                    {"GreyDiagonalRampMoving", 4}};
constexpr EntryRow kAcquisitionModes[] = {{"Continuous", 0},
                                          {"SingleFrame", 1},
                                          {"MultiFrame", 2},
                                          {"SingleFrameRecording", 3},
                                          {"SingleFrameReadout", 4}};
constexpr EntryRow kPlcInputSources[] = {{"TiedLow", 0},    {"TiedHigh", 1}, {"Line0", 2},
                                         {"Line1", 3},      {"Line2", 4},    {"Line3", 5},
                                         {"FrameValid", 6}, {"LineValid", 7}};
constexpr EntryRow kPlcOperators[] = {{"Or", 0},     {"And", 1},    {"Xor", 2}, {"OrNot", 3},
                                      {"AndNot", 4}, {"XorNot", 5}, {"Nor", 6}, {"Nand", 7}};
constexpr EntryRow kTimerSelectors[] = {{"Timer1", 0}, {"Timer2", 1}, {"Timer3", 2}, {"Timer4", 3}};
constexpr EntryRow kTimerTriggerSources[] = {{"Off", 2},   {"Continuous", 3}, {"PLC_Q", 4},
                                             {"Line0", 5}, {"Line1", 6},      {"Line2", 7},
                                             {"Line3", 8}};
constexpr EntryRow kTimerTriggerActivations[] = {
    {"RisingEdge", 1}, {"FallingEdge", 2}, {"AnyEdge", 3}, {"LevelHigh", 4}, {"LevelLow", 5}};
constexpr EntryRow kCounterSelectors[] = {
    {"Counter1", 0}, {"Counter2", 1}, {"Counter3", 2}, {"Counter4", 3}};
constexpr EntryRow kCounterSources[] = {
    {"Off", 0},        {"Line0", 1},      {"Line1", 2},      {"Line2", 3},
    {"Line3", 4},      {"FrameValid", 5}, {"LineValid", 6},  {"Timer1End", 16},
    {"Timer2End", 17}, {"Timer3End", 18}, {"Timer4End", 19}, {"SoftwareSignal", 258}};
constexpr EntryRow kCounterResetActivations[] = {
    {"RisingEdge", 0}, {"FallingEdge", 1}, {"AnyEdge", 2}, {"LevelHigh", 3}, {"LevelLow", 4}};
constexpr EntryRow kScanTypes[] = {{"Areascan", 0}, {"Linescan", 1}};
constexpr EntryRow kPolarities[] = {{"ActiveHigh", 0}, {"ActiveLow", 1}};
constexpr EntryRow kEdges[] = {{"RisingEdge", 0}, {"FallingEdge", 1}};
constexpr EntryRow kFrameValidFunctions[] = {
    {"FrameValid", 0}, {"FrameTrigger", 1}, {"Ignored", 2}};
constexpr EntryRow kLineValidFunctions[] = {{"LineValid", 0}, {"LineTrigger", 1}, {"Ignored", 2}};

struct EnumRow {
    const char* name;
    std::span<const EntryRow> entries;
    const char* initial;
};

constexpr EnumRow kEnums[] = {
    {"TestImageSelector", kTestImages, "Off"},
    {"AcquisitionMode", kAcquisitionModes, "Continuous"},
    {"TimerSelector", kTimerSelectors, "Timer1"},
    {"TimerTriggerSource", kTimerTriggerSources, "Off"},
    {"TimerTriggerActivation", kTimerTriggerActivations, "RisingEdge"},
    {"CounterSelector", kCounterSelectors, "Counter1"},
    {"CounterEventSource", kCounterSources, "Off"},
    {"CounterDecrementEventSource", kCounterSources, "Off"},
    {"CounterResetSource", kCounterSources, "Off"},
    {"CounterResetActivation", kCounterResetActivations, "RisingEdge"},
    {"DeviceScanType", kScanTypes, "Areascan"},
    {"PixelBusDataValidPolarity", kPolarities, "ActiveHigh"},
    {"PixelBusLineValidPolarity", kPolarities, "ActiveHigh"},
    {"PixelBusFrameValidPolarity", kPolarities, "ActiveHigh"},
    {"PixelBusLineValidEdgeSensitivity", kEdges, "RisingEdge"},
    {"PixelBusFrameValidEdgeSensitivity", kEdges, "RisingEdge"},
    {"PixelBusFrameValidFunctionSelect", kFrameValidFunctions, "FrameValid"},
    {"PixelBusLineValidFunctionSelect", kLineValidFunctions, "LineValid"},
};

struct IntegerRow {
    const char* name;
    int64_t initial;
    int64_t min;
    int64_t max;
    bool readOnly;
};

constexpr IntegerRow kIntegers[] = {
    {"TLParamsLocked", 0, 0, 1, false},
    {"PLC_Interrupt_FIFO0_BlockID", 0, INT64_MIN, INT64_MAX, true},
    {"PLC_Interrupt_FIFO0_Timestamp", 0, INT64_MIN, INT64_MAX, true},
    {"PlcNumberOfDelayers", 0, 0, 8, false},
    {"TimerDurationRaw", 0, 0, 0xFFFFFFFF, false},
    {"TimerDelayRaw", 0, 0, 0xFFFFFFFF, false},
    {"TimerGranularityFactor", 1, 1, 0xFFFF, false},
    {"CounterDuration", 0, 0, 0xFFFFFFFF, false},
    {"GrbCh0AcqCfgPixelBusDataPortMapping", 0, 0, 5, false},
    {"GrbCh0TrigCfgFrameToSkip", 0, 0, 0xFFFF, false},
    {"GrbCh0TrigCfgContinuousPipeCount", 0, 0, 0xFFFF, false},
    {"DecimationHorizontal", 1, 1, 16, false},
    {"DecimationVertical", 1, 1, 16, false},
    {"SensorDigitizationTaps", 1, 1, 8, false},
};

struct BooleanRow {
    const char* name;
    bool initial;
    bool readOnly;
};

constexpr BooleanRow kBooleans[] = {
    {"PLC_ctrl0", false, false},
    {"PLC_ctrl1", false, false},
    {"PLC_ctrl2", false, false},
    {"PLC_ctrl3", false, false},
    {"GrbCh0AcqCfgInvertPixelData", false, false},
    {"PixelBusDataValidEnabled", false, false},
    {"PixelBusClockPresent", true, true},
};

constexpr const char* kTimerMembers[] = {"TimerDurationRaw", "TimerDelayRaw",
                                         "TimerGranularityFactor", "TimerTriggerSource",
                                         "TimerTriggerActivation"};
constexpr const char* kCounterMembers[] = {"CounterEventSource", "CounterDecrementEventSource",
                                           "CounterResetSource", "CounterResetActivation",
                                           "CounterDuration"};

constexpr int kPlcInputs = 8;
constexpr int kPlcOutputs = 18;
constexpr int kPlcControlBits = 4;
constexpr int kPlcTimers = 4;
constexpr int64_t kMinPacketSize = 576;

std::vector<EnumEntry> Entries(std::span<const EntryRow> rows) {
    std::vector<EnumEntry> entries;
    for (const EntryRow& row : rows) entries.push_back(EnumEntry{row.name, row.value});
    return entries;
}

// PLC variables: constants, the inputs, the outputs, the control bits and
// the timers, numbered in that order.
std::vector<EnumEntry> PlcVariables() {
    std::vector<EnumEntry> entries{{"Zero", 0}, {"One", 1}};
    auto add = [&entries](const char* prefix, int count, int first) {
        for (int i = 0; i < count; ++i) {
            entries.push_back(EnumEntry{prefix + std::to_string(i + first),
                                        static_cast<int64_t>(entries.size())});
        }
    };
    add("PLC_I", kPlcInputs, 0);
    add("PLC_Q", kPlcOutputs, 0);
    add("PLC_ctrl", kPlcControlBits, 0);
    add("Timer", kPlcTimers, 1);
    return entries;
}

std::vector<EnumEntry> PixelFormats() {
    static constexpr PvPixelType kFormats[] = {
        PvPixelTypes::Mono8,     PvPixelTypes::Mono10,     PvPixelTypes::Mono12,
        PvPixelTypes::Mono16,    PvPixelTypes::BayerGR8,   PvPixelTypes::BayerRG8,
        PvPixelTypes::BayerGB8,  PvPixelTypes::BayerBG8,   PvPixelTypes::BayerGR10,
        PvPixelTypes::BayerRG10, PvPixelTypes::BayerGB10,  PvPixelTypes::BayerBG10,
        PvPixelTypes::BayerGR12, PvPixelTypes::BayerRG12,  PvPixelTypes::BayerGB12,
        PvPixelTypes::BayerBG12, PvPixelTypes::RGB8Packed, PvPixelTypes::BGR8Packed};
    std::vector<EnumEntry> entries;
    for (PvPixelType type : kFormats) entries.push_back(EnumEntry{PvPixelTypeName(type), type});
    return entries;
}

}  // namespace

// Keeps the values of a selector's member features per selected unit: when
// the selector changes, the members' values go to the old unit's bank and the
// new unit's values are loaded.
struct FeatureTree::SelectorGroup {
    struct Saved {
        int64_t integer = 0;  // integer value, or enumeration entry value
    };
    std::mutex mutex;
    std::shared_ptr<ValueFeatureNode> selector;
    std::vector<std::shared_ptr<ValueFeatureNode>> members;
    std::map<int64_t, std::vector<Saved>> banks;
    std::vector<Saved> defaults;
    int64_t current = 0;

    static Saved Save(const ValueFeatureNode& node) {
        Saved saved;
        if (node.Type() == PvGenTypeEnum) {
            EnumEntry entry;
            node.GetEnum(entry);
            saved.integer = entry.value;
        } else {
            node.GetInteger(saved.integer);
        }
        return saved;
    }

    static void Load(ValueFeatureNode& node, const Saved& saved) {
        if (node.Type() == PvGenTypeEnum) {
            node.StoreEnumValue(saved.integer);
        } else {
            node.StoreInteger(saved.integer);
        }
    }

    void Select(int64_t unit) {
        std::lock_guard<std::mutex> lock(mutex);
        if (unit == current) return;
        std::vector<Saved>& old = banks[current];
        old.clear();
        for (const auto& member : members) old.push_back(Save(*member));
        auto found = banks.find(unit);
        const std::vector<Saved>& next = found != banks.end() ? found->second : defaults;
        for (size_t i = 0; i < members.size(); ++i) Load(*members[i], next[i]);
        current = unit;
    }
};

FeatureTree::FeatureTree(Camera& camera, const CameraConfig& config) {
    const int64_t sensorWidth = config.sensorWidth != 0 ? config.sensorWidth : config.width;
    const int64_t sensorHeight = config.sensorHeight != 0 ? config.sensorHeight : config.height;

    // Image format.
    width = ValueFeatureNode::Integer("Width", config.width, 8, sensorWidth);
    height = ValueFeatureNode::Integer("Height", config.height, 1, sensorHeight);
    Add(width);
    Add(height);
    Add(ValueFeatureNode::Integer("OffsetX", 0, 0, sensorWidth - 1));
    Add(ValueFeatureNode::Integer("OffsetY", 0, 0, sensorHeight - 1));
    pixelFormat = ValueFeatureNode::Enum("PixelFormat", PixelFormats(), config.pixelFormat);
    Add(pixelFormat);

    // Acquisition.
    for (const EnumRow& row : kEnums) {
        Add(ValueFeatureNode::Enum(row.name, Entries(row.entries), row.initial));
    }
    acquisitionMode = Find("AcquisitionMode");
    auto start = ValueFeatureNode::Command("AcquisitionStart");
    start->SetChangedHook([&camera](ValueFeatureNode&) { camera.StartAcquisition(); });
    auto stop = ValueFeatureNode::Command("AcquisitionStop");
    stop->SetChangedHook([&camera](ValueFeatureNode&) { camera.StopAcquisition(); });
    Add(start);
    Add(stop);
    frameRate = ValueFeatureNode::Float("AcquisitionFrameRate", config.frameRate, 0.0, 10000.0);
    Add(frameRate);

    // Transport layer.
    const int64_t largestPacket = static_cast<int64_t>(config.maxPacketSize) / 4 * 4;
    packetSize =
        ValueFeatureNode::Integer("GevSCPSPacketSize", std::min<int64_t>(1500, largestPacket),
                                  kMinPacketSize, largestPacket, 4);
    Add(packetSize);

    for (const IntegerRow& row : kIntegers) {
        auto node = ValueFeatureNode::Integer(row.name, row.initial, row.min, row.max);
        node->SetReadOnly(row.readOnly);
        Add(node);
    }
    plcBlockId = Find("PLC_Interrupt_FIFO0_BlockID");
    plcTimestamp = Find("PLC_Interrupt_FIFO0_Timestamp");
    for (const BooleanRow& row : kBooleans) {
        auto node = ValueFeatureNode::Boolean(row.name, row.initial);
        node->SetReadOnly(row.readOnly);
        Add(node);
    }

    // PLC routing.
    char name[64];
    for (int input = 0; input < kPlcInputs; ++input) {
        std::snprintf(name, sizeof name, "PLC_I%d", input);
        Add(ValueFeatureNode::Enum(name, Entries(kPlcInputSources), "TiedLow"));
    }
    const std::vector<EnumEntry> variables = PlcVariables();
    for (int output = 0; output < kPlcOutputs; ++output) {
        for (int v = 0; v < 4; ++v) {
            std::snprintf(name, sizeof name, "PLC_Q%d_Variable%d", output, v);
            Add(ValueFeatureNode::Enum(name, variables, "Zero"));
        }
        for (int op = 0; op < 3; ++op) {
            std::snprintf(name, sizeof name, "PLC_Q%d_Operator%d", output, op);
            Add(ValueFeatureNode::Enum(name, Entries(kPlcOperators), "Or"));
        }
    }

    // Identity.
    for (const auto& [key, text] : {std::pair<const char*, std::string>{"DeviceVendorName", "ZYN"},
                                    {"DeviceModelName", "ZYN virtual GigE Vision IP engine"},
                                    {"DeviceID", config.mac}}) {
        auto node = ValueFeatureNode::String(key, text);
        node->SetReadOnly(true);
        Add(node);
    }

    AddSelectorGroup("TimerSelector", {std::begin(kTimerMembers), std::end(kTimerMembers)});
    AddSelectorGroup("CounterSelector", {std::begin(kCounterMembers), std::end(kCounterMembers)});
}

// Hooks refer to the camera and the selector groups; a node that someone
// still holds must not call them once the camera is gone.
FeatureTree::~FeatureTree() {
    for (const auto& node : nodes_) {
        node->SetWriteHook(nullptr);
        node->SetChangedHook(nullptr);
    }
}

void FeatureTree::Add(std::shared_ptr<ValueFeatureNode> node) {
    byName_[node->Name()] = node;
    nodes_.push_back(std::move(node));
}

void FeatureTree::AddSelectorGroup(const std::string& selector,
                                   const std::vector<std::string>& members) {
    auto group = std::make_unique<SelectorGroup>();
    group->selector = Find(selector);
    EnumEntry initial;
    group->selector->GetEnum(initial);
    group->current = initial.value;
    for (const std::string& member : members) {
        auto node = Find(member);
        group->members.push_back(node);
        group->defaults.push_back(SelectorGroup::Save(*node));
    }
    SelectorGroup* raw = group.get();
    group->selector->SetChangedHook([raw](ValueFeatureNode& node) {
        EnumEntry entry;
        node.GetEnum(entry);
        raw->Select(entry.value);
    });
    groups_.push_back(std::move(group));
}

std::shared_ptr<ValueFeatureNode> FeatureTree::Find(const std::string& name) const {
    auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : found->second;
}

bool FeatureTree::IsRemoved(const std::string& name) const {
    std::lock_guard<std::mutex> lock(removedMutex_);
    return removed_.count(name) != 0;
}

void FeatureTree::SetRemoved(const std::string& name, bool removed) {
    std::lock_guard<std::mutex> lock(removedMutex_);
    if (removed) {
        removed_.insert(name);
    } else {
        removed_.erase(name);
    }
}

std::vector<std::string> FeatureTree::RemovedNames() const {
    std::lock_guard<std::mutex> lock(removedMutex_);
    return {removed_.begin(), removed_.end()};
}

std::string IntegerText(int64_t value) { return std::to_string(value); }

std::string FloatText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace zynsdk::virt
