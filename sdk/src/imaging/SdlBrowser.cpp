// The feature browser on the screen: every feature of the tree with its
// name, type, value and access, in a table. A writable value is changed in
// place: integers, floats and strings by clicking the value and typing (Enter
// sets it, Escape leaves it), enumerations from a list of their entries,
// booleans with a check box, commands with a button. Values are read again
// every second and right after a change.
#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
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

constexpr uint64_t kRefreshMs = 1000;
constexpr int kFocusFrames = 8;
constexpr int kListFrames = 3;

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

struct Row {
    PvGenParameter* feature = nullptr;
    std::string name;
    PvGenType type = PvGenTypeUndefined;
    std::string value;
    std::string access;
    bool writable = false;
    std::vector<std::string> entries;  // enumerations
    bool operator==(const Row&) const = default;
};

Row ReadRow(PvGenParameter* feature) {
    Row row;
    row.feature = feature;
    row.name = feature->GetName().str();
    feature->GetType(row.type);
    const bool available = feature->IsAvailable();
    const bool readable = available && feature->IsReadable();
    row.writable = available && feature->IsWritable();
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
            if (enumeration->GetEntryName(i, entry).IsOK()) row.entries.push_back(entry.str());
        }
    }
    return row;
}

class BrowserPanel final : public Panel {
  public:
    explicit BrowserPanel(PvGenParameterArray* parameters) : parameters_(parameters) {}

    bool Attach(SDL_Window*, SDL_Renderer* renderer, uintptr_t window) override {
        window_id_ = window;
        return widgets_.Attach(renderer);
    }

    void Detach() override {
        widgets_.Detach();
        Views().Drop(window_id_);
    }

    void Input(const SDL_Event& event) override { widgets_.Input(event); }

    uint64_t Due() const override { return widgets_.Busy() || repaint_ ? 0 : nextRefresh_; }

    void Paint(uint64_t now, bool force) override {
        std::lock_guard<std::mutex> lock(ImGuiLock());
        bool changed = force || repaint_ || widgets_.Busy();
        if (now >= nextRefresh_) {
            changed = Refresh() || changed;
            nextRefresh_ = now + kRefreshMs;
        }
        if (!changed) return;
        widgets_.BeginFrame(now);
        Draw();
        widgets_.EndFrame();
        if (!listOpen_) listFrames_ = 0;
        repaint_ = pending_ || focusFrames_ > 0 || (listOpen_ && listFrames_ < kListFrames);
        if (pending_) Apply();
        view_.frames = widgets_.Frames();
        view_.status = status_;
        if (widgets_.Settled()) Views().Put(window_id_, view_);
    }

