// The feature browser and the terminal on a real X server, used as a user
// would: clicks and keys go through the X server, and what a window shows
// is read back from the server and compared, pixel for pixel, with the same
// text drawn offscreen by the same widget layer. Behind the windows is a
// virtual camera: a change typed into the browser must reach it, and text
// typed into the terminal must come back from its serial port 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zynsdk/PvDevice.h"
#include "zynsdk/PvGUI.h"
#include "zynsdk/VirtualIPEngine.h"
#include "zynsdk/testing/TestHooks.h"
#include "zynsdk/testing/WidgetHooks.h"
// Xlib last: its macros (None, Bool) clash with the names above.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "XReadBack.h"

namespace {

using zyn::test::WaitFor;
using zyn::test::Xid;
using zyn::test::XReadBack;
using zynsdk::testing::BrowserRow;
using zynsdk::testing::BrowserView;
using zynsdk::testing::DrawnText;
using zynsdk::testing::TerminalView;
namespace virt = zynsdk::virt;

// Fixture for tests that need both a screen and a camera: SetUp makes a virtual camera and
// connects device_ to it, the tests drive the windows through x_, and the camera's own record
// tells what really arrived. Mismatch and OnScreen tie the two sides together by comparing what
// the widget layer says it drew with the server's pixels.
class WidgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // HaveScreen has already marked the test as skipped or failed here. GoogleTest then leaves
        // out the test body but still runs TearDown, which therefore has to cope with no camera
        // and no connection.
        if (!zyn::test::HaveScreen(x_.Ok(), "X server")) {
            return;
        }
        virt::CameraConfig config;
        config.mac = "00:11:1c:00:19:01";
        config.ip = "169.254.19.1";
        // The camera must exist before Connect, which looks it up by the MAC address set above.
        camera_ = virt::AddCamera(config);
        ASSERT_NE(camera_, nullptr);
        ASSERT_TRUE(device_.Connect(PvString(config.mac)).IsOK());
    }

    void TearDown() override {
        // The device lets go of the camera before the camera is removed. The check also covers a
        // test that disconnected by itself and one that was skipped in SetUp.
        if (device_.IsConnected()) device_.Disconnect();
        if (camera_) virt::RemoveCamera(camera_->Config().mac);
    }

    // The number of pixels of the drawn text that differ from the same text
    // drawn offscreen (-1 when either cannot be read).
    int Mismatch(Window window, const DrawnText& drawn) {
        int width = 0, height = 0;
        std::vector<uint32_t> want;
        if (!zynsdk::testing::RenderTextOffscreen(drawn.text, width, height, want)) return -1;
        // Sizes must agree before pixels are compared, because `want` is indexed with this width
        // and height. An empty text counts as unreadable, so that comparing no pixels at all
        // cannot pass as a match.
        if (width != drawn.width || height != drawn.height || width == 0) return -1;
        // The server's copy starts at the text's corner, so pixel (0, 0) of the image is (drawn.x,
        // drawn.y) of the window. XGetImage needs the rectangle to lie inside a window that is
        // viewable.
        XImage* image = XGetImage(x_.Get(), window, drawn.x, drawn.y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr) return -1;
        int differ = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Only the low 24 bits hold colour; whatever the server puts above them must not
                // count as a difference.
                const auto got = static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
                // `want` is stored row by row: with a width of 20, pixel (3, 2) is entry 2 * 20 +
                // 3 = 43.
                if (got != want[static_cast<size_t>(y * width + x)]) ++differ;
            }
        }
        XDestroyImage(image);
        return differ;
    }

    // Waits until the text is on the screen where the window says it drew it.
    bool OnScreen(Window window, const std::function<bool(DrawnText&)>& find) {
        // `find` is asked again at every poll, as the text may move or change between frames. Both
        // -1 and a positive count keep the wait going; only an exact match ends it.
        return WaitFor([&] {
            DrawnText drawn;
            return find(drawn) && Mismatch(window, drawn) == 0;
        });
    }

    XReadBack x_;
    std::shared_ptr<virt::VirtualCamera> camera_;
    PvDevice device_;
};

