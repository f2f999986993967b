// The feature registers and the GenICam description: every feature of the
// virtual IP engine is described, and each description leads to a register
// that holds the feature's value.
#include <zynsdk/PvDevice.h>

#include <bit>
#include <cstring>
#include <set>

#include "GevClient.h"

namespace gevdtest {
namespace {

// Indexed directly by PvGenType, so the order must follow that enum's values: a parameter of type
// PvGenTypeInteger has to be described by an Integer element, and so on.
constexpr const char* kKindElements[] = {"Integer",   "Enumeration", "Boolean",
                                         "StringReg", "Command",     "Float"};

class GevdFeatureTest : public ServedCameraTest {
  protected:
    void SetUp() override {
        zynsdk::virt::CameraConfig config;
        // The sensor size is set here because WritesReachTheCameraThroughItsSdk expects WidthMax
        // 1280 and HeightMax 1024.
        config.sensorWidth = 1280;
        config.sensorHeight = 1024;
        Serve(config);
        std::string error;
        ASSERT_TRUE(ParseXml(device->Xml(), root, error)) << error;
        nodes = NodesByName(root);
    }

    // The register under a feature's node: its address and length.
    std::pair<uint32_t, uint32_t> RegisterOf(const std::string& feature) {
        // A StringReg is a register itself and carries Address and Length. The other kinds name
        // their register node in pValue, which takes one more lookup. The pair {0, 0} reports a
        // missing node, and callers check the address for zero.
        const XmlElement* node = nodes[feature];
        if (node == nullptr) return {0, 0};
        const XmlElement* reg = node->name == "StringReg" ? node : nodes[node->ChildText("pValue")];
        if (reg == nullptr) return {0, 0};
        // Addresses are written in hexadecimal, where stoul also accepts a 0x prefix; lengths are
        // decimal. Text that is not a number makes stoul throw, which fails the test.
        return {static_cast<uint32_t>(std::stoul(reg->ChildText("Address"), nullptr, 16)),
                static_cast<uint32_t>(std::stoul(reg->ChildText("Length")))};
    }

    // The value the camera itself holds, as the register carries it.
    uint64_t CameraValue(const std::string& name) {
        auto node = camera->Feature(name);
        int64_t integer = 0;
        double number = 0.0;
        bool flag = false;
        zynsdk::EnumEntry entry;
        switch (node->Type()) {
            case PvGenTypeInteger:
                node->GetInteger(integer);
                return static_cast<uint64_t>(integer);
            case PvGenTypeFloat:
                node->GetFloat(number);
                // Floats travel as the bits of the double, not as a rounded integer: 12.5 is
                // 0x4029000000000000. The comparison with the register is therefore exact.
                return std::bit_cast<uint64_t>(number);
            case PvGenTypeBoolean:
                node->GetBoolean(flag);
                return flag ? 1 : 0;
            case PvGenTypeEnum:
                node->GetEnum(entry);
                return static_cast<uint64_t>(entry.value);
            default:
                return 0;
        }
    }

