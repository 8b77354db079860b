// The user's input counters and the global input watch on X11: the user's
// presses (from the server's own devices) count and reach monitors as the
// user's, but only those that type (not a modifier alone, not the shortcut's
// own keys; a held key's repeats do); the application's own (from XTest)
// reach monitors marked and never count; a server that goes away stops the
// listener, not the process; secure input is on while password text has the
// focus.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FocusedClientTest.h"
#include "input/GlobalShortcutRouter.h"
#include "platform/KeyTap.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11RawInputListener.h"
#include "platform/linux/x11/XInputActivity.h"
#include "platform/linux/x11/XInputUserInputWatch.h"
#include "platform/linux/x11/XTestEventPoster.h"
#include "runtime/ManualLoop.h"
#include "runtime/SystemClock.h"
#include "support/linux/AtspiGtkAppTest.h"
#include "support/linux/XKeycodes.h"
#include "support/x11/PrivateXServer.h"
#include "support/x11/XServerKeyboard.h"
#include "support/x11/XServerPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace murmo {
namespace {

using namespace std::chrono_literals;
using testing::PrivateXServer;
using testing::XServerKeyboard;
using testing::XServerPointer;

using namespace testing::x_keycode;

// What a monitor heard, read from the test's thread.
class HeardEvents {
public:
    UserInputWatch::Handler handler() {
        return [this](const UserInputEvent& event) {
            const std::lock_guard lock(mutex_);
            events_.push_back(event);
            changed_.notify_all();
        };
    }

    bool waitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return events_.size() >= count; });
    }

    std::vector<UserInputEvent> events() {
        const std::lock_guard lock(mutex_);
        return events_;
    }

    // How many of `type` it heard, the user's or the marked ones.
    std::size_t countOf(InputEventType type, bool marked) {
        const std::lock_guard lock(mutex_);
        return countLocked(type, marked);
    }

    bool waitForCountOf(InputEventType type, bool marked, std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return countLocked(type, marked) >= count; });
    }

    // How many of each type, the user's and the marked ones apart.
    std::map<std::pair<InputEventType, bool>, int> tally() {
        std::map<std::pair<InputEventType, bool>, int> counts;
        for (const auto& event : events())
            ++counts[{event.type, event.sourceUserData == kSyntheticEventUserDataMarker}];
        return counts;
    }

private:
    std::size_t countLocked(InputEventType type, bool marked) const {
        return static_cast<std::size_t>(std::ranges::count_if(events_, [&](const UserInputEvent& event) {
            return event.type == type && (event.sourceUserData == kSyntheticEventUserDataMarker) == marked;
        }));
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<UserInputEvent> events_;
};

class XInputActivityTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = X11RawInputListener::open();
        ASSERT_TRUE(opened) << opened.error().message;
        listener = std::move(*opened);
        activity = std::make_unique<XInputActivity>(listener);
        watch = std::make_unique<XInputUserInputWatch>(listener);
        auto keyboardOpened = XServerKeyboard::open();
        ASSERT_TRUE(keyboardOpened) << keyboardOpened.error().message;
        keyboard = std::move(*keyboardOpened);
        auto pointerOpened = XServerPointer::open();
        ASSERT_TRUE(pointerOpened) << pointerOpened.error().message;
        pointer = std::move(*pointerOpened);
        auto connected = X11Connection::open();
        ASSERT_TRUE(connected) << connected.error().message;
        connection = std::move(*connected);
    }

    // A click posted the way any XTest client would.
    void postClick(unsigned button) {
        XTestFakeButtonEvent(connection->display(), button, True, CurrentTime);
        XTestFakeButtonEvent(connection->display(), button, False, CurrentTime);
        XSync(connection->display(), False);
    }

    ManualLoop loop;
    std::shared_ptr<X11RawInputListener> listener;
    std::unique_ptr<XInputActivity> activity;
    std::unique_ptr<XInputUserInputWatch> watch;
    std::unique_ptr<XServerKeyboard> keyboard;
    std::unique_ptr<XServerPointer> pointer;
    std::unique_ptr<X11Connection> connection;
};

