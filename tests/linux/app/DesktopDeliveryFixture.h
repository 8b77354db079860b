#pragma once

// Dictated text delivered into a real GTK application through the Linux
// desktop's own ports (accessibility bus, window manager hints, /proc, the X
// clipboard and posted keys), as the application composes them: one
// LinuxDesktop on the GLib loop, the paste engine and the focus text injector
// on its ports. The user's clipboard is held by another program.

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "delivery/FocusTextInjector.h"
#include "runtime/glib/GLibLoop.h"
#include "support/ClipboardOwnerProcess.h"
#include "support/GtkTestAppProcess.h"
#include "support/LinuxDeliveryStack.h"
#include "support/TestToolkits.h"
#include "support/linux/DesktopLacks.h"
#include "support/linux/MainContextPump.h"

namespace murmo::testing {

// The user's clipboard: text and an image, every byte value in the image.
struct UsersClipboard {
    PasteboardBytes text = pasteboardBytes("quarterly numbers ünlü");
    PasteboardBytes image = ClipboardOwnerProcess::pattern(4096);
};

class DesktopDeliveryTest : public ::testing::Test {
protected:
    // Far beyond what a quiet machine takes, so a busy one still gets there.
    static constexpr auto kPatience = std::chrono::seconds(30);

    void SetUp() override { openStack(); }

    // A delivery stack in place of the one before, its bundle's program in
    // `programFolder` when one is given.
    void openStack(const std::optional<std::filesystem::path>& programFolder = std::nullopt) {
        injector.reset();
        ports = nullptr;
        stack.reset();
        stack = std::make_unique<LinuxDeliveryStack>(loop, programFolder);
        const auto lacks = lacksBeyondALateAccessibilityBus(*stack->desktop);
        ASSERT_TRUE(lacks.empty()) << lacks.front();
        ports = &stack->ports;
        injector = stack->injector;
        waitForAccessibility();
    }

    // Delivery ends as at the program's quit: the injector shuts down, which
    // ends a pending paste, before the desktop and its clipboard go.
    void quitDelivery() {
        injector->shutdown();
        injector.reset();
        ports = nullptr;
        stack.reset();
    }

    // The accessibility bus and its registry start on demand, slowly on a
    // busy machine, and until they answer every capture is only "not yet"; on
    // the desktop a user works in they are running. Waits until the registry
    // answers for this process (which shows nothing accessible).
    void waitForAccessibility() {
        auto& accessibility = ports->accessibility;
        const auto self = accessibility.applicationElement(static_cast<std::int32_t>(::getpid()));
        ASSERT_TRUE(pumpUntil([&] {
            const auto error = accessibility.copyAttributeValue(self, axattr::role, 1.0f).error;
            return error == axerror::noValue || error == axerror::success;
        })) << "the accessibility registry never answered";
    }

    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience) {
        return testing::pumpUntil(done, patience);
    }

    // The GTK application in front with `widget` focused and holding `text`,
    // known to the accessibility bus and the window manager.
    std::unique_ptr<GtkTestAppProcess> launchApplication(GtkTestWidget widget, const std::string& text = {},
                                                         bool accessible = true) {
        return launchApplication(TestToolkit::gtk4, widget, text, {.accessible = accessible});
    }

