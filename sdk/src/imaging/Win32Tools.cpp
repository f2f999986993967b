// The feature browser and the terminal window on Windows (Win32Tools.h).
#include "Win32Tools.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ToolContent.h"
#include "zynsdk/PvDevice.h"
#include "zynsdk/PvGenICam.h"
#include "zynsdk/PvSerial.h"

namespace zynsdk::gui::win32 {
namespace {

// Pixel sizes shared by the Layout methods of both panels, so their edges and button columns line
// up the same way.
constexpr int kMargin = 6;
constexpr int kLineHeight = 24;
constexpr int kButtonWidth = 80;

// UTF-8 to UTF-16 in two passes: the call without a buffer returns the length needed, the second
// one fills it. The size is passed explicitly, so no terminator is counted. Empty text returns
// early because the API treats a size of 0 as an error.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(length, 0)), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

// The reverse of Wide, with the same two passes. The last two arguments have to stay null, since
// WideCharToMultiByte rejects them for CP_UTF8.
std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    }
    return narrow;
}

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // GetWindowTextW also writes a terminator, so the buffer is one character longer and is cut
    // back afterwards: "abc" takes 4 characters and is returned as 3.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The 10 by 10 size is a placeholder until Layout places the control. For a child window the menu
// argument carries the control id, which later arrives in WM_COMMAND and reaches the panel's
// Command.
HWND Control(HWND parent, HINSTANCE module, const wchar_t* kind, const wchar_t* text, DWORD style,
             int id) {
    return CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), module, nullptr);
}

// Sizes are clamped to 1 because Layout subtracts fixed heights: a browser 40 pixels high would
// give its list 40 - 18 - 48 = -26.
void Place(HWND control, int x, int y, int width, int height) {
    MoveWindow(control, x, y, std::max(width, 1), std::max(height, 1), TRUE);
}

// Enter in an edit line presses the button next to it.
constexpr wchar_t kEditProc[] = L"ZynSdkEditProc";
constexpr wchar_t kEnterButton[] = L"ZynSdkEnterButton";

// Replaces the window procedure of an edit control. Its state lives in window properties rather
// than in globals, so one function serves the edit lines of both panels.
LRESULT CALLBACK EnterEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto previous = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kEditProc));
    // The character is swallowed here, as a single-line edit control would answer it with a beep.
    // The parent gets the same WM_COMMAND as for a real click, so both ways end in the same
    // Command branch, and it has been handled by the time SendMessageW returns.
    if (message == WM_CHAR && wParam == L'\r') {
        auto* button = static_cast<HWND>(GetPropW(hwnd, kEnterButton));
        if (button != nullptr) {
            SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
        }
        return 0;
    }
    // This is the last message a window receives, and properties have to be removed before it is
    // gone. The earlier procedure was read above, so the message can still be passed on to it.
    if (message == WM_NCDESTROY) {
        RemovePropW(hwnd, kEditProc);
        RemovePropW(hwnd, kEnterButton);
    }
    // A message can arrive after the procedure is swapped but before its predecessor is stored,
    // and then goes to the default handling.
    if (previous == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

// The button is stored before the procedure is swapped, so EnterEditProc finds it from the start.
// SetWindowLongPtrW returns the procedure it replaced, which has to be kept because the edit's own
// behaviour lives there.
void EnterPresses(HWND edit, HWND button) {
    SetPropW(edit, kEnterButton, button);
    SetPropW(edit, kEditProc,
             reinterpret_cast<HANDLE>(SetWindowLongPtrW(
                 edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EnterEditProc))));
}

// ---------------------------------------------------------------------------
// Feature browser
// ---------------------------------------------------------------------------
class FeatureBrowser final : public ToolPanel {
  public:
    FeatureBrowser(HWND window, HINSTANCE module, PvGenParameterArray* features)
        : features_(features) {
        // LBS_NOTIFY makes the list report selection changes, and LBS_USETABSTOPS makes it expand
        // the tabs between columns. LBS_NOINTEGRALHEIGHT keeps the exact height given by Layout,
        // which places the edit line right below it.
        list_ =
            Control(window, module, L"LISTBOX", L"",
                    WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT,
                    kFeatureList);
        value_ = Control(window, module, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL, kFeatureValue);
        set_ = Control(window, module, L"BUTTON", L"Set", BS_DEFPUSHBUTTON, kFeatureSet);
        status_ = Control(window, module, L"STATIC", L"", SS_LEFT, kFeatureStatus);
        // A stock object belongs to the system and needs no deletion.
        const HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
        for (HWND control : {list_, value_, set_, status_}) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        EnterPresses(value_, set_);
        INT tabs[3] = {120, 170, 260};  // dialog units: type, value, access
        SendMessageW(list_, LB_SETTABSTOPS, 3, reinterpret_cast<LPARAM>(tabs));
        Refresh();
    }

