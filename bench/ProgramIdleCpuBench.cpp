// How much CPU the built program spends while connected and idle: the
// bundle's `murmo` with its stand-in engine connected, the idle bar shown
// (the user's "show the bar always" default turned on before the start),
// nothing dictated. Counted is the time on a CPU of the threads of the
// program and every process below it (the engine stand-in, the web view's
// processes) over the idle window, its own 2 s poll included. Beside it, the
// floor: a bare GTK program showing one override-redirect window
// (bench/support/bare-overlay-app) for the same window. Prints both as a
// percentage of one core and their ratio, and the program's share without the
// engine (a program of its own, outside ours); the goal is under 0.1 % of a
// core.
//
// The idle window is 60 s; MURMO_BENCH_IDLE_SECONDS lowers it for a quick
// run. Each side is left to settle for a minute after it is ready (the
// start's tail: the dashboard's page loading, the bar fading in), uncounted.
//
// Needs the tests' private desktop (an X server, a window manager, a session
// bus with the accessibility bus): run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_ProgramIdleCpuBench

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
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "linux/MainContextPump.h"
#include "linux/ReadyProgram.h"
#include "linux/StatusNotifierHost.h"
#include "support/PipedChild.h"
#include "support/RatioReporter.h"
#include "support/TemporaryDirectory.h"
#include "support/x11/XClientWindows.h"

namespace {

using namespace murmo;
using namespace murmo::testing;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kPatience = 60s;
// Measured: the dashboard's web process keeps working (its page's start, the
// script engine's first collections) for about 50 s after the page loads,
// then wakes no more.
constexpr auto kSettle = 60s;
constexpr int kDefaultIdleSeconds = 60;
constexpr double kGoalPercentOfACore = 0.1;
constexpr std::string_view kEngineCommand = "MurmoCore";

std::chrono::seconds idleWindow() {
    const char* given = std::getenv("MURMO_BENCH_IDLE_SECONDS");
    const int seconds = given ? std::atoi(given) : kDefaultIdleSeconds;
    return std::chrono::seconds(seconds > 0 ? seconds : kDefaultIdleSeconds);
}

// The time `pid`'s threads have spent on a CPU, in nanoseconds, as the
// scheduler accounts it (/proc/<pid>/task/*/schedstat); 0 when it is gone.
// The clock-tick figures of /proc/<pid>/stat charge a whole tick to whatever
// runs when the tick comes, and an idle program's timers often wake it just
// then: they read several times what it spends.
long long cpuNanosecondsOf(pid_t pid) {
    long long nanoseconds = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long onCpu = 0;
        if (schedstat >> onCpu) nanoseconds += onCpu;
    }
    return nanoseconds;
}

std::string commandNameOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "pid " + std::to_string(pid) : name;
}

// The CPU time of `root` and of every process below it, by pid.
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

// Keeps the main context running (the tray host answers the program's calls)
// for `duration`.
void serveFor(std::chrono::steady_clock::duration duration) {
    const auto until = SteadyClock::now() + duration;
    pumpUntil([&] { return SteadyClock::now() >= until; },
              std::chrono::duration_cast<std::chrono::milliseconds>(duration + std::chrono::seconds(1)));
}

struct IdleCost {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    // By command name: where the time went.
    std::map<std::string, double> cpuSecondsByProcess;
    double percentOfACore() const { return 100 * cpuSeconds / wallSeconds; }
    // The engine is a program of its own, outside ours: the stand-in in its
    // slot is told apart by its command name.
    double engineCpuSeconds() const {
        const auto engine = cpuSecondsByProcess.find(std::string(kEngineCommand));
        return engine == cpuSecondsByProcess.end() ? 0 : engine->second;
    }
    double oursPercentOfACore() const { return 100 * (cpuSeconds - engineCpuSeconds()) / wallSeconds; }
};

// The CPU the tree under `root` spends over the idle window; a process that
// started meanwhile counts whole.
IdleCost measureIdle(pid_t root) {
    serveFor(kSettle);
    const auto before = treeCpuNanoseconds(root);
    const auto started = SteadyClock::now();
    serveFor(idleWindow());
    const auto after = treeCpuNanoseconds(root);
    const double wall = std::chrono::duration<double>(SteadyClock::now() - started).count();
    IdleCost cost{.wallSeconds = wall, .cpuSecondsByProcess = {}};
    for (const auto& [pid, now] : after) {
        const auto earlier = before.find(pid);
        // A thread that ended meanwhile takes its time with it: never less
        // than nothing.
        const long long spent = now - (earlier == before.end() ? 0 : earlier->second);
        const double seconds = double(std::max(spent, 0LL)) * 1e-9;
        cost.cpuSeconds += seconds;
        cost.cpuSecondsByProcess[commandNameOf(pid)] += seconds;
    }
    return cost;
}

