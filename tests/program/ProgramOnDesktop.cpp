#include "ProgramOnDesktop.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "runtime/glib/GLibHandles.h"
#include "support/ProcessProbes.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/XKeycodes.h"
#include "support/x11/XServerKeyboard.h"

namespace murmo::testing {

namespace {

// A clear majority of the pixels over the panel's window differ from what
// lay there before: its rounded corners and any pixel the panel happens to
// share with what lies below stay well under the rest.
constexpr double kPanelDrawnShare = 2.0 / 3.0;
// How long a click on the settled panel takes to show its effect on a busy
// machine; a click that came before the panel took clicks shows none.
constexpr std::chrono::milliseconds kClickEffectPatience = std::chrono::seconds(3);

std::string describe(const X11PixelRect& area) {
    return std::to_string(area.width) + "x" + std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
           std::to_string(area.y);
}

// Opens one of the test's own X connections (a keyboard, a pointer, a
// reader) into `into`; fails the test when the server refuses it.
template <class Connection>
void openConnection(std::unique_ptr<Connection>& into) {
    auto opened = Connection::open();
    ASSERT_TRUE(opened) << opened.error().message;
    into = std::move(*opened);
}

}  // namespace

std::optional<int> hudPixelsPerPoint(const X11PixelRect& panel, double widthInPoints) {
    const auto scale = static_cast<int>(std::lround(panel.width / widthInPoints));
    if (scale < 1 || std::abs(panel.width - scale * widthInPoints) > 1) return std::nullopt;
    return scale;
}

void ProgramOnDesktop::SetUp() {
    ASSERT_TRUE(adoptWhatProgramsLeaveBehind());
    ASSERT_TRUE(host.startWatcher()) << "the test bus never gave the host the watcher's name";
    ASSERT_NO_FATAL_FAILURE(openConnection(keyboard));
    ASSERT_NO_FATAL_FAILURE(openConnection(pointer));
    ASSERT_NO_FATAL_FAILURE(openConnection(windows_));
    ASSERT_NO_FATAL_FAILURE(openConnection(screen_));
    // Listening before any application shows, so that its focus events are
    // sent and seen.
    accessibility_ = std::make_unique<AtspiAccessibility>();
}

void ProgramOnDesktop::launchProgram(const nlohmann::json& scenario, std::vector<std::string> environment) {
    ready_ = std::make_unique<ReadyProgram>(host, scenario, std::move(environment));
    ASSERT_GT(program().pid(), 0) << "the bundle's program did not start";
    ASSERT_TRUE(tray().waitForItem()) << "the program's item never registered\n" << console();
}

void ProgramOnDesktop::startProgram(const nlohmann::json& scenario, std::vector<std::string> environment) {
    ready_ = std::make_unique<ReadyProgram>(host, scenario, std::move(environment));
    const auto ready = ready_->waitUntilReady();
    ASSERT_TRUE(ready) << ready.error().message;
    engineGroup_ = program().engineGroup();
    ASSERT_TRUE(engineGroup_.has_value()) << "the program runs no engine of its own";
}

std::vector<std::string> ProgramOnDesktop::sameUsersEnvironment() const {
    auto environment = ready_->program().xdgFolders();
    std::ranges::copy(ready_->environment(), std::back_inserter(environment));
    return environment;
}

std::unique_ptr<GtkTestAppProcess> ProgramOnDesktop::openUsersApplication(GtkTestWidget widget,
                                                                          const std::string& before,
                                                                          const std::string& after, bool accessible) {
    auto opened = openFocusedApplication(*accessibility_, MURMO_GTK_TEST_APP_PATH, widget, before, after, accessible);
    EXPECT_TRUE(opened) << opened.error().message;
    if (!opened) return nullptr;
    helpers_.push_back((*opened)->pid());
    return std::move(*opened);
}

void ProgramOnDesktop::refocus(GtkTestAppProcess& app, GtkTestWidget widget) {
    EXPECT_TRUE(app.focus(widget));
    EXPECT_TRUE(pumpUntil([&] { return focusOnTheBusIs(*accessibility_, app.pid()); }))
        << "the focus never came back on the bus";
}

void ProgramOnDesktop::holdShortcut() { keyboard->press(x_keycode::kMenu); }

void ProgramOnDesktop::releaseShortcut() { keyboard->release(x_keycode::kMenu); }

void ProgramOnDesktop::holdAgentShortcut() {
    keyboard->press(x_keycode::kAltL);
    keyboard->press(x_keycode::kSpace);
}

void ProgramOnDesktop::releaseAgentShortcut() {
    keyboard->release(x_keycode::kSpace);
    keyboard->release(x_keycode::kAltL);
}

::testing::AssertionResult ProgramOnDesktop::waitForDictationStarts(std::size_t count) {
    if (ready_->waitForDictationStarts(count)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program captured " << consoleLinesWith(ReadyProgram::kCapturedTarget)
                                         << " fields, not " << count << "\n"
                                         << console();
}

::testing::AssertionResult ProgramOnDesktop::waitForConsoleLines(std::string_view text, std::size_t count) {
    if (pumpUntil([&] { return consoleLinesWith(text) >= count; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << consoleLinesWith(text) << " console lines say \"" << text << "\", not "
                                         << count << "\n"
                                         << console();
}

::testing::AssertionResult ProgramOnDesktop::waitForFieldText(GtkTestAppProcess& app, GtkTestWidget widget,
                                                              const std::string& expected) {
    std::string field;
    if (pumpUntil([&] {
            field = app.read(widget).value_or("<unreadable>");
            return field == expected;
        })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the field holds \"" << field << "\", not \"" << expected << "\"\n"
                                         << console();
}

void ProgramOnDesktop::putOnClipboard(const std::string& text,
                                      const std::vector<std::pair<std::string, PasteboardBytes>>& moreTargets) {
    auto launched = ClipboardOwnerProcess::launch(MURMO_CLIPBOARD_OWNER_PATH);
    ASSERT_TRUE(launched) << launched.error().message;
    clipboardOwner_ = std::move(*launched);
    helpers_.push_back(clipboardOwner_->pid());
    ASSERT_TRUE(clipboardOwner_->offer("UTF8_STRING", pasteboardBytes(text)));
    for (const auto& [target, bytes] : moreTargets) ASSERT_TRUE(clipboardOwner_->offer(target, bytes));
    ASSERT_TRUE(clipboardOwner_->own());
}

ClipboardOwnerProcess& ProgramOnDesktop::launchClipboardClient() {
    auto launched = ClipboardOwnerProcess::launch(MURMO_CLIPBOARD_OWNER_PATH);
    if (!launched) throw std::runtime_error(launched.error().message);
    helpers_.push_back((*launched)->pid());
    clipboardClients_.push_back(std::move(*launched));
    return *clipboardClients_.back();
}

::testing::AssertionResult ProgramOnDesktop::waitForClipboardText(const std::string& text,
                                                                  std::chrono::milliseconds patience) {
    auto launched = ClipboardOwnerProcess::launch(MURMO_CLIPBOARD_OWNER_PATH);
    if (!launched) return ::testing::AssertionFailure() << launched.error().message;
    auto& reader = **launched;
    helpers_.push_back(reader.pid());
    std::optional<PasteboardBytes> held;
    if (pumpUntil(
            [&] {
                held = reader.read("UTF8_STRING");
                return held == pasteboardBytes(text);
            },
            patience)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the clipboard holds \""
                                         << (held ? std::string(held->begin(), held->end()) : "<nothing>")
                                         << "\", not \"" << text << "\"";
}

void ProgramOnDesktop::rememberScreen() {
    rememberedScreen_ = screen_->capture(screen_->screenArea());
    ASSERT_TRUE(rememberedScreen_.has_value()) << "the screen could not be read";
}

std::optional<X11PixelRect> ProgramOnDesktop::viewableHUDArea() {
    for (const auto window : windows_->overlaysTitled(kHUDTitle)) {
        if (auto area = windows_->viewableArea(window)) return area;
    }
    return std::nullopt;
}

std::optional<X11PixelRect> ProgramOnDesktop::waitForHUDOnScreen(const std::function<bool(const X11PixelRect&)>& fits) {
    EXPECT_TRUE(rememberedScreen_.has_value()) << "rememberScreen() first";
    if (!rememberedScreen_) return std::nullopt;
    std::optional<X11PixelRect> area;
    double share = 0;
    const bool drawn = pumpUntil([&] {
        area = viewableHUDArea();
        if (!area || (fits && !fits(*area))) return false;
        const auto shown = screen_->capture(*area);
        share = shown ? changedShare(*rememberedScreen_, *shown) : 0;
        return share > kPanelDrawnShare;
    });
    if (drawn) return area;
    ADD_FAILURE() << (area ? "the HUD panel at " + describe(*area) + " shows what lay below in " +
                                 std::to_string(static_cast<int>(100 * (1 - share))) + "% of its pixels"
                           : std::string("no HUD panel window is viewable"))
                  << "\n"
                  << console();
    return std::nullopt;
}

::testing::AssertionResult ProgramOnDesktop::waitForHUDHidden(std::chrono::milliseconds patience) {
    std::optional<X11PixelRect> area;
    if (pumpUntil(
            [&] {
                area = viewableHUDArea();
                return !area;
            },
            patience)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the HUD panel stays viewable at " << describe(*area);
}

void ProgramOnDesktop::clickAt(int rootX, int rootY) {
    pointer->moveTo(rootX, rootY);
    pointer->click(1);
}

void ProgramOnDesktop::clickOn(GtkTestAppProcess& app, GtkTestWidget widget) {
    const auto middle = app.middleInWindow(widget);
    ASSERT_TRUE(middle) << middle.error().message;
    const auto window = windows_->viewableArea(app.window());
    ASSERT_TRUE(window) << "the application's window is not viewable";
    clickAt(window->x + middle->first, window->y + middle->second);
}

::testing::AssertionResult ProgramOnDesktop::clickOnHUDUntil(
    const std::function<std::optional<std::pair<int, int>>(const X11PixelRect& panel)>& target,
    const std::function<bool(std::chrono::milliseconds patience)>& happened) {
    const auto deadline = std::chrono::steady_clock::now() + kDesktopPatience;
    int clicks = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto panel = viewableHUDArea();
        // Gone: a click took effect, or nothing will.
        if (!panel) break;
        if (const auto point = target(*panel)) {
            clickAt(point->first, point->second);
            ++clicks;
        }
        if (happened(kClickEffectPatience)) return ::testing::AssertionSuccess();
    }
    // The last click's effect may still be on its way.
    if (clicks > 0 && happened(kDesktopPatience)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << clicks << " clicks on the HUD panel came to nothing\n" << console();
}

void ProgramOnDesktop::chooseAndWaitFor(const std::string& label, const std::string& nextLabel) {
    std::string error;
    ASSERT_TRUE(tray().choose(label, &error)) << error;
    ASSERT_TRUE(tray().waitForMenu([&](const std::vector<TrayMenuEntry>& menu) {
        return std::ranges::any_of(menu, [&](const TrayMenuEntry& entry) { return entry.label == nextLabel; });
    })) << "the menu never offered \""
        << nextLabel << "\" after \"" << label << "\"\n"
        << console();
}

void ProgramOnDesktop::quitThroughTray() {
    auto& program = ready_->program();
    std::string error;
    ASSERT_TRUE(tray().choose(kQuit, &error)) << error;
    EXPECT_EQ(program.waitForExit(kQuitPatience), std::optional(0)) << console();
    expectNothingLeftAfterExit();
}

void ProgramOnDesktop::expectNothingLeftAfterExit() {
    if (engineGroup_) {
        EXPECT_TRUE(processGroupGone(*engineGroup_)) << "the engine outlived the quit";
    }
    // What the program owned on the clipboard outlives it until another
    // application copies something.
    auto& copier = launchClipboardClient();
    EXPECT_TRUE(copier.offer("UTF8_STRING", pasteboardBytes("copied after the quit")));
    EXPECT_TRUE(copier.own());
    std::vector<pid_t> left;
    EXPECT_TRUE(pumpUntil([&] {
        left = strayChildren();
        return left.empty();
    })) << left.size()
        << " processes of the program outlived it, the first " << (left.empty() ? 0 : left.front());
}

std::vector<pid_t> ProgramOnDesktop::strayChildren() {
    // Ended ones (zombies handed to this test, their subreaper) run nothing
    // and are not listed.
    auto children = childrenOf(::getpid());
    std::erase_if(children, [&](pid_t pid) {
        return std::ranges::find(helpers_, pid) != helpers_.end() || (soundServer_ && soundServer_->pid() == pid);
    });
    return children;
}

PrivatePulseServer* ProgramOnDesktop::ownSoundServer() {
    if (soundServer_) return soundServer_.get();
    auto started = PrivatePulseServer::start([](const std::function<bool()>& done, std::chrono::milliseconds patience) {
        return pumpUntil(done, patience);
    });
    EXPECT_TRUE(started) << "no sound server of the test's own: " << started.error().message;
    if (started) soundServer_ = std::move(*started);
    return soundServer_.get();
}

std::size_t ProgramOnDesktop::consoleLinesWith(std::string_view text) const {
    return ready_ ? ready_->consoleLinesWith(text) : 0;
}

std::string ProgramOnDesktop::console() const { return ready_ ? ready_->console() : std::string(); }

}  // namespace murmo::testing
