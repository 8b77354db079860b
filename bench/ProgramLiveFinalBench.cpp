// How long the built program takes, with live dictation on, from the
// engine's final text reaching it until that text is in the user's field:
// the bundle's `murmo` with its stand-in engine streaming live commits while
// the Menu key (X11's stand-in for Fn) is held and answering the final text
// on its release, written by the accessibility writer into the GTK test
// application's entry. The round's start is the program's own timing line of
// the final text's arrival (stage=final_receive, on the same monotonic clock
// as the benchmark's); its end, the entry's text-changed insertion that
// ends the final text (a live commit's late event does not count), once the
// entry holds exactly that text. Beside it, the floor: a bare AT-SPI
// insert_text of the same text into the same emptied entry (libatspi alone,
// bench/support/BareAtspi.h), from the call until the same insertion. Prints
// the medians and their ratio, and the median time of each stage the
// program's timing lines name, since the final text's arrival.
//
// Needs the tests' private desktop (an X server, a window manager, a session
// bus with the accessibility bus): run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_ProgramLiveFinalBench

#include <benchmark/benchmark.h>

#include <atspi/atspi.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "support/BareAtspi.h"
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

constexpr char kSentence[] = "Merhaba dünya, the quarterly numbers are in — 3 ½ €.";
// What the engine hears while the key is held: the sentence's start.
const std::vector<std::string> kLiveCommits = {"Merhaba", "Merhaba dünya,"};
constexpr int kRounds = 9;
constexpr char kFloor[] = "bare AT-SPI insert_text";

RoundSeconds roundSeconds;
StageMedians stages("final_receive");

// When the program's final text arrived, by its timing line in `console`.
SteadyClock::time_point finalReceived(std::string_view console) {
    const auto lines = timingStageLines(console);
    const auto found = std::ranges::find(lines, std::string("final_receive"), &TimingStageLine::stage);
    if (found == lines.end()) throw std::runtime_error("the program wrote no final_receive timing line");
    return SteadyClock::time_point(std::chrono::nanoseconds(found->monotonicNs));
}

void measureProgram(benchmark::State& state) {
    StatusNotifierHost host;
    if (!host.startWatcher()) return state.SkipWithError("the tray watcher's name was not ours");
    ReadyProgram program(host, {{"final_text", kSentence}, {"live_dictation", true}, {"live_commits", kLiveCommits}});
    if (auto ready = program.waitUntilReady(); !ready) return state.SkipWithError(ready.error().message.c_str());
    std::size_t dictations = 0;
    auto keyboard = serverKeyboard();
    UsersField field;
    measureRounds(state, roundSeconds, "program", [&] {
        field.empty();
        const auto consoleBefore = program.console().size();
        keyboard->press(x_keycode::kMenu);
        if (!program.waitForDictationStarts(++dictations)) throw std::runtime_error("the dictation never started");
        field.waitUntilHolding(kLiveCommits.back());
        field.insertions.forget();
        keyboard->release(x_keycode::kMenu);
        const auto inserted = field.waitUntilHolding(kSentence);
        if (!pumpUntil([&] { return program.consoleLinesWith("Delivery accepted") >= dictations; }))
            throw std::runtime_error("the program never accepted its delivery");
        const auto console = program.console().substr(consoleBefore);
        stages.addRound(console, {{"(text in the field)", inserted}});
        return std::chrono::duration<double>(inserted - finalReceived(console)).count();
    });
    program.program().stopWith(SIGTERM, std::chrono::seconds(60));
}

void BM_ProgramLiveFinalToTextInField(benchmark::State& state) {
    try {
        measureProgram(state);
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
}
BENCHMARK(BM_ProgramLiveFinalToTextInField)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void measureBare(benchmark::State& state) {
    UsersField field;
    AtspiAccessible* entry = nullptr;
    if (!pumpUntil([&] { return (entry = focusedEditableTextOf(field.app->pid())) != nullptr; }))
        return state.SkipWithError("the entry was not found on the bus");
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(entry);
    measureRounds(state, roundSeconds, kFloor, [&] {
        field.empty();
        const auto started = SteadyClock::now();
        atspi_editable_text_insert_text(editable, 0, kSentence, static_cast<gint>(std::strlen(kSentence)), nullptr);
        return std::chrono::duration<double>(field.waitUntilHolding(kSentence) - started).count();
    });
    g_object_unref(editable);
    g_object_unref(entry);
}

void BM_BareAtspiInsertToTextInField(benchmark::State& state) {
    try {
        measureBare(state);
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
}
BENCHMARK(BM_BareAtspiInsertToTextInField)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runWithRatio(argc, argv, [](const RatioReporter&) {
        printRatio(roundSeconds, "live dictation, final text to text in the field", "program", kFloor);
        stages.print("program");
    });
}
