// How long the built program takes from the user letting go of the dictation
// shortcut until the dictated text is in the focused field of another
// application, as a user sees it: the bundle's `murmo` with its stand-in
// engine answering a fixed sentence, the Menu key (X11's stand-in for Fn)
// held and let go on the X server's own keyboard, and the GTK test
// application's entry. Beside it, the floor: the same sentence put on the X
// clipboard by another program and pasted with the paste chord (Ctrl+V on
// the server's keyboard through XTest) into the same entry. Both end when
// the entry's text-changed insertion arrives over the accessibility bus and
// the entry holds exactly the sentence. Prints the medians and their ratio.
//
// One untimed round before each side's rounds pays for what only a first
// dictation or paste of a session pays (the accessibility bus's caches, the
// clipboard's first transfer).
//
// Needs the tests' private desktop (an X server, a window manager, a session
// bus with the accessibility bus): run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_ProgramDictationLatencyBench

#include <benchmark/benchmark.h>

#include <atspi/atspi.h>
#include <glib.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "linux/MainContextPump.h"
#include "linux/ReadyProgram.h"
#include "linux/StatusNotifierHost.h"
#include "linux/XKeycodes.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "runtime/glib/GLibHandles.h"
#include "support/ClipboardOwnerProcess.h"
#include "support/GtkTestAppProcess.h"
#include "support/RatioReporter.h"
#include "support/x11/XServerKeyboard.h"

namespace {

using namespace murmo;
using namespace murmo::testing;
using SteadyClock = std::chrono::steady_clock;

// Letters beyond Latin-1 and a currency sign, which no keyboard layout types:
// both sides must go through the clipboard.
constexpr char kSentence[] = "Merhaba dünya, the quarterly numbers are in — 3 ½ €.";
constexpr int kRounds = 9;

// When the last text insertion of an application came over the accessibility
// bus; the listener stays registered while this lives.
class TextInsertionWatch {
public:
    explicit TextInsertionWatch(pid_t application)
        : application_(application), listener_(atspi_event_listener_new(onEvent, this, nullptr)) {
        GError* raw = nullptr;
        const bool registered = atspi_event_listener_register(listener_.get(), kEvent, &raw);
        const glib::Error error(raw);
        if (!registered) {
            throw std::runtime_error(std::string("no text-changed listener: ") +
                                     (error ? error->message : "no reason"));
        }
    }
    ~TextInsertionWatch() { atspi_event_listener_deregister(listener_.get(), kEvent, nullptr); }
    TextInsertionWatch(const TextInsertionWatch&) = delete;
    TextInsertionWatch& operator=(const TextInsertionWatch&) = delete;

