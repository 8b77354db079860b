#pragma once

// The bundle's program started as a user starts it, with a scenario for its
// stand-in engine (what the engine "hears"), and waited on until it is ready
// to dictate: its tray item registered with the test's tray host, its status
// line saying the engine is connected, and its shortcut on (the menu offers
// a pause). Also the user's application in front with a field focused, as
// the program finds it over the accessibility bus. Shared by the program
// tests' fixture and the benchmarks of the built program; every wait pumps
// the main context (where the tray host and the accessibility bus dispatch).

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "runtime/Error.h"
#include "support/GtkTestAppProcess.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/BuiltProgram.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/ProgramTray.h"
#include "support/linux/StatusNotifierHost.h"

namespace murmo::testing {

class ReadyProgram {
public:
    // The tray's entries, as the program labels them in English.
    static constexpr const char* kPause = "Pause Dictation";
    static constexpr const char* kResume = "Resume Dictation";
    static constexpr const char* kQuit = "Quit Dorvex Completely";
    // The status line's start once the engine is connected.
    static constexpr std::string_view kConnected = "Core connected  •  ";
    // The program's console line when it has found the field a dictation
    // writes into.
    static constexpr std::string_view kCapturedTarget = "Captured focus target";

    // Starts the program with `scenario` as its engine's scenario file (the
    // stand-in's keys: "final_text", "live_dictation", "live_commits", …) and
    // `environment` ("NAME=value" changes, which may replace its private XDG
    // folders); waitUntilReady() says when it can dictate.
    ReadyProgram(StatusNotifierHost& host, const nlohmann::json& scenario, std::vector<std::string> environment = {})
        : environment_(std::move(environment)) {
        const auto scenarioFile = scenarioFolder_.writeFile("scenario.json", scenario.dump());
        environment_.push_back("LANGUAGE=en");
        environment_.push_back("MURMO_STAND_IN_SCENARIO=" + scenarioFile.string());
        program_ = std::make_unique<BuiltProgram>(environment_);
        tray_ = std::make_unique<ProgramTray>(host, program_->pid());
    }

    // Waits until the tray item is registered and its menu says the engine
    // is connected and offers a pause; the error says what was missing, with
    // the program's console.
    Status waitUntilReady() {
        if (program_->pid() <= 0) return fail("ReadyProgram", 0, "the bundle's program did not start");
        if (!tray_->waitForItem()) {
            return fail("ReadyProgram", 0, "the program's item never registered\n" + console());
        }
        const auto ready = tray_->waitForMenu(
            [](const std::vector<TrayMenuEntry>& menu) {
                return !menu.empty() && menu.front().label.starts_with(kConnected) &&
                       std::ranges::any_of(menu, [](const TrayMenuEntry& entry) { return entry.label == kPause; });
            },
            ProgramTray::kStartPatience);
        if (ready) return {};
        return fail("ReadyProgram", 0,
                    "the program never said its engine was connected and its shortcut on; last status line: " +
                        tray_->statusLine().value_or("<none>") + "\n" + console());
    }

    BuiltProgram& program() { return *program_; }
    ProgramTray& tray() { return *tray_; }
    // The environment changes it was started with (the scenario's among them).
    const std::vector<std::string>& environment() const { return environment_; }

    // How many console lines of the program contain `text`.
    std::size_t consoleLinesWith(std::string_view text) const {
        const auto output = program_->standardError();
        std::size_t count = 0;
        for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
        return count;
    }
    // Waits until the program has captured the field for `count` dictations
    // since it started: the words of each now have their target.
    bool waitForDictationStarts(std::size_t count) {
        return pumpUntil([&] { return consoleLinesWith(kCapturedTarget) >= count; });
    }
    // What the program wrote to its console, for failure messages.
    std::string console() const { return program_->standardError(); }

private:
    TemporaryDirectory scenarioFolder_;
    std::vector<std::string> environment_;
    std::unique_ptr<BuiltProgram> program_;
    std::unique_ptr<ProgramTray> tray_;
};

// Whether the accessibility bus says the focus is in an application of `pid`.
inline bool focusOnTheBusIs(AtspiAccessibility& accessibility, pid_t pid) {
    auto focused = accessibility.copyAttributeValue(accessibility.systemWideElement(), axattr::focusedUIElement, 1.0f);
    if (focused.error != axerror::success || !focused.value) return false;
    const auto* element = std::get_if<AXElement>(&*focused.value);
    return element && accessibility.ownerPID(*element).value == pid;
}

// Code points in UTF-8 `text`: the test applications count offsets in them.
inline int codePointsIn(std::string_view text) {
    return static_cast<int>(std::ranges::count_if(text, [](unsigned char byte) { return (byte & 0xC0) != 0x80; }));
}

// The GTK test application (`path`) in front with `widget` focused, holding
// the user's text `before` + `after` with the caret between the two (a
// button holds neither), once the focus is on the accessibility bus, where
// the program looks for the field to write into. `accessibility` must have
// been listening before the application showed, so that its focus events
// were sent. Not `accessible`: nothing of the application reaches the bus,
// and it is ready once its window is active.
inline Result<std::unique_ptr<GtkTestAppProcess>> openFocusedApplication(AtspiAccessibility& accessibility,
                                                                         const std::string& path, GtkTestWidget widget,
                                                                         const std::string& before = {},
                                                                         const std::string& after = {},
                                                                         bool accessible = true) {
    auto launched = GtkTestAppProcess::launch(path, GtkTestAppProcess::Options{.accessible = accessible});
    if (!launched) return std::unexpected(launched.error());
    auto& app = **launched;
    if (!(before + after).empty()) {
        if (auto set = app.set(widget, before + after); !set) return std::unexpected(set.error());
    }
    if (auto focused = app.focus(widget); !focused) return std::unexpected(focused.error());
    // Focusing an entry selects all of it; the user's caret is where they
    // left it.
    const int offset = codePointsIn(before);
    if (widget != GtkTestWidget::button) {
        if (auto selected = app.select(widget, offset, offset); !selected) return std::unexpected(selected.error());
    }
    if (accessible && !pumpUntil([&] { return focusOnTheBusIs(accessibility, app.pid()); })) {
        return fail("ReadyProgram", 0, "the application's focus never reached the bus");
    }
    return launched;
}

}  // namespace murmo::testing
