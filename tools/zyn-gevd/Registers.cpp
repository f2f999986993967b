/*
 * Maps the device's 32-bit address space onto live state, routing each access by address to the
 * bootstrap table, the feature slots, the serial ports or the XML text. Bootstrap rows carry their
 * own reader and writer, so the bootstrap functions only find the row and pass on the offset
 * within it. ReadMemory and WriteMemory treat some ranges as blocks and take the rest word by word
 * through ReadWord and WriteWord. The AccessContext tells them whether the sender is the
 * controller and keeps feature values already read, while latchedHigh_ holds the first half of a
 * 64-bit feature write until the second arrives.
 */
#include "Registers.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "RegisterMap.h"

namespace zyn::gevd {

namespace {

constexpr uint32_t kBootstrapEnd = 0x1000;
constexpr uint32_t kSubnetMask = 0xFF000000;  // the loopback range

bool InXml(uint32_t address) { return address >= kXmlBase && address < kXmlBase + kXmlMaxSize; }

// The serial port's registers below its transmit and receive blocks.
bool IsSerialRegister(uint32_t address) {
    // The address must already be known to lie in the serial range, since the subtraction would
    // wrap below it. The remainder gives the offset within either port: 0x21004 becomes 4.
    return (address - kSerialBase) % kSerialStride < kSerialTx;
}

bool WithinOneSerialPort(uint32_t address, uint64_t end) {
    // end is one past the last byte, so the last byte itself is compared. Sixteen bytes at 0x20FF0
    // end at 0x20FFF and stay in port 0; one more would reach port 1.
    return (address - kSerialBase) / kSerialStride == (end - 1 - kSerialBase) / kSerialStride;
}

// Bytes past the end of the text read as zero, so a short text needs no padding: "AB" at offset 0
// gives 0x41420000.
uint32_t TextWord(const std::string& text, uint32_t offset) {
    uint8_t bytes[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        if (offset + i < text.size()) bytes[i] = static_cast<uint8_t>(text[offset + i]);
    }
    return Load32(bytes);
}

// A text register of `bytes` bytes keeps at least one terminating zero.
uint32_t TerminatedTextWord(const std::string& text, uint32_t bytes, uint32_t offset) {
    // A text of 32 or more characters in a 32-byte register is cut to 31, which leaves the last
    // byte zero.
    return TextWord(text.size() >= bytes ? text.substr(0, bytes - 1) : text, offset);
}

// The parameters go unused; they are there so that a constant fits the reader signature of a table
// row.
template <uint32_t kValue>
uint32_t Fixed(const Registers&, uint32_t) {
    return kValue;
}

}  // namespace

// kBytes has to equal the size in the row that uses this reader, or the text would be cut at the
// wrong place.
template <std::string DeviceIdentity::*kText, uint32_t kBytes>
uint32_t Registers::ReadIdentity(const Registers& registers, uint32_t offset) {
    return TerminatedTextWord(registers.parts_.identity.*kText, kBytes, offset);
}

template <size_t kIndex>
uint32_t Registers::ReadPersistent(const Registers& registers, uint32_t) {
    return registers.persistent_[kIndex];
}

template <size_t kIndex>
Status Registers::WritePersistent(Registers& registers, uint32_t, uint32_t value, const Peer&) {
    registers.persistent_[kIndex] = value;
    return Status::Success;
}

// The bootstrap registers the device implements. A row without a reader
// reads as zero; one without a writer is write-protected.
const Registers::Row Registers::kBootstrap[] = {
    {reg::kVersion, 4, Fixed<kGevVersion>, nullptr},
    {0x0004, 4, Fixed<kDeviceModeValue>, nullptr},
    {reg::kMacHigh, 4,
     [](const Registers& r, uint32_t) {
         // The first two MAC bytes fill the low half of this word and the other four the next
         // register: AA:BB:CC:DD:EE:FF reads as 0x0000AABB, then 0xCCDDEEFF.
         return (uint32_t{r.parts_.mac[0]} << 8) | r.parts_.mac[1];
     },
     nullptr},
    {0x000C, 4, [](const Registers& r, uint32_t) { return Load32(r.parts_.mac.data() + 2); },
     nullptr},
    {0x0010, 4, Fixed<kIpCapabilityValue>, nullptr},
    {0x0014, 4,
     [](const Registers& r, uint32_t) {
         // The writer below cannot store zero, so zero is free to mean that nothing was written
         // yet, and the default is reported.
         return r.ipConfiguration_ != 0 ? r.ipConfiguration_ : kIpConfigurationValue;
     },
     [](Registers& r, uint32_t, uint32_t value, const Peer&) {
         // Bits outside the capability mask are discarded: writing 2 stores 6, and writing 0
         // stores 4.
         r.ipConfiguration_ = (value & kIpCapabilityValue) | 0x4;  // link-local stays on
         return Status::Success;
     }},
    {0x0018, 12, nullptr, nullptr},
    {reg::kCurrentIp, 4, [](const Registers& r, uint32_t) { return r.parts_.ip; }, nullptr},
    {0x0028, 12, nullptr, nullptr},
    {0x0034, 4, Fixed<kSubnetMask>, nullptr},
    {0x0038, 12, nullptr, nullptr},
    {0x0044, 4, nullptr, nullptr},  // gateway
    {reg::kManufacturerName, 32, ReadIdentity<&DeviceIdentity::manufacturerName, 32>, nullptr},
    {reg::kModelName, 32, ReadIdentity<&DeviceIdentity::modelName, 32>, nullptr},
    {reg::kDeviceVersion, 32, ReadIdentity<&DeviceIdentity::deviceVersion, 32>, nullptr},
    {reg::kManufacturerInfo, 48, ReadIdentity<&DeviceIdentity::manufacturerInfo, 48>, nullptr},
    {reg::kSerialNumber, 16, ReadIdentity<&DeviceIdentity::serialNumber, 16>, nullptr},
    // The user name fills all 16 bytes when it is that long.
    {reg::kUserName, 16,
     [](const Registers& r, uint32_t offset) { return TextWord(r.userName_, offset); },
     [](Registers& r, uint32_t offset, uint32_t value, const Peer&) {
         // Indexes straight into userName_, which the constructor has brought to 16 characters.
         // The most significant byte comes first, so 0x43616D31 at offset 0 stores "Cam1".
         for (uint32_t i = 0; i < 4; ++i) {
             r.userName_[offset + i] = static_cast<char>(value >> (24 - 8 * i));
         }
         return Status::Success;
     }},
    {reg::kFirstUrl, 512,
     [](const Registers& r, uint32_t offset) {
         return TerminatedTextWord(r.parts_.firstUrl, 512, offset);
     },
     nullptr},
    {reg::kSecondUrl, 512, nullptr, nullptr},
    {reg::kInterfaceCount, 4, Fixed<1>, nullptr},
    {0x064C, 4, ReadPersistent<0>, WritePersistent<0>},
    {0x065C, 4, ReadPersistent<1>, WritePersistent<1>},
    {0x066C, 4, ReadPersistent<2>, WritePersistent<2>},
    {reg::kMessageChannelCount, 4, Fixed<1>, nullptr},
    {reg::kStreamChannelCount, 4, Fixed<1>, nullptr},
    {reg::kGvcpCapability, 4, Fixed<kGvcpCapabilityValue>, nullptr},
    {reg::kHeartbeatTimeout, 4,
     [](const Registers& r, uint32_t) { return r.parts_.privilege.HeartbeatMs(); },
     [](Registers& r, uint32_t, uint32_t value, const Peer&) {
         r.parts_.privilege.SetHeartbeatMs(value);
         return Status::Success;
     }},
    {reg::kTickFrequencyHigh, 4, Fixed<static_cast<uint32_t>(kTickFrequency >> 32)>, nullptr},
    {0x0940, 4, Fixed<static_cast<uint32_t>(kTickFrequency)>, nullptr},
    {reg::kTimestampControl, 4, nullptr,
     [](Registers& r, uint32_t, uint32_t value, const Peer&) { return r.ControlTimestamp(value); }},
    {reg::kTimestampHigh, 4,
     [](const Registers& r, uint32_t) { return static_cast<uint32_t>(r.latchedTimestamp_ >> 32); },
     nullptr},
    {0x094C, 4,
     [](const Registers& r, uint32_t) { return static_cast<uint32_t>(r.latchedTimestamp_); },
     nullptr},
    {reg::kGvcpConfiguration, 4,
     [](const Registers& r, uint32_t) { return r.parts_.privilege.Configuration(); },
     [](Registers& r, uint32_t, uint32_t value, const Peer&) {
         r.parts_.privilege.SetConfiguration(value);
         return Status::Success;
     }},
    {reg::kCcp, 4, [](const Registers& r, uint32_t) { return r.parts_.privilege.Ccp(); },
     [](Registers& r, uint32_t, uint32_t value, const Peer& from) {
         // The only bootstrap writer that uses the peer, because the control privilege is granted
         // or refused by who asks. Its status goes back unchanged.
         return r.parts_.privilege.WriteCcp(value, from);
     }},
    {reg::kMcp, 4, [](const Registers& r, uint32_t) { return r.mcpPort_; },
     [](Registers& r, uint32_t, uint32_t value, const Peer&) {
         // Port and address are written separately, so each writer passes on the current pair and
         // either order works. While one half is still zero, interrupts are counted as without
         // destination and not sent.
         r.mcpPort_ = value & kPortMask;
         r.parts_.messages.SetDestination(r.mcda_, static_cast<uint16_t>(r.mcpPort_));
         return Status::Success;
     }},
    {reg::kMcda, 4, [](const Registers& r, uint32_t) { return r.mcda_; },
     [](Registers& r, uint32_t, uint32_t value, const Peer&) {
         // Checked before mcda_ changes, so a refused address leaves the previous destination in
         // force.
         if (!r.AcceptDestination(value, "message channel destination")) {
             return Status::InvalidParameter;
         }
         r.mcda_ = value;
         r.parts_.messages.SetDestination(r.mcda_, static_cast<uint16_t>(r.mcpPort_));
         return Status::Success;
     }},
    {reg::kMctt, 4, [](const Registers& r, uint32_t) { return r.parts_.messages.TimeoutMs(); },
     [](Registers& r, uint32_t, uint32_t value, const Peer&) {
         // A value over the limit is refused, not clamped: 10000 is accepted, 10001 is an error
         // and the old timeout stays.
         if (value > kMaxMessageTimeoutMs) return Status::InvalidParameter;
         r.parts_.messages.SetTimeoutMs(value);
         return Status::Success;
     }},
    {reg::kMcrc, 4, [](const Registers& r, uint32_t) { return r.parts_.messages.Retries(); },
     [](Registers& r, uint32_t, uint32_t value, const Peer&) {
         if (value > kMaxMessageRetries) return Status::InvalidParameter;
         r.parts_.messages.SetRetries(value);
         return Status::Success;
     }},
    {reg::kMcsp, 4,
     [](const Registers& r, uint32_t) { return uint32_t{r.parts_.messages.SourcePort()}; },
     nullptr},
    {reg::kScp, 4, [](const Registers& r, uint32_t) { return r.scpPort_; },
     [](Registers& r, uint32_t, uint32_t value, const Peer&) {
         r.scpPort_ = value & kPortMask;
         r.parts_.stream.SetDestination(r.scda_, static_cast<uint16_t>(r.scpPort_));
         return Status::Success;
     }},
    {reg::kScps, 4,
     [](const Registers& r, uint32_t) {
         // The size is asked for on each read, so a change made through the feature also shows
         // here. With 1500 bytes and the do-not-fragment bit set, the register reads 0x400005DC.
         return (r.doNotFragment_ ? kScpsDoNotFragment : 0) | r.parts_.packetSize();
     },
     [](Registers& r, uint32_t, uint32_t value, const Peer&) { return r.WritePacketSize(value); }},
    {reg::kScpd, 4, [](const Registers& r, uint32_t) { return r.scpd_; },
     [](Registers& r, uint32_t, uint32_t value, const Peer&) {
         r.scpd_ = value;
         return Status::Success;
     }},
    {reg::kScda, 4, [](const Registers& r, uint32_t) { return r.scda_; },
     [](Registers& r, uint32_t, uint32_t value, const Peer&) {
         if (!r.AcceptDestination(value, "stream destination")) return Status::InvalidParameter;
         r.scda_ = value;
         r.parts_.stream.SetDestination(r.scda_, static_cast<uint16_t>(r.scpPort_));
         return Status::Success;
     }},
    {reg::kScsp, 4,
     [](const Registers& r, uint32_t) { return uint32_t{r.parts_.stream.SourcePort()}; }, nullptr},
};

Registers::Registers(RegisterParts parts) : parts_(std::move(parts)) {
    // Cut or padded with zeros to exactly 16 characters, the fixed length that the user name
    // register's writer relies on.
    userName_ = parts_.identity.userName.substr(0, 16);
    userName_.resize(16, '\0');
}

const Registers::Row* Registers::BootstrapRow(uint32_t address) {
    // An address inside a row matches too: 0x0020 belongs to the 12-byte row at 0x0018, with
    // offset 8. Gaps between rows give null, which callers turn into an invalid address.
    for (const Row& row : kBootstrap) {
        if (address >= row.address && address < row.address + row.bytes) return &row;
    }
    return nullptr;
}

Status Registers::ReadBootstrap(uint32_t address, uint32_t& value) const {
    // Cleared first, so a row without a reader and an unknown address both leave zero behind.
    value = 0;
    const Row* row = BootstrapRow(address);
    if (row == nullptr) return Status::InvalidAddress;
    if (row->read != nullptr) value = row->read(*this, address - row->address);
    return Status::Success;
}

Status Registers::WriteBootstrap(uint32_t address, uint32_t value, const Peer& from) {
    const Row* row = BootstrapRow(address);
    if (row == nullptr) return Status::InvalidAddress;
    if (row->write == nullptr) return Status::WriteProtect;
    return row->write(*this, address - row->address, value, from);
}

bool Registers::AcceptDestination(uint32_t ip, const char* what) const {
    // Zero is let through because it unsets a destination; otherwise only loopback addresses are
    // accepted, which keeps traffic on this host.
    if (ip == 0 || IsLoopback(ip)) return true;
    parts_.log(std::string("refusing ") + what + " " + IpText(ip) + " off loopback");
    return false;
}

Status Registers::ControlTimestamp(uint32_t value) {
    // Reset comes before latch, so writing 3 restarts the clock and latches a value near zero. A
    // reset alone leaves the latched value as it was.
    if ((value & kTimestampControlReset) != 0) timestampOrigin_ = Clock::now();
    if ((value & kTimestampControlLatch) != 0) {
        // Both halves are latched together, so the two 32-bit reads that fetch them belong to the
        // same instant.
        latchedTimestamp_ = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - timestampOrigin_)
                .count());
    }
    return Status::Success;
}