    XmlElement root;
    // Points into root, so root must not be changed or parsed again while this map is in use.
    // Looking up an unknown name with [] adds a null entry, hence the null checks in the tests.
    std::map<std::string, const XmlElement*> nodes;
};

// The parameter tree of an SDK client connected to the same camera serves as the reference list.
// Each of its parameters is looked up in the description, read over GVCP at the address described
// there, and compared with the value the camera holds.
TEST_F(GevdFeatureTest, EveryEngineFeatureIsDescribedWithItsRegisterAndValue) {
    PvDevice sdkClient;
    ASSERT_TRUE(sdkClient.Connect(PvString(camera->Config().mac)).IsOK());
    PvGenParameterArray* tree = sdkClient.GetGenParameters();
    // Guards against passing on an empty or nearly empty tree, where the loop would check next to
    // nothing.
    ASSERT_GT(tree->GetCount(), 100u);
    for (uint32_t i = 0; i < tree->GetCount(); ++i) {
        PvGenParameter* parameter = tree->Get(i);
        const std::string name = parameter->GetName().str();
        SCOPED_TRACE(name);
        PvGenType type = PvGenTypeUndefined;
        parameter->GetType(type);
        ASSERT_NE(nodes[name], nullptr) << "not described";
        EXPECT_STREQ(nodes[name]->name.c_str(), kKindElements[type]);
        const auto [address, length] = RegisterOf(name);
        ASSERT_NE(address, 0u);
        if (name != "GevSCPSPacketSize") {
            EXPECT_EQ(address, Slot(name));
        }

        if (type == PvGenTypeString) {
            const Reply reply = client->ReadMem(address, static_cast<uint16_t>(length));
            ASSERT_EQ(reply.status, status::kSuccess);
            std::string text;
            camera->Feature(name)->GetString(text);
            // A READMEM answer repeats the four address bytes before the data, so the text starts
            // at payload offset 4.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.payload.data() + 4)), text);
            continue;
        }
        uint16_t result = 0;
        // Eight-byte registers are read whole. Another length means a single 32-bit register, of
        // which the low 16 bits are compared, so bits set in its upper half do not disturb the
        // result.
        const uint64_t value = length == 8 ? client->Read64(address, &result)
                                           : client->Read(address, &result) & 0xFFFF;
        EXPECT_EQ(result, status::kSuccess);
        EXPECT_EQ(value, CameraValue(name));
        if (type == PvGenTypeInteger) {
            int64_t min = 0, max = 0;
            static_cast<PvGenInteger*>(parameter)->GetMin(min);
            static_cast<PvGenInteger*>(parameter)->GetMax(max);
            EXPECT_EQ(nodes[name]->ChildText("Min"), std::to_string(min));
            EXPECT_EQ(nodes[name]->ChildText("Max"), std::to_string(max));
        }
        if (type == PvGenTypeEnum) {
            auto* enumeration = static_cast<PvGenEnum*>(parameter);
            int64_t count = 0;
            enumeration->GetEntriesCount(count);
            // Keyed by entry name, so two entries described under one name collapse into one and
            // the size check below fails. The loop after it then matches each SDK entry's name
            // with its value.
            std::map<std::string, std::string> described;
            for (const XmlElement& child : nodes[name]->children) {
                if (child.name == "EnumEntry") {
                    described[child.attributes.at("Name")] = child.ChildText("Value");
                }
            }
            ASSERT_EQ(described.size(), static_cast<size_t>(count));
            for (int64_t e = 0; e < count; ++e) {
                PvString entry;
                int64_t entryValue = 0;
                enumeration->GetEntryName(e, entry);
                enumeration->GetEntryValue(e, entryValue);
                EXPECT_EQ(described[entry.str()], std::to_string(entryValue)) << entry.str();
            }
        }
    }
}

TEST_F(GevdFeatureTest, TheDescriptionHoldsTogether) {
    EXPECT_EQ(root.attributes["SchemaMajorVersion"], "1");
    EXPECT_EQ(root.attributes["xmlns"], "http://www.genicam.org/GenApi/Version_1_1");
    ASSERT_NE(nodes["Root"], nullptr);
    ASSERT_NE(nodes["Device"], nullptr);
    EXPECT_EQ(nodes["Device"]->name, "Port");
    // Every reference names a node; every feature sits in a category under Root.
    std::set<std::string> categorised;
    for (const auto& [name, node] : nodes) {
        for (const XmlElement& child : node->children) {
            if (child.name == "pValue" || child.name == "pFeature" || child.name == "pSelected" ||
                child.name == "pPort") {
                // Uses count and not [], because [] would insert a null node for a dangling name,
                // and this same loop could then reach and dereference it. The two nodes looked up
                // with [] above are asserted to exist for the same reason.
                EXPECT_NE(nodes.count(child.text), 0u) << name << " refers to " << child.text;
            }
            if (node->name == "Category" && child.name == "pFeature")
                categorised.insert(child.text);
        }
    }
    for (const char* feature :
         {"Width", "PixelFormat", "PayloadSize", "AcquisitionStart", "TimerDurationRaw",
          "PLC_Q17_Operator2", "GevSCPHostPort", "DeviceSerialNumber", "ImageFormatControl"}) {
        EXPECT_EQ(categorised.count(feature), 1u) << feature;
    }
    // Standard features a GenICam client needs to stream.
    for (const char* feature :
         {"Width", "Height", "PixelFormat", "PayloadSize", "AcquisitionMode", "AcquisitionStart",
          "AcquisitionStop", "TLParamsLocked", "GevSCPSPacketSize", "GevSCDA", "GevSCPHostPort",
          "GevCCP", "GevHeartbeatTimeout", "GevTimestampTickFrequency"}) {
        EXPECT_NE(nodes[feature], nullptr) << feature;
    }
    // The selector names what it selects.
    std::set<std::string> selected;
    for (const XmlElement& child : nodes["TimerSelector"]->children) {
        if (child.name == "pSelected") selected.insert(child.text);
    }
    // Comparing whole sets catches a surplus pSelected as well as a missing one.
    EXPECT_EQ(selected,
              (std::set<std::string>{"TimerDurationRaw", "TimerDelayRaw", "TimerGranularityFactor",
                                     "TimerTriggerSource", "TimerTriggerActivation"}));
}

TEST_F(GevdFeatureTest, WritesReachTheCameraThroughItsSdk) {
    // Register writes need the control privilege, so the writing tests take it first.
    ASSERT_TRUE(client->TakeControl());
    EXPECT_EQ(client->Write64(Slot("Width"), 320), status::kSuccess);
    EXPECT_EQ(client->Write64(Slot("AcquisitionFrameRate"), std::bit_cast<uint64_t>(12.5)),
              status::kSuccess);
    EXPECT_EQ(client->Write64(Slot("PixelFormat"), PvPixelTypes::Mono16), status::kSuccess);
    EXPECT_EQ(client->Write64(Slot("PLC_ctrl1"), 1), status::kSuccess);
    EXPECT_EQ(client->Write64(Slot("TestImageSelector"), 2), status::kSuccess);

    int64_t width = 0;
    double rate = 0.0;
    bool control = false;
    zynsdk::EnumEntry format;
    zynsdk::EnumEntry image;
    camera->Feature("Width")->GetInteger(width);
    camera->Feature("AcquisitionFrameRate")->GetFloat(rate);
    camera->Feature("PLC_ctrl1")->GetBoolean(control);
    camera->Feature("PixelFormat")->GetEnum(format);
    camera->Feature("TestImageSelector")->GetEnum(image);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(rate, 12.5);
    EXPECT_TRUE(control);
    EXPECT_EQ(format.name, "Mono16");
    EXPECT_EQ(image.name, "ColourBars");
    // Width was written first, so it must be the first entry of the camera's record. This shows
    // that the writes arrive in order and that taking control leaves no entry ahead of them.
    const auto record = camera->Record();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.front().name, "Width");
    EXPECT_EQ(record.front().value, "320");

