// The dashboard's page in the real web view against a bare WebKitGTK view
// showing the same stand-in page, in the same run:
//
// - Page load: from the load request until the load finished, for the
//   stand-in engine's workspace page served in this process on loopback.
//   "Ours" is a window of GtkAppWindowFactory with a WebKitView in it, as the
//   program makes them; the floor is a GtkWindow holding a plain
//   WebKitWebView. Both views are made once and warm (their web process
//   runs), then load the page again each iteration.
// - Resident memory: the built program showing its dashboard page against
//   bench/support/bare-webkit-app showing the same page, each as the sum of
//   VmRSS over the program and its WebKit processes (network and web
//   process; the engine is not counted), a few starts each. The program's is
//   read once its page's text is on the accessibility bus (the only sign of
//   its load from outside; reading it makes the web process build its
//   accessible tree), the bare view's once it says its load finished (its
//   page never showed on the bus here): the program's figure carries the
//   tree's cost and the ratio leans against the program.
//
// Prints the ratios (goal: within 1.1x). Needs the tests' private desktop (an
// X server, a window manager, a session bus with the accessibility bus, and
// GSK_RENDERER=cairo): run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_DashboardPageBench

#include <benchmark/benchmark.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/gtk/GtkAppWindowFactory.h"
#include "platform/linux/webkit/WebKitView.h"
#include "platform/sim/SimDefaultsStore.h"
#include "runtime/glib/GLibLoop.h"
#include "stand-in-engine/StandInEngine.h"
#include "support/PipedChild.h"
#include "support/RatioReporter.h"
#include "support/RunningApplication.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/OwnAccessibleTree.h"

namespace {

using namespace murmo;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;
// The engine serves its page only with the desktop's token.
constexpr std::string_view kToken = "bench-token";

// The stand-in page, served by an engine of this process for the whole run.
const std::string& pageAddress() {
    static const auto address = [] {
        static StandInEngine engine(StandInEngineOptions{.desktopToken = std::string(kToken)});
        if (!engine.start()) throw std::runtime_error("the stand-in engine did not start");
        return engine.baseURL() + "/workspace";
    }();
    return address;
}

GLibLoop& loop() {
    static GLibLoop instance;
    return instance;
}

GtkApplication* application() {
    static GtkApplication* instance = [] {
        GtkApplication* made = gtk_application_new("local.murmo.bench.DashboardPage", G_APPLICATION_NON_UNIQUE);
        if (!g_application_register(G_APPLICATION(made), nullptr, nullptr))
            throw std::runtime_error("the application did not register");
        return made;
    }();
    return instance;
}

void BM_PageLoadInOurWindow(benchmark::State& state) {
    SimDefaultsStore defaults;
    GtkAppWindowFactory factory(
        loop(), application(), defaults,
        [] {
            auto view = std::make_unique<WebKitView>(loop());
            GtkWidget* widget = view->widget();
            return WindowWebView{.view = std::move(view), .widget = widget};
        },
        [](GtkWindow*, const AlertRequest&, AlertCompletion) {});
    auto window = factory.makeWindow({.title = "Dashboard page"});
    window->showAndMakeKey();
    bool finished = false;
    bool failed = false;
    window->webView().setEvents({.loadFinished = [&] { finished = true; },
                                 .loadFailed = [&](const WebLoadError&) { failed = true; },
                                 .provisionalLoadFailed = [&](const WebLoadError&) { failed = true; }});
    const auto url = URL::parse(pageAddress());
    const auto loadOnce = [&] {
        finished = failed = false;
        window->webView().load(
            {.url = *url, .headers = {{std::string(StandInEngine::kTokenHeader), std::string(kToken)}}});
        return testing::pumpUntil([&] { return finished || failed; }, kPatience) && finished;
    };
    if (!loadOnce()) return state.SkipWithError("the first load did not finish");
    for (auto _ : state) {
        if (!loadOnce()) return state.SkipWithError("a load did not finish");
    }
}
BENCHMARK(BM_PageLoadInOurWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void onBareLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer finished) {
    if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(finished) = true;
}

void BM_PageLoadInABareView(benchmark::State& state) {
    GtkWidget* window = gtk_window_new();
    GtkWidget* view = webkit_web_view_new();
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    bool finished = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(onBareLoadChanged), &finished);
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_present(GTK_WINDOW(window));
    const auto loadOnce = [&] {
        finished = false;
        WebKitURIRequest* request = webkit_uri_request_new(pageAddress().c_str());
        soup_message_headers_append(webkit_uri_request_get_http_headers(request),
                                    std::string(StandInEngine::kTokenHeader).c_str(), std::string(kToken).c_str());
        webkit_web_view_load_request(WEBKIT_WEB_VIEW(view), request);
        g_object_unref(request);
        return testing::pumpUntil([&] { return finished; }, kPatience);
    };
    if (!loadOnce()) {
        gtk_window_destroy(GTK_WINDOW(window));
        return state.SkipWithError("the first load did not finish");
    }
    for (auto _ : state) {
        if (!loadOnce()) {
            state.SkipWithError("a load did not finish");
            break;
        }
    }
    gtk_window_destroy(GTK_WINDOW(window));
}
BENCHMARK(BM_PageLoadInABareView)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// ---- Resident memory ------------------------------------------------------------------------

