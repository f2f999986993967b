// The feature browser on the screen: every feature of the tree with its
// name, type, value and access, in a table. A writable value is changed in
// place: integers, floats and strings by clicking the value and typing (Enter
// sets it, Escape leaves it), enumerations from a list of their entries,
// booleans with a check box, commands with a button. Values are read again
// every second and right after a change, on a thread of the window's own:
// over a network every read and write is a round trip, and the UI thread
// also paints the display windows.
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "widgets/ImGuiLayer.h"
#include "widgets/Panel.h"
#include "zynsdk/PvGenICam.h"
#include "zynsdk/testing/WidgetHooks.h"

namespace zynsdk::gui {
namespace {

using testing::BrowserRow;
using testing::BrowserView;
using testing::DrawnText;

// This pause begins only after a pass over the features has ended, so the time between two
// readings of a value is this plus the length of the pass.
constexpr uint64_t kRefreshMs = 1000;
constexpr uint64_t kLookMs = 50;  // how often the window looks for news
// Once an edit field has opened, it has this many frames to get the keyboard before DrawValue
// gives up the edit.
constexpr int kFocusFrames = 8;
// The entries of an open list are reported to the view from this frame on. The frames before it
// draw the list but report no choices.
constexpr int kListFrames = 3;

// One store serves the browser windows of the process, keyed by native handle. Paint puts views
// in, Detach drops them and GetBrowserView looks them up.
Published<BrowserView>& Views() {
    static Published<BrowserView> views;
    return views;
}

const char* TypeName(PvGenType type) {
    switch (type) {
        case PvGenTypeInteger:
            return "Integer";
        case PvGenTypeEnum:
            return "Enum";
        case PvGenTypeBoolean:
            return "Boolean";
        case PvGenTypeString:
            return "String";
        case PvGenTypeCommand:
            return "Command";
        case PvGenTypeFloat:
            return "Float";
        case PvGenTypeRegister:
            return "Register";
        default:
            return "Undefined";
    }
}

// A copy of one feature as text, made on the link's thread and drawn on the UI thread. The UI
// thread never calls the feature itself: it only hands the pointer back to the link with a change.
struct Row {
    PvGenParameter* feature = nullptr;
    std::string name;
    PvGenType type = PvGenTypeUndefined;
    std::string value;
    std::string access;
    bool writable = false;
    std::vector<std::string> entries;  // enumerations
    // ReadAll decides by this comparison whether there is news for the window. Being defaulted, it
    // also covers members added later.
    bool operator==(const Row&) const = default;
};

// Runs on the link's thread, since each call on the feature may be a round trip. A feature that
// matches none of the casts, such as a command, keeps an empty value.
Row ReadRow(PvGenParameter* feature) {
    Row row;
    row.feature = feature;
    row.name = feature->GetName().str();
    feature->GetType(row.type);
    const bool available = feature->IsAvailable();
    const bool readable = available && feature->IsReadable();
    row.writable = available && feature->IsWritable();
    // An available feature that can be neither read nor written shows NA too, like an unavailable
    // one. One that is only writable shows WO and gets no further than the next line.
    row.access = !available                 ? "NA"
                 : readable && row.writable ? "RW"
                 : readable                 ? "RO"
                 : row.writable             ? "WO"
                                            : "NA";
    if (!readable) return row;
    if (auto* integer = dynamic_cast<PvGenInteger*>(feature)) {
        int64_t value = 0;
        if (integer->GetValue(value).IsOK()) row.value = std::to_string(value);
    } else if (auto* real = dynamic_cast<PvGenFloat*>(feature)) {
        double value = 0;
        char text[64];
        // Six significant digits: 0.1 shows as 0.1, and 1234567 as 1.23457e+06.
        std::snprintf(text, sizeof text, "%.6g", real->GetValue(value).IsOK() ? value : 0.0);
        row.value = text;
    } else if (auto* boolean = dynamic_cast<PvGenBoolean*>(feature)) {
        bool value = false;
        if (boolean->GetValue(value).IsOK()) row.value = value ? "true" : "false";
    } else if (auto* string = dynamic_cast<PvGenString*>(feature)) {
        PvString value;
        if (string->GetValue(value).IsOK()) row.value = value.str();
    } else if (auto* enumeration = dynamic_cast<PvGenEnum*>(feature)) {
        PvString value;
        if (enumeration->GetValue(value).IsOK()) row.value = value.str();
        int64_t count = 0;
        enumeration->GetEntriesCount(count);
        for (int64_t i = 0; i < count; ++i) {
            PvString entry;
            // An entry whose name cannot be read is left out, so the list may be shorter than
            // count.
            if (enumeration->GetEntryName(i, entry).IsOK()) row.entries.push_back(entry.str());
        }
    }
    return row;
}

// Makes a change; the outcome as the status line shows it.
std::string Change(PvGenParameter* feature, const std::string& text) {
    // This result stands when the text is not a number or no cast below matches. The feature is
    // then not touched and the status line shows the code.
    PvResult result = PvResult::INVALID_PARAMETER;
    char* end = nullptr;
    if (auto* integer = dynamic_cast<PvGenInteger*>(feature)) {
        const long long value = std::strtoll(text.c_str(), &end, 0);
        // The whole text must be used up, so 12x is refused. The test for empty text is needed
        // because strtoll then leaves end on the terminating zero, which would pass as a full
        // match. Base 0 takes the prefix into account: 0x10 is 16 and 010 is 8.
        if (!text.empty() && *end == '\0') result = integer->SetValue(value);
    } else if (auto* real = dynamic_cast<PvGenFloat*>(feature)) {
        const double value = std::strtod(text.c_str(), &end);
        if (!text.empty() && *end == '\0') result = real->SetValue(value);
    } else if (auto* string = dynamic_cast<PvGenString*>(feature)) {
        result = string->SetValue(PvString(text));
    } else if (auto* enumeration = dynamic_cast<PvGenEnum*>(feature)) {
        result = enumeration->SetValue(PvString(text));
    } else if (auto* boolean = dynamic_cast<PvGenBoolean*>(feature)) {
        result = boolean->SetValue(text == "true");
    } else if (auto* command = dynamic_cast<PvGenCommand*>(feature)) {
        result = command->Execute();
    }
    return feature->GetName().str() +
           (result.IsOK() ? ": done" : std::string(": ") + result.GetCodeString());
}

// The feature tree, read and written on a thread of its own.
class FeatureLink {
  public:
    explicit FeatureLink(PvGenParameterArray* parameters) : parameters_(parameters) {}
    // The thread uses the members below, so it must have ended before they are destroyed.
    ~FeatureLink() { Stop(); }
    FeatureLink(const FeatureLink&) = delete;
    FeatureLink& operator=(const FeatureLink&) = delete;