  private:
    // Reads the features again (over a network each read is a round trip:
    // only the rows in sight, once the list is known); true when anything
    // shown changed.
    bool Refresh() {
        std::vector<Row> rows;
        const uint32_t count = parameters_ != nullptr ? parameters_->GetCount() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            PvGenParameter* feature = parameters_->Get(i);
            if (feature == nullptr) continue;
            const size_t at = rows.size();
            const bool known = at < rows_.size() && rows_[at].feature == feature;
            if (known && at < inSight_.size() && !inSight_[at]) {
                rows.push_back(rows_[at]);
            } else {
                rows.push_back(ReadRow(feature));
            }
        }
        if (rows == rows_) return false;
        rows_ = std::move(rows);
        return true;
    }

    // A change asked for while drawing; made after the frame, when the rows
    // may be read again.
    void Set(const Row& row, const std::string& text) {
        pending_ = true;
        pendingFeature_ = row.feature;
        pendingText_ = text;
    }

    void Apply() {
        pending_ = false;
        Row row;
        for (const Row& r : rows_) {
            if (r.feature == pendingFeature_) row = r;
        }
        if (row.feature == nullptr) return;
        const std::string& text = pendingText_;
        PvResult result = PvResult::INVALID_PARAMETER;
        char* end = nullptr;
        if (auto* integer = dynamic_cast<PvGenInteger*>(row.feature)) {
            const long long value = std::strtoll(text.c_str(), &end, 0);
            if (!text.empty() && *end == '\0') result = integer->SetValue(value);
        } else if (auto* real = dynamic_cast<PvGenFloat*>(row.feature)) {
            const double value = std::strtod(text.c_str(), &end);
            if (!text.empty() && *end == '\0') result = real->SetValue(value);
        } else if (auto* string = dynamic_cast<PvGenString*>(row.feature)) {
            result = string->SetValue(PvString(text));
        } else if (auto* enumeration = dynamic_cast<PvGenEnum*>(row.feature)) {
            result = enumeration->SetValue(PvString(text));
        } else if (auto* boolean = dynamic_cast<PvGenBoolean*>(row.feature)) {
            result = boolean->SetValue(text == "true");
        } else if (auto* command = dynamic_cast<PvGenCommand*>(row.feature)) {
            result = command->Execute();
        }
        Refresh();
        status_ =
            row.name + (result.IsOK() ? ": done" : std::string(": ") + result.GetCodeString());
    }

    void Draw() {
        ImGui::Text("%zu features", rows_.size());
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
            inSight_.assign(rows_.size(), false);
            for (size_t i = 0; i < rows_.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                DrawRow(static_cast<int>(i));
                inSight_[i] = ImGui::IsItemVisible();
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::TextUnformatted(status_.c_str());
    }

    void DrawRow(int index) {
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
        drawn.width = static_cast<int>(size.x + 0.999f);
        drawn.height = static_cast<int>(size.y + 0.999f);
        return drawn;
    }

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
                editing_ = -1;
                Set(row, edit_);
            } else if (ImGui::IsItemDeactivated()) {
                editing_ = -1;  // Escape, or a click elsewhere
            } else if (ImGui::IsItemActive()) {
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
            bool value = row.value == "true";
            if (ImGui::Checkbox("##flag", &value)) Set(row, value ? "true" : "false");
            ImGui::SameLine();
            seen.value = TextAt(row.value, ImGui::GetCursorScreenPos());
            ImGui::TextUnformatted(row.value.c_str());
            return;
        }
        if (row.writable && row.type == PvGenTypeCommand) {
            if (ImGui::SmallButton("Execute")) Set(row, std::string());
            seen.value = ItemText("Execute");
            return;
        }
        const ImVec2 at = ImGui::GetCursorScreenPos();
        seen.value = TextAt(row.value, at);
        ImGui::TextUnformatted(row.value.c_str());
        if (row.writable && typed) {
            ImGui::SetCursorScreenPos(at);
            if (ImGui::InvisibleButton("##value",
                                       ImVec2(seen.cellWidth, ImGui::GetTextLineHeight()))) {
                editing_ = index;
                focusFrames_ = kFocusFrames;
                std::snprintf(edit_, sizeof edit_, "%s", row.value.c_str());
            }
        }
    }

    PvGenParameterArray* parameters_;
    ImGuiWindow widgets_;
    uintptr_t window_id_ = 0;
    uint64_t nextRefresh_ = 0;
    std::vector<Row> rows_;
    bool listOpen_ = false;      // an enumeration's list is open
    int listFrames_ = 0;         // frames it has been open
    std::vector<bool> inSight_;  // rows drawn in sight in the last frame
    int editing_ = -1;
    int focusFrames_ = 0;  // frames left for the field to take the keyboard
    char edit_[256] = {};
    std::string status_;
    BrowserView view_;
    bool repaint_ = false;
    bool pending_ = false;
    PvGenParameter* pendingFeature_ = nullptr;
    std::string pendingText_;
};

}  // namespace

std::shared_ptr<Panel> MakeBrowserPanel(PvGenParameterArray* parameters) {
    return std::make_shared<BrowserPanel>(parameters);
}

}  // namespace zynsdk::gui

namespace zynsdk::testing {

bool GetBrowserView(uintptr_t window, BrowserView& view) {
    return zynsdk::gui::Views().Get(window, view);
}

}  // namespace zynsdk::testing
