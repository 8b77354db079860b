// The X11 key tap on its own, served by a thread as the router serves it:
// the events its callback gets for the user's keys and the application's own,
// and what a grabbed key does while the callback decides and after the tap
// is gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "FocusedClientTest.h"
#include "X11WorkspaceTestClient.h"
#include "platform/InputActivity.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11KeyTap.h"
#include "support/XTestClientProcess.h"
#include "support/linux/XKeycodes.h"
#include "support/x11/XServerKeyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace murmo {
namespace {

using namespace std::chrono_literals;
using testing::XServerKeyboard;
using testing::XTestClientFocusChange;
using testing::XTestClientProcess;

using namespace testing::x_keycode;

namespace f = key_event_flags;

KeyTapEvent event(KeyTapEventType type, std::int64_t keyCode, std::uint64_t flags, bool synthetic = false,
                  bool repeat = false) {
    return KeyTapEvent{.type = type,
                       .keyCode = keyCode,
                       .flags = flags,
                       .autorepeat = repeat ? 1 : 0,
                       .sourceUserData = synthetic ? kSyntheticEventUserDataMarker : 0};
}
constexpr auto kDown = KeyTapEventType::keyDown;
constexpr auto kUp = KeyTapEventType::keyUp;
constexpr auto kFlags = KeyTapEventType::flagsChanged;

// A tap served by a thread of its own, recording what its callback gets and
// answering with `decide`.
class ServedTap {
public:
    using Decide = std::function<KeyTapVerdict(const KeyTapEvent&)>;

    ServedTap(KeyTap& keys, Decide decide) : decide_(std::move(decide)) {
        tap = keys.createTap([this](const KeyTapEvent& event) {
            {
                std::lock_guard lock(mutex_);
                events_.push_back(event);
            }
            changed_.notify_all();
            return decide_ ? decide_(event) : KeyTapVerdict::pass;
        });
        if (!tap) return;
        thread_ = std::thread([this, served = tap] {
            served->attachToCurrentThread();
            attached_.set_value();
            while (!stop_) served->runOnce(100ms);
        });
        attached_.get_future().wait();
        tap->setEnabled(true);
    }

    ~ServedTap() {
        stop_ = true;
        if (tap) tap->detachThread();
        if (thread_.joinable()) thread_.join();
        if (tap) tap->invalidate();
    }

    bool waitForEvents(std::size_t count, Duration timeout = 30s) {
        return waitUntil([&](const auto& events) { return events.size() >= count; }, timeout);
    }

    bool waitUntil(const std::function<bool(const std::vector<KeyTapEvent>&)>& done, Duration timeout = 30s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done(events_); });
    }

    std::vector<KeyTapEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    std::shared_ptr<KeyEventTap> tap;

private:
    Decide decide_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<KeyTapEvent> events_;
    std::promise<void> attached_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

using X11KeyTapTest = testing::KeyTapOnFocusedClientTest;

TEST_F(X11KeyTapTest, TheServerOffersWhatTheTapNeeds) {
    EXPECT_TRUE(keys->listenEventAccessGranted());
    EXPECT_TRUE(keys->accessibilityTrusted());
    EXPECT_TRUE(keys->requestListenEventAccess());
}