Status Registers::WritePacketSize(uint32_t value) {
    const uint32_t size = value & kScpsPacketSizeMask;
    // An unchanged size skips the feature, so a write that only changes flags succeeds even when
    // the feature would refuse to be written.
    if (size != parts_.packetSize()) {
        const ServedFeature* feature = parts_.features.Find("GevSCPSPacketSize");
        if (feature == nullptr) return Status::InvalidParameter;
        const Status status = parts_.features.Write(*feature, size);
        if (status != Status::Success) return status;
    }
    // Reached only once the size is accepted; a refused size changes no flag and sends no test
    // packet. The test packet goes last so that it follows the new settings.
    doNotFragment_ = (value & kScpsDoNotFragment) != 0;
    parts_.stream.SetDoNotFragment(doNotFragment_);
    if ((value & kScpsFireTestPacket) != 0) parts_.stream.SendTestPacket(size);
    return Status::Success;
}

std::vector<uint8_t> Registers::DiscoveryPayload() const {
    std::vector<uint8_t> out;
    for (uint32_t address = 0; address < kDiscoveryAckSize; address += 4) {
        uint32_t value = 0;
        // The status is ignored on purpose: the payload mirrors the bootstrap registers from
        // address 0, and addresses without a row go out as zero.
        ReadBootstrap(address, value);
        Append32(out, value);
    }
    return out;
}

