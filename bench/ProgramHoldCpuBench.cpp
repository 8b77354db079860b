// How much CPU the built program spends while the user holds the dictation
// shortcut: the bundle's `murmo` with its stand-in engine, the GTK test
// application's entry focused, the Menu key (X11's stand-in for Fn) held on
// the X server's own keyboard. Once the dictation has started and its HUD has
// settled, counted over the hold window are the time on a CPU of the program
// and every process below it (the engine stand-in reported apart: it is a
// program of its own) and how often the program's main thread was switched
// out (voluntary and involuntary context switches: its wake-ups). Beside it,
// the floor: parec recording the same PulseAudio source at 40 ms latency for
// the same window. Prints both and their ratio, and the time of the program
// and of the dashboard's web process split over their threads (the program's
// main thread, its audio and I/O threads; the page's main thread, WebKit's
// helpers), which says whose work a swing is.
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
constexpr int kDefaultPageSettleSeconds = 60;
constexpr std::string_view kEngineCommand = "MurmoCore";
// The session's default source, the one the program records.
constexpr const char* kSource = "microphone";

std::chrono::seconds holdWindow() { return measuringWindow("MURMO_BENCH_HOLD_SECONDS", kDefaultHoldSeconds); }

// How long the program stays idle before the hold: the dashboard's web
// process does its housekeeping after the page's load (garbage collections,
// returning memory) for about 50 s, whatever the user does, and a hold
// begun within that time would count it. MURMO_BENCH_PAGE_SETTLE_SECONDS
// changes it; 0 holds at once.
std::chrono::seconds pageSettleTime() {
    const char* given = std::getenv("MURMO_BENCH_PAGE_SETTLE_SECONDS");
    return std::chrono::seconds(given ? std::max(std::atoi(given), 0) : kDefaultPageSettleSeconds);
}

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

// Every thread's time on a CPU of every process under `root`, by process.
std::map<pid_t, std::map<pid_t, long long>> treeThreadCpuNanoseconds(pid_t root) {
    std::map<pid_t, std::map<pid_t, long long>> nanoseconds;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        nanoseconds[pid] = threadCpuNanoseconds(pid);
        for (const pid_t child : childrenOf(pid)) pending.push_back(child);
    }
    return nanoseconds;
}

long long spentSince(const std::map<pid_t, long long>& before, pid_t key, long long now) {
    const auto earlier = before.find(key);
    return std::max(now - (earlier == before.end() ? 0 : earlier->second), 0LL);
}

// The processes whose time is also split over their threads: the program
// itself and the dashboard's web process, whose work swings the most.
bool splitsByThread(pid_t pid, pid_t root) { return pid == root || commandNameOf(pid).starts_with("WebKitWebProc"); }

struct HoldCost {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long long mainThreadWakeUps = 0;
    std::map<std::string, double> cpuSecondsByProcess;
    // The threads of the root process and of the web processes, by process
    // and thread name (each one's main thread apart).
    std::map<std::string, std::map<std::string, double>> cpuSecondsByThread;

    double engineCpuSeconds() const {
        const auto engine = cpuSecondsByProcess.find(std::string(kEngineCommand));
        return engine == cpuSecondsByProcess.end() ? 0 : engine->second;
    }
    double oursCpuSeconds() const { return cpuSeconds - engineCpuSeconds(); }
    double percentOfACore(double seconds) const { return 100 * seconds / wallSeconds; }
    double wakeUpsPerSecond() const { return double(mainThreadWakeUps) / wallSeconds; }
};

// What the tree under `root` spends over the hold window; a process or
// thread that started meanwhile counts whole.
HoldCost measureHold(pid_t root) {
    const auto before = treeThreadCpuNanoseconds(root);
    const long long switchesBefore = mainThreadSwitches(root);
    const auto started = SteadyClock::now();
    serveFor(holdWindow());
    const auto after = treeThreadCpuNanoseconds(root);
    const long long switchesAfter = mainThreadSwitches(root);
    HoldCost cost;
    cost.wallSeconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    cost.mainThreadWakeUps = switchesAfter - switchesBefore;
    for (const auto& [pid, threads] : after) {
        const auto earlier = before.find(pid);
        const std::map<pid_t, long long> none;
        const auto& threadsBefore = earlier == before.end() ? none : earlier->second;
        const std::string process = commandNameOf(pid);
        const bool split = splitsByThread(pid, root);
        for (const auto& [thread, now] : threads) {
            const double seconds = double(spentSince(threadsBefore, thread, now)) * 1e-9;
            cost.cpuSeconds += seconds;
            cost.cpuSecondsByProcess[process] += seconds;
            if (split) cost.cpuSecondsByThread[process][threadNameOf(pid, thread)] += seconds;
        }
    }
    return cost;
}

std::map<std::string, HoldCost> costs;

// What the web processes spent while the page settled, before the hold.
struct PageSettling {
    double seconds = 0;
    double webCpuSeconds = 0;
};
PageSettling settled;

long long webProcessesCpuNanoseconds(pid_t root) {
    long long nanoseconds = 0;
    for (const auto& [pid, threads] : treeThreadCpuNanoseconds(root)) {
        if (!commandNameOf(pid).starts_with("WebKitWebProc")) continue;
        for (const auto& [thread, onCpu] : threads) nanoseconds += onCpu;
    }
    return nanoseconds;
}

PageSettling settlePage(pid_t root) {
    const long long before = webProcessesCpuNanoseconds(root);
    serveFor(pageSettleTime());
    return {.seconds = double(pageSettleTime().count()),
            .webCpuSeconds = double(webProcessesCpuNanoseconds(root) - before) * 1e-9};
}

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
        settled = settlePage(program.program().pid());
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
    for (const auto& [process, threads] : cost.cpuSecondsByThread) {
        if (threads.size() < 2) continue;
        std::printf("  %s by thread:\n", process.c_str());
        for (const auto& [name, seconds] : threads) {
            if (seconds >= 0.0005) std::printf("    %s: %.3f s\n", name.c_str(), seconds);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter&) {
        if (!costs.contains("program") || !costs.contains("parec")) return;
        const auto& program = costs["program"];
        const auto& parec = costs["parec"];
        std::printf("the page settling for %.0f s before the hold (not counted): its web processes %.3f s of CPU\n",
                    settled.seconds, settled.webCpuSeconds);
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
