// How long the question "which application is in front?" takes on the X11
// workspace, asked with a GTK application's entry focused: the road asks it
// at the release and again before the paste, mostly only for the process. Beside it, the floor: a bare
// Xlib program reading _NET_ACTIVE_WINDOW and that window's _NET_WM_PID.
//
// Needs the tests' private desktop: run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_WorkspaceFrontmostBench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/linux/x11/X11Workspace.h"
#include "runtime/glib/GLibLoop.h"
#include "support/GtkTestAppProcess.h"
#include "support/RatioReporter.h"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace murmo;
using murmo::testing::GtkTestAppProcess;
using murmo::testing::GtkTestWidget;
using SteadyClock = std::chrono::steady_clock;

std::unique_ptr<GtkTestAppProcess> launchApplication() {
    auto launched = GtkTestAppProcess::launch(MURMO_GTK_TEST_APP_PATH);
    if (!launched) throw std::runtime_error(launched.error().message);
    if (!(*launched)->focus(GtkTestWidget::entry)) throw std::runtime_error("the entry could not be focused");
    return std::move(*launched);
}

std::unique_ptr<X11Workspace> openWorkspace(MainLoop& loop) {
    auto opened = X11Workspace::open(loop);
    if (!opened) throw std::runtime_error(opened.error().message);
    return std::move(*opened);
}

void BM_WorkspaceFrontmost(benchmark::State& state) {
    GLibLoop loop;
    const auto app = launchApplication();
    const auto workspace = openWorkspace(loop);
    for (auto _ : state) {
        const auto started = SteadyClock::now();
        const auto frontmost = workspace->frontmostApplication();
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - started).count());
        if (!frontmost || frontmost->processIdentifier != app->pid()) {
            state.SkipWithError("the application in front is not the one launched");
            break;
        }
    }
}
BENCHMARK(BM_WorkspaceFrontmost)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// The question the road's "still in front?" checks ask: the process only.
void BM_WorkspaceFrontmostProcess(benchmark::State& state) {
    GLibLoop loop;
    const auto app = launchApplication();
    const auto workspace = openWorkspace(loop);
    for (auto _ : state) {
        const auto started = SteadyClock::now();
        const auto frontmost = workspace->frontmostProcessIdentifier();
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - started).count());
        if (frontmost != app->pid()) {
            state.SkipWithError("the process in front is not the one launched");
            break;
        }
    }
}
BENCHMARK(BM_WorkspaceFrontmostProcess)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count, &remaining,
                           &data) != Success) {
        return std::nullopt;
    }
    std::optional<unsigned long> value;
    if (data && count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}

void BM_BareActiveWindowOwner(benchmark::State& state) {
    const auto app = launchApplication();
    Display* display = XOpenDisplay(nullptr);
    if (!display) throw std::runtime_error("no display");
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
    for (auto _ : state) {
        const auto started = SteadyClock::now();
        const auto window = cardinalProperty(display, DefaultRootWindow(display), active, XA_WINDOW);
        const auto owner = window ? cardinalProperty(display, *window, pid, XA_CARDINAL) : std::nullopt;
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - started).count());
        if (!owner || static_cast<int>(*owner) != app->pid()) {
            state.SkipWithError("the active window is not the launched application's");
            break;
        }
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_BareActiveWindowOwner)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter& reporter) {
        if (auto ratio = reporter.ratio("BM_WorkspaceFrontmost", "BM_BareActiveWindowOwner")) {
            std::printf("application in front, the workspace / a bare active-window owner read: %.2fx\n", *ratio);
        }
        if (auto ratio = reporter.ratio("BM_WorkspaceFrontmostProcess", "BM_BareActiveWindowOwner")) {
            std::printf("process in front, the workspace / a bare active-window owner read: %.2fx\n", *ratio);
        }
    });
}