    // The same with `toolkit`'s application; the user's caret after the
    // first `caret` characters of the text (at its end when absent).
    std::unique_ptr<GtkTestAppProcess> launchApplication(TestToolkit toolkit, GtkTestWidget widget,
                                                         const std::string& text, TestAppLaunch launch,
                                                         std::optional<int> caret = std::nullopt) {
        auto launched = launchTestApp(toolkit, launch);
        EXPECT_TRUE(launched) << launched.error().message;
        if (!launched) return nullptr;
        auto app = std::move(*launched);
        const bool accessible = launch.accessible;
        if (!text.empty()) {
            EXPECT_TRUE(app->set(widget, text));
        }
        EXPECT_TRUE(app->focus(widget));
        if (!text.empty()) {
            // Focusing an entry selects all of it; the user's caret is where
            // they left it.
            const auto end = static_cast<int>(std::count_if(text.begin(), text.end(), [](unsigned char byte) {
                return (byte & 0xC0) != 0x80;  // a code point's first byte
            }));
            EXPECT_TRUE(app->select(widget, caret.value_or(end), caret.value_or(end)));
        }
        const auto pid = app->pid();
        EXPECT_TRUE(pumpUntil([&] {
            auto front = ports->workspace.frontmostApplication();
            return front && front->processIdentifier == pid;
        })) << "the application never came to the front";
        if (accessible) {
            EXPECT_TRUE(pumpUntil([&] { return focusedElementPID() == pid; })) << "its focus never reached the bus";
        }
        return app;
    }

    std::optional<std::int32_t> focusedElementPID() {
        auto& accessibility = ports->accessibility;
        auto focused =
            accessibility.copyAttributeValue(accessibility.systemWideElement(), axattr::focusedUIElement, 1.0f);
        if (focused.error != axerror::success || !focused.value) return std::nullopt;
        const auto* element = std::get_if<AXElement>(&*focused.value);
        if (!element) return std::nullopt;
        return accessibility.ownerPID(*element).value;
    }

    // Another program owning the clipboard with the user's text and image.
    std::unique_ptr<ClipboardOwnerProcess> userCopies(const UsersClipboard& clipboard) {
        auto owner = launchClipboardProgram();
        if (!owner) return nullptr;
        EXPECT_TRUE(owner->offer("UTF8_STRING", clipboard.text));
        EXPECT_TRUE(owner->offer("image/png", clipboard.image));
        EXPECT_TRUE(owner->own());
        return owner;
    }

    std::unique_ptr<ClipboardOwnerProcess> launchClipboardProgram() {
        auto launched = ClipboardOwnerProcess::launch(MURMO_CLIPBOARD_OWNER_PATH);
        EXPECT_TRUE(launched) << launched.error().message;
        return launched ? std::move(*launched) : nullptr;
    }

    // Waits until another application reads exactly the user's clipboard.
    void expectClipboardRestored(const UsersClipboard& clipboard) {
        auto reader = launchClipboardProgram();
        ASSERT_TRUE(reader);
        EXPECT_TRUE(pumpUntil([&] { return reader->read("UTF8_STRING") == clipboard.text; }))
            << "the user's text never came back";
        EXPECT_EQ(reader->read("image/png"), clipboard.image);
    }

    // Waits until another application reads `text` as the clipboard's only
    // content.
    void expectClipboardHoldsOnly(const std::string& text) {
        auto reader = launchClipboardProgram();
        ASSERT_TRUE(reader);
        EXPECT_TRUE(pumpUntil([&] { return reader->read("UTF8_STRING") == pasteboardBytes(text); }))
            << "the clipboard never held the text alone";
        EXPECT_EQ(reader->read("image/png"), std::nullopt);
    }

    FocusReservation reserve() { return injector->reserve("target-1"); }

    std::optional<DeliveryResult> deliver(const std::string& text, const FocusTargetSnapshot& target) {
        std::optional<DeliveryResult> result;
        injector->deliver(
            text, target, [](PasteDispatch) {}, [&](DeliveryResult delivered) { result = std::move(delivered); });
        pumpUntil([&] { return result.has_value(); });
        return result;
    }

    std::optional<DeliveryResult> deliverToCurrentFocus(const std::string& text, const FocusHostPin& pin) {
        std::optional<DeliveryResult> result;
        injector->deliver(
            text, pin, "no_focused_element", [](PasteDispatch) {},
            [&](DeliveryResult delivered) { result = std::move(delivered); });
        pumpUntil([&] { return result.has_value(); });
        return result;
    }

    GLibLoop loop;
    std::unique_ptr<LinuxDeliveryStack> stack;
    DesktopPorts* ports = nullptr;
    std::shared_ptr<FocusTextInjector> injector;
};

}  // namespace murmo::testing
