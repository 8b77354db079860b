// How long the built program takes from its spawn until the user can see it:
// its tray item registered with the tray host AND its window mapped on the X
// display. Beside it, the floor: a bare GTK 4 program
// (bench/support/bare-gtk-app) that registers a GtkApplication of its own and
// maps one GtkApplicationWindow, from its spawn until that window is mapped.
// Prints the ratio of the two; the difference is the program's own start
// (its composition, the engine's launch, the tray, the dashboard).
//
// Each start runs with private XDG folders, as a first start of a user would,
// against the tray host the benchmark plays (it owns the watcher for the
// whole run). A window counts once the window manager lists it in the root's
// _NET_CLIENT_LIST with the child's _NET_WM_PID and it is viewable; both the
// registration and the X events wake the benchmark's main context, nothing is
// polled on a timer. The program is stopped with SIGTERM after each start,
// outside the measured time. One untimed start before each benchmark's
// iterations pays for what only the first GTK program of a session pays (the
// accessibility bus's activation, cold file caches).
//
// Beside each benchmark's mean, it prints the median of each sign and the
// ratio of the medians, and where the program's own start goes: the median
// time from the spawn of each of its "Native timing stage=start_.../launch_..."
// lines (debug lines on its standard error, in monotonic time as the
// benchmark's own clock).
//
// Needs the tests' private desktop (an X server, a window manager, a session
// bus with the accessibility bus): run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_ProgramStartBench

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/x11/X11Connection.h"
#include "support/PipedChild.h"
#include "support/RatioReporter.h"
#include "support/RunningApplication.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/StatusNotifierHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace murmo;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Far beyond a start on a quiet machine (about a second), so that a busy one
// still gets there.
constexpr auto kPatience = 30s;

std::string programPath() { return std::string(MURMO_BUNDLE_DIR) + "/Contents/MacOS/murmo"; }

// A program started as the user starts it: private XDG folders, its output
// discarded, its standard error kept in a file for when it fails. GLib's child
// watch reaps it, so waiting for its end runs the main context (the tray host
// keeps answering meanwhile). Whatever still runs when it goes is killed,
// its engine's process group with it.
class StartedProgram {
public:
    explicit StartedProgram(const std::string& path) {
        std::vector<std::string> changes;
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            changes.push_back(std::string(name) + "=" + (home_.path() / name).string());
        }
        const FileDescriptor errors(::open(errorsPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!errors.valid()) throw std::runtime_error("no file for the program's standard error");
        auto child = testing::PipedChild::spawn(path, "ProgramStartBench",
                                                {.environment = testing::environmentWith(changes),
                                                 .input = testing::PipedChild::Stream::discarded,
                                                 .output = testing::PipedChild::Stream::discarded,
                                                 .descriptors = {{STDERR_FILENO, errors.get()}}});
        if (!child) throw std::runtime_error(path + " did not start: " + child.error().message);
        pid_ = child->pid;
        childWatch_ = g_child_watch_add(pid_, onExit, this);
    }

    ~StartedProgram() {
        if (!exited() && engineGroups_.empty()) engineGroups_ = testing::childrenOf(pid_);
        killEngines();
        if (exited()) return;
        ::kill(pid_, SIGKILL);
        if (!testing::pumpUntil([&] { return exited(); })) {
            g_source_remove(childWatch_);
            testing::reap(pid_);
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }

    // SIGTERM, as a session ending asks a program to quit; true once it
    // exited with status 0 (its quit handshake may take seconds). The
    // benchmark asks as soon as the window and the tray are there, while the
    // dashboard's page may still be starting: a page that cannot answer
    // within the handshake's 5 s keeps the program running, as a user's quit
    // would, so it is asked again, each time given well beyond those 5 s.
    bool stop() {
        engineGroups_ = testing::childrenOf(pid_);
        constexpr int kQuitRequests = 3;
        for (int request = 0; request < kQuitRequests && !exited(); ++request) {
            ::kill(pid_, SIGTERM);
            testing::pumpUntil([&] { return exited(); }, std::chrono::seconds(12));
        }
        return exited() && WIFEXITED(*waitStatus_) && WEXITSTATUS(*waitStatus_) == 0;
    }

    std::string standardError() const { return testing::fileContents(errorsPath()); }

private:
    std::filesystem::path errorsPath() const { return home_.path() / "stderr"; }
    bool exited() const { return waitStatus_.has_value(); }

    // The program's children lead the engine's process groups; a group that
    // outlives the program would hold on to the next start's resources.
    void killEngines() {
        for (const pid_t group : engineGroups_) {
            if (!testing::processGroupGone(group)) ::kill(-group, SIGKILL);
        }
    }

    static void onExit(GPid, gint status, gpointer self) { static_cast<StartedProgram*>(self)->waitStatus_ = status; }

    testing::TemporaryDirectory home_;
    pid_t pid_ = -1;
    guint childWatch_ = 0;
    std::optional<int> waitStatus_;
    std::vector<pid_t> engineGroups_;
};

// Tells when a process's top-level window is mapped on the X display ($DISPLAY):
// the window manager lists it in the root's _NET_CLIENT_LIST with the
// process's _NET_WM_PID, and it is viewable. Changes of the list and of each
// candidate's structure arrive as X events, which wake GLib's default main
// context.
class WindowMapWatch {
public:
    WindowMapWatch() {
        auto opened = X11Connection::open();
        if (!opened) throw std::runtime_error("no X display: " + opened.error().message);
        connection_ = std::move(*opened);
        Display* dpy = connection_->display();
        clientList_ = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
        wmPid_ = XInternAtom(dpy, "_NET_WM_PID", False);
        XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask | SubstructureNotifyMask);
        XFlush(dpy);
        source_ = g_unix_fd_add(connection_->fileDescriptor(), G_IO_IN, onReadable, this);
    }
    ~WindowMapWatch() { g_source_remove(source_); }
    WindowMapWatch(const WindowMapWatch&) = delete;
    WindowMapWatch& operator=(const WindowMapWatch&) = delete;

