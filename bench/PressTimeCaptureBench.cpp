// How long the dictation shortcut takes from the user's press to the focused
// field captured as the delivery target, on the Linux desktop's real ports:
// the Menu key (standing in for Fn/Globe) pressed on the X server's own
// keyboard, the shortcut router on the X11 key tap, then the focus
// reservation and capture over the accessibility bus, as the coordinator runs
// them at a press. Beside it, the floor: a bare libatspi search for the
// focused text of the same application. Prints the ratio of the two.
//
// Needs the tests' private desktop (an X server, a window manager, a session
// bus with the accessibility bus): run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_PressTimeCaptureBench

#include <benchmark/benchmark.h>

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "delivery/FocusTextInjector.h"
#include "input/GlobalShortcutRouter.h"
#include "platform/linux/LinuxDesktop.h"
#include "runtime/Task.h"
#include "runtime/glib/GLibLoop.h"
#include "support/BareAtspi.h"
#include "support/GtkTestAppProcess.h"
#include "support/LinuxDeliveryStack.h"
#include "support/RatioReporter.h"
#include "support/x11/XServerKeyboard.h"

namespace {

using namespace murmo;
using murmo::testing::GtkTestAppProcess;
using murmo::testing::GtkTestWidget;
using SteadyClock = std::chrono::steady_clock;

constexpr unsigned kMenuKeycode = 135;
constexpr auto kPatience = std::chrono::seconds(10);

void pumpUntil(const std::function<bool()>& done, const char* what) {
    const auto deadline = SteadyClock::now() + kPatience;
    while (!done()) {
        if (SteadyClock::now() > deadline) throw std::runtime_error(what);
        g_main_context_iteration(nullptr, FALSE);
    }
}

// The GTK application with text in its focused entry, the caret inside it.
std::unique_ptr<GtkTestAppProcess> launchApplication() {
    auto launched = GtkTestAppProcess::launch(MURMO_GTK_TEST_APP_PATH);
    if (!launched) throw std::runtime_error(launched.error().message);
    auto& app = **launched;
    if (!app.set(GtkTestWidget::entry, "Notes: the quarterly numbers") || !app.focus(GtkTestWidget::entry) ||
        !app.select(GtkTestWidget::entry, 7, 7)) {
        throw std::runtime_error("the entry could not be prepared");
    }
    return std::move(*launched);
}

struct World {
    GLibLoop loop;
    std::unique_ptr<GtkTestAppProcess> app = launchApplication();
    testing::LinuxDeliveryStack stack{loop};
    std::unique_ptr<testing::XServerKeyboard> keyboard = openKeyboard();
    std::unique_ptr<GlobalShortcutRouter> router;
    std::optional<ShortcutAction> lastAction;

    World() {
        atspi_init();
        router = GlobalShortcutRouter::create(stack.ports.keyTap, loop.clock(), ShortcutChoice::function());
        router->onAction = [this](ShortcutPurpose, ShortcutAction action, MonotonicTime) {
            loop.post([this, action] { lastAction = action; });
        };
        if (!router->start()) throw std::runtime_error("the shortcut router did not start");
        // The application's focus has reached the bus before the first press.
        pumpUntil([&] { return bench::focusedEditableTextOf(app->pid()) != nullptr; }, "the entry was never focused");
    }

    static std::unique_ptr<testing::XServerKeyboard> openKeyboard() {
        auto opened = testing::XServerKeyboard::open();
        if (!opened) throw std::runtime_error(opened.error().message);
        return std::move(*opened);
    }

    // The coordinator's capture at a press: a ready reservation, or the
    // capture of the warming one.
    bool captureTarget() {
        auto reservation = stack.injector->reserve("bench");
        if (reservation.snapshot()) return true;
        if (!reservation.pin()) return false;
        std::optional<bool> captured;
        spawn([](std::shared_ptr<FocusTextInjector> injector, FocusHostPin pin,
                 std::optional<bool>& result) -> Task<void> {
            auto capture = co_await injector->finishCapture(std::move(pin));
            result = capture.has_value();
        }(stack.injector, *reservation.pin(), captured));
        pumpUntil([&] { return captured.has_value(); }, "the capture never finished");
        return *captured;
    }

    void pressAndAwait(ShortcutAction expected) {
        lastAction.reset();
        if (expected == ShortcutAction::pressed) {
            keyboard->press(kMenuKeycode);
        } else {
            keyboard->release(kMenuKeycode);
        }
        pumpUntil([&] { return lastAction == expected; }, "the router never reported the key");
    }
};

void BM_PressToCapturedTarget(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        const auto started = SteadyClock::now();
        world.pressAndAwait(ShortcutAction::pressed);
        if (!world.captureTarget()) {
            state.SkipWithError("no target was captured at the press");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - started).count());
        world.pressAndAwait(ShortcutAction::released);
    }
}
BENCHMARK(BM_PressToCapturedTarget)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// libatspi itself: a walk from the desktop to the focused text of the same
// application, per iteration.
void BM_BareFocusedElementQuery(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        const auto started = SteadyClock::now();
        AtspiAccessible* entry = bench::focusedEditableTextOf(world.app->pid());
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - started).count());
        if (!entry) {
            state.SkipWithError("no focused text was found");
            break;
        }
        g_object_unref(entry);
    }
}
BENCHMARK(BM_BareFocusedElementQuery)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter& reporter) {
        if (auto ratio = reporter.ratio("BM_PressToCapturedTarget", "BM_BareFocusedElementQuery")) {
            std::printf("press to captured target, our path / a bare AT-SPI focused-element query: %.2fx\n", *ratio);
        }
    });
}