// Keys by position in any layout, modifiers as flag changes with the flags
// held after them, Menu standing in for Fn/Globe, and keys the application
// posts through XTest marked as its own.
TEST_F(X11KeyTapTest, UserKeysArriveByPositionWithTheFlagsHeldAfterThem) {
    for (const char* layout : {"us", "de"}) {
        SCOPED_TRACE(layout);
        ASSERT_EQ(std::system((std::string("setxkbmap ") + layout).c_str()), 0);
        ServedTap served(*keys, nullptr);
        ASSERT_TRUE(served.tap);

        keyboard->press(kControlL);
        keyboard->tap(kA);
        keyboard->press(kShiftR);
        keyboard->tap(kY);
        keyboard->release(kControlL);
        keyboard->release(kShiftR);
        keyboard->press(kAltR);
        keyboard->release(kAltR);
        keyboard->press(kMenu);
        keyboard->release(kMenu);
        {
            auto connection = X11Connection::open();
            ASSERT_TRUE(connection);
            XTestFakeKeyEvent((*connection)->display(), kA, True, CurrentTime);
            XTestFakeKeyEvent((*connection)->display(), kA, False, CurrentTime);
            XSync((*connection)->display(), False);
        }
        const std::vector<KeyTapEvent> expected{
            event(kFlags, 59, f::control),
            event(kDown, 0, f::control),
            event(kUp, 0, f::control),
            event(kFlags, 60, f::control | f::shift),
            // The key at Y's place, whatever the layout puts on it.
            event(kDown, 16, f::control | f::shift),
            event(kUp, 16, f::control | f::shift),
            event(kFlags, 59, f::shift),
            event(kFlags, 60, 0),
            event(kFlags, 61, f::alternate),
            event(kFlags, 61, 0),
            event(kFlags, 63, f::secondaryFn),
            event(kFlags, 63, 0),
            event(kDown, 0, 0, /*synthetic=*/true),
            event(kUp, 0, 0, /*synthetic=*/true),
        };
        ASSERT_TRUE(served.waitForEvents(expected.size()));
        EXPECT_EQ(served.events(), expected);
    }
}

TEST_F(X11KeyTapTest, AClaimedKeyHeldRepeatsAsFlaggedKeyDownsAndNeverReachesTheWindow) {
    ServedTap served(*keys, [](const KeyTapEvent& e) {
        return e.keyCode == 49 && e.type == kDown ? KeyTapVerdict::swallow : KeyTapVerdict::pass;
    });
    ASSERT_TRUE(served.tap);
    ASSERT_TRUE(served.tap->setSwallowCandidates({.wholeKeyboard = false, .keys = {{49, f::control}}}));
    {
        // Repeats soon, so the hold below is short.
        auto connection = X11Connection::open();
        ASSERT_TRUE(connection);
        XkbSetAutoRepeatRate((*connection)->display(), XkbUseCoreKbd, 30, 10);
        XSync((*connection)->display(), False);
    }

    keyboard->press(kControlL);
    keyboard->press(kSpace);
    ASSERT_TRUE(served.waitForEvents(5));
    keyboard->release(kSpace);
    keyboard->release(kControlL);
    // Space without Control is not claimed: it reaches the window.
    typeAndAwait(kSpace);

    // The tap hears the keys on a connection of its own, which may lag
    // behind the window.
    ASSERT_TRUE(served.waitForEvents(7));
    const auto events = served.events();
    EXPECT_EQ(events[0], event(kFlags, 59, f::control));
    EXPECT_EQ(events[1], event(kDown, 49, f::control));
    const auto repeats = std::ranges::count(events, event(kDown, 49, f::control, false, /*repeat=*/true));
    EXPECT_GE(repeats, 2);
    EXPECT_EQ(std::ranges::count(events, event(kDown, 49, f::control)), 1);
    const auto& events_ = client->keyEvents();
    const auto spaces = std::ranges::count_if(events_, [](const auto& e) { return e.keycode == kSpace; });
    EXPECT_EQ(spaces, 2) << "only the unclaimed press and its release";
}

