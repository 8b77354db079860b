// How much CPU the built program spends while connected and idle: the
// bundle's `murmo` with its stand-in engine connected, the idle bar shown
// (the user's "show the bar always" default turned on before the start),
// nothing dictated. Counted is the time on a CPU of the threads of the
// program and every process below it (the web view's processes; the engine
// stand-in is a program of its own, outside ours, and is counted apart) over
// the idle window, its own 2 s poll included. Beside it, the floor: a bare
// WebKitGTK program showing the same page with the same environment
// (bench/support/bare-webkit-app) plus a bare program making the same two
// poll requests every 2 s over new loopback connections
// (bench/support/bare-poll-app), both against a stand-in engine of this
// process. Prints both as a percentage of one core, their ratio, the
// program's wake-ups a second and its main thread's CPU per poll tick.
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

#include "stand-in-engine/StandInEngine.h"
#include "support/PipedChild.h"
#include "support/ProcessAccounting.h"
#include "support/RatioReporter.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/ReadyProgram.h"
#include "support/linux/StatusNotifierHost.h"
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
constexpr double kPollSeconds = 2;
constexpr double kGoalRatio = 1.5;
constexpr std::string_view kEngineCommand = "MurmoCore";
// The floor's engine serves its page only with the desktop's token.
constexpr std::string_view kToken = "bench-token";

std::chrono::seconds idleWindow() { return measuringWindow("MURMO_BENCH_IDLE_SECONDS", kDefaultIdleSeconds); }

// What one thread has done so far, as the scheduler accounts it.
struct ThreadCount {
    // Its time on a CPU (/proc/<pid>/task/<tid>/schedstat). The clock-tick
    // figures of /proc/<pid>/stat charge a whole tick to whatever runs when
    // the tick comes, and an idle program's timers often wake it just then:
    // they read several times what it spends.
    long long cpuNanoseconds = 0;
    // How often it went to sleep and was woken (its context switches).
    long long wakeUps = 0;
    // Its name (/proc/<pid>/task/<tid>/comm), to tell the program's threads apart.
    std::string name;
};

ThreadCount countOf(const std::filesystem::path& task) {
    ThreadCount count;
    std::ifstream schedstat(task / "schedstat");
    schedstat >> count.cpuNanoseconds;
    std::ifstream status(task / "status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string name;
        long long value = 0;
        if (fields >> name >> value && (name == "voluntary_ctxt_switches:" || name == "nonvoluntary_ctxt_switches:"))
            count.wakeUps += value;
    }
    std::ifstream comm(task / "comm");
    std::getline(comm, count.name);
    return count;
}

// By thread id: what each thread of `pid` has done; empty when it is gone.
std::map<pid_t, ThreadCount> threadsOf(pid_t pid) {
    std::map<pid_t, ThreadCount> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        threads[pid_t(std::atoi(task.path().filename().c_str()))] = countOf(task.path());
    }
    return threads;
}

struct ProcessCount {
    std::string name;
    std::map<pid_t, ThreadCount> threads;
};

// Every process from `roots` down, by pid.
std::map<pid_t, ProcessCount> treeCounts(const std::vector<pid_t>& roots) {
    std::map<pid_t, ProcessCount> counts;
    std::vector<pid_t> pending = roots;
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        counts[pid] = ProcessCount{commandNameOf(pid), threadsOf(pid)};
        for (const pid_t child : childrenOf(pid)) pending.push_back(child);
    }
    return counts;
}

struct IdleCost {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    // By command name: where the time went.
    std::map<std::string, double> cpuSecondsByProcess;
    // Of the first root (the program), without the processes below it.
    double rootWakeUps = 0;
    double rootMainThreadCpuSeconds = 0;
    // The main thread's own: each one runs the whole GTK/WebKit main loop, the
    // dearest wake-up an idle program has.
    double rootMainThreadWakeUps = 0;
    // The first root's threads besides the main one (engine I/O, sound, the
    // toolkit's helpers).
    double rootOtherThreadsCpuSeconds = 0;
    // The same by thread name, with their wake-ups: which of them costs.
    std::map<std::string, ThreadCount> rootOtherThreadsByName;