    // To be called once: stop_ is never cleared again, and assigning to a std::thread that is
    // still running ends the program.
    void Start() {
        thread_ = std::thread([this] { Run(); });
    }

    // Returns once the thread has ended.
    void Stop() {
        {
            // Set under the mutex, so that Run cannot test stop_, miss the change and then fall
            // asleep after the notification has gone by.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        // Waits for a read or write in progress. Changes still queued are dropped, as Run tests
        // stop_ before it takes the next one. A second call, or one without Start, finds nothing
        // to join.
        if (thread_.joinable()) thread_.join();
    }

    // Only queues the change and wakes the thread, so the UI thread does not wait for the device.
    // Changes are made in the order they were asked for.
    void Change(PvGenParameter* feature, std::string text) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            changes_.emplace_back(feature, std::move(text));
        }
        wake_.notify_all();
    }

    // The rows the window shows; the others are read again only once.
    void InSight(std::vector<bool> rows) {
        // Positions are those of the rows last taken by the window. ReadAll checks that a position
        // still holds the same feature before it relies on them.
        std::lock_guard<std::mutex> lock(mutex_);
        inSight_ = std::move(rows);
    }

    // The rows and the status when they changed since the last call.
    bool Take(std::vector<Row>& rows, std::string& status) {
        // The lock is never held during device traffic, so this call is short even while a slow
        // read is under way. Before the first news it returns false and leaves both arguments
        // alone.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!changed_) return false;
        changed_ = false;
        rows = rows_;
        status = status_;
        return true;
    }