// The server holds the keyboard while the callback decides; a tap switched
// off meanwhile lets that press through, and nothing stays grabbed or held.
TEST_F(X11KeyTapTest, ATapInvalidatedWhileTheServerHoldsAPressLetsItThrough) {
    std::promise<void> deciding;
    std::promise<void> decide;
    auto decided = decide.get_future().share();
    std::atomic<bool> first{true};
    ServedTap served(*keys, [&](const KeyTapEvent& e) {
        if (e.keyCode == 49 && e.type == kDown && first.exchange(false)) {
            deciding.set_value();
            decided.wait();
            return KeyTapVerdict::swallow;
        }
        return KeyTapVerdict::pass;
    });
    ASSERT_TRUE(served.tap);
    ASSERT_TRUE(served.tap->setSwallowCandidates({.wholeKeyboard = false, .keys = {{49, 0}}}));

    keyboard->press(kSpace);
    ASSERT_EQ(deciding.get_future().wait_for(30s), std::future_status::ready);
    served.tap->invalidate();
    decide.set_value();
    keyboard->release(kSpace);
    typeAndAwait(kA);

    EXPECT_TRUE(client->waitUntil([](const auto& events) {
        return std::ranges::count_if(events, [](const auto& e) { return e.keycode == kSpace; }) == 2;
    }));
    EXPECT_TRUE(client->keyEvents().front().press);
    EXPECT_EQ(client->keyEvents().front().keycode, kSpace);
}

// A claimed key whose press was swallowed keeps the keyboard grabbed until
// it is released; a tap switched off before that gives the grab back, so
// the release and every later key reach the window.
TEST_F(X11KeyTapTest, ATapInvalidatedWhileASwallowedKeyIsDownGivesTheKeyboardBack) {
    ServedTap served(
        *keys, [](const KeyTapEvent& e) { return e.keyCode == 49 ? KeyTapVerdict::swallow : KeyTapVerdict::pass; });
    ASSERT_TRUE(served.tap);
    ASSERT_TRUE(served.tap->setSwallowCandidates({.wholeKeyboard = false, .keys = {{49, 0}}}));
    keyboard->press(kSpace);
    ASSERT_TRUE(served.waitForEvents(1));

    served.tap->invalidate();
    keyboard->release(kSpace);
    typeAndAwait(kA);
    // The swallow may not have reached the server before the tap went (the
    // press then passes), and the release may still meet the grab the
    // swallowed press holds (the window then sees neither). Whichever way the
    // race goes, the window never keeps a press without its release.
    std::vector<bool> spaceEvents;
    for (const auto& event : client->keyEvents()) {
        if (event.keycode == kSpace) spaceEvents.push_back(event.press);
    }
    const std::vector<std::vector<bool>> allowed{{}, {false}, {true, false}};
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), spaceEvents), allowed.end()) << spaceEvents.size();
    // Nothing of ours grabs the keyboard any more.
    auto other = X11Connection::open();
    ASSERT_TRUE(other);
    Display* display = (*other)->display();
    EXPECT_EQ(XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(display, CurrentTime);
}

// Waits, polling, until `done` holds; false after a generous deadline.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Posts a press and release of `keycode` through XTest, as this application
// posts its own keys.
void postKey(unsigned keycode) {
    auto connection = X11Connection::open();
    ASSERT_TRUE(connection);
    XTestFakeKeyEvent((*connection)->display(), keycode, True, CurrentTime);
    XTestFakeKeyEvent((*connection)->display(), keycode, False, CurrentTime);
    XSync((*connection)->display(), False);
}

// Whether the server's keyboard map withholds `keycode` from applications
// now (a message action that generates no key event).
bool mapWithholds(unsigned keycode) {
    auto connection = X11Connection::open();
    if (!connection) return false;
    XkbDescPtr map = XkbGetMap((*connection)->display(), XkbKeySymsMask | XkbKeyActionsMask, XkbUseCoreKbd);
    if (!map) return false;
    const bool withheld = XkbKeyHasActions(map, keycode) && XkbKeyNumActions(map, keycode) > 0 &&
                          XkbKeyActionsPtr(map, keycode)->type == XkbSA_ActionMessage &&
                          (XkbKeyActionsPtr(map, keycode)->msg.flags & XkbSA_MessageGenKeyEvent) == 0;
    XkbFreeKeyboard(map, 0, True);
    return withheld;
}