void Registers::Forget() {
    // A high word left by the departing controller would otherwise be joined to the next
    // controller's low word. The user name, persistent addresses and packet delay are not reset
    // here.
    latchedHigh_.clear();
    scpPort_ = 0;
    scda_ = 0;
    parts_.stream.SetDestination(0, 0);
    mcpPort_ = 0;
    mcda_ = 0;
    parts_.messages.SetDestination(0, 0);
    parts_.messages.Clear();
}

Status Registers::ReadWord(uint32_t address, uint32_t& value, AccessContext& context) {
    value = 0;
    if (address < kBootstrapEnd) return ReadBootstrap(address, value);
    if (const ServedFeature* feature = parts_.features.At(address)) {
        return ReadFeatureWord(*feature, address, value, context);
    }
    if (SerialBlock::Contains(address)) {
        if (!IsSerialRegister(address)) return Status::InvalidAddress;
        return parts_.serial.ReadRegister(address, value);
    }
    if (InXml(address)) {
        // The readable length is rounded up to whole words: a 10-byte XML has words at offsets 0,
        // 4 and 8, the last ending in two zeros, and offset 12 is invalid.
        if (address - kXmlBase >= (parts_.xml.size() + 3) / 4 * 4) return Status::InvalidAddress;
        value = TextWord(parts_.xml, address - kXmlBase);
        return Status::Success;
    }
    return Status::InvalidAddress;
}