std::string commandNameOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return 0;
}

// `root` and every WebKit process below it.
long residentKiBWithWebProcesses(pid_t root) {
    long total = residentKiB(root);
    std::vector<pid_t> pending = testing::childrenOf(root);
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        if (commandNameOf(pid).starts_with("WebKit")) total += residentKiB(pid);
        for (const pid_t child : testing::childrenOf(pid)) pending.push_back(child);
    }
    return total;
}

bool pageShown() {
    auto page =
        testing::OwnAccessibleTree::webPage([](const std::function<bool()>& done, std::chrono::milliseconds patience) {
            return testing::pumpUntil(done, patience);
        });
    return page
        .waitFor(
            [](const testing::OwnAccessibleTreeSnapshot& nodes) {
                return std::ranges::any_of(nodes, [](const testing::OwnAccessibleNode& node) {
                    return node.name.find("stand-in") != std::string::npos;
                });
            },
            kPatience)
        .has_value();
}

std::map<std::string, double> residentMiB;

void reportResident(benchmark::State& state, const std::string& name, long kib) {
    state.SetIterationTime(1);
    state.counters["resident_MiB"] = double(kib) / 1024;
    residentMiB[name] = double(kib) / 1024;
}

void BM_ResidentMemoryOfTheProgram(benchmark::State& state) {
    for (auto _ : state) {
        testing::RunningApplication program(std::string(MURMO_BUNDLE_DIR) + "/Contents/MacOS/murmo", {},
                                            [](const std::function<bool()>& done, std::chrono::milliseconds patience) {
                                                return testing::pumpUntil(done, patience);
                                            });
        if (!pageShown()) return state.SkipWithError("the program's page never showed");
        reportResident(state, "program", residentKiBWithWebProcesses(program.pid()));
        program.stopWith(SIGTERM, kPatience);
    }
}
BENCHMARK(BM_ResidentMemoryOfTheProgram)->Iterations(3)->UseManualTime();

void BM_ResidentMemoryOfABareView(benchmark::State& state) {
    for (auto _ : state) {
        auto child = testing::PipedChild::spawn(
            MURMO_BARE_WEBKIT_APP_PATH, "DashboardPageBench",
            {.arguments = {pageAddress(), std::string(StandInEngine::kTokenHeader) + ": " + std::string(kToken)},
             .input = testing::PipedChild::Stream::discarded});
        if (!child) return state.SkipWithError(child.error().message.c_str());
        std::string pending;
        std::string line;
        const bool finished =
            testing::readLine(child->output.get(), pending, std::chrono::steady_clock::now() + kPatience, line) ==
            testing::LineRead::line;
        if (finished) reportResident(state, "bare", residentKiBWithWebProcesses(child->pid));
        ::kill(child->pid, SIGTERM);
        testing::reapOrKill(child->pid, kPatience);
        if (!finished) return state.SkipWithError("the bare view never finished its load");
    }
}
BENCHMARK(BM_ResidentMemoryOfABareView)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    gtk_init();
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter& reporter) {
        if (const auto ratio = reporter.ratio("BM_PageLoadInOurWindow", "BM_PageLoadInABareView")) {
            std::printf("page load, our window / bare view: %.2fx (goal: within 1.1x)\n", *ratio);
        }
        if (residentMiB.contains("program") && residentMiB.contains("bare")) {
            std::printf("resident memory, program / bare view: %.1f MiB / %.1f MiB = %.2fx (goal: within 1.1x)\n",
                        residentMiB["program"], residentMiB["bare"], residentMiB["program"] / residentMiB["bare"]);
        }
    });
}