    double percentOfACore(double seconds) const { return 100 * seconds / wallSeconds; }
    // The engine is a program of its own, outside ours: the stand-in in its
    // slot is told apart by its command name.
    double engineCpuSeconds() const {
        const auto engine = cpuSecondsByProcess.find(std::string(kEngineCommand));
        return engine == cpuSecondsByProcess.end() ? 0 : engine->second;
    }
    double oursCpuSeconds() const { return cpuSeconds - engineCpuSeconds(); }
    double pollTicks() const { return wallSeconds / kPollSeconds; }
};

// What the trees under `roots` spend over the idle window; a process or
// thread that started meanwhile counts whole, one that ended takes its time
// with it.
IdleCost measureIdle(const std::vector<pid_t>& roots) {
    serveFor(kSettle);
    const auto before = treeCounts(roots);
    const auto started = SteadyClock::now();
    serveFor(idleWindow());
    const auto after = treeCounts(roots);
    IdleCost cost;
    cost.wallSeconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    for (const auto& [pid, process] : after) {
        const auto earlier = before.find(pid);
        for (const auto& [tid, now] : process.threads) {
            ThreadCount then;
            if (earlier != before.end()) {
                if (const auto thread = earlier->second.threads.find(tid); thread != earlier->second.threads.end())
                    then = thread->second;
            }
            const double seconds = double(std::max(now.cpuNanoseconds - then.cpuNanoseconds, 0LL)) * 1e-9;
            cost.cpuSeconds += seconds;
            cost.cpuSecondsByProcess[process.name] += seconds;
            if (pid != roots.front()) continue;
            cost.rootWakeUps += double(std::max(now.wakeUps - then.wakeUps, 0LL));
            if (tid != pid) {
                cost.rootOtherThreadsCpuSeconds += seconds;
                auto& named = cost.rootOtherThreadsByName[now.name];
                named.cpuNanoseconds += std::max(now.cpuNanoseconds - then.cpuNanoseconds, 0LL);
                named.wakeUps += std::max(now.wakeUps - then.wakeUps, 0LL);
                continue;
            }
            cost.rootMainThreadCpuSeconds = seconds;
            cost.rootMainThreadWakeUps = double(std::max(now.wakeUps - then.wakeUps, 0LL));
        }
    }
    return cost;
}

std::map<std::string, IdleCost> costs;