Status Registers::ReadFeatureWord(const ServedFeature& feature, uint32_t address, uint32_t& value,
                                  AccessContext& context) {
    // A length of one string slot marks a text feature. Its text is read once per context, so the
    // words of one block read come from the same text even if the feature changes meanwhile.
    if (feature.length == kStringSlotSize) {
        auto cached = context.slotTexts.find(feature.address);
        if (cached == context.slotTexts.end()) {
            std::string text;
            const Status status = parts_.features.ReadText(feature, text);
            if (status != Status::Success) return status;
            cached = context.slotTexts.emplace(feature.address, std::move(text)).first;
        }
        value = TextWord(cached->second, address - feature.address);
        return Status::Success;
    }
    auto cached = context.slotValues.find(feature.address);
    if (cached == context.slotValues.end()) {
        uint64_t slot = 0;
        const Status status = parts_.features.Read(feature, slot);
        // Failures are not cached, so a later read with the same context asks the feature again.
        if (status != Status::Success) return status;
        cached = context.slotValues.emplace(feature.address, slot).first;
    }
    // The slot's own address holds the high half and the next word the low half. A value of 5 in
    // the slot at 0x10008 reads as 0 there and 5 at 0x1000C.
    value = address == feature.address ? static_cast<uint32_t>(cached->second >> 32)
                                       : static_cast<uint32_t>(cached->second);
    return Status::Success;
}

