// How long the built program takes from the user letting go of the dictation
// shortcut until the dictated text is in the focused field of another
// application, as a user sees it: the bundle's `murmo` with its stand-in
// engine answering a fixed sentence, the Menu key (X11's stand-in for Fn)
// held and let go on the X server's own keyboard, the GTK test application's
// entry, and another program owning the user's clipboard before every round
// with the types a real application offers (text in three forms, HTML and an
// image), which the program saves and gives back. Beside it, the floor: the
// same sentence put on the X clipboard by another program and pasted with
// the paste chord (Ctrl+V on the server's keyboard through XTest) into the
// same entry. Both end when the entry's text-changed insertion arrives over
// the accessibility bus and the entry holds exactly the sentence. Prints the
// medians and their ratio, and where the program's rounds went: the median
// time of each stage its timing lines name, since the round's key release.
//
// One untimed round before each side's rounds pays for what only a first
// dictation or paste of a session pays (the accessibility bus's caches, the
// clipboard's first transfer).
//
// Needs the tests' private desktop (an X server, a window manager, a session
// bus with the accessibility bus): run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_ProgramDictationLatencyBench

#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/ClipboardOwnerProcess.h"
#include "support/GtkTestAppProcess.h"
#include "support/ProgramRound.h"
#include "support/RatioReporter.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/ReadyProgram.h"
#include "support/linux/StatusNotifierHost.h"
#include "support/linux/XKeycodes.h"
#include "support/x11/XServerKeyboard.h"

namespace {

using namespace murmo;
using namespace murmo::testing;
using namespace murmo::bench;

// Letters beyond Latin-1 and a currency sign, which no keyboard layout types:
// both sides must go through the clipboard.
constexpr char kSentence[] = "Merhaba dünya, the quarterly numbers are in — 3 ½ €.";
constexpr int kRounds = 9;
// A screenshot's worth of image on the user's clipboard.
constexpr std::size_t kImageBytes = 128 * 1024;

constexpr char kFloor[] = "bare clipboard paste";

RoundSeconds roundSeconds;
StageMedians stages("fn_released");

std::unique_ptr<ClipboardOwnerProcess> clipboardOwner() {
    auto launched = ClipboardOwnerProcess::launch(MURMO_CLIPBOARD_OWNER_PATH);
    if (!launched) throw std::runtime_error(launched.error().message);
    return std::move(*launched);
}

// Another application holding the user's clipboard as a word processor does.
std::unique_ptr<ClipboardOwnerProcess> usersClipboard() {
    auto owner = clipboardOwner();
    constexpr char kText[] = "What the user copied last";
    const bool offered = owner->offer("UTF8_STRING", pasteboardBytes(kText)) &&
                         owner->offer("text/plain;charset=utf-8", pasteboardBytes(kText)) &&
                         owner->offer("text/plain", pasteboardBytes(kText)) &&
                         owner->offer("text/html", pasteboardBytes(std::string("<p>") + kText + "</p>")) &&
                         owner->offerPattern("image/png", kImageBytes);
    if (!offered) throw std::runtime_error("the user's clipboard was not offered");
    return owner;
}

void measureProgram(benchmark::State& state) {
    StatusNotifierHost host;
    if (!host.startWatcher()) return state.SkipWithError("the tray watcher's name was not ours");
    ReadyProgram program(host, {{"final_text", kSentence}});
    if (auto ready = program.waitUntilReady(); !ready) return state.SkipWithError(ready.error().message.c_str());
    std::size_t dictations = 0;
    auto keyboard = serverKeyboard();
    auto users = usersClipboard();
    UsersField field;
    measureRounds(state, roundSeconds, "program", [&] {
        field.empty();
        // The program gave the clipboard back by owning it with the saved
        // types; the other application takes it again, as it had it.
        if (!users->own()) throw std::runtime_error("the user's clipboard was not taken");
        const auto consoleBefore = program.console().size();
        keyboard->press(x_keycode::kMenu);
        if (!program.waitForDictationStarts(++dictations)) throw std::runtime_error("the dictation never started");
        const auto released = SteadyClock::now();
        keyboard->release(x_keycode::kMenu);
        const auto inserted = field.waitUntilHolding(kSentence);
        // The next round starts once the program is done with this one: its
        // delivery accepted and the user's clipboard given back (the program
        // then owns it with the types it saved).
        if (!pumpUntil([&] { return program.consoleLinesWith("Delivery accepted") >= dictations; }))
            throw std::runtime_error("the program never accepted its delivery");
        stages.addRound(program.console().substr(consoleBefore), {{"(text in the field)", inserted}});
        return std::chrono::duration<double>(inserted - released).count();
    });
    // The whole console for a closer look at one run's road.
    if (const char* path = std::getenv("MURMO_BENCH_CONSOLE_FILE")) {
        std::ofstream(path) << program.console();
    }
    program.program().stopWith(SIGTERM, std::chrono::seconds(60));
}

void BM_ProgramReleaseToTextInField(benchmark::State& state) {
    try {
        measureProgram(state);
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
}
BENCHMARK(BM_ProgramReleaseToTextInField)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_BareClipboardPasteToTextInField(benchmark::State& state) {
    try {
        auto owner = clipboardOwner();
        auto keyboard = serverKeyboard();
        UsersField field;
        measureRounds(state, roundSeconds, kFloor, [&] {
            field.empty();
            const auto started = SteadyClock::now();
            if (!owner->offer("UTF8_STRING", pasteboardBytes(kSentence)) || !owner->own())
                throw std::runtime_error("the clipboard was not taken");
            keyboard->press(x_keycode::kControlL);
            keyboard->tap(x_keycode::kV);
            keyboard->release(x_keycode::kControlL);
            return std::chrono::duration<double>(field.waitUntilHolding(kSentence) - started).count();
        });
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
}
BENCHMARK(BM_BareClipboardPasteToTextInField)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runWithRatio(argc, argv, [](const RatioReporter&) {
        printRatio(roundSeconds, "key release to text in the field, another program owning the clipboard", "program",
                   kFloor);
        stages.print("program");
    });
}
