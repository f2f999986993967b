// The driver's feature browser and terminal window on a Windows desktop
// (under Wine, on a virtual X server), worked as a user would: the browser
// lists the camera's features and a value typed into it reaches the camera;
// text typed into the terminal goes to the IP engine's serial port 1 and
// its echo is shown. The controls are read back through the window system,
// and their pixels through GDI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DriverFixture.h"
#include "GdiReadBack.h"
#include "zynsdk/PvGUI.h"

namespace {

using zyn::test::GdiReadBack;
using zyn::test::Rgb;
using zyn::test::WaitFor;

// Control ids of the tool windows' children.
constexpr int kFeatureList = 101, kFeatureValue = 102, kFeatureSet = 103, kFeatureStatus = 104;
constexpr int kTerminalOutput = 201, kTerminalInput = 202;

std::wstring Text(HWND window) {
    wchar_t text[4096] = {};
    // WM_GETTEXT: read through the owning (UI) thread.
    SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
    return text;
}

std::vector<std::wstring> Rows(HWND list) {
    std::vector<std::wstring> rows;
    const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const auto length = static_cast<int>(SendMessageW(list, LB_GETTEXTLEN, i, 0));
        std::wstring row(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row.data()));
        row.resize(static_cast<size_t>(std::max(length, 0)));
        rows.push_back(row);
    }
    return rows;
}

int RowOf(HWND list, const std::wstring& name) {
    const std::vector<std::wstring> rows = Rows(list);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].rfind(name + L"\t", 0) == 0) return static_cast<int>(i);
    }
    return -1;
}

// A click on a row of the list, as the list reports it to its window.
void SelectRow(HWND window, HWND list, int row) {
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(kFeatureList, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
}

// Keys typed into a control (its thread takes them from its queue).
void Type(HWND control, const std::wstring& text) {
    for (wchar_t c : text) PostMessageW(control, WM_CHAR, c, 1);
}

class Win32ToolWindowTest : public zyn::test::DriverTest {
  protected:
    void SetUp() override {
        if (!zyn::test::HaveScreen(gdi_.Ok(), "desktop")) return;
        DriverTest::SetUp();
        AddCamera();
        ASSERT_NE(Load(), nullptr);
    }

    // Some pixel of the control's client area is far from the colour:
    // something (text) is drawn on it.
    bool DrawnOn(HWND control, Rgb blank) {
        RECT client;
        GetClientRect(control, &client);
        return WaitFor(
            [&] { return gdi_.Distance(control, 0, 0, client.right, client.bottom, blank) > 64; });
    }

    GdiReadBack gdi_;
};

TEST_F(Win32ToolWindowTest, TheFeatureBrowserListsTheFeaturesAndSetsAWritableOne) {
    ASSERT_EQ(Host()->SetParameter(510, 1), 0);
    PvGenBrowserWnd* browser = device_->Display().GenBrowserWindow();
    ASSERT_NE(browser, nullptr);
    HWND window = static_cast<HWND>(browser->GetHandle());
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(Text(window), L"\u8bbe\u5907\u53c2\u6570\u63a7\u5236");
    HWND list = GetDlgItem(window, kFeatureList);
    ASSERT_NE(list, nullptr);

    int64_t width = 0;
    ASSERT_TRUE(camera_->Feature("Width")->GetInteger(width).IsOK());
    const int row = RowOf(list, L"Width");
    ASSERT_GE(row, 0);
    EXPECT_EQ(Rows(list)[row], L"Width\tInteger\t" + std::to_wstring(width) + L"\tRW");
    EXPECT_TRUE(DrawnOn(list, {255, 255, 255}));
    EXPECT_GE(RowOf(list, L"PixelFormat"), 0);

    // The user picks the row, types a value and presses Set.
    SelectRow(window, list, row);
    HWND value = GetDlgItem(window, kFeatureValue);
    EXPECT_EQ(Text(value), std::to_wstring(width));
    const int64_t wanted = width / 2;
    SendMessageW(value, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(std::to_wstring(wanted).c_str()));
    SendMessageW(GetDlgItem(window, kFeatureSet), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] {
        int64_t now = 0;
        camera_->Feature("Width")->GetInteger(now);
        return now == wanted;
    }));
    EXPECT_EQ(Text(GetDlgItem(window, kFeatureStatus)), L"Width: OK");
    EXPECT_EQ(Rows(list)[RowOf(list, L"Width")],
              L"Width\tInteger\t" + std::to_wstring(wanted) + L"\tRW");

    // Typed into the value line and Enter pressed: the same as Set.
    const int64_t typed = wanted / 2;
    SendMessageW(value, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    Type(value, std::to_wstring(typed) + L"\r");
    EXPECT_TRUE(WaitFor([&] {
        int64_t now = 0;
        camera_->Feature("Width")->GetInteger(now);
        return now == typed;
    }));

    // A value that is no number reaches nothing.
    SendMessageW(value, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"wide"));
    SendMessageW(GetDlgItem(window, kFeatureSet), BM_CLICK, 0, 0);
    EXPECT_EQ(Text(GetDlgItem(window, kFeatureStatus)), L"Width: INVALID_PARAMETER");
    int64_t now = 0;
    camera_->Feature("Width")->GetInteger(now);
    EXPECT_EQ(now, typed);

    // Closed by the user: asking again opens a fresh browser.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(window); }));
    ASSERT_EQ(Host()->SetParameter(510, 1), 0);
    browser = device_->Display().GenBrowserWindow();
    ASSERT_NE(browser, nullptr);
    HWND again = static_cast<HWND>(browser->GetHandle());
    EXPECT_TRUE(IsWindow(again));
    EXPECT_GE(RowOf(GetDlgItem(again, kFeatureList), L"Width"), 0);
    ASSERT_EQ(Host()->SetParameter(510, 0), 0);
    EXPECT_FALSE(IsWindow(again));
}