    void Layout(int width, int height) override {
        // For a height of 300 the list gets 300 - 18 - 48 = 234 and ends at 240. The edit line
        // starts at 246 and the status line at 270, which ends at 294 and leaves one margin.
        const int listHeight = height - 3 * kMargin - 2 * kLineHeight;
        Place(list_, kMargin, kMargin, width - 2 * kMargin, listHeight);
        const int line = kMargin + listHeight + kMargin;
        // For a width of 400 the edit line is 400 - 18 - 80 = 302 wide and ends at 308; the button
        // starts at 314, one margin further.
        Place(value_, kMargin, line, width - 3 * kMargin - kButtonWidth, kLineHeight);
        Place(set_, width - kMargin - kButtonWidth, line, kButtonWidth, kLineHeight);
        Place(status_, kMargin, line + kLineHeight, width - 2 * kMargin, kLineHeight);
    }

    void Command(int id, int code) override {
        if (id == kFeatureList && code == LBN_SELCHANGE) {
            const int row = Selected();
            if (row >= 0) SetWindowTextW(value_, Wide(rows_[row].value).c_str());
        } else if (id == kFeatureSet && code == BN_CLICKED) {
            const int row = Selected();
            if (row < 0) return;
            Row& entry = rows_[row];
            const PvResult result = SetFromText(*entry.feature, Utf8(WindowText(value_)));
            const std::string status = entry.name + ": " + result.GetCodeString();
            SetWindowTextW(status_, Wide(status).c_str());
            Refresh();
        }
    }

    void Tick() override { Refresh(); }
    UINT TickMs() const override { return 1000; }

  private:
    // The value is kept apart from the joined text because a selection copies just the value into
    // the edit line; the joined text is what Refresh compares.
    struct Row {
        PvGenParameter* feature = nullptr;
        PvGenType type = PvGenTypeUndefined;
        std::string name, value, text;
    };

    // LB_GETCURSEL returns a negative number when nothing is selected. The upper bound keeps the
    // result usable as an index into rows_.
    int Selected() const {
        const auto row = static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0));
        return row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
    }

    // Rows whose text changed are replaced; the selection stays.
    void Refresh() {
        const uint32_t count = features_ != nullptr ? features_->GetCount() : 0;
        std::vector<Row> rows;
        for (uint32_t i = 0; i < count; ++i) {
            PvGenParameter* feature = features_->Get(i);
            if (feature == nullptr) continue;
            Row row;
            row.feature = feature;
            feature->GetType(row.type);
            row.name = feature->GetName().str();
            row.value = feature->IsReadable() ? ValueText(*feature) : std::string();
            row.text = row.name + "\t" + TypeName(row.type) + "\t" + row.value + "\t" +
                       AccessOf(*feature).Name();
            rows.push_back(std::move(row));
        }
        const int selected = Selected();
        const bool same = rows.size() == rows_.size();
        SendMessageW(list_, WM_SETREDRAW, FALSE, 0);  // drawn once, after the changes
        if (!same) SendMessageW(list_, LB_RESETCONTENT, 0, 0);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (same && rows[i].text == rows_[i].text) continue;
            const std::wstring text = Wide(rows[i].text);
            if (same) SendMessageW(list_, LB_DELETESTRING, i, 0);
            SendMessageW(list_, LB_INSERTSTRING, same ? i : static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(text.c_str()));
        }
        rows_ = std::move(rows);
        if (selected >= 0 && selected < static_cast<int>(rows_.size())) {
            SendMessageW(list_, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
        }
        SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list_, nullptr, TRUE);
    }

    PvGenParameterArray* features_;
    std::vector<Row> rows_;
    HWND list_ = nullptr, value_ = nullptr, set_ = nullptr, status_ = nullptr;
};

// ---------------------------------------------------------------------------
// Terminal
// ---------------------------------------------------------------------------
constexpr uint32_t kReadLimit = 4096;  // bytes taken from the port per tick