// Whether a passive grab of `keycode` with `modifiers` sits on the window
// that has the focus now: another client's grab of it there is refused.
bool focusWindowHoldsGrab(unsigned keycode, unsigned modifiers) {
    auto connection = X11Connection::open();
    if (!connection) return false;
    Display* display = (*connection)->display();
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    X11ErrorTrap trap(**connection);
    XGrabKey(display, static_cast<int>(keycode), modifiers, focus, False, GrabModeAsync, GrabModeAsync);
    const bool refused = !trap.sync().empty();
    if (!refused) XUngrabKey(display, static_cast<int>(keycode), modifiers, focus);
    trap.sync();
    return refused;
}

// The Menu key standing in for Fn/Globe is withheld by the keyboard map, not
// grabbed: a grab tells the focused window that the focus left and came
// back, which toolkits take for a real change (a field that selects its text
// on regaining the focus then loses it to the next paste). The window sees
// nothing of the key, and keys this application posts meanwhile reach it.
TEST_F(X11KeyTapTest, TheFnStandInIsWithheldByTheKeyboardMapAndTheWindowKeepsItsFocus) {
    auto served = std::make_unique<ServedTap>(*keys, [](const KeyTapEvent& e) {
        return e.keyCode == 63 && e.type == kFlags ? KeyTapVerdict::swallow : KeyTapVerdict::pass;
    });
    ASSERT_TRUE(served->tap);
    ASSERT_TRUE(served->tap->setSwallowCandidates({.wholeKeyboard = false, .keys = {{63, 0}}}));

    for (const char* layout : {"the map at the claim", "a layout loaded while claimed"}) {
        SCOPED_TRACE(layout);
        if (std::string_view(layout) != "the map at the claim") {
            // A new map gives the key its own actions back until the tap
            // claims it again on the mapping notice.
            ASSERT_EQ(std::system("setxkbmap de"), 0);
        }
        ASSERT_TRUE(eventually([] { return mapWithholds(kMenu); })) << "the map does not withhold the key";
        const auto eventsBefore = served->events().size();
        keyboard->press(kMenu);
        ASSERT_TRUE(served->waitForEvents(eventsBefore + 1));
        postKey(kA);
        ASSERT_TRUE(client->waitUntil([](const auto& events) {
            return std::ranges::count_if(events, [](const auto& e) { return e.keycode == kA && !e.press; }) > 0;
        })) << "a key posted while the shortcut is held never reached the window";
        EXPECT_FALSE(keys->ownKeyboardGrab()->isHeld());
        keyboard->release(kMenu);
        ASSERT_TRUE(served->waitForEvents(eventsBefore + 4));

        const auto events = served->events();
        const std::vector<KeyTapEvent> heard(events.begin() + static_cast<std::ptrdiff_t>(eventsBefore), events.end());
        EXPECT_EQ(heard, (std::vector<KeyTapEvent>{
                             event(kFlags, 63, f::secondaryFn), event(kDown, 0, f::secondaryFn, /*synthetic=*/true),
                             event(kUp, 0, f::secondaryFn, /*synthetic=*/true), event(kFlags, 63, 0)}));
        EXPECT_EQ(clientEventsOf(kMenu), 0);
        EXPECT_TRUE(client->focusChanges().empty()) << client->focusChanges().size() << " focus changes";
    }
    ASSERT_EQ(std::system("setxkbmap us"), 0);

    // The key's own actions come back with the tap.
    served.reset();
    keyboard->tap(kMenu);
    typeAndAwait(kA);
    EXPECT_EQ(clientEventsOf(kMenu), 2);
}

