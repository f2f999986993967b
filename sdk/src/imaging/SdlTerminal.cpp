// The terminal on the screen: talks to a serial port of the IP engine (port
// 1 at first; the user picks 0 or 1). A line typed and sent with Enter (or
// the Send button) goes out with the chosen line ending and is shown as
// "> text"; what the port receives is shown as it comes, bytes outside
// printable ASCII as \xHH. The port's traffic runs on a thread of the
// window's own, which reads the port every 50 ms: a slow link never holds up
// the UI thread, which paints the display windows too.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ToolContent.h"
#include "widgets/ImGuiLayer.h"
#include "widgets/WidgetPanel.h"
#include "zynsdk/PvDevice.h"
#include "zynsdk/PvSerial.h"
#include "zynsdk/testing/WidgetHooks.h"

namespace zynsdk::gui {
namespace {

using testing::TerminalView;

constexpr uint64_t kPollMs = 50;
constexpr uint32_t kReadLimit = 4096;  // bytes taken from the port per poll
// Beyond this the oldest line is dropped.
constexpr size_t kMaxLines = 1000;
constexpr int kFirstPort = 1;
// How many frames in a row may ask for the keyboard before the attempt is given up.
constexpr int kFocusFrames = 8;

struct LineEnding {
    const char* name;
    const char* bytes;
};
// ending_ is an index into this table, and the combo box lists it in the same order. The bytes are
// appended as a C string, so an ending cannot contain a zero byte.
constexpr LineEnding kEndings[] = {
    {"no line end", ""}, {"CR", "\r"}, {"LF", "\n"}, {"CR LF", "\r\n"}};

// The port, opened and used on a thread of its own.
class SerialLink {
  public:
    explicit SerialLink(PvDevice* device) : device_(device) {}
    // Covers an owner that never called Stop: a std::thread still joinable here would end the
    // process.
    ~SerialLink() { Stop(); }
    // The thread holds a pointer to this object, so it cannot be copied.
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    void Start(int port) {
        want_ = port;
        thread_.Start([this](std::unique_lock<std::mutex>& lock) { Run(lock); });
    }

    // Returns once the thread has closed the port and ended.
    void Stop() { thread_.Stop(); }

    void Open(int port) {
        thread_.Post([&] { want_ = port; });
    }

    void Send(std::string bytes) {
        thread_.Post([&] { outbox_.push_back(std::move(bytes)); });
    }

    // What changed since the last call: bytes received (appended), the last
    // status, the port and whether it is open. False when nothing changed.
    bool Take(std::string& received, std::string& status, int& port, bool& open) {
        std::lock_guard<std::mutex> lock(thread_.Mutex());
        if (!changed_) return false;
        changed_ = false;
        received.swap(received_);
        received_.clear();
        status = status_;
        port = port_;
        open = open_;
        return true;
    }

  private:
    void Run(std::unique_lock<std::mutex>& lock) {
        std::unique_ptr<PvSerialPortIPEngine> port;
        int current = -1;
        while (!thread_.Stopping()) {
            if (want_ != current) {
                current = want_;
                lock.unlock();
                if (port) port->Close();
                port = std::make_unique<PvSerialPortIPEngine>();
                const PvResult opened = port->Open(device_, static_cast<PvIPEngineSerial>(current));
                lock.lock();
                port_ = current;
                open_ = opened.IsOK();
                status_ = "port " + std::to_string(current) +
                          (opened.IsOK() ? " open" : std::string(": ") + opened.GetCodeString());
                changed_ = true;
                continue;
            }
            if (!outbox_.empty()) {
                const std::string bytes = std::move(outbox_.front());
                outbox_.pop_front();
                lock.unlock();
                std::string status = "port " + std::to_string(current) + " is not open";
                if (port->IsOpened()) {
                    uint32_t written = 0;
                    const PvResult result =
                        port->Write(reinterpret_cast<const uint8_t*>(bytes.data()),
                                    static_cast<uint32_t>(bytes.size()), written);
                    status = result.IsOK() ? "sent " + std::to_string(written) + " bytes"
                                           : std::string("send: ") + result.GetCodeString();
                }
                lock.lock();
                status_ = status;
                changed_ = true;
                continue;
            }
            lock.unlock();
            const std::string got = ReadReady(*port, kReadLimit);
            lock.lock();
            if (!got.empty()) {
                received_ += got;
                changed_ = true;
            }
            thread_.Wait(lock, kPollMs, [&] { return want_ != current || !outbox_.empty(); });
        }
        lock.unlock();
        if (port) port->Close();
    }

    PvDevice* const device_;
    // Guarded by the thread's mutex.
    int want_ = kFirstPort;
    std::deque<std::string> outbox_;
    // What the thread reports.
    bool changed_ = false;
    std::string received_;
    std::string status_;
    int port_ = kFirstPort;
    bool open_ = false;
    PanelThread thread_;  // last: ends before the state it uses goes
};

class TerminalPanel final : public WidgetPanel<TerminalView> {
  public:
    explicit TerminalPanel(PvDevice* device) : link_(device) {}

    // 0 means at once; otherwise the panel is next due when the link is to be asked.
    uint64_t Due() const override { return widgets_.Busy() || repaint_ ? 0 : nextPoll_; }

