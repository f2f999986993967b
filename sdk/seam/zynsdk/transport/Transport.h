// Camera SDK: the seam between the SDK's classes and the transports that
// reach devices (the in-process virtual IP engine; later a network
// transport). Driver code never includes this header.
//
// The SDK classes keep the logic that is the same for every transport:
// feature look-up and narrowing, event-sink dispatch on SDK threads, link
// recovery decisions, the stream's buffer queue and statistics, pipelines.
// A transport supplies the device's features, a stream endpoint that hands
// arriving frames to the SDK, serial ports, and raw link up/down reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zynsdk/PvBase.h"
#include "zynsdk/PvDevice.h"
#include "zynsdk/PvGenICam.h"
#include "zynsdk/PvSerial.h"

namespace zynsdk {

// ---------------------------------------------------------------------------
// Features
// ---------------------------------------------------------------------------
struct EnumEntry {
    std::string name;
    int64_t value;
};

// The value behind one feature. Operations a kind does not have return
// NOT_SUPPORTED. Implementations are thread-safe.
class ZYNSDK_API FeatureNode {
  public:
    explicit FeatureNode(std::string name, PvGenType type);
    virtual ~FeatureNode();
    FeatureNode(const FeatureNode&) = delete;
    FeatureNode& operator=(const FeatureNode&) = delete;

    const std::string& Name() const { return name_; }
    PvGenType Type() const { return type_; }
    virtual bool IsAvailable() const { return true; }
    virtual bool IsReadable() const { return true; }
    virtual bool IsWritable() const { return true; }

    virtual PvResult GetInteger(int64_t& value) const;
    virtual PvResult SetInteger(int64_t value);
    virtual PvResult GetIntegerRange(int64_t& min, int64_t& max, int64_t& increment) const;
    virtual PvResult GetFloat(double& value) const;
    virtual PvResult SetFloat(double value);
    virtual PvResult GetFloatRange(double& min, double& max) const;
    virtual PvResult GetBoolean(bool& value) const;
    virtual PvResult SetBoolean(bool value);
    virtual PvResult GetString(std::string& value) const;
    virtual PvResult SetString(const std::string& value);
    virtual PvResult Execute();
    virtual PvResult GetEnum(EnumEntry& current) const;
    virtual PvResult SetEnumByName(const std::string& name);
    virtual PvResult SetEnumByValue(int64_t value);
    virtual std::vector<EnumEntry> GetEnumEntries() const;

    // Parameter sinks (PvGenParameter::RegisterEventSink). RaiseUpdate calls
    // each registered sink with the bound feature on the calling thread;
    // RemoveSink waits for a running call to that sink to end unless it is
    // made from inside it.
    PvResult AddSink(PvGenEventSink* sink);
    PvResult RemoveSink(PvGenEventSink* sink);
    void RaiseUpdate();
    void Bind(PvGenParameter* owner);  // set by PvGenParameterArray::Add

  private:
    std::string name_;
    PvGenType type_;
    struct Sinks;
    std::unique_ptr<Sinks> sinks_;
};

// An in-memory feature of any kind, with optional hooks. Used by the virtual
// IP engine, the SDK's own link and stream features, and tests.
class ZYNSDK_API ValueFeatureNode : public FeatureNode {
  public:
    // Called before a write is stored; a failure result refuses the write.
    using WriteHook = std::function<PvResult(ValueFeatureNode& node)>;
    // Called after a write was stored (or a command executed), outside the
    // node's lock.
    using ChangedHook = std::function<void(ValueFeatureNode& node)>;
    // Computes the value on read (live statistics), outside the node's lock.
    using IntegerSource = std::function<int64_t()>;
    using FloatSource = std::function<double()>;