std::map<std::string, IdleCost> costs;

void report(benchmark::State& state, const std::string& name, const IdleCost& cost) {
    state.SetIterationTime(cost.wallSeconds);
    state.counters["cpu_ms"] = cost.cpuSeconds * 1e3;
    state.counters["core_percent"] = cost.percentOfACore();
    costs[name] = cost;
}

// The user's defaults with the bar shown always, in a private config folder.
std::string configHomeShowingTheBar(TemporaryDirectory& folder) {
    folder.writeFile("murmo/defaults.json", R"({"Murmo.Native.showFlowBarAlways": true})");
    return "XDG_CONFIG_HOME=" + folder.path().string();
}

void BM_ProgramConnectedAndIdle(benchmark::State& state) {
    for (auto _ : state) {
        StatusNotifierHost host;
        if (!host.startWatcher()) return state.SkipWithError("the tray watcher's name was not ours");
        TemporaryDirectory config;
        ReadyProgram program(host, nlohmann::json::object(), {configHomeShowingTheBar(config)});
        if (auto ready = program.waitUntilReady(); !ready) return state.SkipWithError(ready.error().message.c_str());
        auto windows = XClientWindows::open();
        if (!windows) return state.SkipWithError(windows.error().message.c_str());
        const pid_t pid = program.program().pid();
        if (!pumpUntil([&] { return !(*windows)->viewableOverlays(pid).empty(); }, kPatience))
            return state.SkipWithError("the idle bar never showed");
        report(state, "program", measureIdle(pid));
        program.program().stopWith(SIGTERM, kPatience);
    }
}
BENCHMARK(BM_ProgramConnectedAndIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_BareOverrideRedirectWindowIdle(benchmark::State& state) {
    for (auto _ : state) {
        auto child = PipedChild::spawn(MURMO_BARE_OVERLAY_APP_PATH, "ProgramIdleCpuBench",
                                       {.input = PipedChild::Stream::discarded});
        if (!child) return state.SkipWithError(child.error().message.c_str());
        std::string pending;
        std::string line;
        const bool shown =
            readLine(child->output.get(), pending, SteadyClock::now() + kPatience, line) == LineRead::line;
        if (shown) report(state, "bare", measureIdle(child->pid));
        ::kill(child->pid, SIGTERM);
        reapOrKill(child->pid, kPatience);
        if (!shown) return state.SkipWithError("the bare window never showed");
    }
}
BENCHMARK(BM_BareOverrideRedirectWindowIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void printCost(const char* what, const IdleCost& cost) {
    std::printf("%s: %.3f s of CPU in %.1f s = %.3f %% of one core\n", what, cost.cpuSeconds, cost.wallSeconds,
                cost.percentOfACore());
    for (const auto& [name, seconds] : cost.cpuSecondsByProcess) std::printf("  %s: %.3f s\n", name.c_str(), seconds);
}

}  // namespace

int main(int argc, char** argv) {
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter&) {
        if (!costs.contains("program") || !costs.contains("bare")) return;
        const auto& program = costs["program"];
        const auto& bare = costs["bare"];
        printCost("idle, the program with its engine and web processes, the bar shown", program);
        printCost("idle, a bare GTK override-redirect window", bare);
        std::printf(
            "idle, the program and its web processes without the engine: %.3f %% of one core (goal: under "
            "%.1f %%)\n",
            program.oursPercentOfACore(), kGoalPercentOfACore);
        if (bare.cpuSeconds > 0) {
            std::printf("idle CPU, program / bare window: %.1fx (goal: under %.1f %% of one core)\n",
                        program.cpuSeconds / bare.cpuSeconds, kGoalPercentOfACore);
        } else {
            std::printf(
                "idle CPU, program / bare window: the bare window took no measurable time (goal: under "
                "%.1f %% of one core)\n",
                kGoalPercentOfACore);
        }
    });
}
