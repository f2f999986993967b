/*
 * Writes the XML description that tells a GenICam client which features the device has and which
 * registers hold them. BuildGenICamXml makes one XmlWriter for each call: its constructor collects
 * the names from the feature map and from kTransportLayer, then Build writes the feature nodes
 * into a buffer and puts the category lists ahead of them. That order matters, because a category
 * is complete only when each of its features has been tried. Camera features use the slot
 * addresses of FeatureMap, transport-layer features the bootstrap registers. Limits, access modes
 * and enumeration entries are those found at the time of the call.
 */
#include "GenICamXml.h"

#include <cinttypes>
#include <cstdio>
#include <set>
#include <sstream>

#include "RegisterMap.h"

namespace zyn::gevd {

namespace {

// Features whose values follow a selector: the selector's node lists them
// so that clients read them again after the selection changes.
struct SelectorRow {
    const char* selector;
    std::vector<const char*> selected;
};

// Members that the feature map does not have are skipped in Selected, so a row may name features
// that some cameras lack. Selected is called for enumerations only, so a selector of another kind
// would get no list.
const SelectorRow kSelectors[] = {
    {"TimerSelector",
     {"TimerDurationRaw", "TimerDelayRaw", "TimerGranularityFactor", "TimerTriggerSource",
      "TimerTriggerActivation"}},
    {"CounterSelector",
     {"CounterEventSource", "CounterDecrementEventSource", "CounterResetSource",
      "CounterResetActivation", "CounterDuration"}},
};

// Categories by name prefix, first match wins; the last row takes the rest.
struct CategoryRow {
    const char* prefix;
    const char* category;
};

// A prefix that begins with another row's prefix would have to stand before that row to take
// effect. DeviceScanType stops at "Device", while Width matches none of the named prefixes and
// reaches the empty one, which fits every name. A category used here also has to be in
// kCategoryOrder, or its features would be listed nowhere.
constexpr CategoryRow kCategoryRows[] = {
    {"Device", "DeviceControl"},
    {"Acquisition", "AcquisitionControl"},
    {"TestImage", "ImageFormatControl"},
    {"PLC_", "PLCControl"},
    {"Plc", "PLCControl"},
    {"Timer", "CounterAndTimerControl"},
    {"Counter", "CounterAndTimerControl"},
    {"PixelBus", "GrabberControl"},
    {"GrbCh", "GrabberControl"},
    {"Gev", "TransportLayerControl"},
    {"TLParams", "TransportLayerControl"},
    {"", "ImageFormatControl"},
};

// The order in which a client is shown the categories. Build writes just the categories named
// here.
constexpr const char* kCategoryOrder[] = {
    "DeviceControl", "ImageFormatControl",     "AcquisitionControl", "TransportLayerControl",
    "PLCControl",    "CounterAndTimerControl", "GrabberControl",
};

// Transport-layer features on the bootstrap registers.
enum class TlKind {
    Integer,  // Integer on an IntReg of `length` bytes
    Field,    // Integer on the low 16 bits of a 32-bit register
    Flag,     // Boolean on one bit (bit 0 = most significant)
    Text,     // StringReg of `length` bytes
    Command,  // Command writing `value`
    // Enumeration of the access modes on CCP
    Privilege,
};

// One feature and the register behind it. Address and length describe the whole register, also for
// Field and Flag, which use a part of it.
struct TlRow {
    const char* name;
    TlKind kind;
    uint32_t address;
    uint32_t length;
    bool writable;
    uint32_t value;  // Flag: bit number; Command: value written
};

// A row takes precedence over a camera feature of the same name: Build leaves the camera's node
// out, though Range may still borrow its limits. Rows can share a register, as the three on
// reg::kScps do, each using its own bits, or the two timestamp commands, each writing its own
// value.
constexpr TlRow kTransportLayer[] = {
    {"DeviceSerialNumber", TlKind::Text, reg::kSerialNumber, 16, false, 0},
    {"DeviceUserID", TlKind::Text, reg::kUserName, 16, true, 0},
    {"DeviceVersion", TlKind::Text, reg::kDeviceVersion, 32, false, 0},
    {"DeviceManufacturerInfo", TlKind::Text, reg::kManufacturerInfo, 48, false, 0},
    {"GevMACAddress", TlKind::Integer, reg::kMacHigh, 8, false, 0},
    {"GevCurrentIPAddress", TlKind::Integer, reg::kCurrentIp, 4, false, 0},
    {"GevCurrentSubnetMask", TlKind::Integer, 0x0034, 4, false, 0},
    {"GevCurrentDefaultGateway", TlKind::Integer, 0x0044, 4, false, 0},
    {"GevNumberOfInterfaces", TlKind::Integer, reg::kInterfaceCount, 4, false, 0},
    {"GevMessageChannelCount", TlKind::Integer, reg::kMessageChannelCount, 4, false, 0},
    {"GevStreamChannelCount", TlKind::Integer, reg::kStreamChannelCount, 4, false, 0},
    {"GevHeartbeatTimeout", TlKind::Integer, reg::kHeartbeatTimeout, 4, true, 0},
    {"GevGVCPHeartbeatDisable", TlKind::Flag, reg::kGvcpConfiguration, 4, true, 31},
    {"GevTimestampTickFrequency", TlKind::Integer, reg::kTickFrequencyHigh, 8, false, 0},
    {"GevTimestampControlLatch", TlKind::Command, reg::kTimestampControl, 4, true,
     kTimestampControlLatch},
    {"GevTimestampControlReset", TlKind::Command, reg::kTimestampControl, 4, true,
     kTimestampControlReset},
    {"GevTimestampValue", TlKind::Integer, reg::kTimestampHigh, 8, false, 0},
    {"GevCCP", TlKind::Privilege, reg::kCcp, 4, true, 0},
    {"GevMCPHostPort", TlKind::Field, reg::kMcp, 4, true, 0},
    {"GevMCDA", TlKind::Integer, reg::kMcda, 4, true, 0},
    {"GevMCTT", TlKind::Integer, reg::kMctt, 4, true, 0},
    {"GevMCRC", TlKind::Integer, reg::kMcrc, 4, true, 0},
    {"GevMCSP", TlKind::Field, reg::kMcsp, 4, false, 0},
    {"GevSCPHostPort", TlKind::Field, reg::kScp, 4, true, 0},
    {"GevSCPSPacketSize", TlKind::Field, reg::kScps, 4, true, 0},
    {"GevSCPSFireTestPacket", TlKind::Flag, reg::kScps, 4, true, 0},
    {"GevSCPSDoNotFragment", TlKind::Flag, reg::kScps, 4, true, 1},
    {"GevSCPD", TlKind::Integer, reg::kScpd, 4, true, 0},
    {"GevSCDA", TlKind::Integer, reg::kScda, 4, true, 0},
    {"GevSCSP", TlKind::Field, reg::kScsp, 4, false, 0},
};

// Replaces the five characters that have a predefined XML entity, so the result fits attribute
// values as well as element text. Bytes below 0x20 are dropped, tabs and newlines included. The
// comparison is made on unsigned char because UTF-8 bytes from 0x80 up would be negative where
// char is signed, and would be dropped too.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Control characters have no place in the description.
                if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

std::string Hex(uint32_t value) {
    // Enough for 0x, eight digits and the terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string Number(double value) {
    char text[40];
    // Seventeen significant digits bring a double back unchanged when the text is parsed, so a
    // limit does not move by rounding: 0.1 is written as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

const char* CategoryOf(const std::string& name) {
    for (const CategoryRow& row : kCategoryRows) {
        // Searching backwards from position 0 can match at the start only, so "Gev" in the middle
        // of a name does not count.
        if (name.rfind(row.prefix, 0) == 0) return row.category;
    }
    // Reached only if the table loses its last row, whose empty prefix matches every name.
    return "ImageFormatControl";
}

// A register node on the device port.
void Register(std::ostringstream& out, const char* kind, const std::string& name, uint32_t address,
              uint32_t length, bool writable, const std::string& extra = "") {
    // The extra text is inserted as it stands, so it has to consist of whole elements, each ending
    // in a newline. NoCache makes the client read the register at each access, which it needs
    // because values here can change without the client writing them, as the timestamp does. The
    // port name has to match the Port node at the end of the document.
    out << "  <" << kind << " Name=\"" << name << "\">\n"
        << "    <Address>" << Hex(address) << "</Address>\n"
        << "    <Length>" << length << "</Length>\n"
        << "    <AccessMode>" << (writable ? "RW" : "RO") << "</AccessMode>\n"
        << "    <pPort>Device</pPort>\n"
        << "    <Cachable>NoCache</Cachable>\n"
        << extra << "  </" << kind << ">\n";
}

// Builds one document. Build adds to names_ and categories_, so a second call on the same object
// would list features twice and make other register names; a fresh object is needed for each
// document.
class XmlWriter {
  public:
    XmlWriter(const FeatureMap& features, const XmlIdentity& identity)
        : features_(features), identity_(identity) {
        // Entered without a test, because TransportLayer writes a node for each row. Coming first,
        // these features also stand ahead of the camera's own in their categories.
        for (const TlRow& row : kTransportLayer) {
            claimed_.insert(row.name);
            categories_[CategoryOf(row.name)].push_back(row.name);
        }
        // All feature names have to be known before the first register name is made; otherwise a
        // register could take the name of a feature that comes later in the tree.
        for (const ServedFeature& feature : features_.Features()) {
            names_.insert(feature.name);
        }
    }

    std::string Build() {
        std::ostringstream body;
        for (const ServedFeature& feature : features_.Features()) {
            // Writing this feature as well would put two nodes of the same name into the document.
            if (claimed_.count(feature.name) != 0) continue;
            // A feature without a node stays out of the categories, where its entry would point to
            // nothing.
            if (Feature(body, feature)) {
                categories_[CategoryOf(feature.name)].push_back(feature.name);
            }
        }
        for (const TlRow& row : kTransportLayer) TransportLayer(body, row);

        std::ostringstream out;
        // The identity strings go through Escape because a quote or an ampersand in them would
        // break the attributes. The other attributes are constant, the two GUIDs included, so they
        // are the same for each device.
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            << "<RegisterDescription ModelName=\"" << Escape(identity_.modelName)
            << "\" VendorName=\"" << Escape(identity_.vendorName) << "\" ToolTip=\""
            << Escape(identity_.toolTip)
            << "\" StandardNameSpace=\"GEV\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\""
               " SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\""
               " SubMinorVersion=\"0\" ProductGuid=\"7a2f6c1e-3d4b-4e8a-9b1c-5a6d7e8f9012\""
               " VersionGuid=\"1c9e5b3a-7f2d-4a6b-8c0e-2d4f6a8b0c13\""
               " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""
               " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
               " xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1"
               " http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n";
        out << "  <Category Name=\"Root\" NameSpace=\"Standard\">\n";
        for (const char* category : kCategoryOrder) {
            // The same test decides here and in the loop below, so Root links to a category
            // exactly when its node is written. Looking up an unused category adds an empty list,
            // which counts as empty in both places.
            if (!categories_[category].empty()) {
                out << "    <pFeature>" << category << "</pFeature>\n";
            }
        }
        out << "  </Category>\n";
        for (const char* category : kCategoryOrder) {
            if (categories_[category].empty()) continue;
            out << "  <Category Name=\"" << category << "\" NameSpace=\"Standard\">\n";
            for (const std::string& name : categories_[category]) {
                out << "    <pFeature>" << name << "</pFeature>\n";
            }
            out << "  </Category>\n";
        }
        out << body.str();
        // The target of the pPort element that Register writes into each register node.
        out << "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n";
        out << "</RegisterDescription>\n";
        return out.str();
    }

  private:
    // The register node's name: unique among all names.
    std::string RegisterName(const std::string& feature) {
        // Width gives WidthReg; if a feature is already called that, the register becomes
        // WidthReg_, with one more underscore for each further clash.
        std::string name = feature + "Reg";
        while (names_.count(name) != 0 || claimed_.count(name) != 0) name += "_";
        // Recorded so that later register names avoid this one too.
        names_.insert(name);
        return name;
    }

    // Tells standard names from the camera's own. Transport-layer features do not come through
    // here; their nodes are marked Standard directly.
    static const char* NameSpace(const std::string& name) {
        // The names the GenICam standard features use.
        static const std::set<std::string> kStandard = {"Width",
                                                        "Height",
                                                        "OffsetX",
                                                        "OffsetY",
                                                        "PixelFormat",
                                                        "PayloadSize",
                                                        "WidthMax",
                                                        "HeightMax",
                                                        "AcquisitionMode",
                                                        "AcquisitionStart",
                                                        "AcquisitionStop",
                                                        "AcquisitionFrameRate",
                                                        "TLParamsLocked",
                                                        "DeviceVendorName",
                                                        "DeviceModelName",
                                                        "DeviceID",
                                                        "TimerSelector",
                                                        "CounterSelector",
                                                        "DecimationHorizontal",
                                                        "DecimationVertical",
                                                        "DeviceScanType",
                                                        "TestImageSelector"};
        return kStandard.count(name) != 0 ? "Standard" : "Custom";
    }

    // Gives the pSelected elements for a selector and an empty string for other names, so the
    // caller can append the result without a test.
    std::string Selected(const std::string& name) const {
        std::string out;
        for (const SelectorRow& row : kSelectors) {
            if (name != row.selector) continue;
            for (const char* member : row.selected) {
                // A link to a feature the map does not have would lead to a missing node.
                if (features_.Find(member) != nullptr) {
                    out += std::string("    <pSelected>") + member + "</pSelected>\n";
                }
            }
        }
        return out;
    }

    // Writes the nodes of one camera feature and tells Build whether it did. Most kinds take two
    // nodes: the feature, which a client shows, and a register node at the feature's slot, joined
    // by pValue. Width, for example, points to WidthReg, which carries the address, length and
    // access mode.
    bool Feature(std::ostringstream& out, const ServedFeature& feature) {
        PvGenParameter* parameter = features_.Parameter(feature);
        // The camera has dropped the feature since the map was made.
        if (parameter == nullptr) return false;
        const bool writable = parameter->IsWritable();
        const std::string head =
            "Name=\"" + feature.name + "\" NameSpace=\"" + NameSpace(feature.name) + "\"";
        const std::string reg = RegisterName(feature.name);
        switch (feature.type) {
            case PvGenTypeInteger: {
                auto* integer = static_cast<PvGenInteger*>(parameter);
                int64_t min = 0, max = 0, inc = 1;
                integer->GetMin(min);
                integer->GetMax(max);
                integer->GetIncrement(inc);
                // An increment of 0 or less is written as 1, since a client steps from Min to Max
                // by this amount.
                out << "  <Integer " << head << ">\n"
                    << "    <pValue>" << reg << "</pValue>\n"
                    << "    <Min>" << min << "</Min>\n"
                    << "    <Max>" << max << "</Max>\n"
                    << "    <Inc>" << (inc > 0 ? inc : 1) << "</Inc>\n"
                    << "  </Integer>\n";
                // Signed, to match the 64-bit pattern that FeatureMap::Read produces: a slot of
                // all ones is -1.
                Register(out, "IntReg", reg, feature.address, feature.length, writable,
                         "    <Sign>Signed</Sign>\n    <Endianess>BigEndian</Endianess>\n");
                return true;
            }
            case PvGenTypeFloat: {
                auto* number = static_cast<PvGenFloat*>(parameter);
                double min = 0.0, max = 0.0;
                number->GetMin(min);
                number->GetMax(max);
                // The limits go through Number because the stream's default of six digits would
                // round them.
                out << "  <Float " << head << ">\n"
                    << "    <pValue>" << reg << "</pValue>\n"
                    << "    <Min>" << Number(min) << "</Min>\n"
                    << "    <Max>" << Number(max) << "</Max>\n"
                    << "  </Float>\n";
                Register(out, "FloatReg", reg, feature.address, feature.length, writable,
                         "    <Endianess>BigEndian</Endianess>\n");
                return true;
            }
            case PvGenTypeBoolean:
                // The values match FeatureMap, which reads a boolean as 0 or 1 and refuses to
                // write anything else.
                out << "  <Boolean " << head << ">\n"
                    << "    <pValue>" << reg << "</pValue>\n"
                    << "    <OnValue>1</OnValue>\n"
                    << "    <OffValue>0</OffValue>\n"
                    << "  </Boolean>\n";
                Register(out, "IntReg", reg, feature.address, feature.length, writable,
                         "    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n");
                return true;
            case PvGenTypeEnum: {
                auto* enumeration = static_cast<PvGenEnum*>(parameter);
                int64_t count = 0;
                enumeration->GetEntriesCount(count);
                out << "  <Enumeration " << head << ">\n";
                // The value of an entry is the number that travels through the slot, so it is
                // taken from the parameter and not from the loop index; entry values need not be
                // consecutive.
                for (int64_t i = 0; i < count; ++i) {
                    PvString entry;
                    int64_t value = 0;
                    enumeration->GetEntryName(i, entry);
                    enumeration->GetEntryValue(i, value);
                    out << "    <EnumEntry Name=\"" << Escape(entry.str()) << "\" NameSpace=\""
                        << NameSpace(feature.name) << "\">\n"
                        << "      <Value>" << value << "</Value>\n"
                        << "    </EnumEntry>\n";
                }
                // For a selector, the features that depend on it follow, so that the client reads
                // them again after a change.
                out << "    <pValue>" << reg << "</pValue>\n" << Selected(feature.name);
                out << "  </Enumeration>\n";
                Register(out, "IntReg", reg, feature.address, feature.length, writable,
                         "    <Sign>Signed</Sign>\n    <Endianess>BigEndian</Endianess>\n");
                return true;
            }
            case PvGenTypeCommand:
                // FeatureMap::Write executes the command for a value other than 0, so 1 is enough
                // for each of them.
                out << "  <Command " << head << ">\n"
                    << "    <pValue>" << reg << "</pValue>\n"
                    << "    <CommandValue>1</CommandValue>\n"
                    << "  </Command>\n";
                // Described as writable whatever the parameter says now; FeatureMap::Write asks
                // again when the command is sent.
                Register(out, "IntReg", reg, feature.address, feature.length, true,
                         "    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n");
                return true;
            case PvGenTypeString:
                // A string register is a feature in itself, so it bears the feature's name and
                // there is no second node and no pValue.
                Register(out, "StringReg", feature.name, feature.address, feature.length, writable);
                return true;
            default:
                return false;
        }
    }

    // Writes the nodes of one table row in the same pattern as Feature: a feature node joined by
    // pValue to a register node, or a single StringReg for text. It depends on the table alone,
    // except for the limits that Range takes from the camera.
    void TransportLayer(std::ostringstream& out, const TlRow& row) {
        const std::string name = row.name;
        const std::string head = "Name=\"" + name + "\" NameSpace=\"Standard\"";
        const std::string reg = RegisterName(name);
        const char* bigEndian = "    <Endianess>BigEndian</Endianess>\n";
        switch (row.kind) {
            case TlKind::Integer:
            case TlKind::Field: {
                out << "  <Integer " << head << ">\n"
                    << "    <pValue>" << reg << "</pValue>\n"
                    << Range(name) << "  </Integer>\n";
                // Both kinds look the same to a client; they differ in whether the register node
                // covers the whole register or half of it.
                if (row.kind == TlKind::Integer) {
                    Register(out, "IntReg", reg, row.address, row.length, row.writable,
                             std::string("    <Sign>Unsigned</Sign>\n") + bigEndian);
                } else {
                    // Bits are counted from the most significant, so 16 to 31 are the low half. If
                    // reg::kScps holds 0x400005DC, GevSCPSPacketSize shows 0x05DC, which is 1500,
                    // and the upper bits stay with the Flag rows on that register.
                    Register(out, "MaskedIntReg", reg, row.address, row.length, row.writable,
                             std::string("    <LSB>31</LSB>\n    <MSB>16</MSB>\n"
                                         "    <Sign>Unsigned</Sign>\n") +
                                 bigEndian);
                }
                return;
            }
            case TlKind::Flag:
                out << "  <Boolean " << head << ">\n"
                    << "    <pValue>" << reg << "</pValue>\n"
                    << "    <OnValue>1</OnValue>\n"
                    << "    <OffValue>0</OffValue>\n"
                    << "  </Boolean>\n";
                // The same count applies here: bit 0 is 0x80000000, bit 1 is 0x40000000 and bit 31
                // is 1. In the example of 0x400005DC, GevSCPSDoNotFragment is therefore on and
                // GevSCPSFireTestPacket off.
                Register(out, "MaskedIntReg", reg, row.address, row.length, row.writable,
                         "    <Bit>" + std::to_string(row.value) + "</Bit>\n" + bigEndian);
                return;
            case TlKind::Text:
                Register(out, "StringReg", name, row.address, row.length, row.writable);
                return;
            case TlKind::Command:
                // The value comes from the row, which lets latch and reset share one register.
                out << "  <Command " << head << ">\n"
                    << "    <pValue>" << reg << "</pValue>\n"
                    << "    <CommandValue>" << row.value << "</CommandValue>\n"
                    << "  </Command>\n";
                Register(out, "IntReg", reg, row.address, row.length, true,
                         std::string("    <Sign>Unsigned</Sign>\n") + bigEndian);
                return;
            case TlKind::Privilege:
                // Reading 0 means that nobody has control, and writing it gives control up, as in
                // ControlPrivilege::WriteCcp. The other two numbers have to agree with
                // kCcpExclusive and kCcpControl.
                out << "  <Enumeration " << head << ">\n"
                    << "    <EnumEntry Name=\"OpenAccess\" NameSpace=\"Standard\">\n"
                    << "      <Value>0</Value>\n    </EnumEntry>\n"
                    << "    <EnumEntry Name=\"ExclusiveAccess\" NameSpace=\"Standard\">\n"
                    << "      <Value>1</Value>\n    </EnumEntry>\n"
                    << "    <EnumEntry Name=\"ControlAccess\" NameSpace=\"Standard\">\n"
                    << "      <Value>2</Value>\n    </EnumEntry>\n"
                    << "    <pValue>" << reg << "</pValue>\n"
                    << "  </Enumeration>\n";
                Register(out, "IntReg", reg, row.address, row.length, true,
                         std::string("    <Sign>Unsigned</Sign>\n") + bigEndian);
                return;
        }
    }

    // Limits of a transport-layer integer: the camera's own range where it
    // has a feature of that name, the register's limits otherwise.
    std::string Range(const std::string& name) const {
        if (const ServedFeature* feature = features_.Find(name)) {
            // The cast gives null both for a dropped parameter and for one that is not an integer,
            // and in either case the rules below apply.
            if (auto* integer = dynamic_cast<PvGenInteger*>(features_.Parameter(*feature))) {
                int64_t min = 0, max = 0, inc = 1;
                integer->GetMin(min);
                integer->GetMax(max);
                integer->GetIncrement(inc);
                return "    <Min>" + std::to_string(min) + "</Min>\n    <Max>" +
                       std::to_string(max) + "</Max>\n    <Inc>" +
                       std::to_string(inc > 0 ? inc : 1) + "</Inc>\n";
            }
        }
        // The limits to which ControlPrivilege::SetHeartbeatMs clamps, so a client that keeps to
        // them reads back what it wrote.
        if (name == "GevHeartbeatTimeout") {
            return "    <Min>" + std::to_string(kMinHeartbeatMs) + "</Min>\n    <Max>" +
                   std::to_string(kMaxHeartbeatMs) + "</Max>\n";
        }
        // No limits are written, which leaves the range to the register node.
        return "";
    }

    // Both are references, so the map and the identity have to outlive the writer; BuildGenICamXml
    // uses it within a single expression.
    const FeatureMap& features_;
    const XmlIdentity& identity_;
    // Names of the kTransportLayer rows
    std::set<std::string> claimed_;
    // Camera feature names and the register names made so far
    std::set<std::string> names_;
    // Category to its features, in the order they are listed
    std::map<std::string, std::vector<std::string>> categories_;
};

}  // namespace

const std::vector<std::string>& TransportLayerFeatureNames() {
    // Built on the first call, in table order, and kept until the program ends, so callers may
    // hold on to the reference.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const TlRow& row : kTransportLayer) out.push_back(row.name);
        return out;
    }();
    return names;
}

std::string BuildGenICamXml(const FeatureMap& features, const XmlIdentity& identity) {
    return XmlWriter(features, identity).Build();
}

}  // namespace zyn::gevd
