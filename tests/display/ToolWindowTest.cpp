// The feature browser (parameter 510) and the terminal window (parameter
// 900): opened only while connected, one at a time, replaced after the user
// closed it, shut and released by the device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "DriverFixture.h"
#include "zynsdk/testing/TestHooks.h"

namespace {

// "设备参数控制" and "串口调试" in GBK.
const std::string kBrowserTitle = "\xc9\xe8\xb1\xb8\xb2\xce\xca\xfd\xbf\xd8\xd6\xc6";
const std::string kTerminalTitle = "\xb4\xae\xbf\xda\xb5\xf7\xca\xd4";
// Shutting the feature browser writes these two lines, in this order. The terminal test uses the
// first to check that shutting the terminal does not write it.
const std::string kShutStart = "----->Come To ShutGenWindow";
const std::string kShutOver = "----->ShutGenWindow Over";

class ToolWindowTest : public zyn::test::DriverTest {
  protected:
    // `debug` is the flag handed to Load. The tests that count the shut lines pass 0, to show that
    // these do not depend on it.
    void LoadCamera(int debug = 1) {
        AddCamera();
        ASSERT_NE(Load(debug), nullptr);
    }
};

TEST_F(ToolWindowTest, FeatureBrowserOpensOnceAndIsReplacedAfterAUserClose) {
    LoadCamera();
    ASSERT_EQ(Host()->SetParameter(510, 1), 0);
    PvGenBrowserWnd* browser = device_->Display().GenBrowserWindow();
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(browser->GetHandle(), nullptr);
    EXPECT_TRUE(zynsdk::TestHooks::IsTopLevel(*browser));
    EXPECT_EQ(zynsdk::TestHooks::Parent(*browser), nullptr);
    EXPECT_EQ(browser->GetTitle(), kBrowserTitle.c_str());
    // Compares pointers: the browser works on the device's own parameter array, not on a copy.
    EXPECT_EQ(browser->GetGenParameterArray(), device_->Device().GetGenParameters());

    // Open: nothing happens.
    const PvWindowHandle handle = browser->GetHandle();
    // The object and its handle are both compared afterwards, so neither a new browser nor a
    // reopened window would pass.
    ASSERT_EQ(Host()->SetParameter(510, 1), 0);
    EXPECT_EQ(device_->Display().GenBrowserWindow(), browser);
    EXPECT_EQ(browser->GetHandle(), handle);

    // Closed by the user: a fresh browser.
    zynsdk::TestHooks::SimulateUserClose(*browser);
    // From here the browser is fetched from the display each time. The old object may have been
    // replaced, so `browser` must not be used again; the saved handle is a plain value and can
    // still be compared.
    ASSERT_EQ(Host()->SetParameter(510, 1), 0);
    ASSERT_NE(device_->Display().GenBrowserWindow(), nullptr);
    EXPECT_NE(device_->Display().GenBrowserWindow()->GetHandle(), nullptr);
    EXPECT_NE(device_->Display().GenBrowserWindow()->GetHandle(), handle);

    // Other values do nothing.
    ASSERT_EQ(Host()->SetParameter(510, 2), 0);
    EXPECT_NE(device_->Display().GenBrowserWindow(), nullptr);
}

TEST_F(ToolWindowTest, ShuttingTheBrowserLogsWhateverTheDebugFlag) {
    LoadCamera(0);
    ASSERT_EQ(Host()->SetParameter(510, 1), 0);
    // Removes what loading and opening wrote, so the exact list below holds the lines of the shut
    // alone.
    debug_->Clear();
    ASSERT_EQ(Host()->SetParameter(510, 0), 0);
    EXPECT_EQ(device_->Display().GenBrowserWindow(), nullptr);
    EXPECT_THAT(debug_->Lines(), ::testing::ElementsAre(kShutStart, kShutOver));
    // Without a browser the lines are still written.
    ASSERT_EQ(Host()->SetParameter(510, 0), 0);
    // The log was not cleared in between: one line from the first shut and one from this shut
    // without a browser make 2.
    EXPECT_EQ(debug_->Count(kShutStart), 2u);
}

TEST_F(ToolWindowTest, TerminalWindow) {
    LoadCamera();
    ASSERT_EQ(Host()->SetParameter(900, 1), 0);
    PvTerminalIPEngineWnd* terminal = device_->Display().TerminalWindow();
    ASSERT_NE(terminal, nullptr);
    ASSERT_NE(terminal->GetHandle(), nullptr);
    EXPECT_TRUE(zynsdk::TestHooks::IsTopLevel(*terminal));
    EXPECT_EQ(terminal->GetTitle(), kTerminalTitle.c_str());
    // The terminal is bound to the device object itself, hence the comparison of addresses.
    EXPECT_EQ(terminal->GetDevice(), &device_->Device());

    const PvWindowHandle handle = terminal->GetHandle();
    ASSERT_EQ(Host()->SetParameter(900, 1), 0);
    EXPECT_EQ(device_->Display().TerminalWindow(), terminal);
    zynsdk::TestHooks::SimulateUserClose(*terminal);
    // As with the browser, a user close leads to a new window, so `terminal` is not used after
    // this call.
    ASSERT_EQ(Host()->SetParameter(900, 1), 0);
    ASSERT_NE(device_->Display().TerminalWindow(), nullptr);
    EXPECT_NE(device_->Display().TerminalWindow()->GetHandle(), handle);

    // An unknown value leaves the terminal open, which also gives the shut below a window to work
    // on.
    ASSERT_EQ(Host()->SetParameter(900, 7), 0);
    EXPECT_NE(device_->Display().TerminalWindow(), nullptr);
    debug_->Clear();
    ASSERT_EQ(Host()->SetParameter(900, 0), 0);
    EXPECT_EQ(device_->Display().TerminalWindow(), nullptr);
    // The browser's shut line is written whatever the debug flag, so its absence shows that the
    // terminal is shut by a different path.
    EXPECT_FALSE(debug_->Contains(kShutStart));
}

TEST_F(ToolWindowTest, TheDeviceReleasesBothWindows) {
    LoadCamera(0);
    ASSERT_EQ(Host()->SetParameter(510, 1), 0);
    ASSERT_EQ(Host()->SetParameter(900, 1), 0);
    Unload();  // the sanitizer build reports a window left behind
    // Unloading shuts the browser exactly once, and the open terminal adds no second line.
    EXPECT_EQ(debug_->Count(kShutStart), 1u);
}

TEST_F(ToolWindowTest, NothingOpensWithoutAConnection) {
    // A device whose camera is not there: built, never connected.
    int status = -1;
    // Built directly, with no camera added. `status` starts at -1, so the 0 checked below must
    // have been written by the constructor: a missing camera does not make construction fail.
    auto device = std::make_unique<CZYNGEV>(
        0, 0, zyn::test::MakeOpenInfo("00:11:1c:ff:ff:fe", "10.255.255.254"),
        zyn::test::MakeOpenParam(), &status);
    ASSERT_EQ(status, 0);
    CZYNSPECDEVICE& host = *device;
    // Both calls return 0 although nothing opens, so a host cannot tell from the result. Only the
    // null window pointers below show it.
    EXPECT_EQ(host.SetParameter(510, 1), 0);
    EXPECT_EQ(host.SetParameter(900, 1), 0);
    EXPECT_EQ(device->Display().GenBrowserWindow(), nullptr);
    EXPECT_EQ(device->Display().TerminalWindow(), nullptr);
    // The display slots need no connection.
    EXPECT_EQ(host.ShowDisplay(), 0);
    EXPECT_NE(device->Display().MainWindow().GetHandle(), nullptr);
    EXPECT_EQ(host.CloseDisplay(), 0);
}

}  // namespace