    static std::shared_ptr<ValueFeatureNode> Integer(std::string name, int64_t value,
                                                     int64_t min = INT64_MIN,
                                                     int64_t max = INT64_MAX,
                                                     int64_t increment = 1);
    static std::shared_ptr<ValueFeatureNode> Float(std::string name, double value,
                                                   double min = -1e300, double max = 1e300);
    static std::shared_ptr<ValueFeatureNode> Boolean(std::string name, bool value);
    static std::shared_ptr<ValueFeatureNode> String(std::string name, std::string value);
    static std::shared_ptr<ValueFeatureNode> Command(std::string name);
    static std::shared_ptr<ValueFeatureNode> Enum(std::string name, std::vector<EnumEntry> entries,
                                                  const std::string& current);

    ValueFeatureNode(std::string name, PvGenType type);
    ~ValueFeatureNode() override;

    PvResult GetInteger(int64_t& value) const override;
    PvResult SetInteger(int64_t value) override;
    PvResult GetIntegerRange(int64_t& min, int64_t& max, int64_t& increment) const override;
    PvResult GetFloat(double& value) const override;
    PvResult SetFloat(double value) override;
    PvResult GetFloatRange(double& min, double& max) const override;
    PvResult GetBoolean(bool& value) const override;
    PvResult SetBoolean(bool value) override;
    PvResult GetString(std::string& value) const override;
    PvResult SetString(const std::string& value) override;
    PvResult Execute() override;
    PvResult GetEnum(EnumEntry& current) const override;
    PvResult SetEnumByName(const std::string& name) override;
    PvResult SetEnumByValue(int64_t value) override;
    std::vector<EnumEntry> GetEnumEntries() const override;
    bool IsWritable() const override;

    // Device-side access: changes the value without hooks or range checks
    // and raises the update notification when notify is true.
    void StoreInteger(int64_t value, bool notify = false);
    void StoreFloat(double value, bool notify = false);
    void StoreBoolean(bool value, bool notify = false);
    void StoreString(const std::string& value, bool notify = false);
    void StoreEnumValue(int64_t value, bool notify = false);
    void SetIntegerRange(int64_t min, int64_t max, int64_t increment = 1);
    void SetReadOnly(bool readOnly);
    void SetWriteHook(WriteHook hook);
    void SetChangedHook(ChangedHook hook);
    void SetIntegerSource(IntegerSource source);
    void SetFloatSource(FloatSource source);
    // The value a pending write carries, for a WriteHook to inspect.
    int64_t PendingInteger() const;
    double PendingFloat() const;
    const std::string& PendingString() const;  // string or enum entry name
    // Makes every write fail with this code (0 clears the fault).
    void SetFailure(uint32_t code);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------------------
// Serial ports
// ---------------------------------------------------------------------------
class ZYNSDK_API SerialTransport {
  public:
    virtual ~SerialTransport();
    virtual PvResult Close() = 0;
    virtual PvResult Write(const uint8_t* buffer, uint32_t size, uint32_t& bytesWritten) = 0;
    virtual bool IsOpen() const = 0;
    virtual PvResult Read(uint8_t* buffer, uint32_t bufferSize, uint32_t& bytesRead,
                          uint32_t timeoutMs) = 0;
    virtual PvResult RxBytesReady(uint32_t& bytes) = 0;
    virtual PvResult FlushRx() = 0;
};

// ---------------------------------------------------------------------------
// Devices
// ---------------------------------------------------------------------------
// What a transport reports about a connected device's link. Implemented by
// PvDevice; called on any thread of the transport (never blocks for long).
class ZYNSDK_API LinkObserver {
  public:
    virtual ~LinkObserver();
    virtual void OnLinkLost() = 0;
    virtual void OnLinkBack() = 0;
};

class ZYNSDK_API DeviceTransport {
  public:
    virtual ~DeviceTransport();
    // The device's own feature tree.
    virtual PvGenParameterArray& Features() = 0;
    virtual bool IsLinkUp() const = 0;
    virtual PvResult NegotiatePacketSize(uint32_t channel, uint32_t defaultSize) = 0;
    virtual PvResult SetStreamDestination(const std::string& ip, uint16_t port,
                                          uint32_t channel) = 0;
    virtual PvResult ResetStreamDestination(uint32_t channel) = 0;
    virtual PvResult OpenSerial(PvIPEngineSerial port, std::unique_ptr<SerialTransport>& out) = 0;
    // Re-applies the device configuration after a link recovery (the link
    // command "RestoreConfiguration").
    virtual PvResult RestoreConfiguration() = 0;
    // Null detaches; returns only when no call to the old observer runs.
    virtual void SetLinkObserver(LinkObserver* observer) = 0;
    virtual void Disconnect() = 0;
};

// ---------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------
struct IncomingFrame {
    uint16_t blockId = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    PvPixelType pixelType = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint64_t timestamp = 0;
    uint32_t missingPackets = 0;  // >0: incomplete frame
    uint32_t packets = 1;         // packets the frame took
    uint32_t resends = 0;         // packets requested again
    bool tooLarge = false;        // did not fit the lent buffer it was received into
};

// A stream buffer's memory, lent to an endpoint that receives into it.
struct LentBuffer {
    const void* token = nullptr;  // the stream's own handle of the buffer
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
};

// Receives the frames of an open stream endpoint. Implemented by
// PvStreamBase; called on a transport thread.
class ZYNSDK_API FrameReceiver {
  public:
    virtual ~FrameReceiver();
    // A frame in the endpoint's own memory, to be copied.
    virtual void OnFrame(const IncomingFrame& frame) = 0;
    // A lent buffer given back filled: frame describes what the endpoint
    // wrote into it (frame.data is not used).
    virtual void OnFilled(const void* token, const IncomingFrame& frame);
    // Frames a lending endpoint had no buffer for.
    virtual void OnDropped(uint32_t frames);
};

// An endpoint either hands its frames over to be copied (OnFrame) or
// receives straight into the stream's buffers (LendsBuffers): the stream
// lends it every queued buffer in queue order, and it gives each back
// filled, in the same order, through OnFilled.
class ZYNSDK_API StreamTransport {
  public:
    virtual ~StreamTransport();
    virtual std::string LocalIp() const = 0;
    virtual uint16_t LocalPort() const = 0;
    // No OnFrame or OnFilled call is running or will follow once Close
    // returns, and no lent buffer is written to any more.
    virtual void Close() = 0;