void report(benchmark::State& state, const std::string& name, const IdleCost& cost) {
    state.SetIterationTime(cost.wallSeconds);
    state.counters["cpu_ms"] = cost.oursCpuSeconds() * 1e3;
    state.counters["core_percent"] = cost.percentOfACore(cost.oursCpuSeconds());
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
        report(state, "program", measureIdle({pid}));
        program.program().stopWith(SIGTERM, kPatience);
    }
}
BENCHMARK(BM_ProgramConnectedAndIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The floor's engine: the same stand-in, serving the same page and replies,
// in this process (outside the measured trees, as the program's engine is
// left out of the program's figure).
StandInEngine& floorEngine() {
    static StandInEngine engine(StandInEngineOptions{.desktopToken = std::string(kToken)});
    static const bool started = static_cast<bool>(engine.start());
    if (!started) throw std::runtime_error("the stand-in engine did not start");
    return engine;
}

std::string tokenHeader() { return std::string(StandInEngine::kTokenHeader) + ": " + std::string(kToken); }

// Starts `path` with `arguments` in the program's environment and waits for
// its first line of output.
Result<PipedChild> spawnUntilItSays(const char* path, std::vector<std::string> arguments) {
    // The program switches WebKit's memory monitors off for itself and its
    // web processes, and is started with LANGUAGE=en.
    auto child =
        PipedChild::spawn(path, "ProgramIdleCpuBench",
                          {.arguments = std::move(arguments),
                           .environment = environmentWith({"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1", "LANGUAGE=en"}),
                           .input = PipedChild::Stream::discarded});
    if (!child) return child;
    std::string pending;
    std::string line;
    if (readLine(child->output.get(), pending, SteadyClock::now() + kPatience, line) != LineRead::line) {
        ::kill(child->pid, SIGTERM);
        reapOrKill(child->pid, kPatience);
        return fail("ProgramIdleCpuBench", 0, std::string(path) + " never said it was ready");
    }
    return child;
}

void BM_BareWebViewAndBarePollIdle(benchmark::State& state) {
    for (auto _ : state) {
        auto& engine = floorEngine();
        auto view = spawnUntilItSays(MURMO_BARE_WEBKIT_APP_PATH, {engine.baseURL() + "/workspace", tokenHeader()});
        if (!view) return state.SkipWithError(view.error().message.c_str());
        auto poll = spawnUntilItSays(MURMO_BARE_POLL_APP_PATH, {std::to_string(engine.port()), tokenHeader()});
        if (poll) report(state, "bare", measureIdle({poll->pid, view->pid}));
        for (const auto* child : {&view, &poll}) {
            if (!*child) continue;
            ::kill((*child)->pid, SIGTERM);
            reapOrKill((*child)->pid, kPatience);
        }
        if (!poll) return state.SkipWithError(poll.error().message.c_str());
    }
}
BENCHMARK(BM_BareWebViewAndBarePollIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void printCost(const char* what, const IdleCost& cost) {
    std::printf("%s: %.3f s of CPU in %.1f s = %.3f %% of one core\n", what, cost.oursCpuSeconds(), cost.wallSeconds,
                cost.percentOfACore(cost.oursCpuSeconds()));
    for (const auto& [name, seconds] : cost.cpuSecondsByProcess) std::printf("  %s: %.3f s\n", name.c_str(), seconds);
    std::printf("  first process: %.1f wake-ups a second, main thread %.2f ms of CPU per %.0f s poll tick\n",
                cost.rootWakeUps / cost.wallSeconds, 1e3 * cost.rootMainThreadCpuSeconds / cost.pollTicks(),
                kPollSeconds);
    std::printf("  first process's main thread: %.0f wake-ups a minute, %.3f s of CPU; its other threads: %.3f s\n",
                60 * cost.rootMainThreadWakeUps / cost.wallSeconds, cost.rootMainThreadCpuSeconds,
                cost.rootOtherThreadsCpuSeconds);
    for (const auto& [name, thread] : cost.rootOtherThreadsByName) {
        if (thread.cpuNanoseconds == 0 && thread.wakeUps == 0) continue;
        std::printf("    thread %s: %.1f ms of CPU, %.0f wake-ups a minute\n", name.c_str(),
                    double(thread.cpuNanoseconds) * 1e-6, 60 * double(thread.wakeUps) / cost.wallSeconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter&) {
        // Either side alone (a filtered run) still shows where its time went.
        if (costs.contains("program"))
            printCost("idle, the program and its web processes (engine apart), the bar shown", costs["program"]);
        if (costs.contains("bare"))
            printCost("idle, bare poll plus bare WebKitGTK view of the same page", costs["bare"]);
        if (!costs.contains("program") || !costs.contains("bare")) return;
        const auto& program = costs["program"];
        const auto& bare = costs["bare"];
        if (bare.oursCpuSeconds() > 0) {
            std::printf("idle CPU, program / (bare view + bare poll): %.2fx (goal: within %.1fx)\n",
                        program.oursCpuSeconds() / bare.oursCpuSeconds(), kGoalRatio);
        } else {
            std::printf("idle CPU, program / (bare view + bare poll): the floor took no measurable time\n");
        }
    });
}
