#pragma once

// What the benchmarks of the built program's dictation road share: the
// user's GTK 4 entry focused and watched over the accessibility bus, the X
// server's own keyboard, rounds timed by hand with one untimed round first,
// and the program's timing lines ("Native timing ... stage=<name> ...
// monotonic_ns=<n>") lined up against each round's key release.
//
// A benchmark including this also includes, itself, the headers that tell
// bench/CMakeLists.txt what to link (support/GtkTestAppProcess.h,
// support/x11/XServerKeyboard.h, support/linux/ReadyProgram.h).

#include <benchmark/benchmark.h>

#include <atspi/atspi.h>
#include <glib.h>
#include <sys/types.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "runtime/glib/GLibHandles.h"
#include "support/GtkTestAppProcess.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/ReadyProgram.h"
#include "support/x11/XServerKeyboard.h"

namespace murmo::bench {

using SteadyClock = std::chrono::steady_clock;

inline double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// The steady clock is CLOCK_MONOTONIC, the clock of the program's timing lines.
inline std::int64_t monotonicNanoseconds(SteadyClock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// The text insertions of an application that came over the accessibility
// bus, each with when it came, where it went and what it inserted; the
// listener stays registered while this lives.
class TextInsertionWatch {
public:
    struct Insertion {
        SteadyClock::time_point arrived;
        long offset = 0;
        std::string text;
    };

    explicit TextInsertionWatch(pid_t application)
        : application_(application), listener_(atspi_event_listener_new(&TextInsertionWatch::onEvent, this, nullptr)) {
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

    void forget() { insertions_.clear(); }

    // The first insertion since forget() that ends `text`: what it inserted
    // is the end of `text` and it reaches `text`'s length. An insertion that
    // only began it (a live commit of its first words), however late its
    // event is handled, is not one.
    std::optional<SteadyClock::time_point> completing(std::string_view text) const {
        const auto length = static_cast<long>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
        for (const auto& insertion : insertions_) {
            const auto inserted = static_cast<long>(g_utf8_strlen(insertion.text.c_str(), -1));
            if (!insertion.text.empty() && text.ends_with(insertion.text) && insertion.offset + inserted == length) {
                return insertion.arrived;
            }
        }
        return std::nullopt;
    }

private:
    static void onEvent(AtspiEvent* event, void* self) {
        auto& watch = *static_cast<TextInsertionWatch*>(self);
        const auto arrived = SteadyClock::now();
        if (event->source && atspi_accessible_get_process_id(event->source, nullptr) == guint(watch.application_)) {
            const char* inserted =
                G_VALUE_HOLDS_STRING(&event->any_data) ? g_value_get_string(&event->any_data) : nullptr;
            watch.insertions_.push_back({arrived, event->detail1, inserted ? inserted : ""});
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    static constexpr char kEvent[] = "object:text-changed:insert";

    pid_t application_;
    glib::Object<AtspiEventListener> listener_;
    std::vector<Insertion> insertions_;
};

// The user's application with its entry focused and emptied, and the
// accessibility bus listened to from before it showed.
struct UsersField {
    AtspiAccessibility accessibility;
    std::unique_ptr<testing::GtkTestAppProcess> app = open(accessibility);
    TextInsertionWatch insertions{app->pid()};

    static std::unique_ptr<testing::GtkTestAppProcess> open(AtspiAccessibility& accessibility) {
        auto opened =
            testing::openFocusedApplication(accessibility, MURMO_GTK_TEST_APP_PATH, testing::GtkTestWidget::entry);
        if (!opened) throw std::runtime_error(opened.error().message);
        return std::move(*opened);
    }

    void empty() {
        if (!app->set(testing::GtkTestWidget::entry, "")) throw std::runtime_error("the entry could not be emptied");
        if (!testing::pumpUntil([&] { return app->read(testing::GtkTestWidget::entry).value_or("?").empty(); }))
            throw std::runtime_error("the entry never emptied");
        insertions.forget();
    }

    // When the insertion came that ended `text`, once the entry holds
    // exactly `text`.
    SteadyClock::time_point waitUntilHolding(std::string_view text) {
        std::string held;
        const bool arrived = testing::pumpUntil([&] {
            if (!insertions.completing(text)) return false;
            held = app->read(testing::GtkTestWidget::entry).value_or("<unreadable>");
            return held == text;
        });
        // The text is the benchmark's own sentence, never a user's.
        if (!arrived) throw std::runtime_error("the entry holds \"" + held + "\", not the sentence");
        return *insertions.completing(text);
    }
};

inline std::unique_ptr<testing::XServerKeyboard> serverKeyboard() {
    auto opened = testing::XServerKeyboard::open();
    if (!opened) throw std::runtime_error(opened.error().message);
    return std::move(*opened);
}

// Each side's round times in seconds, by the side's name.
using RoundSeconds = std::map<std::string, std::vector<double>>;

// Runs `round` once untimed, then once per iteration, each timed manually;
// a failure skips the benchmark and forgets the side.
inline void measureRounds(benchmark::State& state, RoundSeconds& rounds, const std::string& name,
                          const std::function<double()>& round) {
    try {
        round();
        auto& seconds = rounds[name];
        for (auto _ : state) {
            seconds.push_back(round());
            state.SetIterationTime(seconds.back());
        }
        state.counters["median_ms"] = median(seconds) * 1e3;
    } catch (const std::exception& failure) {
        rounds.erase(name);
        state.SkipWithError(failure.what());
    }
}

// "<side> <median> ms / <floor> <median> ms = <ratio>x", when both sides ran.
inline void printRatio(const RoundSeconds& rounds, const char* what, const std::string& side,
                       const std::string& floor) {
    if (!rounds.contains(side) || !rounds.contains(floor)) {
        std::printf("%s: no ratio, a side failed\n", what);
        return;
    }
    const double measured = median(rounds.at(side));
    const double bare = median(rounds.at(floor));
    std::printf("%s, median of %zu: %s %.1f ms / %s %.1f ms = %.2fx\n", what, rounds.at(side).size(), side.c_str(),
                measured * 1e3, floor.c_str(), bare * 1e3, measured / bare);
}

// One timing line of the program: its stage's name and monotonic time.
struct TimingStageLine {
    std::string stage;
    std::int64_t monotonicNs = 0;
};

// The timing lines in `console`, in order: the coordinator's
// ("Native timing purpose=... stage=<name> ... monotonic_ns=<n> ...") and the
// road's debug lines ("Native timing stage=<name> monotonic_ns=<n>").
inline std::vector<TimingStageLine> timingStageLines(std::string_view console) {
    std::vector<TimingStageLine> lines;
    constexpr std::string_view kMark = "Native timing ";
    for (auto at = console.find(kMark); at != std::string_view::npos; at = console.find(kMark, at + 1)) {
        const auto end = console.find('\n', at);
        const auto line = console.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        const auto stage = line.find(" stage=");
        const auto time = line.find(" monotonic_ns=");
        if (stage == std::string_view::npos || time == std::string_view::npos) continue;
        const auto nameStart = stage + 7;
        const auto name = line.substr(nameStart, line.find(' ', nameStart) - nameStart);
        const auto digits = line.substr(time + 14);
        TimingStageLine parsed{std::string(name)};
        if (std::from_chars(digits.data(), digits.data() + digits.size(), parsed.monotonicNs).ec != std::errc{})
            continue;
        lines.push_back(std::move(parsed));
    }
    return lines;
}

// Each stage's time since the round's `origin` stage (fn_released), over the
// rounds: whatever stage names the program writes. A stage seen again in a
// round is named with its count ("observation_tick#2").
class StageMedians {
public:
    explicit StageMedians(std::string origin) : origin_(std::move(origin)) {}

    // The timing lines of one round's console; also `extra` events the
    // benchmark saw itself, by name, at their steady time.
    void addRound(std::string_view console, const std::map<std::string, SteadyClock::time_point>& extra = {}) {
        const auto lines = timingStageLines(console);
        const auto origin = std::ranges::find(lines, origin_, &TimingStageLine::stage);
        if (origin == lines.end()) return;
        ++rounds_;
        std::map<std::string, int> seen;
        for (const auto& line : lines) {
            const int count = ++seen[line.stage];
            const auto name = count == 1 ? line.stage : line.stage + "#" + std::to_string(count);
            add(name, line.monotonicNs - origin->monotonicNs);
        }
        for (const auto& [name, at] : extra) add(name, monotonicNanoseconds(at) - origin->monotonicNs);
    }

    // One line per stage, in the order of their medians.
    void print(const char* title) const {
        std::printf("%s: stage medians since %s, ms (rounds that had it / %d)\n", title, origin_.c_str(), rounds_);
        std::vector<std::pair<double, std::string>> ordered;
        for (const auto& [name, values] : millis_) ordered.emplace_back(median(values), name);
        std::ranges::sort(ordered);
        for (const auto& [value, name] : ordered)
            std::printf("  %-34s %9.1f  (%zu)\n", name.c_str(), value, millis_.at(name).size());
    }

private:
    void add(const std::string& name, std::int64_t nanoseconds) {
        millis_[name].push_back(static_cast<double>(nanoseconds) / 1e6);
    }

    std::string origin_;
    int rounds_ = 0;
    std::map<std::string, std::vector<double>> millis_;
};

}  // namespace murmo::bench