    // The payload size follows the new width and format: 320 pixels by the default 480 lines by 2
    // bytes for Mono16 is 307200. It is derived, so writing it is refused below even with control
    // held.
    EXPECT_EQ(client->Read64(Slot("PayloadSize")), 320u * 480u * 2u);
    EXPECT_EQ(client->Read64(Slot("WidthMax")), 1280u);
    EXPECT_EQ(client->Read64(Slot("HeightMax")), 1024u);
    EXPECT_EQ(client->Write64(Slot("PayloadSize"), 1), status::kWriteProtect);
}

TEST_F(GevdFeatureTest, RegisterWritesHoldTheHighWordUntilTheLowWord) {
    ASSERT_TRUE(client->TakeControl());
    const uint32_t slot = Slot("TimerDurationRaw");
    // A slot is 64 bits wide, big-endian: the high word lies at its address and the low word four
    // bytes further. The default width of 640 therefore reads as 0 and then 640.
    const Reply words = client->ReadRegs({Slot("Width"), Slot("Width") + 4});
    ASSERT_EQ(words.payload.size(), 8u);
    EXPECT_EQ(Get32(words.payload.data()), 0u);
    EXPECT_EQ(Get32(words.payload.data() + 4), 640u);

    // The 1 is merely held. The next write of 5 completes 0x100000005, which is refused and also
    // discards the held word, so the 7 after it is taken as plain 7.
    EXPECT_EQ(client->Write(slot, 1), status::kSuccess);
    EXPECT_EQ(client->Write(slot + 4, 5), status::kInvalidParameter) << "0x100000005 is too large";
    EXPECT_EQ(client->Write(slot + 4, 7), status::kSuccess) << "the high word was used up";
    EXPECT_EQ(client->Read64(slot), 7u);
    // Both words may come in one WRITEREG, applied in order. 0xFFFFFFFF is accepted, so the
    // refusal above was about the high word.
    EXPECT_EQ(client->WriteRegs({{slot, 0}, {slot + 4, 0xFFFFFFFF}}).status, status::kSuccess);
    EXPECT_EQ(client->Read64(slot), 0xFFFFFFFFu);
}

TEST_F(GevdFeatureTest, SelectedFeaturesFollowTheEnginesSelection) {
    ASSERT_TRUE(client->TakeControl());
    // One register address serves all timers, and the selector decides which one it shows. The 77
    // stored for timer 1 must vanish when timer 0 is selected, which still holds 0, and return
    // with timer 1.
    EXPECT_EQ(client->Write64(Slot("TimerSelector"), 1), status::kSuccess);
    EXPECT_EQ(client->Write64(Slot("TimerDurationRaw"), 77), status::kSuccess);
    EXPECT_EQ(client->Write64(Slot("TimerSelector"), 0), status::kSuccess);
    EXPECT_EQ(client->Read64(Slot("TimerDurationRaw")), 0u);
    EXPECT_EQ(client->Write64(Slot("TimerSelector"), 1), status::kSuccess);
    EXPECT_EQ(client->Read64(Slot("TimerDurationRaw")), 77u);
}

TEST_F(GevdFeatureTest, CommandsRunAndReadAsDone) {
    ASSERT_TRUE(client->TakeControl());
    EXPECT_EQ(client->Write64(Slot("AcquisitionStart"), 1), status::kSuccess);
    EXPECT_TRUE(camera->IsAcquiring());
    // A command reads as 0 once it is done, although 1 was just written, so a client polling for
    // completion does not wait on the running acquisition.
    EXPECT_EQ(client->Read64(Slot("AcquisitionStart")), 0u);
    EXPECT_EQ(client->Write64(Slot("AcquisitionStop"), 1), status::kSuccess);
    EXPECT_FALSE(camera->IsAcquiring());
}

TEST_F(GevdFeatureTest, TextsAndWritableBootstrapRegisters) {
    const Reply vendor = client->ReadMem(Slot("DeviceVendorName"), 64);
    ASSERT_EQ(vendor.status, status::kSuccess);
    EXPECT_STREQ(reinterpret_cast<const char*>(vendor.payload.data() + 4), "ZYN");
    // Reading a text register word by word must give its characters in order. Two words hold the
    // first eight, and as the addresses all start with 127, these are 02:00:7f.
    const Reply id = client->ReadRegs({Slot("DeviceID"), Slot("DeviceID") + 4});
    ASSERT_EQ(id.payload.size(), 8u);
    EXPECT_EQ(std::string(id.payload.begin(), id.payload.end()), MacOfAddress(ip).substr(0, 8));

    ASSERT_TRUE(client->TakeControl());
    // The user name sits at 0x00E8, which is 232, the same offset at which the discovery payload
    // carries it below. The zeros end the text and pad the write to a multiple of four bytes.
    EXPECT_EQ(client->WriteMem(0x00E8, {'r', 'i', 'g', 'h', 't', 0, 0, 0}).status,
              status::kSuccess);
    const Reply discovery = client->Discovery();
    EXPECT_STREQ(reinterpret_cast<const char*>(discovery.payload.data() + 232), "right");
    EXPECT_EQ(client->Write(0x064C, 0x7F000042), status::kSuccess);
    EXPECT_EQ(client->Read(0x064C), 0x7F000042u);
    EXPECT_EQ(client->Write(0x0944, 0x2), status::kSuccess);  // latch the timestamp
    EXPECT_NE(client->Read64(0x0948), 0u);
}

}  // namespace
}  // namespace gevdtest