// Copies the first row of that name from the browser's current view. When it returns false `row`
// keeps its old contents, but `all` is filled as soon as there is a view, even if the row is
// missing from it.
bool FindRow(Window window, const std::string& name, BrowserRow& row, BrowserView* all = nullptr) {
    BrowserView view;
    if (!zynsdk::testing::GetBrowserView(window, view)) return false;
    if (all != nullptr) *all = view;
    for (const BrowserRow& r : view.rows) {
        if (r.name == name) {
            row = r;
            return true;
        }
    }
    return false;
}

// The values written to "Width" since the last ClearRecord, in the order the camera recorded them.
// Empty means that no write got through, which is what the rejected inputs are checked for.
std::vector<std::string> WidthWrites(const virt::VirtualCamera& camera) {
    std::vector<std::string> values;
    for (const virt::RecordEntry& entry : camera.Record()) {
        if (entry.kind == virt::RecordEntry::Kind::FeatureWrite && entry.name == "Width") {
            values.push_back(entry.value);
        }
    }
    return values;
}

TEST_F(WidgetTest, BrowserListsFeaturesAndShowsTheirValuesOnTheScreen) {
    PvGenBrowserWnd browser;
    browser.SetPosition(0, 0, 720, 560);
    ASSERT_TRUE(browser.SetGenParameterArray(device_.GetGenParameters()).IsOK());
    ASSERT_TRUE(browser.ShowModeless().IsOK());
    ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(browser));
    const Window xid = Xid(browser);

    struct Expected {
        const char* name;
        const char* type;
        const char* value;
        const char* access;
    };
    const Expected kRows[] = {
        {"Width", "Integer", "640", "RW"},
        {"PixelFormat", "Enum", "Mono8", "RW"},
        {"PixelBusClockPresent", "Boolean", "true", "RO"},
        {"AcquisitionStart", "Command", "Execute", "RW"},
    };
    for (const Expected& e : kRows) {
        SCOPED_TRACE(e.name);
        BrowserRow row;
        // ASSERT, since the comparisons below would otherwise read an empty row.
        ASSERT_TRUE(WaitFor([&] { return FindRow(xid, e.name, row); }));
        EXPECT_EQ(row.type, e.type);
        EXPECT_EQ(row.value.text, e.value);
        EXPECT_EQ(row.access, e.access);
    }
    // What reached the screen: the value of "Width" where the browser drew it.
    EXPECT_TRUE(OnScreen(xid, [&](DrawnText& drawn) {
        BrowserRow row;
        if (!FindRow(xid, "Width", row)) return false;
        drawn = row.value;
        return true;
    }));
    // A wrong text is told apart: the offscreen "641" is not what is shown.
    BrowserRow width;
    ASSERT_TRUE(FindRow(xid, "Width", width));
    // Checks the check itself: Mismatch has to be able to fail. "641" must come out as large as
    // "640", for a different size gives -1 and not a count above 0.
    DrawnText other = width.value;
    other.text = "641";
    EXPECT_GT(Mismatch(xid, other), 0);
}