// A chord's key is grabbed on the focus window, which follows the focus: the
// window is told of the grab (the server always does) but keeps the focus
// throughout, and keys posted while the chord is held go to the grab, which
// the shared grab state says, and stay the application's own.
TEST_F(X11KeyTapTest, AHeldChordIsGrabbedOnTheFocusWindowWhereverTheFocusMoves) {
    ServedTap served(*keys, [](const KeyTapEvent& e) {
        return e.keyCode == 49 && e.type == kDown ? KeyTapVerdict::swallow : KeyTapVerdict::pass;
    });
    ASSERT_TRUE(served.tap);
    ASSERT_TRUE(served.tap->setSwallowCandidates({.wholeKeyboard = false, .keys = {{49, f::control}}}));
    const auto ownGrab = keys->ownKeyboardGrab();

    struct Case {
        const char* name;
        // Another client takes the focus after the claim, with these options.
        std::optional<std::vector<std::string>> later;
    };
    const std::vector<Case> cases{{"the window focused at the claim", std::nullopt},
                                  {"a window focused after it", std::vector<std::string>{}},
                                  {"an inner window focused after it", std::vector<std::string>{"--focus-child"}}};
    for (const auto& [name, laterOptions] : cases) {
        SCOPED_TRACE(name);
        std::unique_ptr<XTestClientProcess> later;
        if (laterOptions) {
            later = testing::launchTestClient(*laterOptions);
            ASSERT_TRUE(later);
        }
        auto& focused = later ? *later : *client;
        // The grab follows a new focus within a moment; a press before that
        // reaches the newly focused window.
        ASSERT_TRUE(eventually([] { return focusWindowHoldsGrab(kSpace, ControlMask); }));
        const auto focusChangesBefore = focused.focusChanges().size();
        const auto eventsBefore = served.events().size();

        keyboard->press(kControlL);
        keyboard->press(kSpace);
        ASSERT_TRUE(eventually([&] { return ownGrab->isHeld(); })) << "the swallowed press holds no grab";
        postKey(kA);
        ASSERT_TRUE(served.waitUntil([](const auto& events) {
            return std::ranges::count(events, event(kUp, 0, f::control, /*synthetic=*/true)) > 0;
        })) << "the posted key was not heard as the application's own";
        keyboard->release(kSpace);
        ASSERT_TRUE(eventually([&] { return !ownGrab->isHeld(); })) << "the grab outlived its key";
        keyboard->release(kControlL);
        const auto releases = [](const auto& events) {
            return std::ranges::count_if(events, [](const auto& e) { return e.keycode == kY && !e.press; });
        };
        const auto before = releases(focused.keyEvents());
        keyboard->tap(kY);
        ASSERT_TRUE(focused.waitUntil([&](const auto& events) { return releases(events) > before; }));

        const auto& received = focused.keyEvents();
        EXPECT_EQ(std::ranges::count_if(received, [](const auto& e) { return e.keycode == kSpace || e.keycode == kA; }),
                  0);
        // Told of the grab and of its end, each time taking the focus back at
        // once: the window holds it while the chord is held (a grab on the
        // root would leave it out until the release). Changes of mode 0 are
        // the window manager's, settling the window just launched.
        const auto& changes = focused.focusChanges();
        std::vector<XTestClientFocusChange> grabChanges;
        std::copy_if(changes.begin() + static_cast<std::ptrdiff_t>(focusChangesBefore), changes.end(),
                     std::back_inserter(grabChanges), [](const auto& change) { return change.mode != 0; });
        EXPECT_EQ(grabChanges, (std::vector<XTestClientFocusChange>{{.in = false, .mode = NotifyGrab},
                                                                    {.in = true, .mode = NotifyGrab},
                                                                    {.in = false, .mode = NotifyUngrab},
                                                                    {.in = true, .mode = NotifyUngrab}}));
        // A busy machine may hold the chord long enough for repeats.
        const auto events = served.events();
        std::vector<KeyTapEvent> heard;
        std::copy_if(events.begin() + static_cast<std::ptrdiff_t>(eventsBefore), events.end(),
                     std::back_inserter(heard), [](const KeyTapEvent& e) { return e.autorepeat == 0; });
        heard.resize(std::min<std::size_t>(heard.size(), 4));
        EXPECT_EQ(heard, (std::vector<KeyTapEvent>{event(kFlags, 59, f::control), event(kDown, 49, f::control),
                                                   event(kDown, 0, f::control, /*synthetic=*/true),
                                                   event(kUp, 0, f::control, /*synthetic=*/true)}));
    }
}

}  // namespace
}  // namespace murmo