class Terminal final : public ToolPanel {
  public:
    Terminal(HWND window, HINSTANCE module, PvDevice* device) {
        output_ = Control(window, module, L"EDIT", L"",
                          WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                          kTerminalOutput);
        input_ = Control(window, module, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL, kTerminalInput);
        send_ = Control(window, module, L"BUTTON", L"Send", BS_DEFPUSHBUTTON, kTerminalSend);
        const HGDIOBJ font = GetStockObject(ANSI_FIXED_FONT);
        for (HWND control : {output_, input_, send_}) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        EnterPresses(input_, send_);  // Enter in the input line sends
        // The null test comes first, so Open is not called without a device.
        if (device == nullptr || port_.Open(device, PvIPEngineSerial1).IsFailure()) {
            Append("(the serial port cannot be opened)\r\n");
        }
    }

    ~Terminal() override {
        if (port_.IsOpened()) port_.Close();
    }

    void Layout(int width, int height) override {
        // For a height of 300 the output gets 300 - 18 - 24 = 258, and the input line starts at
        // 270.
        const int outputHeight = height - 3 * kMargin - kLineHeight;
        Place(output_, kMargin, kMargin, width - 2 * kMargin, outputHeight);
        const int line = 2 * kMargin + outputHeight;
        Place(input_, kMargin, line, width - 3 * kMargin - kButtonWidth, kLineHeight);
        Place(send_, width - kMargin - kButtonWidth, line, kButtonWidth, kLineHeight);
    }

    void Command(int id, int code) override {
        if (id == kTerminalSend && code == BN_CLICKED) SendTyped();
    }

    void Tick() override {
        const std::string bytes = ReadReady(port_, kReadLimit);
        if (bytes.empty()) return;
        // Line ends as the edit control shows them.
        std::string text;
        for (const char c : bytes) {
            if (c == '\n' && lastWasCr_) {
                lastWasCr_ = false;
                continue;
            }
            lastWasCr_ = c == '\r';
            if (c == '\r' || c == '\n') {
                text += "\r\n";
            } else if (c != '\0') {
                text += c;
            }
        }
        Append(text);
    }
    UINT TickMs() const override { return 20; }

  private:
    // The typed text goes to the port as it is, in the system's code page,
    // followed by a carriage return.
    void SendTyped() {
        const std::wstring typed = WindowText(input_);
        SetWindowTextW(input_, L"");
        if (!port_.IsOpened()) return;
        const int size = static_cast<int>(typed.size());
        // An empty line gives length 0, so a bare carriage return is sent; "ls" becomes three
        // bytes.
        const int length =
            WideCharToMultiByte(CP_ACP, 0, typed.data(), size, nullptr, 0, nullptr, nullptr);
        std::string bytes(static_cast<size_t>(std::max(length, 0)), '\0');
        if (length > 0) {
            WideCharToMultiByte(CP_ACP, 0, typed.data(), size, bytes.data(), length, nullptr,
                                nullptr);
        }
        bytes += '\r';
        uint32_t written = 0;
        port_.Write(reinterpret_cast<const uint8_t*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size()), written);
    }

    void Append(const std::string& text) {
        if (text.empty()) return;
        const int size = static_cast<int>(text.size());
        const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
        std::wstring wide(static_cast<size_t>(std::max(length, 0)), L'\0');
        if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
        // Equal start and end make an empty selection behind the last character, so EM_REPLACESEL
        // inserts there instead of replacing text. It works on a read-only edit too, and FALSE
        // keeps the insertion out of the undo buffer.
        const auto end = static_cast<WPARAM>(GetWindowTextLengthW(output_));
        SendMessageW(output_, EM_SETSEL, end, static_cast<LPARAM>(end));
        SendMessageW(output_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
    }

    HWND output_ = nullptr, input_ = nullptr, send_ = nullptr;
    PvSerialPortIPEngine port_;
    // A member rather than a local, so a CR at the end of one tick and its LF at the start of the
    // next still count as one line end.
    bool lastWasCr_ = false;
};

}  // namespace

// The window has to exist already, as the constructor creates its child controls and fills the
// list at once. A null array gives an empty list.
std::unique_ptr<ToolPanel> MakeFeatureBrowser(HWND window, HINSTANCE module,
                                              PvGenParameterArray* features) {
    return std::make_unique<FeatureBrowser>(window, module, features);
}

std::unique_ptr<ToolPanel> MakeTerminal(HWND window, HINSTANCE module, PvDevice* device) {
    return std::make_unique<Terminal>(window, module, device);
}

}  // namespace zynsdk::gui::win32