TEST_F(WidgetTest, AValueTypedIntoTheBrowserReachesTheCamera) {
    PvGenBrowserWnd browser;
    browser.SetPosition(0, 0, 720, 560);
    browser.SetGenParameterArray(device_.GetGenParameters());
    ASSERT_TRUE(browser.ShowModeless().IsOK());
    const Window xid = Xid(browser);
    BrowserRow row;
    ASSERT_TRUE(WaitFor([&] { return FindRow(xid, "Width", row); }));
    // This test does not scroll, so the row has to lie inside the 560 pixels of the window for the
    // clicks to hit it.
    ASSERT_LT(row.cellY + row.cellHeight, 560) << "the row is in sight";

    struct Case {
        const char* name;
        const char* typed;
        unsigned long key;                // ends the typing
        const char* shown;                // the value shown afterwards
        std::vector<std::string> writes;  // "Width" writes the camera saw
        const char* status;               // empty: not checked
    };
    // The order matters, as the cases share one camera: the 320 set by the first is what the next
    // three must leave in place, and the last one replaces it with 0x100 = 256.
    const Case kCases[] = {
        {"Enter sets the value", "320", XK_Return, "320", {"320"}, "Width: done"},
        {"Escape leaves it", "999", XK_Escape, "320", {}, ""},
        {"text that is no number", "abc", XK_Return, "320", {}, "Width: INVALID_PARAMETER"},
        {"a value out of range", "4", XK_Return, "320", {}, "Width: OUT_OF_RANGE"},
        {"hexadecimal", "0x100", XK_KP_Enter, "256", {"256"}, "Width: done"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Leaves only this case's writes in the record, so they can be compared with c.writes as a
        // whole.
        camera_->ClearRecord();
        ASSERT_TRUE(FindRow(xid, "Width", row));
        x_.Click(xid, row.cellX + 4, row.cellY + row.cellHeight / 2);
        // The keys may only follow once the cell is being edited; sent earlier, they would not go
        // into the edit field.
        ASSERT_TRUE(WaitFor([&] { return FindRow(xid, "Width", row) && row.editing; }));
        x_.Focus(xid);
        x_.Type(c.typed);
        x_.Press(c.key);
        BrowserView view;
        // For a rejected input the value shown is 320 before and after, so the end of editing and
        // the status line are what tell that the key was handled.
        ASSERT_TRUE(WaitFor([&] {
            return FindRow(xid, "Width", row, &view) && !row.editing && row.value.text == c.shown &&
                   (*c.status == '\0' || view.status == c.status);
        })) << "shows '"
            << row.value.text << "', status '" << view.status << "'";
        // Read only after the wait, when the browser is done with the input. "abc" and "4" must
        // not appear here: they are refused before anything is written to the camera.
        EXPECT_EQ(WidthWrites(*camera_), c.writes);
        EXPECT_TRUE(OnScreen(xid, [&](DrawnText& drawn) {
            if (!FindRow(xid, "Width", row)) return false;
            drawn = row.value;
            return true;
        }));
    }
    // Asks through the device as well, so the result does not rest on the browser's own display.
    int64_t width = 0;
    device_.GetGenParameters()->GetInteger("Width")->GetValue(width);
    EXPECT_EQ(width, 256);
}

// Scrolls the browser's table with the mouse wheel until the row is in
// sight between the table's header and the status line; each notch moves
// the rows.
void ScrollIntoSight(XReadBack& x, Window xid, int height, const std::string& name,
                     BrowserRow& row) {
    // Returns void because the ASSERT macros leave the function with a plain return.
    ASSERT_TRUE(WaitFor([&] { return FindRow(xid, name, row); }));
    // With a height of 400, a row at 400 gives 430 > 360 and is scrolled towards, and one at 20 is
    // above the header's edge at 50 and is scrolled back. The limit of 200 notches ends the loop
    // in any case.
    for (int notch = 0; notch < 200 && (row.cellY + 30 > height - 40 || row.cellY < 50); ++notch) {
        const int before = row.cellY;
        // The loop runs only for a row out of sight, so one that is not above the header must be
        // too far down.
        const bool down = row.cellY >= 50;
        x.Wheel(xid, 300, 200, down);
        // Each notch has to show its effect before the next is decided, or the loop would act on
        // an old position and overshoot. A table that cannot move further fails here.
        ASSERT_TRUE(WaitFor([&] {
            return FindRow(xid, name, row) && (down ? row.cellY < before : row.cellY > before);
        })) << notch
            << " " << before;
    }
    ASSERT_LT(row.cellY + 30, height - 40) << "scrolled into sight";
    ASSERT_GE(row.cellY, 50) << "below the table's header";
}

TEST_F(WidgetTest, ClicksOnWritableValuesReachTheCamera) {
    constexpr int kHeight = 400;
    PvGenBrowserWnd browser;
    browser.SetPosition(0, 0, 720, kHeight);
    browser.SetGenParameterArray(device_.GetGenParameters());
    ASSERT_TRUE(browser.ShowModeless().IsOK());
    const Window xid = Xid(browser);
    BrowserRow row;
    ASSERT_TRUE(WaitFor([&] { return FindRow(xid, "PLC_ctrl2", row); }));
    // Makes sure that the scrolling below is really put to use.
    ASSERT_GT(row.cellY, kHeight) << "out of sight at first";

    using Kind = virt::RecordEntry::Kind;
    struct Case {
        const char* name;
        const char* choice;  // an entry of the list the click opens; null: none
        const char* shown;   // the value shown afterwards
        Kind kind;           // what the camera saw
        const char* written;
    };
    // One case for each kind of click: a list needs a second click on its entry, a boolean changes
    // at once and reaches the camera as "1" though "true" is shown, and a command is executed
    // without a value.
    const Case kCases[] = {
        {"TestImageSelector", "ColourBars", "ColourBars", Kind::FeatureWrite, "ColourBars"},
        {"PLC_ctrl2", nullptr, "true", Kind::FeatureWrite, "1"},
        {"AcquisitionStop", nullptr, "Execute", Kind::CommandExecute, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScrollIntoSight(x_, xid, kHeight, c.name, row);
        // Cleared after the scrolling and right before the click, so that the record holds what
        // the click caused and nothing else.
        camera_->ClearRecord();
        x_.Click(xid, row.cellX + 6, row.cellY + 6);  // the widget at the cell's start
        if (c.choice != nullptr) {
            DrawnText choice;
            // The list's entries turn up in a later view than the click. An empty `choice` means
            // the entry has not been drawn yet, and once found it carries the position for the
            // second click.
            ASSERT_TRUE(WaitFor([&] {
                BrowserView view;
                if (!FindRow(xid, c.name, row, &view)) return false;
                for (const DrawnText& entry : view.choices) {
                    if (entry.text == c.choice) choice = entry;
                }
                return !choice.text.empty();
            }));
            x_.Click(xid, choice.x + 4, choice.y + choice.height / 2);
        }
        BrowserView view;
        // The command's row reads "Execute" before and after, so only the status line, which names
        // the feature, shows that this click was carried out.
        ASSERT_TRUE(WaitFor([&] {
            return FindRow(xid, c.name, row, &view) && row.value.text == c.shown &&
                   view.status == std::string(c.name) + ": done";
        })) << "shows '"
            << row.value.text << "', status '" << view.status << "'";
        const std::vector<virt::RecordEntry> record = camera_->Record();
        // Exactly one entry: a click must not write twice. ASSERT, because record[0] is read next.
        ASSERT_EQ(record.size(), 1u);
        EXPECT_EQ(record[0].kind, c.kind);
        EXPECT_EQ(record[0].name, c.name);
        EXPECT_EQ(record[0].value, c.written);
    }
}

TEST_F(WidgetTest, ABrowserClosedByTheUserOpensAgainWithItsWidgets) {
    PvGenBrowserWnd browser;
    browser.SetPosition(0, 0, 720, 400);
    browser.SetGenParameterArray(device_.GetGenParameters());
    ASSERT_TRUE(browser.ShowModeless().IsOK());
    const Window first = Xid(browser);
    BrowserRow row;
    ASSERT_TRUE(WaitFor([&] { return FindRow(first, "Width", row); }));
    x_.RequestClose(first);
    // The close request is handled outside this thread's calls, so the handle is cleared some time
    // later.
    ASSERT_TRUE(WaitFor([&] { return browser.GetHandle() == nullptr; }));
    EXPECT_TRUE(browser.TakeUserClosed());
    BrowserView gone;
    EXPECT_FALSE(zynsdk::testing::GetBrowserView(first, gone)) << "nothing is drawn any more";

    // The parameters are not set again: the browser has to keep them across the user's close.
    ASSERT_TRUE(browser.ShowModeless().IsOK());
    const Window second = Xid(browser);
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(WaitFor([&] { return FindRow(second, "Width", row); }));
    // A row in the view only says what the browser meant to draw; the pixels prove that the second
    // window is painted too.
    EXPECT_TRUE(OnScreen(second, [&](DrawnText& drawn) {
        if (!FindRow(second, "Width", row)) return false;
        drawn = row.value;
        return true;
    }));
}

bool View(Window window, TerminalView& view) {
    return zynsdk::testing::GetTerminalView(window, view);
}

// Compares whole lines. A sent line is listed with "> " in front, so looking for "Hello 42" finds
// the echo and not "> Hello 42".
bool HasLine(const TerminalView& view, const std::string& text, DrawnText* found = nullptr) {
    for (const DrawnText& line : view.lines) {
        if (line.text == text) {
            if (found != nullptr) *found = line;
            return true;
        }
    }
    return false;
}

TEST_F(WidgetTest, TheTerminalRoundTripsTextOnPort1AndSwitchesPorts) {
    PvTerminalIPEngineWnd terminal;
    terminal.SetPosition(0, 0, 560, 360);
    terminal.SetDevice(&device_);
    ASSERT_TRUE(terminal.ShowModeless().IsOK());
    ASSERT_TRUE(zynsdk::TestHooks::IsOnScreen(terminal));
    const Window xid = Xid(terminal);
    TerminalView view;
    // Port 1 is selected and open without a click.
    ASSERT_TRUE(WaitFor([&] { return View(xid, view) && view.open && view.port == 1; }));

    x_.Click(xid, view.input.x + 10, view.input.y + view.input.height / 2);
    ASSERT_TRUE(WaitFor([&] { return View(xid, view) && view.typing; }));
    x_.Focus(xid);
    x_.Type("Hello 42");
    x_.Press(XK_Return);
    // An exact comparison: Return sends the line but adds no line ending to the bytes.
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<uint8_t> got = camera_->Port1Received();
        return std::string(got.begin(), got.end()) == "Hello 42";
    }));
    // The echo comes back and is shown under what was sent.
    ASSERT_TRUE(WaitFor([&] { return View(xid, view) && HasLine(view, "Hello 42"); }));
    // `view` is the one that satisfied the wait above, so the sent line and its echo are both in
    // it; lines[0] and view.input below are read from the same view.
    ASSERT_GE(view.lines.size(), 2u);
    EXPECT_EQ(view.lines[0].text, "> Hello 42");
    EXPECT_EQ(view.input.text, "") << "the line is cleared once sent";
    EXPECT_TRUE(OnScreen(xid, [&](DrawnText& drawn) {
        TerminalView now;
        return View(xid, now) && HasLine(now, "Hello 42", &drawn);
    }));

    // A second line with the keyboard still on the input line.
    x_.Type("ab");
    x_.Press(XK_Return);
    // Waiting for the echo also makes sure that "ab" went out on port 1 before the port is
    // switched.
    ASSERT_TRUE(WaitFor([&] { return View(xid, view) && HasLine(view, "ab"); }));

    // Port 0 is the camera head's: what is typed goes there.
    x_.Click(xid, view.ports[0].x + 6, view.ports[0].y + view.ports[0].height / 2);
    ASSERT_TRUE(WaitFor([&] { return View(xid, view) && view.port == 0 && view.open; }));
    // The click on the port was outside the input line, so the line is clicked again before
    // typing.
    x_.Click(xid, view.input.x + 10, view.input.y + view.input.height / 2);
    ASSERT_TRUE(WaitFor([&] { return View(xid, view) && view.typing; }));
    x_.Focus(xid);
    x_.Type("Z");
    x_.Press(XK_Return);
    ASSERT_TRUE(WaitFor([&] {
        // Only the last byte is compared, so bytes the head received earlier do not matter.
        const std::vector<uint8_t> head = camera_->HeadReceived();
        return !head.empty() && head.back() == 'Z';
    }));
    // "Hello 42" and "ab" follow each other without a separator, and the absence of "Z" shows that
    // the switch really redirected the typing.
    const std::vector<uint8_t> port1 = camera_->Port1Received();
    EXPECT_EQ(std::string(port1.begin(), port1.end()), "Hello 42ab");
}