Status Registers::WriteWord(uint32_t address, uint32_t value, AccessContext& context) {
    // The control privilege register stays open to others, as writing it is how a client gains
    // control.
    if (!context.isController && address != reg::kCcp) return Status::AccessDenied;
    if (address < kBootstrapEnd) return WriteBootstrap(address, value, context.peer);
    if (const ServedFeature* feature = parts_.features.At(address)) {
        if (feature->length == kStringSlotSize) return Status::InvalidAddress;  // WRITEMEM only
        // A read later in the same context must fetch the value again and not return the one from
        // before the write.
        context.slotValues.erase(feature->address);
        if (address == feature->address) {
            latchedHigh_[feature->address] = value;  // applied with the low word
            return Status::Success;
        }
        // A low word on its own is written with a high half of zero. With 1 latched, a low word of
        // 5 commits 0x100000005.
        uint64_t high = 0;
        if (auto latched = latchedHigh_.find(feature->address); latched != latchedHigh_.end()) {
            high = latched->second;
            // The latch is used up before the commit, so even a refused write cannot leak its high
            // half into the next one.
            latchedHigh_.erase(latched);
        }
        return CommitFeature(*feature, (high << 32) | value);
    }
    if (SerialBlock::Contains(address)) {
        if (!IsSerialRegister(address)) return Status::InvalidAddress;
        return parts_.serial.WriteRegister(address, value);
    }
    if (InXml(address)) return Status::WriteProtect;
    return Status::InvalidAddress;
}

