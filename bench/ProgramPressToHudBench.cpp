// How long the built program takes from the user pressing the dictation
// shortcut until its HUD capsule is on screen, as a user sees it: the
// bundle's `murmo` with its stand-in engine, the GTK test application's entry
// focused, the Menu key (X11's stand-in for Fn) pressed on the X server's own
// keyboard, and the HUD's window ("Murmo HUD") mapped and then drawn into, as
// the X server saw it (bench/support/WindowPaintWatch.h). Beside it, two
// floors (bench/support/bare-press-overlay), each mapping an override-redirect
// window of the capsule's kind and drawing into it on the XInput 2 raw key
// press: a bare Xlib program (the least any program does) and a bare GTK 4
// program (the least a program on the toolkit's main loop does). Prints the
// medians and the ratio to each, and the median time of each stage the
// program's timing lines name, since its key press (fn_received).
//
// Each round ends untimed: the program's dictation released and its text
// delivered, and the window hidden again.
//
// Needs the tests' private desktop (an X server, a window manager, a session
// bus with the accessibility bus): run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_ProgramPressToHudBench

#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/GtkTestAppProcess.h"
#include "support/PipedChild.h"
#include "support/ProgramRound.h"
#include "support/RatioReporter.h"
#include "support/WindowPaintWatch.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/ReadyProgram.h"
#include "support/linux/StatusNotifierHost.h"
#include "support/linux/XKeycodes.h"
#include "support/x11/XClientWindows.h"
#include "support/x11/XServerKeyboard.h"

namespace {

using namespace murmo;
using namespace murmo::testing;
using namespace murmo::bench;
using namespace std::chrono_literals;

constexpr char kSentence[] = "The capsule shows at once.";
constexpr int kRounds = 9;
constexpr auto kPatience = 30s;
// The floors: a bare Xlib program, and a bare GTK 4 program (the toolkit's
// main loop and window).
constexpr char kXlibFloor[] = "bare Xlib overlay";
constexpr char kGtkFloor[] = "bare GTK overlay";

RoundSeconds roundSeconds;
StageMedians stages("fn_received");

// Presses the key; when it was pressed and when `window` showed a picture.
struct PressPainted {
    SteadyClock::time_point pressed;
    SteadyClock::time_point painted;

    double seconds() const { return std::chrono::duration<double>(painted - pressed).count(); }
};

PressPainted pressUntilPainted(XServerKeyboard& keyboard, WindowPaintWatch& window) {
    const auto pressed = SteadyClock::now();
    keyboard.press(x_keycode::kMenu);
    const auto painted = window.waitUntilPainted(kPatience);
    if (!painted) throw std::runtime_error("the window was never mapped and drawn");
    return {pressed, *painted};
}

unsigned long hudWindow() {
    auto windows = XClientWindows::open();
    if (!windows) throw std::runtime_error(windows.error().message);
    std::vector<unsigned long> found;
    pumpUntil([&] {
        found = (*windows)->overlaysTitled("Murmo HUD");
        return found.size() == 1;
    });
    if (found.size() != 1) throw std::runtime_error("the program's HUD window was not found");
    return found.front();
}

void measureProgram(benchmark::State& state) {
    StatusNotifierHost host;
    if (!host.startWatcher()) return state.SkipWithError("the tray watcher's name was not ours");
    ReadyProgram program(host, {{"final_text", kSentence}});
    if (auto ready = program.waitUntilReady(); !ready) return state.SkipWithError(ready.error().message.c_str());
    std::size_t dictations = 0;
    auto keyboard = serverKeyboard();
    UsersField field;
    WindowPaintWatch hud(hudWindow());
    measureRounds(state, roundSeconds, "program", [&] {
        field.empty();
        if (!hud.waitUntilUnmapped(kPatience)) throw std::runtime_error("the HUD never hid");
        const auto consoleBefore = program.console().size();
        const auto shown = pressUntilPainted(*keyboard, hud);
        if (!program.waitForDictationStarts(++dictations)) throw std::runtime_error("the dictation never started");
        keyboard->release(x_keycode::kMenu);
        field.waitUntilHolding(kSentence);
        if (!pumpUntil([&] { return program.consoleLinesWith("Delivery accepted") >= dictations; }))
            throw std::runtime_error("the program never accepted its delivery");
        stages.addRound(program.console().substr(consoleBefore),
                        {{"(key pressed, the bench)", shown.pressed}, {"(HUD painted, the bench)", shown.painted}});
        return shown.seconds();
    });
    program.program().stopWith(SIGTERM, kPatience);
}

void BM_ProgramPressToHudPainted(benchmark::State& state) {
    try {
        measureProgram(state);
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
}
BENCHMARK(BM_ProgramPressToHudPainted)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

// A bare overlay program (bench/support/bare-press-overlay) shows its window
// on each press and hides it on the release.
void measureBare(benchmark::State& state, const char* program, const std::string& name) {
    auto child = PipedChild::spawn(program, "ProgramPressToHudBench");
    if (!child) return state.SkipWithError(child.error().message.c_str());
    std::string pending;
    std::string line;
    const bool ready = readLine(child->output.get(), pending, SteadyClock::now() + kPatience, line) == LineRead::line &&
                       line.starts_with("ready ");
    if (ready) {
        auto keyboard = serverKeyboard();
        WindowPaintWatch overlay(std::stoul(line.substr(6)));
        measureRounds(state, roundSeconds, name, [&] {
            const auto shown = pressUntilPainted(*keyboard, overlay);
            keyboard->release(x_keycode::kMenu);
            if (!overlay.waitUntilUnmapped(kPatience)) throw std::runtime_error("the bare overlay never hid");
            return shown.seconds();
        });
    }
    child->input.reset();
    reapOrKill(child->pid, kPatience);
    if (!ready) state.SkipWithError("the bare overlay never said it was ready");
}

void BM_BareXlibOverlayPressToPainted(benchmark::State& state) {
    try {
        measureBare(state, MURMO_BARE_PRESS_OVERLAY_PATH, kXlibFloor);
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
}
BENCHMARK(BM_BareXlibOverlayPressToPainted)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_BareGtkOverlayPressToPainted(benchmark::State& state) {
    try {
        measureBare(state, MURMO_BARE_GTK_PRESS_OVERLAY_PATH, kGtkFloor);
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
}
BENCHMARK(BM_BareGtkOverlayPressToPainted)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runWithRatio(argc, argv, [](const RatioReporter&) {
        printRatio(roundSeconds, "key press to HUD mapped and painted", "program", kXlibFloor);
        printRatio(roundSeconds, "key press to HUD mapped and painted", "program", kGtkFloor);
        stages.print("program");
    });
}
