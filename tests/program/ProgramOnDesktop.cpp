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
    ready_ = std::make_unique<ReadyProgram>(host, scenario, std::move(environment));
    const auto ready = ready_->waitUntilReady();
    ASSERT_TRUE(ready) << ready.error().message;
}

std::vector<std::string> ProgramOnDesktop::sameUsersEnvironment() const {
    auto environment = ready_->program().xdgFolders();
    std::ranges::copy(ready_->environment(), std::back_inserter(environment));
    return environment;
}

std::unique_ptr<GtkTestAppProcess> ProgramOnDesktop::openUsersApplication(GtkTestWidget widget,
                                                                          const std::string& before,
                                                                          const std::string& after) {
    auto opened = openFocusedApplication(*accessibility_, MURMO_GTK_TEST_APP_PATH, widget, before, after);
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

::testing::AssertionResult ProgramOnDesktop::waitForDictationStarts(std::size_t count) {
    if (ready_->waitForDictationStarts(count)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program captured " << consoleLinesWith(ReadyProgram::kCapturedTarget)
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
    ASSERT_TRUE(tray().choose(label, &error)) << error;
    ASSERT_TRUE(tray().waitForMenu([&](const std::vector<TrayMenuEntry>& menu) {
        return std::ranges::any_of(menu, [&](const TrayMenuEntry& entry) { return entry.label == nextLabel; });
    })) << "the menu never offered \""
        << nextLabel << "\" after \"" << label << "\"\n"
        << console();
}

void ProgramOnDesktop::quitThroughTray() {
    auto& program = ready_->program();
    const auto engine = program.engineGroup();
    ASSERT_TRUE(engine.has_value()) << "the program runs no engine of its own";
    std::string error;
    ASSERT_TRUE(tray().choose(kQuit, &error)) << error;
    EXPECT_EQ(program.waitForExit(kQuitPatience), std::optional(0)) << console();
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
    return ready_ ? ready_->consoleLinesWith(text) : 0;
}

std::string ProgramOnDesktop::console() const { return ready_ ? ready_->console() : std::string(); }

}  // namespace murmo::testing