  private:
    void Run() {
        // The mutex is held throughout this loop except while the device is being talked to and
        // during the wait.
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (!changes_.empty()) {
                // The pair is moved into locals first, because pop_front destroys the element.
                const auto [feature, text] = std::move(changes_.front());
                changes_.pop_front();
                lock.unlock();
                // The qualifier is needed: inside this class a plain Change would name the member
                // that queues.
                const std::string status = gui::Change(feature, text);
                lock.lock();
                // The outcome is published before the features are read again, so the status line
                // need not wait for that pass.
                status_ = status;
                changed_ = true;
                ReadAll(lock);
                continue;
            }
            ReadAll(lock);
            // A change queued while ReadAll had the mutex released makes the condition true at
            // once, so it is handled without a wait. A timeout simply leads to the next pass.
            wake_.wait_for(lock, std::chrono::milliseconds(kRefreshMs),
                           [&] { return stop_ || !changes_.empty(); });
        }
    }

    // Reads the features again: only the rows in sight, once the list is
    // known (a changed feature is in sight: it was just clicked).
    void ReadAll(std::unique_lock<std::mutex>& lock) {
        // Called with the lock held and returns with it held, but releases it for the reading.
        // These copies let the loop run while the window calls Take, InSight or Change.
        const std::vector<Row> old = rows_;
        const std::vector<bool> inSight = inSight_;
        lock.unlock();
        std::vector<Row> rows;
        const uint32_t count = parameters_ != nullptr ? parameters_->GetCount() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            PvGenParameter* feature = parameters_->Get(i);
            if (feature == nullptr) continue;
            // Counted in rows, not by i, because a null feature leaves no row.
            const size_t at = rows.size();
            // A row is kept only if its position still holds the same feature. If A, B, C becomes
            // A, X, B, C, then X meets B, B meets C and C lies past the end, so all three are read
            // anew.
            const bool known = at < old.size() && old[at].feature == feature;
            // On the first pass both lists are empty, so everything is read once. After that a row
            // out of sight keeps its old text and costs no round trip.
            if (known && at < inSight.size() && !inSight[at]) {
                rows.push_back(old[at]);
            } else {
                rows.push_back(ReadRow(feature));
            }
        }
        lock.lock();
        // Equal rows are not published, which spares the window a redraw after a pass that found
        // nothing new.
        if (rows != rows_) {
            rows_ = std::move(rows);
            changed_ = true;
        }
    }

    // Not owned. The array and its features must outlive the thread, that is, until Stop has
    // returned.
    PvGenParameterArray* const parameters_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::deque<std::pair<PvGenParameter*, std::string>> changes_;
    std::vector<bool> inSight_;
    bool changed_ = false;
    std::vector<Row> rows_;
    std::string status_;
};

// The UI thread's half of the browser: it draws the rows last taken from link_ and sends changes
// back through it.
class BrowserPanel final : public Panel {
  public:
    explicit BrowserPanel(PvGenParameterArray* parameters) : link_(parameters) {}

    bool Attach(SDL_Window*, SDL_Renderer* renderer, uintptr_t window) override {
        window_id_ = window;
        // The thread starts only after the widgets are attached, so a failed Attach leaves none
        // running.
        if (!widgets_.Attach(renderer)) return false;
        link_.Start();
        return true;
    }

    void Detach() override {
        // The link goes first and may hold up the UI thread until a device call in progress
        // returns.
        link_.Stop();
        widgets_.Detach();
        Views().Drop(window_id_);
    }

    void Input(const SDL_Event& event) override { widgets_.Input(event); }

    // Zero asks for a paint at once. Otherwise the next one is due when the link is to be looked
    // at again.
    uint64_t Due() const override { return widgets_.Busy() || repaint_ ? 0 : nextLook_; }

    void Paint(uint64_t now, bool force) override {
        std::lock_guard<std::mutex> lock(ImGuiLock());
        bool changed = force || repaint_ || widgets_.Busy();
        if (now >= nextLook_) {
            // Asked in a statement of its own, so that news is fetched even when the window is to
            // be redrawn anyway.
            if (link_.Take(rows_, status_)) changed = true;
            // Moved on whether or not there was news, or Due would keep naming a time in the past.
            // A look at 1000 sets the next to 1050.
            nextLook_ = now + kLookMs;
        }
        if (!changed) return;
        widgets_.BeginFrame(now);
        Draw();
        widgets_.EndFrame();
        // Draw sets listOpen_ anew in each frame. Once the list is closed the count restarts, so
        // the next list waits for its own first frames.
        if (!listOpen_) listFrames_ = 0;
        // These states move on by frames, not by input, so they ask for more frames themselves. An
        // opened list requests another after frames 1 and 2, and stops after frame 3, which
        // reported its entries.
        repaint_ = focusFrames_ > 0 || (listOpen_ && listFrames_ < kListFrames);
        link_.InSight(inSight_);
        view_.frames = widgets_.Frames();
        view_.status = status_;
        if (widgets_.Settled()) Views().Put(window_id_, view_);
    }