    void Paint(uint64_t now, bool force) override {
        std::lock_guard<std::mutex> lock(ImGuiLock());
        bool changed = force || repaint_ || widgets_.Busy();
        repaint_ = false;
        if (now >= nextPoll_) {
            std::string received;
            if (link_.Take(received, status_, view_.port, view_.open)) {
                Absorb(received);
                changed = true;
            }
            nextPoll_ = now + kPollMs;
        }
        if (!changed) return;
        widgets_.BeginFrame(now);
        Draw();
        widgets_.EndFrame();
        if (focusFrames_ > 0) repaint_ = true;
        if (wantPort_ != askedPort_) {
            askedPort_ = wantPort_;
            link_.Open(wantPort_);
        }
        if (send_) {
            Send();
            repaint_ = true;
        }
        Publish(view_);
    }

  private:
    void Started() override {
        view_.port = kFirstPort;
        link_.Start(kFirstPort);
    }
    void Stopping() override { link_.Stop(); }

    void Append(const std::string& text, bool sent) {
        // A sent line always stands alone. Received text continues the last line until a line feed
        // ends it: "ab" and then "c" in a later read give "abc".
        if (sent || lines_.empty() || lineDone_) {
            lines_.push_back(sent ? "> " + text : text);
        } else {
            lines_.back() += text;
        }
        // After a sent line, received text has to begin a new one.
        lineDone_ = sent;
        // Each call adds at most one line, so removing one is enough.
        if (lines_.size() > kMaxLines) lines_.erase(lines_.begin());
        scroll_ = true;
    }

    // Shows bytes that arrived.
    void Absorb(const std::string& bytes) {
        std::string text;
        for (const char byte : bytes) {
            const auto c = static_cast<uint8_t>(byte);
            if (c == '\n') {
                // An empty text still adds a line when the last one is finished, which shows blank
                // lines; otherwise the line feed merely ends the open line.
                if (!text.empty() || lines_.empty() || lineDone_) Append(text, false);
                text.clear();
                // Set after Append, which clears it. "OK\r\nA" gives a finished "OK" and an open
                // "A", which the next read may continue.
                lineDone_ = true;
            } else if (c == '\r') {
                // Dropped, so CR LF counts as one line end and a CR alone as none.
                continue;
            } else if (c >= 0x20 && c < 0x7F) {
                text += static_cast<char>(c);
            } else {
                char hex[8];
                // Four characters and the closing zero: byte 0x1B becomes \x1B.
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                text += hex;
            }
        }
        if (!text.empty()) Append(text, false);
    }

    void Send() {
        send_ = false;
        // Copied before the buffer is emptied. An empty line is sent as well, with just the chosen
        // ending.
        const std::string text = input_;
        const std::string bytes = text + kEndings[ending_].bytes;
        input_[0] = '\0';
        Append(text, true);
        link_.Send(bytes);
    }

    void Draw() {
        for (int number = 0; number < 2; ++number) {
            const std::string label = "Port " + std::to_string(number);
            if (ImGui::RadioButton(label.c_str(), view_.port == number)) wantPort_ = number;
            view_.ports[number] = ItemText(label);
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(status_.c_str());

        const float footer = ImGui::GetFrameHeightWithSpacing();
        view_.lines.clear();
        ImGui::BeginChild("conversation", ImVec2(0, -footer), true);
        for (const std::string& line : lines_) {
            view_.lines.push_back(TextAt(line, ImGui::GetCursorScreenPos()));
            ImGui::TextUnformatted(line.c_str());
        }
        if (scroll_) {
            ImGui::SetScrollHereY(1.0f);
            scroll_ = false;
        }
        ImGui::EndChild();

        // The line takes the keyboard a frame after it asked for it.
        if (focusFrames_ > 0) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(-180.0f);
        if (ImGui::InputText("##input", input_, sizeof input_,
                             ImGuiInputTextFlags_EnterReturnsTrue)) {
            send_ = true;
            focusFrames_ = kFocusFrames;  // the line keeps the keyboard for the next one
        } else if (ImGui::IsItemActive() || focusFrames_ > 0) {
            focusFrames_ = ImGui::IsItemActive() ? 0 : focusFrames_ - 1;
        }
        view_.input = ItemText(input_);
        view_.typing = ImGui::IsItemActive();
        ImGui::SameLine();
        if (ImGui::Button("Send")) send_ = true;
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::BeginCombo("##ending", kEndings[ending_].name)) {
            for (int i = 0; i < static_cast<int>(std::size(kEndings)); ++i) {
                if (ImGui::Selectable(kEndings[i].name, i == ending_)) ending_ = i;
            }
            ImGui::EndCombo();
        }
    }

    SerialLink link_;
    uint64_t nextPoll_ = 0;
    bool repaint_ = false;
    int wantPort_ = kFirstPort;   // the port the user picked
    int askedPort_ = kFirstPort;  // the port the link was asked for
    bool send_ = false;
    int focusFrames_ = 0;  // frames left for the line to take the keyboard
    bool scroll_ = false;
    // Whether the last line is complete, so that received text starts a new one.
    bool lineDone_ = false;
    int ending_ = 0;
    // Holds up to 511 bytes and the closing zero.
    char input_[512] = {};
    std::vector<std::string> lines_;
    std::string status_;
    TerminalView view_;
};

}  // namespace

// The device must outlive the panel; its port is not touched before Attach.
std::shared_ptr<Panel> MakeTerminalPanel(PvDevice* device) {
    return std::make_shared<TerminalPanel>(device);
}

}  // namespace zynsdk::gui

namespace zynsdk::testing {

bool GetTerminalView(uintptr_t window, TerminalView& view) {
    return zynsdk::gui::WidgetPanel<TerminalView>::Views().Get(window, view);
}

}  // namespace zynsdk::testing