    void forget() { last_.reset(); }
    std::optional<SteadyClock::time_point> last() const { return last_; }

private:
    static void onEvent(AtspiEvent* event, void* self) {
        auto& watch = *static_cast<TextInsertionWatch*>(self);
        const auto arrived = SteadyClock::now();
        if (event->source && atspi_accessible_get_process_id(event->source, nullptr) == guint(watch.application_)) {
            watch.last_ = arrived;
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    static constexpr char kEvent[] = "object:text-changed:insert";

    pid_t application_;
    glib::Object<AtspiEventListener> listener_;
    std::optional<SteadyClock::time_point> last_;
};

// The user's application with its entry focused and emptied, and the
// accessibility bus listened to from before it showed.
struct UsersField {
    AtspiAccessibility accessibility;
    std::unique_ptr<GtkTestAppProcess> app = open(accessibility);
    TextInsertionWatch insertions{app->pid()};

    static std::unique_ptr<GtkTestAppProcess> open(AtspiAccessibility& accessibility) {
        auto opened = openFocusedApplication(accessibility, MURMO_GTK_TEST_APP_PATH, GtkTestWidget::entry);
        if (!opened) throw std::runtime_error(opened.error().message);
        return std::move(*opened);
    }

    void empty() {
        if (!app->set(GtkTestWidget::entry, "")) throw std::runtime_error("the entry could not be emptied");
        if (!pumpUntil([&] { return app->read(GtkTestWidget::entry).value_or("?").empty(); }))
            throw std::runtime_error("the entry never emptied");
        insertions.forget();
    }

    // Seconds from `since` until the insertion after which the entry holds
    // exactly the sentence.
    double secondsUntilSentence(SteadyClock::time_point since) {
        std::string held;
        const bool arrived = pumpUntil([&] {
            if (!insertions.last()) return false;
            held = app->read(GtkTestWidget::entry).value_or("<unreadable>");
            return held == kSentence;
        });
        if (!arrived) throw std::runtime_error("the entry holds \"" + held + "\", not the sentence");
        return std::chrono::duration<double>(*insertions.last() - since).count();
    }
};

std::unique_ptr<XServerKeyboard> serverKeyboard() {
    auto opened = XServerKeyboard::open();
    if (!opened) throw std::runtime_error(opened.error().message);
    return std::move(*opened);
}

std::map<std::string, std::vector<double>> roundSeconds;

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Runs `round` once untimed, then once per iteration, each timed manually.
void measureRounds(benchmark::State& state, const std::string& name, const std::function<double()>& round) {
    try {
        round();
        auto& seconds = roundSeconds[name];
        for (auto _ : state) {
            seconds.push_back(round());
            state.SetIterationTime(seconds.back());
        }
        state.counters["median_ms"] = median(seconds) * 1e3;
    } catch (const std::exception& failure) {
        roundSeconds.erase(name);
        state.SkipWithError(failure.what());
    }
}

void BM_ProgramReleaseToTextInField(benchmark::State& state) {
    StatusNotifierHost host;
    if (!host.startWatcher()) return state.SkipWithError("the tray watcher's name was not ours");
    ReadyProgram program(host, {{"final_text", kSentence}});
    if (auto ready = program.waitUntilReady(); !ready) return state.SkipWithError(ready.error().message.c_str());
    std::size_t dictations = 0;
    auto keyboard = serverKeyboard();
    UsersField field;
    measureRounds(state, "program", [&] {
        field.empty();
        keyboard->press(x_keycode::kMenu);
        if (!program.waitForDictationStarts(++dictations)) throw std::runtime_error("the dictation never started");
        const auto released = SteadyClock::now();
        keyboard->release(x_keycode::kMenu);
        const double seconds = field.secondsUntilSentence(released);
        // The next round starts once the program is done with this one (its
        // clipboard given back to the user).
        if (!pumpUntil([&] { return program.consoleLinesWith("Delivery accepted") >= dictations; }))
            throw std::runtime_error("the program never accepted its delivery");
        return seconds;
    });
    program.program().stopWith(SIGTERM, std::chrono::seconds(60));
}
BENCHMARK(BM_ProgramReleaseToTextInField)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_BareClipboardPasteToTextInField(benchmark::State& state) {
    auto launched = ClipboardOwnerProcess::launch(MURMO_CLIPBOARD_OWNER_PATH);
    if (!launched) return state.SkipWithError(launched.error().message.c_str());
    auto& owner = **launched;
    auto keyboard = serverKeyboard();
    UsersField field;
    measureRounds(state, "bare", [&] {
        field.empty();
        const auto started = SteadyClock::now();
        if (!owner.offer("UTF8_STRING", pasteboardBytes(kSentence)) || !owner.own())
            throw std::runtime_error("the clipboard was not taken");
        keyboard->press(x_keycode::kControlL);
        keyboard->tap(x_keycode::kV);
        keyboard->release(x_keycode::kControlL);
        return field.secondsUntilSentence(started);
    });
}
BENCHMARK(BM_BareClipboardPasteToTextInField)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter&) {
        if (!roundSeconds.contains("program") || !roundSeconds.contains("bare")) return;
        const double program = median(roundSeconds["program"]);
        const double bare = median(roundSeconds["bare"]);
        std::printf(
            "key release to text in the field, median of %d: program %.1f ms / bare clipboard paste %.1f ms "
            "= %.2fx\n",
            kRounds, program * 1e3, bare * 1e3, program / bare);
    });
}
