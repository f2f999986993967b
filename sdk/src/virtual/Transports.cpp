// The host side of a virtual camera connection: the device transport, the
// feature proxies that record host writes and fail while the link is down,
// serial channels and stream endpoints.
#include <chrono>
#include <condition_variable>
#include <deque>

#include "core/ReceivedBytes.h"
#include "virtual/Camera.h"

namespace zynsdk::virt {

namespace {

// One camera feature as a connected device sees it. Reads and writes fail
// with NOT_CONNECTED while the connection cannot reach the camera; accepted
// writes go to the camera's record; the camera's update notifications are
// passed on to the host's sinks.
class HostFeatureNode final : public FeatureNode, public PvGenEventSink {
  public:
    // The base is built from `target` before the member initialiser moves it away, so the name and
    // type are read while the pointer is still set.
    HostFeatureNode(Connection* connection, std::shared_ptr<ValueFeatureNode> target)
        : FeatureNode(target->Name(), target->Type()),
          connection_(connection),
          target_(std::move(target)) {
        // Registered last, when `connection_` is set, because OnParameterUpdate reads it as soon
        // as a notification arrives.
        target_->AddSink(this);
    }
    // The target is shared and can outlive this node, and it was handed a plain `this`; without
    // the removal it would go on notifying a destroyed object.
    ~HostFeatureNode() override { target_->RemoveSink(this); }

    // Says nothing about the link: a node can report itself writable while the camera is out of
    // reach, and the write then fails with NOT_CONNECTED.
    bool IsWritable() const override { return !connection_->ReadOnly() && target_->IsWritable(); }

    PvResult GetInteger(int64_t& value) const override {
        return Read([&] { return target_->GetInteger(value); });
    }
    // The two lambdas split the action from its record text; the text is built after the camera
    // has accepted the value, and it is the value the host asked for, not one read back.
    PvResult SetInteger(int64_t value) override {
        return Write([&] { return target_->SetInteger(value); },
                     [&] { return IntegerText(value); });
    }
    PvResult GetIntegerRange(int64_t& min, int64_t& max, int64_t& increment) const override {
        return Read([&] { return target_->GetIntegerRange(min, max, increment); });
    }
    PvResult GetFloat(double& value) const override {
        return Read([&] { return target_->GetFloat(value); });
    }
    PvResult SetFloat(double value) override {
        return Write([&] { return target_->SetFloat(value); }, [&] { return FloatText(value); });
    }
    PvResult GetFloatRange(double& min, double& max) const override {
        return Read([&] { return target_->GetFloatRange(min, max); });
    }
    PvResult GetBoolean(bool& value) const override {
        return Read([&] { return target_->GetBoolean(value); });
    }
    PvResult SetBoolean(bool value) override {
        return Write([&] { return target_->SetBoolean(value); },
                     [&] { return std::string(value ? "1" : "0"); });
    }
    PvResult GetString(std::string& value) const override {
        return Read([&] { return target_->GetString(value); });
    }
    PvResult SetString(const std::string& value) override {
        return Write([&] { return target_->SetString(value); }, [&] { return value; });
    }
    // Recorded as CommandExecute with an empty value, since a command carries none.
    PvResult Execute() override {
        return Write([&] { return target_->Execute(); }, [] { return std::string(); },
                     RecordEntry::Kind::CommandExecute);
    }
    PvResult GetEnum(EnumEntry& current) const override {
        return Read([&] { return target_->GetEnum(current); });
    }
    PvResult SetEnumByName(const std::string& name) override {
        return Write([&] { return target_->SetEnumByName(name); }, [&] { return name; });
    }
    // Recorded by entry name, so that setting by value and by name leave the same text in the
    // record.
    PvResult SetEnumByValue(int64_t value) override {
        return Write([&] { return target_->SetEnumByValue(value); },
                     [&] {
                         for (const EnumEntry& entry : target_->GetEnumEntries()) {
                             if (entry.value == value) return entry.name;
                         }
                         // Reached when no entry has this value although the target accepted it;
                         // the number itself is then recorded.
                         return IntegerText(value);
                     });
    }
    // Answered even while the link is down: the return type has no room for an error code.
    std::vector<EnumEntry> GetEnumEntries() const override { return target_->GetEnumEntries(); }

    // An update raised while the camera is out of reach is dropped here and not kept for later, so
    // a host sees the new value by reading it once the link is back.
    void OnParameterUpdate(PvGenParameter*) override {
        if (connection_->Reachable()) RaiseUpdate();
    }

  private:
    // The link is checked before the operation runs, so on NOT_CONNECTED the caller's output
    // arguments keep their old contents.
    template <class Operation>
    PvResult Read(Operation operation) const {
        if (!connection_->Reachable()) return PvResult::NOT_CONNECTED;
        return operation();
    }