    // From now on, watches for the windows of `pid` alone.
    void follow(pid_t pid) {
        pid_ = pid;
        watched_.clear();
        viewable_ = false;
        changed_ = true;
    }

    // Whether a top-level window of the followed process is mapped; reads the
    // display again only after an X event.
    bool windowViewable() {
        for (;;) {
            // Reading properties may queue events inside Xlib without leaving
            // the connection readable: those are taken here, not left waiting.
            const bool eventsTaken = takeEvents();
            if (!std::exchange(changed_, false) && !eventsTaken) return viewable_;
            viewable_ = anyViewableWindow();
        }
    }

private:
    static gboolean onReadable(gint, GIOCondition, gpointer self) {
        static_cast<WindowMapWatch*>(self)->changed_ = true;
        return G_SOURCE_CONTINUE;
    }

    bool takeEvents() {
        Display* dpy = connection_->display();
        bool took = false;
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            took = true;
        }
        return took;
    }

    bool anyViewableWindow() {
        Display* dpy = connection_->display();
        for (const Window window : cardinals(DefaultRootWindow(dpy), clientList_, XA_WINDOW)) {
            const auto owners = cardinals(window, wmPid_, XA_CARDINAL);
            if (owners.size() != 1 || static_cast<pid_t>(owners.front()) != pid_) continue;
            // Its own map comes as an event from now on.
            if (watched_.insert(window).second) XSelectInput(dpy, window, StructureNotifyMask);
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable) return true;
        }
        return false;
    }

    // A 32-bit list property; empty when the window or the property is gone.
    std::vector<unsigned long> cardinals(Window window, Atom property, Atom type) {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(connection_->display(), window, property, 0, 4096, False, type, &actualType, &format,
                               &count, &after, &data) != Success) {
            return {};
        }
        std::vector<unsigned long> values;
        if (data && actualType == type && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            values.assign(items, items + count);
        }
        if (data) XFree(data);
        return values;
    }

    std::unique_ptr<X11Connection> connection_;
    Atom clientList_ = 0;
    Atom wmPid_ = 0;
    guint source_ = 0;
    pid_t pid_ = -1;
    bool changed_ = true;
    bool viewable_ = false;
    std::set<Window> watched_;
};

// The desktop the benchmark plays: the tray host with its watcher and the
// watch on the display.
struct World {
    testing::StatusNotifierHost host;
    WindowMapWatch windows;

    World() {
        if (!host.startWatcher()) throw std::runtime_error("the tray watcher's name was not ours");
    }

    bool registeredSince(std::size_t before, pid_t pid) const {
        const std::string itemName = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-";
        const auto& all = host.registrations();
        return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                           [&](const std::string& service) { return service.starts_with(itemName); });
    }
};

// When each sign of a started program was first seen, from its spawn, and
// when it wrote each of its start's timing lines (seconds, all of them).
struct StartTimes {
    std::optional<double> window;
    std::optional<double> tray;
    std::vector<std::pair<std::string, double>> stages;
};

