// How much CPU the built program spends while the user holds the dictation
// shortcut: the bundle's `murmo` with its stand-in engine, the GTK test
// application's entry focused, the Menu key (X11's stand-in for Fn) held on
// the X server's own keyboard. Once the dictation has started and its HUD has
// settled, counted over the hold window are the time on a CPU of the program
// and every process below it (the engine stand-in reported apart: it is a
// program of its own) and how often the program's main thread was switched
// out (voluntary and involuntary context switches: its wake-ups). Beside it,
// the floor: parec recording the same PulseAudio source at 40 ms latency for
// the same window. Prints both and their ratio, and the program's time split
// over its own threads (its main thread, the audio and I/O threads...).
//
// The hold window is 10 s; MURMO_BENCH_HOLD_SECONDS changes it.
//
// Needs the tests' private desktop (an X server, a window manager, a session
// bus with the accessibility bus, the private sound server): run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_ProgramHoldCpuBench

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "support/GtkTestAppProcess.h"
#include "support/PipedChild.h"
#include "support/ProcessAccounting.h"
#include "support/RatioReporter.h"
#include "support/RunningApplication.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/ReadyProgram.h"
#include "support/linux/StatusNotifierHost.h"
#include "support/linux/XKeycodes.h"
#include "support/x11/XServerKeyboard.h"

namespace {

using namespace murmo;
using namespace murmo::testing;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kPatience = 60s;
// The HUD's entrance (its rise and the content's fade) is over well within it.
constexpr auto kSettle = 1s;
constexpr int kDefaultHoldSeconds = 10;
constexpr std::string_view kEngineCommand = "MurmoCore";
// The session's default source, the one the program records.
constexpr const char* kSource = "microphone";

std::chrono::seconds holdWindow() { return measuringWindow("MURMO_BENCH_HOLD_SECONDS", kDefaultHoldSeconds); }

// The time each of `pid`'s threads has spent on a CPU, in nanoseconds, as
// the scheduler accounts it, by thread id; empty when it is gone.
std::map<pid_t, long long> threadCpuNanoseconds(pid_t pid) {
    std::map<pid_t, long long> nanoseconds;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long onCpu = 0;
        if (schedstat >> onCpu) nanoseconds[std::atoi(task.path().filename().c_str())] = onCpu;
    }
    return nanoseconds;
}

long long cpuNanosecondsOf(pid_t pid) {
    long long nanoseconds = 0;
    for (const auto& [thread, onCpu] : threadCpuNanoseconds(pid)) nanoseconds += onCpu;
    return nanoseconds;
}

std::string threadNameOf(pid_t pid, pid_t thread) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/comm");
    std::string name;
    std::getline(comm, name);
    return thread == pid ? "main thread" : name.empty() ? "thread " + std::to_string(thread) : name;
}

// How often the main thread of `pid` was switched out so far: each wait for
// an event and each preemption.
long long mainThreadSwitches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    long long switches = 0;
    for (std::string line; std::getline(status, line);) {
        for (const std::string_view name : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            if (line.starts_with(name)) switches += std::atoll(line.c_str() + name.size());
        }
    }
    return switches;
}

std::map<pid_t, long long> treeCpuNanoseconds(pid_t root) {
    std::map<pid_t, long long> nanoseconds;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        nanoseconds[pid] = cpuNanosecondsOf(pid);
        for (const pid_t child : childrenOf(pid)) pending.push_back(child);
    }
    return nanoseconds;
}

struct HoldCost {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long long mainThreadWakeUps = 0;
    std::map<std::string, double> cpuSecondsByProcess;
    // The root process's own threads, by name (its main thread apart).
    std::map<std::string, double> cpuSecondsByThread;

    double engineCpuSeconds() const {
        const auto engine = cpuSecondsByProcess.find(std::string(kEngineCommand));
        return engine == cpuSecondsByProcess.end() ? 0 : engine->second;
    }
    double oursCpuSeconds() const { return cpuSeconds - engineCpuSeconds(); }
    double percentOfACore(double seconds) const { return 100 * seconds / wallSeconds; }
    double wakeUpsPerSecond() const { return double(mainThreadWakeUps) / wallSeconds; }
};

