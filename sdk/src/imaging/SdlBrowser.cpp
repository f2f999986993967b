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
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ToolContent.h"
#include "widgets/ImGuiLayer.h"
#include "widgets/WidgetPanel.h"
#include "zynsdk/PvGenICam.h"
#include "zynsdk/testing/WidgetHooks.h"

namespace zynsdk::gui {
namespace {

using testing::BrowserRow;
using testing::BrowserView;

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

Row ReadRow(PvGenParameter* feature) {
    Row row;
    row.feature = feature;
    row.name = feature->GetName().str();
    feature->GetType(row.type);
    const FeatureAccess access = AccessOf(*feature);
    row.writable = access.writable;
    row.access = access.Name();
    if (!access.readable) return row;
    row.value = ValueText(*feature);
    if (auto* enumeration = dynamic_cast<PvGenEnum*>(feature)) {
        row.entries = EntryNames(*enumeration);
    }
    return row;
}

// Makes a change; the outcome as the status line shows it.
std::string Change(PvGenParameter* feature, const std::string& text) {
    const PvResult result = SetFromText(*feature, text);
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

    void Start() {
        thread_.Start([this](std::unique_lock<std::mutex>& lock) { Run(lock); });
    }

    // Returns once the thread has ended.
    void Stop() { thread_.Stop(); }

    void Change(PvGenParameter* feature, std::string text) {
        thread_.Post([&] { changes_.emplace_back(feature, std::move(text)); });
    }

    // The rows the window shows; the others are read again only once.
    void InSight(std::vector<bool> rows) {
        std::lock_guard<std::mutex> lock(thread_.Mutex());
        inSight_ = std::move(rows);
    }

    // The rows and the status when they changed since the last call.
    bool Take(std::vector<Row>& rows, std::string& status) {
        std::lock_guard<std::mutex> lock(thread_.Mutex());
        if (!changed_) return false;
        changed_ = false;
        rows = rows_;
        status = status_;
        return true;
    }

  private:
    void Run(std::unique_lock<std::mutex>& lock) {
        while (!thread_.Stopping()) {
            if (!changes_.empty()) {
                const auto [feature, text] = std::move(changes_.front());
                changes_.pop_front();
                lock.unlock();
                const std::string status = gui::Change(feature, text);
                lock.lock();
                status_ = status;
                changed_ = true;
                ReadAll(lock);
                continue;
            }
            ReadAll(lock);
            thread_.Wait(lock, kRefreshMs, [&] { return !changes_.empty(); });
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

    PvGenParameterArray* const parameters_;
    // Guarded by the thread's mutex.
    std::deque<std::pair<PvGenParameter*, std::string>> changes_;
    std::vector<bool> inSight_;
    bool changed_ = false;
    std::vector<Row> rows_;
    std::string status_;
    PanelThread thread_;  // last: ends before the state it uses goes
};

class BrowserPanel final : public WidgetPanel<BrowserView> {
  public:
    explicit BrowserPanel(PvGenParameterArray* parameters) : link_(parameters) {}

    // Zero asks for a paint at once. Otherwise the next one is due when the link is to be looked
    // at again.
    uint64_t Due() const override { return widgets_.Busy() || repaint_ ? 0 : nextLook_; }

    void Paint(uint64_t now, bool force) override {
        std::lock_guard<std::mutex> lock(ImGuiLock());
        bool changed = force || repaint_ || widgets_.Busy();
        if (now >= nextLook_) {
            if (link_.Take(rows_, status_)) changed = true;
            nextLook_ = now + kLookMs;
        }
        if (!changed) return;
        widgets_.BeginFrame(now);
        Draw();
        widgets_.EndFrame();
        if (!listOpen_) listFrames_ = 0;
        repaint_ = focusFrames_ > 0 || (listOpen_ && listFrames_ < kListFrames);
        link_.InSight(inSight_);
        view_.status = status_;
        Publish(view_);
    }

  private:
    void Started() override { link_.Start(); }
    void Stopping() override { link_.Stop(); }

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

bool GetBrowserView(uintptr_t window, BrowserView& view) {
    return zynsdk::gui::WidgetPanel<BrowserView>::Views().Get(window, view);
}

}  // namespace zynsdk::testing
