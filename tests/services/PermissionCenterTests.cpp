#include "services/PermissionCenter.h"

#include <gtest/gtest.h>

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualLoop.h"
#include "runtime/ObserverList.h"

namespace murmo {
namespace {

using namespace std::chrono_literals;
using Mic = MicrophoneAuthorizationStatus;
using nlohmann::json;

TEST(PermissionSnapshotTest, StatesPayloadAndSummary) {
    const struct {
        Mic status;
        NativePermissionState state;
    } microphoneRows[] = {
        {Mic::notDetermined, {"not_determined", false, true, false}},
        {Mic::restricted, {"restricted", false, false, true}},
        {Mic::denied, {"denied", false, false, true}},
        {Mic::authorized, {"authorized", true, false, false}},
        {static_cast<Mic>(7), {"unknown", false, false, true}},
    };
    for (const auto& row : microphoneRows) {
        EXPECT_EQ(PermissionSnapshot{.microphone = row.status}.microphoneState(), row.state) << row.state.status;
    }
    EXPECT_EQ(PermissionSnapshot{.accessibility = false}.accessibilityState(),
              (NativePermissionState{"not_authorized", false, true, true}));

    const PermissionSnapshot allButPosting{Mic::authorized, true, true, false};
    EXPECT_EQ(
        allButPosting.bridgePayload(),
        (json{{"version", 1},
              {"all_granted", true},
              {"permissions",
               {{"microphone",
                 {{"status", "authorized"}, {"granted", true}, {"can_request", false}, {"requires_settings", false}}},
                {"accessibility",
                 {{"status", "authorized"}, {"granted", true}, {"can_request", false}, {"requires_settings", false}}},
                {"input_monitoring",
                 {{"status", "authorized"}, {"granted", true}, {"can_request", false}, {"requires_settings", false}}}}},
              {"capabilities", {{"event_posting", false}}}}));
    EXPECT_FALSE((PermissionSnapshot{Mic::denied, true, true, true}.bridgePayload()["all_granted"]));

    const PermissionSnapshot micMissing{Mic::denied, true, true, true};
    EXPECT_EQ(micMissing.summary(), "Mic !  Accessibility ✓  Keys ✓");
    EXPECT_EQ(micMissing.summary(NativeAppLanguage::turkish), "Mikrofon !  Erişilebilirlik ✓  Tuşlar ✓");
    EXPECT_EQ((PermissionSnapshot{static_cast<Mic>(9), false, true, false}.summary()),
              "Mic !  Accessibility !  Keys ✓");
}

class PermissionCenterTest : public ::testing::Test {
protected:
    ManualLoop loop;
    SimDesktop desktop{loop};
    DesktopPorts ports = desktop.ports();
    std::shared_ptr<PermissionCenter> center = PermissionCenter::create({.loop = loop,
                                                                         .microphone = *ports.microphonePermission,
                                                                         .accessibility = ports.accessibility,
                                                                         .keyTap = *ports.keyTap,
                                                                         .eventPoster = ports.eventPoster,
                                                                         .settingsPages = ports.settingsPages});
    std::vector<PermissionSnapshot> answers;

    void request(NativePermissionKind kind) {
        center->request(kind, [this](PermissionSnapshot snapshot) { answers.push_back(snapshot); });
    }
    const std::vector<SettingsPage>& opened() { return desktop.settingsPages().openRequests(); }
};

TEST_F(PermissionCenterTest, TheSnapshotReadsEachPortWithoutPrompting) {
    desktop.microphonePermission().setStatus(Mic::denied);
    desktop.model().accessibilityTrusted = false;
    desktop.keyTap().setListenEventAccess(true);
    desktop.model().eventPosting.postAccess = false;
    EXPECT_EQ(center->snapshot(), (PermissionSnapshot{Mic::denied, false, true, false}));
    EXPECT_EQ(desktop.model().accessibilityPrompts, 0);
}

TEST_F(PermissionCenterTest, AMicrophoneThatNeedsNoPromptAnswersInsideTheCall) {
    request(NativePermissionKind::microphone);
    ASSERT_EQ(answers.size(), 1u) << "authorised: at once";
    EXPECT_TRUE(opened().empty());

    desktop.microphonePermission().setStatus(Mic::denied);
    request(NativePermissionKind::microphone);
    ASSERT_EQ(answers.size(), 2u) << "denied: at once, with the sound input page opened";
    EXPECT_EQ(opened(), std::vector{SettingsPage::soundInput});
    EXPECT_EQ(desktop.microphonePermission().requestCount(), 0);
}

TEST_F(PermissionCenterTest, AMicrophonePromptAnsweredInsideTheCallCompletesOnTheNextTurn) {
    desktop.microphonePermission().setStatus(Mic::notDetermined);
    desktop.microphonePermission().setRequestAnswer(SimMicrophonePermission::RequestAnswer::insideCall, true);
    const auto start = loop.now();
    request(NativePermissionKind::microphone);
    EXPECT_TRUE(answers.empty());
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].microphone, Mic::authorized);
    EXPECT_EQ(loop.now(), start) << "posted at once, without waiting";
}

