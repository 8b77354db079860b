#include "ProgramOnDesktop.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "linux/MainContextPump.h"
#include "linux/XKeycodes.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "runtime/glib/GLibHandles.h"
#include "support/ProcessProbes.h"
#include "support/x11/XServerKeyboard.h"

namespace murmo::testing {

namespace {

constexpr std::string_view kConnected = "Core connected  •  ";
// The program's console line when it has found the field a dictation writes
// into.
constexpr std::string_view kCapturedTarget = "Captured focus target";

// Code points in UTF-8 `text`: the test application counts offsets in them.
int codePointsIn(const std::string& text) {
    return static_cast<int>(std::ranges::count_if(text, [](unsigned char byte) { return (byte & 0xC0) != 0x80; }));
}

}  // namespace

void ProgramOnDesktop::SetUp() {
    ASSERT_TRUE(adoptWhatProgramsLeaveBehind());
    ASSERT_TRUE(host.startWatcher()) << "the test bus never gave the host the watcher's name";
    auto opened = XServerKeyboard::open();
    ASSERT_TRUE(opened) << opened.error().message;
    keyboard = std::move(*opened);
    // Listening before any application shows, so that its focus events are
    // sent and seen.
    accessibility_ = std::make_unique<AtspiAccessibility>();
}

void ProgramOnDesktop::startProgram(const nlohmann::json& scenario, std::vector<std::string> environment) {
    const auto scenarioFile = scenarioFolder_.writeFile("scenario.json", scenario.dump());
    environment_ = std::move(environment);
    environment_.push_back("LANGUAGE=en");
    environment_.push_back("MURMO_STAND_IN_SCENARIO=" + scenarioFile.string());
    program_ = std::make_unique<BuiltProgram>(environment_);
    ASSERT_GT(program_->pid(), 0) << "the bundle's program did not start";
    tray_ = std::make_unique<ProgramTray>(host, program_->pid());
    ASSERT_TRUE(tray_->waitForItem()) << "the program's item never registered\n" << console();
    const auto ready = tray_->waitForMenu(
        [](const std::vector<TrayMenuEntry>& menu) {
            return !menu.empty() && menu.front().label.starts_with(kConnected) &&
                   std::ranges::any_of(menu, [](const TrayMenuEntry& entry) { return entry.label == kPause; });
        },
        ProgramTray::kStartPatience);
    ASSERT_TRUE(ready) << "the program never said its engine was connected and its shortcut on; last status line: "
                       << tray_->statusLine().value_or("<none>") << "\n"
                       << console();
}

std::vector<std::string> ProgramOnDesktop::sameUsersEnvironment() const {
    auto environment = program_->xdgFolders();
    std::ranges::copy(environment_, std::back_inserter(environment));
    return environment;
}

std::unique_ptr<GtkTestAppProcess> ProgramOnDesktop::openUsersApplication(GtkTestWidget widget,
                                                                          const std::string& before,
                                                                          const std::string& after) {
    auto launched = GtkTestAppProcess::launch(MURMO_GTK_TEST_APP_PATH);
    EXPECT_TRUE(launched) << launched.error().message;
    if (!launched) return nullptr;
    auto app = std::move(*launched);
    helpers_.push_back(app->pid());
    if (!(before + after).empty()) {
        EXPECT_TRUE(app->set(widget, before + after));
    }
    EXPECT_TRUE(app->focus(widget));
    // Focusing an entry selects all of it; the user's caret is where they
    // left it.
    const int offset = codePointsIn(before);
    EXPECT_TRUE(app->select(widget, offset, offset));
    const auto pid = app->pid();
    EXPECT_TRUE(pumpUntil([&] { return focusOnTheBusIs(pid); })) << "the application's focus never reached the bus";
    return app;
}

void ProgramOnDesktop::refocus(GtkTestAppProcess& app, GtkTestWidget widget) {
    EXPECT_TRUE(app.focus(widget));
    EXPECT_TRUE(pumpUntil([&] { return focusOnTheBusIs(app.pid()); })) << "the focus never came back on the bus";
}

bool ProgramOnDesktop::focusOnTheBusIs(pid_t pid) {
    auto& accessibility = *accessibility_;
    auto focused = accessibility.copyAttributeValue(accessibility.systemWideElement(), axattr::focusedUIElement, 1.0f);
    if (focused.error != axerror::success || !focused.value) return false;
    const auto* element = std::get_if<AXElement>(&*focused.value);
    return element && accessibility.ownerPID(*element).value == pid;
}

void ProgramOnDesktop::holdShortcut() { keyboard->press(x_keycode::kMenu); }

void ProgramOnDesktop::releaseShortcut() { keyboard->release(x_keycode::kMenu); }

::testing::AssertionResult ProgramOnDesktop::waitForDictationStarts(std::size_t count) {
    if (pumpUntil([&] { return consoleLinesWith(kCapturedTarget) >= count; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program captured " << consoleLinesWith(kCapturedTarget)
                                         << " fields, not " << count << "\n"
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

void ProgramOnDesktop::putOnClipboard(const std::string& text) {
    auto launched = ClipboardOwnerProcess::launch(MURMO_CLIPBOARD_OWNER_PATH);
    ASSERT_TRUE(launched) << launched.error().message;
    clipboardOwner_ = std::move(*launched);
    helpers_.push_back(clipboardOwner_->pid());
    ASSERT_TRUE(clipboardOwner_->offer("UTF8_STRING", pasteboardBytes(text)));
    ASSERT_TRUE(clipboardOwner_->own());
}

::testing::AssertionResult ProgramOnDesktop::waitForClipboardText(const std::string& text) {
    auto launched = ClipboardOwnerProcess::launch(MURMO_CLIPBOARD_OWNER_PATH);
    if (!launched) return ::testing::AssertionFailure() << launched.error().message;
    auto& reader = **launched;
    helpers_.push_back(reader.pid());
    std::optional<PasteboardBytes> held;
    if (pumpUntil([&] {
            held = reader.read("UTF8_STRING");
            return held == pasteboardBytes(text);
        })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the clipboard holds \""
                                         << (held ? std::string(held->begin(), held->end()) : "<nothing>")
                                         << "\", not \"" << text << "\"";
}

void ProgramOnDesktop::chooseAndWaitFor(const std::string& label, const std::string& nextLabel) {
    std::string error;
    ASSERT_TRUE(tray_->choose(label, &error)) << error;
    ASSERT_TRUE(tray_->waitForMenu([&](const std::vector<TrayMenuEntry>& menu) {
        return std::ranges::any_of(menu, [&](const TrayMenuEntry& entry) { return entry.label == nextLabel; });
    })) << "the menu never offered \""
        << nextLabel << "\" after \"" << label << "\"\n"
        << console();
}

void ProgramOnDesktop::quitThroughTray() {
    const auto engine = program_->engineGroup();
    ASSERT_TRUE(engine.has_value()) << "the program runs no engine of its own";
    std::string error;
    ASSERT_TRUE(tray_->choose(kQuit, &error)) << error;
    EXPECT_EQ(program_->waitForExit(kQuitPatience), std::optional(0)) << console();
    EXPECT_TRUE(processGroupGone(*engine)) << "the engine outlived the quit";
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
    std::erase_if(children, [&](pid_t pid) { return std::ranges::find(helpers_, pid) != helpers_.end(); });
    return children;
}

std::size_t ProgramOnDesktop::consoleLinesWith(std::string_view text) const {
    const auto output = program_->standardError();
    std::size_t count = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
    return count;
}

std::string ProgramOnDesktop::console() const { return program_ ? program_->standardError() : std::string(); }

}  // namespace murmo::testing