    // The link is checked before access, so a read-only connection whose link is down gets
    // NOT_CONNECTED, not ACCESS_DENIED. `camera` is held until the end, which keeps it alive for
    // the record entry. A write the target refuses returns its error and leaves no entry.
    template <class Operation, class Text>
    PvResult Write(Operation operation, Text text,
                   RecordEntry::Kind kind = RecordEntry::Kind::FeatureWrite) {
        std::shared_ptr<Camera> camera = connection_->Reachable();
        if (!camera) return PvResult::NOT_CONNECTED;
        if (connection_->ReadOnly()) return PvResult::ACCESS_DENIED;
        PvResult result = operation();
        if (result.IsOK()) camera->AddRecord(RecordEntry{kind, Name(), text()});
        return result;
    }

    // A plain pointer because a shared one would close an ownership cycle and neither object would
    // be freed. The connection must outlive the node.
    Connection* const connection_;  // owns this node through its feature tree
    const std::shared_ptr<ValueFeatureNode> target_;
};

// Holds the connection, not the camera: the calls that need the camera ask for it afresh, so a
// lost or restored link shows at the next call.
class VirtualDeviceTransport final : public DeviceTransport {
  public:
    explicit VirtualDeviceTransport(std::shared_ptr<Connection> connection)
        : connection_(std::move(connection)) {}
    ~VirtualDeviceTransport() override { Disconnect(); }

    PvGenParameterArray& Features() override { return connection_->Features(); }
    bool IsLinkUp() const override { return connection_->Reachable() != nullptr; }

    // The second parameter is ignored and the camera settles the size by itself. Channel 0 is the
    // one stream channel accepted, here and in the two methods below.
    PvResult NegotiatePacketSize(uint32_t channel, uint32_t) override {
        std::shared_ptr<Camera> camera = connection_->Reachable();
        if (!camera) return PvResult::NOT_CONNECTED;
        if (channel != 0) return PvResult::INVALID_PARAMETER;
        return camera->NegotiatePacketSize();
    }

    // The checks run link, channel, access: channel 1 on a read-only connection gives
    // INVALID_PARAMETER.
    PvResult SetStreamDestination(const std::string& ip, uint16_t port, uint32_t channel) override {
        std::shared_ptr<Camera> camera = connection_->Reachable();
        if (!camera) return PvResult::NOT_CONNECTED;
        if (channel != 0) return PvResult::INVALID_PARAMETER;
        if (connection_->ReadOnly()) return PvResult::ACCESS_DENIED;
        return camera->SetStreamDestination(ip, port);
    }

    PvResult ResetStreamDestination(uint32_t channel) override {
        std::shared_ptr<Camera> camera = connection_->Reachable();
        if (!camera) return PvResult::NOT_CONNECTED;
        if (channel != 0) return PvResult::INVALID_PARAMETER;
        if (connection_->ReadOnly()) return PvResult::ACCESS_DENIED;
        return camera->ResetStreamDestination();
    }

    // Defined below SerialChannel, whose complete type it needs to create one.
    PvResult OpenSerial(PvIPEngineSerial port, std::unique_ptr<SerialTransport>& out) override;

    // The virtual device keeps its configuration over a link loss; the
    // command is only recorded.
    PvResult RestoreConfiguration() override {
        std::shared_ptr<Camera> camera = connection_->Reachable();
        if (!camera) return PvResult::NOT_CONNECTED;
        camera->AddRecord(
            RecordEntry{RecordEntry::Kind::CommandExecute, "RestoreConfiguration", ""});
        return PvResult::OK;
    }

    void SetLinkObserver(LinkObserver* observer) override { connection_->SetObserver(observer); }

    // Runs again from the destructor after an explicit call; the Attached check makes that second
    // run do nothing. The observer is cleared before detaching, so that it is no longer registered
    // while the connection is taken down. The camera may be gone already, in which case there is
    // nothing to detach it from.
    void Disconnect() override {
        if (!connection_->Attached()) return;
        connection_->SetObserver(nullptr);
        connection_->Detach();
        if (std::shared_ptr<Camera> camera = connection_->CameraIfAny()) {
            camera->Detach(connection_);
        }
    }

  private:
    const std::shared_ptr<Connection> connection_;
};

// A serial port channel. The peer answers synchronously inside Write, so
// the answer is waiting by the time Write returns.
class SerialChannel final : public SerialTransport {
  public:
    SerialChannel(std::shared_ptr<Connection> connection, PvIPEngineSerial port)
        : connection_(std::move(connection)), port_(port) {}