    virtual bool LendsBuffers() const { return false; }
    // Takes a buffer to fill; false when it cannot (then it is not lent).
    // Called under the stream's lock: does not block.
    virtual bool Lend(const LentBuffer& buffer);
    // Gives up every lent buffer not yet given back: once it returns, none
    // of them is written to and no OnFilled for them follows. Never called
    // together with Lend or Close.
    virtual void Reclaim() {}
};

class ZYNSDK_API Transport {
  public:
    virtual ~Transport();
    virtual const char* Name() const = 0;
    // Whether this transport can reach the address (MAC or IP text).
    virtual bool Knows(const std::string& address) = 0;
    // Connects to the device at the address; NOT_FOUND (and null) when this
    // transport cannot reach it. A device asks the transports' Connect in
    // turn, without Knows, so a transport looks for a device once per
    // connection.
    virtual std::unique_ptr<DeviceTransport> Connect(const std::string& address,
                                                     PvAccessType access, PvResult& result) = 0;
    virtual std::unique_ptr<StreamTransport> OpenStream(const std::string& deviceAddress,
                                                        uint16_t localPort, uint16_t channel,
                                                        const std::string& localIp,
                                                        FrameReceiver* receiver,
                                                        PvResult& result) = 0;
};

// Transports are asked in the order registered; the virtual IP engine is
// registered first, built in.
ZYNSDK_API void RegisterTransport(std::shared_ptr<Transport> transport);
ZYNSDK_API void UnregisterTransport(const std::shared_ptr<Transport>& transport);
ZYNSDK_API std::shared_ptr<Transport> FindTransport(const std::string& address);
// The registered transports in the order they are asked.
ZYNSDK_API std::vector<std::shared_ptr<Transport>> RegisteredTransports();

}  // namespace zynsdk
