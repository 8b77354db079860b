#pragma once

// The built program as a user runs it, on the test desktop, with nothing of
// it in the test process: the bundle's `murmo` started with private XDG
// folders and a scenario for its stand-in engine (what the engine "hears"),
// the GTK test application as the user's application, the X server's own
// keyboard playing the user's hands, another program holding the user's
// clipboard, and the test as the tray host that reads and clicks the
// program's status menu.
//
// Every wait pumps the test's main context (where the tray host and the
// accessibility bus dispatch) until what it waits for has happened, with a
// deadline far beyond a quiet machine's.
//
// A test's flow:
//   startProgram({{"final_text", "…"}});          ready: tray, engine, shortcut
//   auto app = openUsersApplication(GtkTestWidget::entry);
//   holdShortcut(); waitForDictationStarts(1); releaseShortcut();
//   EXPECT_TRUE(waitForFieldText(*app, GtkTestWidget::entry, "…"));
//   quitThroughTray();                            status 0, nothing left
//
// The HUD is seen as a person sees it: its panel window viewable on the
// root, the screen's pixels over it the panel's rather than what lies below
// (rememberScreen() before it shows, waitForHUDOnScreen() after), and clicked
// with the server's own pointer.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "support/ClipboardOwnerProcess.h"
#include "support/GtkTestAppProcess.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/BuiltProgram.h"
#include "support/linux/ProgramTray.h"
#include "support/linux/ReadyProgram.h"
#include "support/linux/StatusNotifierHost.h"
#include "support/pulse/PrivatePulseServer.h"
#include "support/x11/XClientWindows.h"
#include "support/x11/XScreenPixels.h"
#include "support/x11/XServerKeyboard.h"
#include "support/x11/XServerPointer.h"

namespace murmo::testing {

// The HUD panel's pixels per point when `panel` is as wide as a capsule of
// `widthInPoints` (a mode's width, HUDLayoutMetrics); nothing while it is not
// (another mode's, or still growing).
std::optional<int> hudPixelsPerPoint(const X11PixelRect& panel, double widthInPoints);

class ProgramOnDesktop : public ::testing::Test {
public:
    // The tray's entries, as the program labels them in English.
    static constexpr const char* kPause = ReadyProgram::kPause;
    static constexpr const char* kResume = ReadyProgram::kResume;
    static constexpr const char* kQuit = ReadyProgram::kQuit;
    // The quit handshake asks the dashboard's page whether it may close and
    // waits a few seconds for its answer; a sanitizer build on a busy machine
    // is slower still.
    static constexpr std::chrono::milliseconds kQuitPatience = std::chrono::seconds(60);
    // The title of the HUD panel's window, an override-redirect top level.
    static constexpr const char* kHUDTitle = "Murmo HUD";

protected:
    void SetUp() override;

    // Starts the bundle's program with `scenario` as its engine's scenario
    // file (the stand-in's keys: "final_text", "live_dictation",
    // "live_commits", …) and `environment` ("NAME=value" changes), and waits
    // until it is ready: its tray item registered, its status line saying the
    // engine is connected and the shortcut on (the menu offers a pause).
    void startProgram(const nlohmann::json& scenario = nlohmann::json::object(),
                      std::vector<std::string> environment = {});
    // Starts it as startProgram does but waits only until its tray item is
    // registered: for a program whose engine may never come up.
    void launchProgram(const nlohmann::json& scenario = nlohmann::json::object(),
                       std::vector<std::string> environment = {});
    BuiltProgram& program() { return ready_->program(); }
    ProgramTray& tray() { return ready_->tray(); }
    // "NAME=value" entries that start another program as the same user with
    // the same scenario: a second launch.
    std::vector<std::string> sameUsersEnvironment() const;

    // The GTK test application in front with `widget` focused, holding the
    // user's text `before` + `after` with the caret between the two (a
    // button holds neither), once the focus is on the accessibility bus,
    // where the program looks for the field to write into. Not
    // `accessible`: nothing of it reaches the bus.
    std::unique_ptr<GtkTestAppProcess> openUsersApplication(GtkTestWidget widget, const std::string& before = {},
                                                            const std::string& after = {}, bool accessible = true);
    // Gives `widget` of `app` the focus again and waits until the bus has it.
    void refocus(GtkTestAppProcess& app, GtkTestWidget widget);

    // The dictation shortcut (the Menu key, X11's stand-in for Fn), pressed
    // or let go on the server's own keyboard; each returns once the server
    // has processed it.
    void holdShortcut();
    void releaseShortcut();
    // The assistant's shortcut, Alt+Space, held down (Alt first) or let go
    // (Space first) on the server's own keyboard.
    void holdAgentShortcut();
    void releaseAgentShortcut();
    // Waits until the program has captured the field for `count` dictations
    // since it started (its console says so): the words of each now have
    // their target, and the key may go up.
    ::testing::AssertionResult waitForDictationStarts(std::size_t count);
    // Waits until at least `count` console lines of the program contain
    // `text`.
    ::testing::AssertionResult waitForConsoleLines(std::string_view text, std::size_t count);