TEST_F(XInputActivityTest, OnlyTheUsersPressesCountAndThePostedOnesReachMonitorsMarked) {
    HeardEvents heard;
    auto monitor = watch->addGlobalMonitor(heard.handler());
    ASSERT_TRUE(monitor);
    auto poster = XTestEventPoster::open(loop);
    ASSERT_TRUE(poster);

    // The application's own: text, the paste chord, clicks through XTest.
    KeyboardEvent text{.virtualKey = virtual_key::unicodeCarrier, .unicodeString = u"ab"};
    (*poster)->post(text);
    (*poster)->post(KeyboardEvent{.virtualKey = virtual_key::v, .flags = key_event_flags::command});
    (*poster)->post(KeyboardEvent{.virtualKey = virtual_key::v, .keyDown = false});
    for (const unsigned button : {1u, 3u, 2u}) postClick(button);
    // The user's: two keys, and left, right, middle and a wheel step (no
    // press).
    keyboard->tap(kA);
    keyboard->tap(kA);
    for (const unsigned button : {1u, 3u, 2u, 4u}) pointer->click(button);

    ASSERT_TRUE(heard.waitForCount(12));
    using Type = InputEventType;
    const std::map<std::pair<Type, bool>, int> expected{
        {{Type::keyDown, true}, 4},         {{Type::leftMouseDown, true}, 1},  {{Type::rightMouseDown, true}, 1},
        {{Type::otherMouseDown, true}, 1},  {{Type::keyDown, false}, 2},       {{Type::leftMouseDown, false}, 1},
        {{Type::rightMouseDown, false}, 1}, {{Type::otherMouseDown, false}, 1}};
    EXPECT_EQ(heard.tally(), expected);
    EXPECT_EQ(activity->eventCount(Type::keyDown), 2u);
    EXPECT_EQ(activity->eventCount(Type::leftMouseDown), 1u);
    EXPECT_EQ(activity->eventCount(Type::rightMouseDown), 1u);
    EXPECT_EQ(activity->eventCount(Type::otherMouseDown), 1u);
    EXPECT_FALSE(activity->isSecureEventInputEnabled());
}

TEST_F(XInputActivityTest, ARemovedMonitorHearsNothingMoreAndAMonitorMayRemoveItself) {
    HeardEvents kept;
    HeardEvents removed;
    auto keptMonitor = watch->addGlobalMonitor(kept.handler());
    auto removedMonitor = watch->addGlobalMonitor(removed.handler());
    ASSERT_TRUE(keptMonitor && removedMonitor);

    std::mutex selfMutex;
    std::unique_ptr<UserInputMonitor> selfRemoving;
    int selfCalls = 0;
    auto monitor = watch->addGlobalMonitor([&](const UserInputEvent&) {
        const std::lock_guard lock(selfMutex);
        ++selfCalls;
        selfRemoving.reset();
    });
    {
        const std::lock_guard lock(selfMutex);
        selfRemoving = std::move(monitor);
    }

    keyboard->tap(kA);
    ASSERT_TRUE(kept.waitForCount(1));
    ASSERT_TRUE(removed.waitForCount(1));
    removedMonitor.reset();
    keyboard->tap(kA);
    ASSERT_TRUE(kept.waitForCount(2));

    EXPECT_EQ(removed.events().size(), 1u);
    const std::lock_guard lock(selfMutex);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_FALSE(selfRemoving);
}

TEST(XInputListenerLifetimeTest, AServerThatGoesAwayStopsTheListenerNotTheProcess) {
    auto server = PrivateXServer::start();
    ASSERT_TRUE(server) << server.error().message;
    auto opened = X11RawInputListener::open((*server)->displayName());
    ASSERT_TRUE(opened) << opened.error().message;
    auto listener = std::move(*opened);
    XInputUserInputWatch watch(listener);
    XInputActivity activity(listener);
    HeardEvents heard;
    auto monitor = watch.addGlobalMonitor(heard.handler());
    ASSERT_TRUE(monitor);

    (*server)->kill();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (listener->isListening() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);

    EXPECT_FALSE(listener->isListening());
    EXPECT_FALSE(watch.addGlobalMonitor(heard.handler()));
    EXPECT_EQ(activity.eventCount(InputEventType::keyDown), 0u);
    monitor.reset();
}

// The rule with the shortcuts claimed as the program claims them: dictation
// on Fn/Globe (the Menu key), the assistant on Option+Space (Alt+Space).
constexpr std::uint16_t kSpaceVirtualKey = 49;

class XInputActivityTypingRuleTest : public testing::KeyTapOnFocusedClientTest {
protected:
    void SetUp() override {
        KeyTapOnFocusedClientTest::SetUp();
        if (HasFatalFailure()) return;
        auto opened = X11RawInputListener::open({}, keys->claimedKeys());
        ASSERT_TRUE(opened) << opened.error().message;
        listener = std::move(*opened);
        activity = std::make_unique<XInputActivity>(listener);
        monitor = XInputUserInputWatch(listener).addGlobalMonitor(heard.handler());
        ASSERT_TRUE(monitor);
        auto pointerOpened = XServerPointer::open();
        ASSERT_TRUE(pointerOpened) << pointerOpened.error().message;
        pointer = std::move(*pointerOpened);
        auto connected = X11Connection::open();
        ASSERT_TRUE(connected) << connected.error().message;
        poster = std::move(*connected);
        router = GlobalShortcutRouter::create(keys, SystemClock::shared(), ShortcutChoice::function(),
                                              ShortcutChoice::chord(kSpaceVirtualKey, ShortcutModifiers::option));
        ASSERT_TRUE(router->start().has_value());
    }