TEST_F(WidgetTest, ATerminalWithoutAConnectionSaysSoAndSendsNothing) {
    // Disconnected before the terminal is given the device, so it never sees a connection.
    // TearDown checks for this and does not disconnect again.
    device_.Disconnect();
    PvTerminalIPEngineWnd terminal;
    terminal.SetPosition(0, 0, 560, 360);
    terminal.SetDevice(&device_);
    ASSERT_TRUE(terminal.ShowModeless().IsOK());
    const Window xid = Xid(terminal);
    TerminalView view;
    // There is no opening of the port to wait for here, so a first drawn frame tells that the view
    // holds real contents.
    ASSERT_TRUE(WaitFor([&] { return View(xid, view) && view.frames > 0; }));
    EXPECT_FALSE(view.open);
    EXPECT_EQ(view.port, 1);
    x_.Click(xid, view.input.x + 10, view.input.y + view.input.height / 2);
    ASSERT_TRUE(WaitFor([&] { return View(xid, view) && view.typing; }));
    x_.Focus(xid);
    x_.Type("x");
    x_.Press(XK_Return);
    // The typed line is listed even though it cannot be sent. Its appearance shows that Return was
    // handled, so the empty record checked next is not just read too early.
    ASSERT_TRUE(WaitFor([&] { return View(xid, view) && HasLine(view, "> x"); }));
    EXPECT_TRUE(camera_->Port1Received().empty());
}

}  // namespace