TEST_F(PermissionCenterTest, AccessibilityAndInputMonitoringAnswer350MillisecondsLater) {
    const struct {
        NativePermissionKind kind;
        bool allowedBefore;
        bool grantedOnPrompt;
        std::vector<SettingsPage> pages;
    } rows[] = {
        {NativePermissionKind::accessibility, true, false, {}},
        {NativePermissionKind::accessibility, false, true, {}},
        {NativePermissionKind::accessibility, false, false, {SettingsPage::accessibility}},
        {NativePermissionKind::inputMonitoring, true, false, {}},
        // No settings page could grant it.
        {NativePermissionKind::inputMonitoring, false, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.kind)) + (row.allowedBefore ? " allowed" : " not allowed"));
        desktop.settingsPages().clearOpenRequests();
        answers.clear();
        desktop.model().accessibilityTrusted = desktop.model().trustsOnPrompt = false;
        desktop.keyTap().setListenEventAccess(false);
        desktop.keyTap().setGrantsListenAccessOnRequest(row.grantedOnPrompt);
        desktop.model().trustsOnPrompt = row.grantedOnPrompt;
        if (row.kind == NativePermissionKind::accessibility) desktop.model().accessibilityTrusted = row.allowedBefore;
        if (row.kind == NativePermissionKind::inputMonitoring) desktop.keyTap().setListenEventAccess(row.allowedBefore);

        request(row.kind);
        loop.advance(349ms);
        EXPECT_TRUE(answers.empty());
        loop.advance(1ms);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(opened(), row.pages);
    }
    EXPECT_GT(desktop.model().eventPosting.accessRequests, 0) << "asking for accessibility asks for posting too";
}

TEST_F(PermissionCenterTest, EachKindOpensItsOwnPageAndListeningNone) {
    const struct {
        NativePermissionKind kind;
        bool installed;
        std::vector<SettingsPage> asked;
        bool opened;
    } rows[] = {
        {NativePermissionKind::microphone, true, {SettingsPage::soundInput}, true},
        {NativePermissionKind::microphone, false, {SettingsPage::soundInput}, false},
        {NativePermissionKind::accessibility, true, {SettingsPage::accessibility}, true},
        {NativePermissionKind::accessibility, false, {SettingsPage::accessibility}, false},
        {NativePermissionKind::inputMonitoring, true, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.kind)) + (row.installed ? "" : ", no page installed"));
        desktop.settingsPages().clearOpenRequests();
        for (const auto page : {SettingsPage::soundInput, SettingsPage::accessibility})
            desktop.settingsPages().setInstalled(page, row.installed);
        EXPECT_EQ(center->openSystemSettings(row.kind), row.opened);
        EXPECT_EQ(opened(), row.asked);
    }
}

// A session whose taps hear only some applications (X11 under Wayland):
// listening reads as not allowed, though the tap itself is, and asking for
// it opens nothing.
TEST_F(PermissionCenterTest, ListeningThatMissesSomeApplicationsReadsAsNotAllowed) {
    desktop.keyTap().setListenEventAccess(true);
    desktop.keyTap().setReachesEveryApplication(false);
    const auto snapshot = center->snapshot();
    EXPECT_FALSE(snapshot.inputMonitoring);
    EXPECT_TRUE(snapshot.accessibility) << "accessibility keeps its own row";
    EXPECT_EQ(snapshot.summary(), "Mic ✓  Accessibility ✓  Keys !");

    request(NativePermissionKind::inputMonitoring);
    loop.advance(PermissionCenter::kRefreshAfterPrompt);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].inputMonitoring);
    EXPECT_TRUE(opened().empty());
}

TEST_F(PermissionCenterTest, NothingIsCalledOnceTheCentreIsGone) {
    request(NativePermissionKind::accessibility);
    center.reset();
    loop.advance(1s);
    EXPECT_TRUE(answers.empty());
}

// A microphone whose status the system changes by itself.
class ChangingMicrophone final : public MicrophonePermission {
public:
    MicrophoneAuthorizationStatus authorizationStatus() const override { return status; }
    void requestAccess(std::function<void(bool)> completion) override { completion(true); }
    ObserverHandle observeStatusChanges(std::function<void()> onChange) override {
        return observers.add(std::move(onChange));
    }
    void change(MicrophoneAuthorizationStatus next) {
        status = next;
        observers.notify();
    }

    MicrophoneAuthorizationStatus status = Mic::authorized;
    ObserverList<> observers;
};

TEST_F(PermissionCenterTest, BothSystemChangesAreHeardWhileTheHandleLives) {
    ChangingMicrophone microphone;
    auto& accessibility = static_cast<SimAccessibility&>(ports.accessibility);
    auto watched = PermissionCenter::create({.loop = loop,
                                             .microphone = microphone,
                                             .accessibility = ports.accessibility,
                                             .keyTap = *ports.keyTap,
                                             .eventPoster = ports.eventPoster,
                                             .settingsPages = ports.settingsPages});
    std::vector<PermissionSnapshot> heard;
    auto handle = watched->observeChanges([&] { heard.push_back(watched->snapshot()); });

    microphone.change(Mic::restricted);
    accessibility.setTrusted(false);
    accessibility.setTrusted(false);  // no change, no notice
    accessibility.setTrusted(true);
    ASSERT_EQ(heard.size(), 3U);
    EXPECT_EQ(heard[0].microphone, Mic::restricted);
    EXPECT_FALSE(heard[1].accessibility);
    EXPECT_TRUE(heard[2].accessibility);

    handle.reset();
    microphone.change(Mic::authorized);
    accessibility.setTrusted(false);
    EXPECT_EQ(heard.size(), 3U);
}

}  // namespace
}  // namespace murmo