// The start's timing lines in a program's standard error, each as its time
// from `spawned`.
std::vector<std::pair<std::string, double>> startStagesIn(const std::string& errors, SteadyClock::time_point spawned) {
    static const std::regex line(R"(Native timing stage=((?:start|launch)_[a-z_]+) monotonic_ns=([0-9]+))");
    const auto spawnedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(spawned.time_since_epoch()).count();
    std::vector<std::pair<std::string, double>> stages;
    for (auto match = std::sregex_iterator(errors.begin(), errors.end(), line); match != std::sregex_iterator();
         ++match) {
        const double at = static_cast<double>(std::stoll((*match)[2].str()) - spawnedNs) / 1e9;
        stages.emplace_back((*match)[1].str(), at);
    }
    return stages;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each benchmark's median start (seconds) and the medians of its stages, for
// the summary after the run.
struct StartSummary {
    double start = 0;
    double window = 0;
    double tray = 0;
    std::vector<std::pair<std::string, double>> stages;
};
std::map<std::string, StartSummary>& summaries() {
    static std::map<std::string, StartSummary> all;
    return all;
}

// One start of `path` until its window is mapped and, when `withTray`, its
// tray item registered; then the stop.
StartTimes startOnce(World& world, const std::string& path, bool withTray) {
    const auto before = world.host.registrations().size();
    const auto spawned = SteadyClock::now();
    StartedProgram program(path);
    world.windows.follow(program.pid());
    StartTimes times;
    const auto since = [&] { return std::chrono::duration<double>(SteadyClock::now() - spawned).count(); };
    const bool arrived = testing::pumpUntil(
        [&] {
            if (!times.window && world.windows.windowViewable()) times.window = since();
            if (withTray && !times.tray && world.registeredSince(before, program.pid())) times.tray = since();
            return times.window && (!withTray || times.tray);
        },
        kPatience);
    if (!arrived) {
        throw std::runtime_error(std::string(times.window ? "the tray item never registered"
                                             : times.tray ? "the window was never mapped"
                                                          : "neither the window nor the tray item came") +
                                 "; its standard error: " + program.standardError());
    }
    times.stages = startStagesIn(program.standardError(), spawned);
    if (!program.stop()) {
        // Its lines hold no user text: names, counts and times only.
        throw std::runtime_error("it did not exit with status 0 on SIGTERM; its standard error: " +
                                 program.standardError());
    }
    return times;
}

// The median of each stage over the starts, in the order the first start
// wrote them.
std::vector<std::pair<std::string, double>> stageMedians(const std::vector<StartTimes>& starts) {
    std::vector<std::pair<std::string, double>> medians;
    if (starts.empty()) return medians;
    for (const auto& [name, ignored] : starts.front().stages) {
        std::vector<double> times;
        for (const auto& start : starts) {
            const auto found = std::find_if(start.stages.begin(), start.stages.end(),
                                            [&](const auto& stage) { return stage.first == name; });
            if (found != start.stages.end()) times.push_back(found->second);
        }
        medians.emplace_back(name, median(times));
    }
    return medians;
}

void measureStarts(benchmark::State& state, const std::string& name, const std::string& path, bool withTray) {
    try {
        World world;
        startOnce(world, path, withTray);
        double windowTotal = 0;
        double trayTotal = 0;
        std::vector<StartTimes> starts;
        for (auto _ : state) {
            auto times = startOnce(world, path, withTray);
            windowTotal += *times.window;
            trayTotal += times.tray.value_or(0);
            state.SetIterationTime(std::max(*times.window, times.tray.value_or(0)));
            starts.push_back(std::move(times));
        }
        std::vector<double> whole, windows, trays;
        for (const auto& start : starts) {
            whole.push_back(std::max(*start.window, start.tray.value_or(0)));
            windows.push_back(*start.window);
            trays.push_back(start.tray.value_or(0));
        }
        summaries()[name] = StartSummary{
            .start = median(whole), .window = median(windows), .tray = median(trays), .stages = stageMedians(starts)};
        state.counters["window_ms"] = benchmark::Counter(windowTotal * 1e3, benchmark::Counter::kAvgIterations);
        if (withTray)
            state.counters["tray_ms"] = benchmark::Counter(trayTotal * 1e3, benchmark::Counter::kAvgIterations);
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
}

void BM_ProgramStartToTrayAndWindow(benchmark::State& state) {
    measureStarts(state, "BM_ProgramStartToTrayAndWindow", programPath(), true);
}
BENCHMARK(BM_ProgramStartToTrayAndWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_BareGtkAppStartToWindow(benchmark::State& state) {
    measureStarts(state, "BM_BareGtkAppStartToWindow", MURMO_BARE_GTK_APP_PATH, false);
}
BENCHMARK(BM_BareGtkAppStartToWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter& reporter) {
        if (auto ratio = reporter.ratio("BM_ProgramStartToTrayAndWindow", "BM_BareGtkAppStartToWindow")) {
            std::printf("spawn to tray and window, the program / a bare GTK application's window: %.2fx\n", *ratio);
        }
        const auto& all = summaries();
        const auto program = all.find("BM_ProgramStartToTrayAndWindow");
        const auto bare = all.find("BM_BareGtkAppStartToWindow");
        if (program == all.end() || bare == all.end() || bare->second.start <= 0) return;
        std::printf(
            "medians: the program %.0f ms (window %.0f ms, tray %.0f ms), a bare GTK application %.0f ms: %.2fx\n",
            program->second.start * 1e3, program->second.window * 1e3, program->second.tray * 1e3,
            bare->second.start * 1e3, program->second.start / bare->second.start);
        std::printf("the program's start, median from its spawn:\n");
        for (const auto& [stage, at] : program->second.stages)
            std::printf("  %-32s %7.1f ms\n", stage.c_str(), at * 1e3);
    });
}