TEST_F(Win32ToolWindowTest, TheTerminalSendsTypedTextToPortOneAndShowsTheEcho) {
    ASSERT_EQ(Host()->SetParameter(900, 1), 0);
    PvTerminalIPEngineWnd* terminal = device_->Display().TerminalWindow();
    ASSERT_NE(terminal, nullptr);
    HWND window = static_cast<HWND>(terminal->GetHandle());
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(Text(window), L"\u4e32\u53e3\u8c03\u8bd5");
    HWND input = GetDlgItem(window, kTerminalInput);
    HWND output = GetDlgItem(window, kTerminalOutput);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);

    Type(input, L"hello 1\r");
    ASSERT_TRUE(WaitFor([&] { return Text(output) == L"hello 1\r\n"; })) << Text(output).size();
    const std::vector<uint8_t> received = camera_->Port1Received();
    EXPECT_EQ(std::string(received.begin(), received.end()), "hello 1\r");
    EXPECT_EQ(Text(input), L"") << "sent text leaves the input line";
    EXPECT_TRUE(DrawnOn(output, {255, 255, 255}));

    Type(input, L"again\r");
    EXPECT_TRUE(WaitFor([&] { return Text(output) == L"hello 1\r\nagain\r\n"; }));

    // Closed by the user, opened again: the port was let go with the
    // window, so the fresh one talks too.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(window); }));
    ASSERT_EQ(Host()->SetParameter(900, 1), 0);
    terminal = device_->Display().TerminalWindow();
    ASSERT_NE(terminal, nullptr);
    HWND again = static_cast<HWND>(terminal->GetHandle());
    ASSERT_TRUE(IsWindow(again));
    Type(GetDlgItem(again, kTerminalInput), L"third\r");
    EXPECT_TRUE(WaitFor([&] { return Text(GetDlgItem(again, kTerminalOutput)) == L"third\r\n"; }))
        << "output: " << Text(GetDlgItem(again, kTerminalOutput)).size() << " characters";
    ASSERT_EQ(Host()->SetParameter(900, 0), 0);
    EXPECT_FALSE(IsWindow(again));
}

}  // namespace