    // Waits until `widget` holds exactly `expected`; says what it held last
    // when it never did.
    ::testing::AssertionResult waitForFieldText(GtkTestAppProcess& app, GtkTestWidget widget,
                                                const std::string& expected);

    // Another program owns the clipboard with `text` (and `moreTargets`, by
    // X target name), as the user's copy.
    void putOnClipboard(const std::string& text,
                        const std::vector<std::pair<std::string, PasteboardBytes>>& moreTargets = {});
    // Another program (the clipboard owner) that reads the clipboard, or
    // plays a clipboard manager, for the rest of the test.
    ClipboardOwnerProcess& launchClipboardClient();
    // Waits until another program reads exactly `text` from the clipboard.
    ::testing::AssertionResult waitForClipboardText(const std::string& text,
                                                    std::chrono::milliseconds patience = kDesktopPatience);

    // Remembers what the screen shows now, to tell the HUD panel from what
    // lies below it once it shows.
    void rememberScreen();
    // Waits until the HUD panel's window is viewable where `fits` holds
    // (anywhere when empty) and most of the screen's pixels over it differ
    // from the remembered screen: the panel is drawn there, not what lies
    // below. Its place on the root, or nothing (and a failure saying what
    // was seen last).
    std::optional<X11PixelRect> waitForHUDOnScreen(const std::function<bool(const X11PixelRect&)>& fits = {});
    // Where a HUD panel window is viewable now.
    std::optional<X11PixelRect> viewableHUDArea();
    // Waits until no HUD panel window is viewable.
    ::testing::AssertionResult waitForHUDHidden(std::chrono::milliseconds patience = kDesktopPatience);
    // The server's own pointer clicks its first button on a root pixel.
    void clickAt(int rootX, int rootY);
    // The server's own pointer clicks its first button in the middle of
    // `widget` of `app`.
    void clickOn(GtkTestAppProcess& app, GtkTestWidget widget);
    // Clicks where `target` says for the HUD panel's place of now until
    // `happened` (which waits at most the patience it is given) holds, as a
    // user clicks again when nothing came of a click: a panel still rising
    // or fading in takes no clicks yet, and how long it takes is the
    // program's. Says what was missing when it never happened.
    ::testing::AssertionResult clickOnHUDUntil(
        const std::function<std::optional<std::pair<int, int>>(const X11PixelRect& panel)>& target,
        const std::function<bool(std::chrono::milliseconds patience)>& happened);

    // Clicks the tray entry `label` and waits until the menu shows
    // `nextLabel` in its place (the program took the command).
    void chooseAndWaitFor(const std::string& label, const std::string& nextLabel);
    // Quits through the tray: the program ends with status 0, its engine's
    // process group (when startProgram saw one) is gone, and no process it
    // started is left (see expectNothingLeftAfterExit).
    void quitThroughTray();
    // After the program's exit: its engine's process group is gone, and once
    // another application has taken the clipboard (which ends the keeper
    // that holds what the program left on it) no process it started is left.
    void expectNothingLeftAfterExit();

    // A sound server of the test's own, started on first use (null, and a
    // failure, when it cannot start), that the test stops and starts again
    // while the session's stays up; a program started with its
    // environmentEntry() uses it.
    PrivatePulseServer* ownSoundServer();

    // How many console lines of the program contain `text`.
    std::size_t consoleLinesWith(std::string_view text) const;
    // What the program wrote to its console, for failure messages.
    std::string console() const;

    StatusNotifierHost host;
    std::unique_ptr<XServerKeyboard> keyboard;
    std::unique_ptr<XServerPointer> pointer;

private:
    // The live children of this test that are not its own helpers: what the
    // programs it started left running (it adopts their orphans).
    std::vector<pid_t> strayChildren();

    std::unique_ptr<AtspiAccessibility> accessibility_;
    // Before the program: it goes first, on a server still up.
    std::unique_ptr<PrivatePulseServer> soundServer_;
    std::unique_ptr<ReadyProgram> ready_;
    std::unique_ptr<ClipboardOwnerProcess> clipboardOwner_;
    // Taken once the program is ready: the engine it started first, whose
    // group must be gone after a quit even when it ended long before.
    std::optional<pid_t> engineGroup_;
    std::unique_ptr<XClientWindows> windows_;
    std::unique_ptr<XScreenPixels> screen_;
    std::optional<ScreenPicture> rememberedScreen_;
    // The helpers the test started (applications, clipboard programs).
    std::vector<pid_t> helpers_;
    std::vector<std::unique_ptr<ClipboardOwnerProcess>> clipboardClients_;
};

}  // namespace murmo::testing