    // Closing is final, as nothing sets `open_` back to true. Unread bytes are discarded, and a
    // Read blocked in its wait is woken and returns NOT_INITIALIZED. A second Close returns the
    // same code.
    PvResult Close() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!open_) return PvResult::NOT_INITIALIZED;
            open_ = false;
            received_.clear();
        }
        arrived_.notify_all();
        return PvResult::OK;
    }

    // All or nothing: `bytesWritten` is `size` on success and 0 otherwise. A null buffer is
    // refused even for size 0.
    PvResult Write(const uint8_t* buffer, uint32_t size, uint32_t& bytesWritten) override {
        bytesWritten = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!open_) return PvResult::NOT_INITIALIZED;
            if (buffer == nullptr) return PvResult::INVALID_PARAMETER;
            std::shared_ptr<Camera> camera = connection_->Reachable();
            if (!camera) return PvResult::NOT_CONNECTED;
            // Called with `mutex_` held, so that concurrent writers cannot interleave their bytes
            // in `parser_` or swap their answers. The mutex is not recursive: the camera must not
            // call back into this channel from here.
            std::vector<uint8_t> answer = camera->SerialReceive(port_, parser_, buffer, size);
            received_.insert(received_.end(), answer.begin(), answer.end());
            bytesWritten = size;
        }
        // Wakes all readers, because each waits for its own byte count and a single wake could go
        // to one that still lacks bytes.
        arrived_.notify_all();
        return PvResult::OK;
    }

    bool IsOpen() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

    // Waits for the full `bufferSize`, not for the first byte. With a 6-byte register answer
    // queued, a request for 6 returns at once, while a request for 8 waits out the timeout before
    // TakeReceived is given the 6. The link is not checked, so bytes that arrived before a loss
    // can still be read.
    PvResult Read(uint8_t* buffer, uint32_t bufferSize, uint32_t& bytesRead,
                  uint32_t timeoutMs) override {
        bytesRead = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        if (!open_) return PvResult::NOT_INITIALIZED;
        if (buffer == nullptr) return PvResult::INVALID_PARAMETER;
        arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return !open_ || received_.size() >= bufferSize; });
        // The wait releases the mutex, so the channel may have been closed since the first check.
        if (!open_) return PvResult::NOT_INITIALIZED;
        return TakeReceived(received_, buffer, bufferSize, bytesRead);
    }

    PvResult RxBytesReady(uint32_t& bytes) override {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes = 0;
        if (!open_) return PvResult::NOT_INITIALIZED;
        bytes = static_cast<uint32_t>(received_.size());
        return PvResult::OK;
    }

    // Drops answers not yet read; a command half received stays in `parser_`, and the next Write
    // continues it.
    PvResult FlushRx() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return PvResult::NOT_INITIALIZED;
        received_.clear();
        return PvResult::OK;
    }

  private:
    const std::shared_ptr<Connection> connection_;
    const PvIPEngineSerial port_;
    // Guards `received_`, `open_` and `parser_`; mutable so that the const IsOpen can lock it.
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<uint8_t> received_;
    bool open_ = true;
    HeadParser parser_;
};

// The port is checked before the link, and `out` is assigned on success alone. Each call makes a
// separate channel with its own queue and parser, which shares the connection and so keeps it
// alive beyond this transport.
PvResult VirtualDeviceTransport::OpenSerial(PvIPEngineSerial port,
                                            std::unique_ptr<SerialTransport>& out) {
    if (port != PvIPEngineSerial0 && port != PvIPEngineSerial1) {
        return PvResult::INVALID_PARAMETER;
    }
    if (!connection_->Reachable()) return PvResult::NOT_CONNECTED;
    out = std::make_unique<SerialChannel>(connection_, port);
    return PvResult::OK;
}

// The camera is held weakly, so an open stream does not keep it alive; the endpoint is shared, so
// its address and port can be asked for even after the camera is gone.
class VirtualStreamTransport final : public StreamTransport {
  public:
    VirtualStreamTransport(std::weak_ptr<Camera> camera, std::shared_ptr<Endpoint> endpoint)
        : camera_(std::move(camera)), endpoint_(std::move(endpoint)) {}
    ~VirtualStreamTransport() override { Close(); }
    std::string LocalIp() const override { return endpoint_->Ip(); }
    uint16_t LocalPort() const override { return endpoint_->Port(); }
    // Goes through the camera while it exists and straight to the endpoint otherwise. The
    // destructor calls this again after an explicit Close, so both routes must accept an endpoint
    // that is already closed.
    void Close() override {
        if (std::shared_ptr<Camera> camera = camera_.lock()) {
            camera->CloseEndpoint(endpoint_);
        } else {
            endpoint_->Close();
        }
    }

  private:
    const std::weak_ptr<Camera> camera_;
    const std::shared_ptr<Endpoint> endpoint_;
};

}  // namespace

std::unique_ptr<DeviceTransport> MakeDeviceTransport(std::shared_ptr<Connection> connection) {
    return std::make_unique<VirtualDeviceTransport>(std::move(connection));
}

// `connection` is stored as a plain pointer and must stay valid for as long as the returned node
// is in use.
std::shared_ptr<FeatureNode> MakeHostFeature(Connection* connection,
                                             std::shared_ptr<ValueFeatureNode> target) {
    return std::make_shared<HostFeatureNode>(connection, std::move(target));
}

std::unique_ptr<StreamTransport> MakeStreamTransport(std::weak_ptr<Camera> camera,
                                                     std::shared_ptr<Endpoint> endpoint) {
    return std::make_unique<VirtualStreamTransport>(std::move(camera), std::move(endpoint));
}

}  // namespace zynsdk::virt