  private:
    // A change asked for while drawing.
    void Set(const Row& row, const std::string& text) { link_.Change(row.feature, text); }

    void Draw() {
        ImGui::Text("%zu features", rows_.size());
        // The negative table height below keeps this much free at the bottom for the status line.
        const float footer = ImGui::GetFrameHeightWithSpacing();
        view_.rows.clear();
        view_.choices.clear();
        listOpen_ = false;
        const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY |
                                      ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingStretchProp;
        if (ImGui::BeginTable("features", 4, flags, ImVec2(0, -footer))) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 3.0f);
            ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 60.0f);
            ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch, 3.0f);
            ImGui::TableSetupColumn("Access", ImGuiTableColumnFlags_WidthFixed, 44.0f);
            ImGui::TableHeadersRow();
            // Reset only when the table is really drawn. If BeginTable returns false, the flags of
            // the last drawn table remain.
            inSight_.assign(rows_.size(), false);
            for (size_t i = 0; i < rows_.size(); ++i) {
                // Rows use the same widget labels, such as ##edit and ##value. The index keeps
                // their ImGui ids apart.
                ImGui::PushID(static_cast<int>(i));
                DrawRow(static_cast<int>(i));
                // Refers to the last item drawn, the access text that ends DrawRow. Rows scrolled
                // out of view are drawn and recorded too, so the view lists them all.
                inSight_[i] = ImGui::IsItemVisible();
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::TextUnformatted(status_.c_str());
    }

    void DrawRow(int index) {
        // The reference holds for the whole row: rows_ is replaced only in Paint, before drawing,
        // and Set merely queues a change.
        const Row& row = rows_[static_cast<size_t>(index)];
        BrowserRow seen;
        seen.name = row.name;
        seen.type = TypeName(row.type);
        seen.access = row.access;
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(row.name.c_str());
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(seen.type.c_str());
        ImGui::TableSetColumnIndex(2);
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        // ImGui does not accept an invisible button of zero width, and DrawValue uses this width
        // for one.
        const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        seen.cellX = static_cast<int>(cell.x);
        seen.cellY = static_cast<int>(cell.y);
        seen.cellWidth = static_cast<int>(width);
        seen.cellHeight = static_cast<int>(ImGui::GetTextLineHeight());
        DrawValue(index, row, seen);
        ImGui::TableSetColumnIndex(3);
        ImGui::TextUnformatted(row.access.c_str());
        view_.rows.push_back(std::move(seen));
    }

    // The last item's rectangle, with its text.
    static DrawnText ItemText(const std::string& text) {
        // To be called right after the item, before another is drawn.
        DrawnText drawn;
        drawn.text = text;
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        drawn.x = static_cast<int>(min.x);
        drawn.y = static_cast<int>(min.y);
        drawn.width = static_cast<int>(max.x - min.x);
        drawn.height = static_cast<int>(max.y - min.y);
        return drawn;
    }

    static DrawnText TextAt(const std::string& text, ImVec2 at) {
        DrawnText drawn;
        drawn.text = text;
        drawn.x = static_cast<int>(at.x);
        drawn.y = static_cast<int>(at.y);
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        // Rounds a fraction up: 41.2 gives 42, while an even 41 stays 41.
        drawn.width = static_cast<int>(size.x + 0.999f);
        drawn.height = static_cast<int>(size.y + 0.999f);
        return drawn;
    }

    // Draws the value in the form its type and access call for, and records in seen where its text
    // lies. While the field is active, seen.editing is set and no value is recorded.
    void DrawValue(int index, const Row& row, BrowserRow& seen) {
        const bool typed = row.type == PvGenTypeInteger || row.type == PvGenTypeFloat ||
                           row.type == PvGenTypeString;
        if (row.writable && typed && editing_ == index) {
            // The field takes the keyboard a frame after it asked for it.
            if (focusFrames_ > 0) ImGui::SetKeyboardFocusHere();
            ImGui::SetNextItemWidth(-FLT_MIN);
            if (ImGui::InputText(
                    "##edit", edit_, sizeof edit_,
                    ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
                // The edit ends before the change is made. The row goes on showing the old value
                // until the link has read the new one.
                editing_ = -1;
                Set(row, edit_);
            } else if (ImGui::IsItemDeactivated()) {
                editing_ = -1;  // Escape, or a click elsewhere
            } else if (ImGui::IsItemActive()) {
                // The field has the keyboard, so it must stop asking for it and the extra frames
                // can end.
                focusFrames_ = 0;
                seen.editing = true;
            } else if (focusFrames_ > 0 && --focusFrames_ == 0) {
                editing_ = -1;  // it never got the keyboard
            }
            return;
        }
        if (row.writable && row.type == PvGenTypeEnum) {
            ImGui::SetNextItemWidth(-FLT_MIN);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ImVec2 padding = ImGui::GetStyle().FramePadding;
            // The combo box draws its current value inside the frame's padding. The place is
            // worked out from the cursor before the box moves it on.
            seen.value = TextAt(row.value, ImVec2(at.x + padding.x, at.y + padding.y));
            if (ImGui::BeginCombo("##entries", row.value.c_str())) {
                // A list finds its place over its first frames.
                listOpen_ = true;
                ++listFrames_;
                for (const std::string& entry : row.entries) {
                    if (ImGui::Selectable(entry.c_str(), entry == row.value)) Set(row, entry);
                    if (listFrames_ >= kListFrames) view_.choices.push_back(ItemText(entry));
                }
                ImGui::EndCombo();
            }
            return;
        }
        if (row.writable && row.type == PvGenTypeBoolean) {
            // The check box flips this copy only. The row keeps the value last read until the link
            // reports the new one.
            bool value = row.value == "true";
            if (ImGui::Checkbox("##flag", &value)) Set(row, value ? "true" : "false");
            ImGui::SameLine();
            seen.value = TextAt(row.value, ImGui::GetCursorScreenPos());
            ImGui::TextUnformatted(row.value.c_str());
            return;
        }
        if (row.writable && row.type == PvGenTypeCommand) {
            // A command takes no value, and Change ignores the text for it.
            if (ImGui::SmallButton("Execute")) Set(row, std::string());
            seen.value = ItemText("Execute");
            return;
        }
        const ImVec2 at = ImGui::GetCursorScreenPos();
        seen.value = TextAt(row.value, at);
        ImGui::TextUnformatted(row.value.c_str());
        if (row.writable && typed) {
            // Back to the start of the text, so that the button lies over it. It spans the whole
            // cell, which makes an empty value clickable too.
            ImGui::SetCursorScreenPos(at);
            if (ImGui::InvisibleButton("##value",
                                       ImVec2(seen.cellWidth, ImGui::GetTextLineHeight()))) {
                editing_ = index;
                // Also makes repaint_ true, so the field appears in the next frame without further
                // input.
                focusFrames_ = kFocusFrames;
                std::snprintf(edit_, sizeof edit_, "%s", row.value.c_str());
            }
        }
    }

    FeatureLink link_;
    ImGuiWindow widgets_;
    uintptr_t window_id_ = 0;
    uint64_t nextLook_ = 0;
    std::vector<Row> rows_;
    bool listOpen_ = false;      // an enumeration's list is open
    int listFrames_ = 0;         // frames it has been open
    std::vector<bool> inSight_;  // rows drawn in sight in the last frame
    // Index of the row being edited, -1 for none. A single index and one buffer suffice, as only
    // one field is open at a time.
    int editing_ = -1;
    int focusFrames_ = 0;  // frames left for the field to take the keyboard
    char edit_[256] = {};
    std::string status_;
    BrowserView view_;
    bool repaint_ = false;
};

}  // namespace

// Nothing is read yet: the thread starts with Attach. A null array gives an empty table.
std::shared_ptr<Panel> MakeBrowserPanel(PvGenParameterArray* parameters) {
    return std::make_shared<BrowserPanel>(parameters);
}

}  // namespace zynsdk::gui

namespace zynsdk::testing {

// The handle must be the one the panel was attached with. After Detach its view has been dropped.
bool GetBrowserView(uintptr_t window, BrowserView& view) {
    return zynsdk::gui::Views().Get(window, view);
}

}  // namespace zynsdk::testing