Status Registers::CommitFeature(const ServedFeature& feature, uint64_t value) {
    // Runs before the feature write, so streaming is prepared by the time the command takes
    // effect.
    if (feature.name == "AcquisitionStart" && value != 0) parts_.prepareStreaming();
    return parts_.features.Write(feature, value);
}

Status Registers::ReadMemory(uint32_t address, uint32_t count, std::vector<uint8_t>& out,
                             AccessContext& context) {
    // Computed in 64 bits so that an address near the top of the range plus count cannot wrap
    // round and pass the bounds checks.
    const uint64_t end = uint64_t{address} + count;
    if (InXml(address)) {
        const std::string& xml = parts_.xml;
        if (end > kXmlBase + (xml.size() + 3) / 4 * 4) return Status::InvalidAddress;
        const size_t offset = address - kXmlBase;
        for (size_t i = offset; i < offset + count; ++i) {
            out.push_back(i < xml.size() ? static_cast<uint8_t>(xml[i]) : 0);
        }
        return Status::Success;
    }
    if (SerialBlock::Contains(address)) {
        if (!WithinOneSerialPort(address, end)) return Status::InvalidAddress;
        if ((address - kSerialBase) % kSerialStride == kSerialRx && !context.isController) {
            return Status::AccessDenied;  // reading takes the bytes from the port
        }
        std::vector<uint8_t> bytes;
        const Status status = parts_.serial.ReadMemory(address, count, bytes);
        if (status == Status::Success) out.insert(out.end(), bytes.begin(), bytes.end());
        return status;
    }
    // Collected apart from out, so a failure partway adds nothing to the answer. Each step yields
    // four bytes, so count has to be a multiple of four for the length to match.
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count; i += 4) {
        uint32_t value = 0;
        const Status status = ReadWord(address + i, value, context);
        if (status != Status::Success) return status;
        Append32(bytes, value);
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return Status::Success;
}

Status Registers::WriteMemory(uint32_t address, const uint8_t* data, uint32_t size,
                              uint32_t& written, AccessContext& context) {
    written = 0;
    // The exception covers exactly the four bytes of the privilege register, so a longer block
    // cannot carry writes to its neighbours without control.
    if (!context.isController && !(address == reg::kCcp && size == 4)) {
        return Status::AccessDenied;
    }
    if (InXml(address)) return Status::WriteProtect;
    if (const ServedFeature* feature = parts_.features.At(address);
        feature != nullptr && feature->length == kStringSlotSize) {
        // A text is replaced as a whole, so the write must start at the slot's first byte.
        if (address != feature->address || size > kStringSlotSize) return Status::InvalidAddress;
        const auto* text = reinterpret_cast<const char*>(data);
        // The text ends at the first zero byte or after size bytes, so 64 characters without a
        // terminator are accepted.
        const Status status =
            parts_.features.WriteText(*feature, std::string(text, strnlen(text, size)));
        if (status == Status::Success) written = size;
        return status;
    }
    if (SerialBlock::Contains(address)) {
        if (!WithinOneSerialPort(address, uint64_t{address} + size)) return Status::InvalidAddress;
        const Status status = parts_.serial.WriteMemory(address, data, size);
        if (status == Status::Success) written = size;
        return status;
    }
    // Ascending order lets an 8-byte write to a numeric slot latch the high word and then commit
    // with the low one. Words before a failure stay applied: if the third fails, written is 8.
    for (uint32_t i = 0; i < size; i += 4) {
        const Status status = WriteWord(address + i, Load32(data + i), context);
        if (status != Status::Success) return status;
        written = i + 4;
    }
    return Status::Success;
}

}  // namespace zyn::gevd