    // Returns once the listener has handled every press made before: a key
    // posted through XTest reaches the monitor, marked, after them.
    void awaitListener() {
        const auto marked = heard.countOf(InputEventType::keyDown, true);
        XTestFakeKeyEvent(poster->display(), kK, True, CurrentTime);
        XTestFakeKeyEvent(poster->display(), kK, False, CurrentTime);
        XSync(poster->display(), False);
        ASSERT_TRUE(heard.waitForCountOf(InputEventType::keyDown, true, marked + 1));
    }

    std::uint32_t keyDowns() { return activity->eventCount(InputEventType::keyDown); }

    std::shared_ptr<X11RawInputListener> listener;
    std::unique_ptr<XInputActivity> activity;
    HeardEvents heard;
    std::unique_ptr<UserInputMonitor> monitor;
    std::unique_ptr<XServerPointer> pointer;
    std::unique_ptr<X11Connection> poster;
    std::unique_ptr<GlobalShortcutRouter> router;
};

TEST_F(XInputActivityTypingRuleTest, OnlyPressesThatTypeOrClickCountAndReachMonitors) {
    struct Case {
        const char* name;
        std::function<void()> play;
        std::uint32_t keyDowns;
        std::uint32_t leftClicks;
    };
    const std::vector<Case> cases{
        {"a letter", [&] { keyboard->tap(kA); }, 1, 0},
        {"a letter with Shift held",
         [&] {
             keyboard->press(kShiftL);
             keyboard->tap(kA);
             keyboard->release(kShiftL);
         },
         1, 0},
        {"Shift alone", [&] { keyboard->tap(kShiftL); }, 0, 0},
        {"Control, Alt and AltGr alone",
         [&] {
             for (const unsigned key : {kControlL, kAltL, kAltR}) keyboard->tap(key);
         },
         0, 0},
        {"the Menu key the dictation shortcut claims", [&] { keyboard->tap(kMenu); }, 0, 0},
        {"the assistant's chord",
         [&] {
             keyboard->press(kAltL);
             keyboard->tap(kSpace);
             keyboard->release(kAltL);
         },
         0, 0},
        {"its Space alone", [&] { keyboard->tap(kSpace); }, 1, 0},
        {"a mouse button", [&] { pointer->click(1); }, 0, 1},
        {"a key posted through XTest",
         [&] {
             XTestFakeKeyEvent(poster->display(), kA, True, CurrentTime);
             XTestFakeKeyEvent(poster->display(), kA, False, CurrentTime);
             XSync(poster->display(), False);
         },
         0, 0},
    };
    for (const auto& [name, play, expectedKeyDowns, expectedClicks] : cases) {
        SCOPED_TRACE(name);
        const auto keysBefore = keyDowns();
        const auto clicksBefore = activity->eventCount(InputEventType::leftMouseDown);
        const auto heardKeysBefore = heard.countOf(InputEventType::keyDown, false);
        play();
        ASSERT_NO_FATAL_FAILURE(awaitListener());
        EXPECT_EQ(keyDowns() - keysBefore, expectedKeyDowns);
        EXPECT_EQ(activity->eventCount(InputEventType::leftMouseDown) - clicksBefore, expectedClicks);
        EXPECT_EQ(heard.countOf(InputEventType::keyDown, false) - heardKeysBefore, expectedKeyDowns);
    }
}

TEST_F(XInputActivityTypingRuleTest, AHeldLetterCountsItsRepeatsUntilItGoesUp) {
    const auto before = keyDowns();
    const auto heardBefore = heard.countOf(InputEventType::keyDown, false);
    keyboard->press(kA);
    // The press and two of the server's repeats.
    EXPECT_TRUE(heard.waitForCountOf(InputEventType::keyDown, false, heardBefore + 3));
    keyboard->release(kA);
    ASSERT_NO_FATAL_FAILURE(awaitListener());
    const auto released = keyDowns();
    EXPECT_GE(released - before, 3u);
    ASSERT_NO_FATAL_FAILURE(awaitListener());
    EXPECT_EQ(keyDowns(), released) << "the key repeated after it went up";
    EXPECT_EQ(heard.countOf(InputEventType::keyDown, false) - heardBefore, released - before);
}

class XInputActivitySecureInputTest : public testing::AtspiGtkAppTest {};

TEST_F(XInputActivitySecureInputTest, SecureInputIsOnWhilePasswordTextHasTheFocusAndOffAfter) {
    auto opened = XInputActivity::open({}, [this] { return accessibility->isSecureTextFocused(); });
    ASSERT_TRUE(opened) << opened.error().message;
    auto& activity = **opened;
    ASSERT_TRUE(accessibility->startFocusTracking(kTimeout));
    EXPECT_FALSE(activity.isSecureEventInputEnabled());

    EXPECT_TRUE(focusUntilSeen(testing::GtkTestWidget::password, testing::GtkTestWidget::entry,
                               [&] { return activity.isSecureEventInputEnabled(); }));
    ASSERT_TRUE(app->focus(testing::GtkTestWidget::view));
    EXPECT_TRUE(testing::pumpUntil([&] { return !activity.isSecureEventInputEnabled(); }));
}

}  // namespace
}  // namespace murmo