// What the tree under `root` spends over the hold window; a process that
// started meanwhile counts whole.
HoldCost measureHold(pid_t root) {
    const auto before = treeCpuNanoseconds(root);
    const auto threadsBefore = threadCpuNanoseconds(root);
    const long long switchesBefore = mainThreadSwitches(root);
    const auto started = SteadyClock::now();
    serveFor(holdWindow());
    const auto after = treeCpuNanoseconds(root);
    const auto threadsAfter = threadCpuNanoseconds(root);
    const long long switchesAfter = mainThreadSwitches(root);
    HoldCost cost;
    cost.wallSeconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    cost.mainThreadWakeUps = switchesAfter - switchesBefore;
    for (const auto& [pid, now] : after) {
        const auto earlier = before.find(pid);
        const long long spent = now - (earlier == before.end() ? 0 : earlier->second);
        const double seconds = double(std::max(spent, 0LL)) * 1e-9;
        cost.cpuSeconds += seconds;
        cost.cpuSecondsByProcess[commandNameOf(pid)] += seconds;
    }
    for (const auto& [thread, now] : threadsAfter) {
        const auto earlier = threadsBefore.find(thread);
        const long long spent = now - (earlier == threadsBefore.end() ? 0 : earlier->second);
        cost.cpuSecondsByThread[threadNameOf(root, thread)] += double(std::max(spent, 0LL)) * 1e-9;
    }
    return cost;
}

std::map<std::string, HoldCost> costs;

void report(benchmark::State& state, const std::string& name, const HoldCost& cost) {
    state.SetIterationTime(cost.wallSeconds);
    state.counters["cpu_ms"] = cost.oursCpuSeconds() * 1e3;
    state.counters["wakeups_per_s"] = cost.wakeUpsPerSecond();
    costs[name] = cost;
}

std::unique_ptr<GtkTestAppProcess> focusedEntry(AtspiAccessibility& accessibility) {
    auto opened = openFocusedApplication(accessibility, MURMO_GTK_TEST_APP_PATH, GtkTestWidget::entry);
    if (!opened) throw std::runtime_error(opened.error().message);
    return std::move(*opened);
}

void BM_ProgramHoldingTheShortcut(benchmark::State& state) {
    for (auto _ : state) {
        StatusNotifierHost host;
        if (!host.startWatcher()) return state.SkipWithError("the tray watcher's name was not ours");
        ReadyProgram program(host, nlohmann::json::object());
        if (auto ready = program.waitUntilReady(); !ready) return state.SkipWithError(ready.error().message.c_str());
        try {
            AtspiAccessibility accessibility;
            auto app = focusedEntry(accessibility);
            auto keyboard = XServerKeyboard::open();
            if (!keyboard) throw std::runtime_error(keyboard.error().message);
            (*keyboard)->press(x_keycode::kMenu);
            if (!program.waitForDictationStarts(1)) {
                (*keyboard)->release(x_keycode::kMenu);
                throw std::runtime_error("the dictation never started");
            }
            serveFor(kSettle);
            const auto cost = measureHold(program.program().pid());
            (*keyboard)->release(x_keycode::kMenu);
            report(state, "program", cost);
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
        }
        program.program().stopWith(SIGTERM, kPatience);
    }
}
BENCHMARK(BM_ProgramHoldingTheShortcut)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_BareParecRecording(benchmark::State& state) {
    for (auto _ : state) {
        auto child = PipedChild::spawn(
            "parec", "ProgramHoldCpuBench",
            {.arguments = {"-d", kSource, "--latency-msec=40", "--format=float32le", "--channels=1", "--raw"},
             .input = PipedChild::Stream::discarded,
             .output = PipedChild::Stream::discarded});
        if (!child) return state.SkipWithError(child.error().message.c_str());
        serveFor(kSettle);
        report(state, "parec", measureHold(child->pid));
        ::kill(child->pid, SIGTERM);
        reapOrKill(child->pid, kPatience);
    }
}
BENCHMARK(BM_BareParecRecording)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void printCost(const char* what, const HoldCost& cost) {
    std::printf("%s: %.3f s of CPU in %.1f s = %.2f %% of one core; main thread %.0f wake-ups/s\n", what,
                cost.oursCpuSeconds(), cost.wallSeconds, cost.percentOfACore(cost.oursCpuSeconds()),
                cost.wakeUpsPerSecond());
    for (const auto& [name, seconds] : cost.cpuSecondsByProcess) std::printf("  %s: %.3f s\n", name.c_str(), seconds);
    if (cost.cpuSecondsByThread.size() < 2) return;
    std::printf("  by thread of the first process:\n");
    for (const auto& [name, seconds] : cost.cpuSecondsByThread) std::printf("    %s: %.3f s\n", name.c_str(), seconds);
}

}  // namespace

int main(int argc, char** argv) {
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter&) {
        if (!costs.contains("program") || !costs.contains("parec")) return;
        const auto& program = costs["program"];
        const auto& parec = costs["parec"];
        printCost("holding the shortcut, the program and its children without the engine", program);
        std::printf("  the engine stand-in apart: %.2f %% of one core\n",
                    program.percentOfACore(program.engineCpuSeconds()));
        printCost("parec recording the same source at 40 ms", parec);
        if (parec.cpuSeconds > 0) {
            std::printf("CPU during a hold, program / parec: %.1fx (goal: 3x or less)\n",
                        program.oursCpuSeconds() / parec.cpuSeconds);
        }
    });
}
