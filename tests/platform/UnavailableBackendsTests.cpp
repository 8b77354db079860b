// The unavailable ports as the services read them: nothing reads as granted,
// requests grant nothing, the shortcut router and the microphone capture fail
// with the reason the user is shown, and silent cues, speech and the HUD say
// so once.

#include <gtest/gtest.h>

#include "input/GlobalShortcutRouter.h"
#include "input/NativeAudioRoute.h"
#include "input/VoiceProcessingAudioCapture.h"
#include "platform/sim/RecordingLogSink.h"
#include "platform/sim/SequentialIdGenerator.h"
#include "platform/sim/SimSettingsPages.h"
#include "platform/unavailable/UnavailableAccessibility.h"
#include "platform/unavailable/UnavailableAudioDevices.h"
#include "platform/unavailable/UnavailableAudioEngineFactory.h"
#include "platform/unavailable/UnavailableCuePlayerFactory.h"
#include "platform/unavailable/UnavailableEventPoster.h"
#include "platform/unavailable/UnavailableHUDSurface.h"
#include "platform/unavailable/UnavailableKeyTap.h"
#include "platform/unavailable/UnavailableMicrophonePermission.h"
#include "platform/unavailable/UnavailableSpeechSynthesizer.h"
#include "runtime/ManualLoop.h"
#include "services/PermissionCenter.h"

namespace murmo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class UnavailablePermissionsTest : public ::testing::Test {
protected:
    ManualLoop loop;
    UnavailableMicrophonePermission microphone;
    UnavailableAccessibility accessibility;
    UnavailableKeyTap keyTap;
    UnavailableEventPoster eventPoster;
    // A desktop without settings pages: nothing could open one.
    SimSettingsPages settingsPages = [] {
        SimSettingsPages pages;
        pages.setInstalled(SettingsPage::soundInput, false);
        pages.setInstalled(SettingsPage::accessibility, false);
        return pages;
    }();
    std::shared_ptr<PermissionCenter> center = PermissionCenter::create({.loop = loop,
                                                                         .microphone = microphone,
                                                                         .accessibility = accessibility,
                                                                         .keyTap = keyTap,
                                                                         .eventPoster = eventPoster,
                                                                         .settingsPages = settingsPages});
};

TEST_F(UnavailablePermissionsTest, TheSnapshotReadsEveryCapabilityAsNotGranted) {
    const auto snapshot = center->snapshot();
    EXPECT_EQ(snapshot, (PermissionSnapshot{.microphone = MicrophoneAuthorizationStatus::restricted,
                                            .accessibility = false,
                                            .inputMonitoring = false,
                                            .eventPosting = false}));
    EXPECT_FALSE(snapshot.allGranted());
    EXPECT_EQ(snapshot.summary(), "Mic !  Accessibility !  Keys !");

    // The dashboard's payload: nothing granted, and the microphone offers no
    // request, as the user cannot grant it here.
    const auto payload = snapshot.bridgePayload();
    EXPECT_EQ(payload["all_granted"], false);
    for (const auto* kind : {"microphone", "accessibility", "input_monitoring"}) {
        EXPECT_EQ(payload["permissions"][kind]["granted"], false) << kind;
    }
    EXPECT_EQ(payload["permissions"]["microphone"]["status"], "restricted");
    EXPECT_EQ(payload["permissions"]["microphone"]["can_request"], false);
    EXPECT_EQ(payload["capabilities"]["event_posting"], false);
}

TEST_F(UnavailablePermissionsTest, RequestsGrantNothingAndOpenNothing) {
    std::vector<PermissionSnapshot> answers;
    for (auto kind : kAllNativePermissionKinds) {
        center->request(kind, [&](PermissionSnapshot snapshot) { answers.push_back(snapshot); });
        EXPECT_FALSE(center->openSystemSettings(kind));
    }
    loop.advance(PermissionCenter::kRefreshAfterPrompt);
    ASSERT_EQ(answers.size(), kAllNativePermissionKinds.size());
    for (const auto& answer : answers) EXPECT_EQ(answer, center->snapshot());

    bool granted = true;
    int completions = 0;
    microphone.requestAccess([&](bool answer) {
        granted = answer;
        ++completions;
    });
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(granted);
}

TEST(UnavailableKeyTapTest, TheShortcutRouterDoesNotStartAndSaysWhy) {
    ManualLoop loop;
    auto router =
        GlobalShortcutRouter::create(std::make_shared<UnavailableKeyTap>(), loop.clock(), ShortcutChoice::function());
    const auto started = router->start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), ShortcutMonitorError::inputMonitoringPermissionRequired);
    EXPECT_EQ(UnavailableKeyTap().createTap([](const KeyTapEvent&) { return KeyTapVerdict::pass; }), nullptr);
}

TEST(UnavailableSoundTest, TheMicrophoneIsNeitherListedNorCaptured) {
    ManualLoop main;
    auto devices = std::make_shared<UnavailableAudioDevices>();
    auto capture = VoiceProcessingAudioCapture::create({std::make_shared<UnavailableAudioEngineFactory>(), devices,
                                                        std::make_shared<UnavailableMicrophonePermission>(), main,
                                                        std::make_shared<ManualLoop>(),
                                                        std::make_shared<SequentialIdGenerator>()});
    EXPECT_TRUE(NativeAudioRoute::inputDevices(*devices).empty());
    const auto prepared = capture->prepare(NativeAudioCaptureMode::voiceProcessed, std::nullopt);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().kind, VoiceProcessingAudioCaptureError::Case::permissionRestricted);
}

TEST(UnavailableSoundTest, CuesAndSpeechStaySilentAndSaySoOnceEach) {
    auto sink = std::make_shared<RecordingLogSink>();
    UnavailableCuePlayerFactory cues("no sound server", sink);
    auto start = cues.makePlayer("start.wav");
    auto stop = cues.makePlayer("stop.wav");
    ASSERT_TRUE(start && stop);
    EXPECT_FALSE(start->prepareToPlay());
    EXPECT_FALSE(start->play());
    EXPECT_FALSE(stop->play());
    EXPECT_FALSE(start->play());
    EXPECT_FALSE(start->isPlaying());

    UnavailableSpeechSynthesizer speech("no sound server", sink);
    EXPECT_EQ(speech.voiceForLanguage("en_US"), std::nullopt);
    speech.speak({.text = "one", .voiceIdentifier = std::nullopt});
    speech.speak({.text = "two", .voiceIdentifier = std::nullopt});
    EXPECT_FALSE(speech.isSpeaking());

    const auto records = sink->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].category, "cues");
    EXPECT_EQ(records[0].message, "Cues are not played: no sound server");
    EXPECT_EQ(records[1].category, "speech");
    EXPECT_EQ(records[1].message, "Speech is not spoken: no sound server");
}

TEST(UnavailableHUDSurfaceTest, ShowsNothingSaysSoOnceAndEndsAnimationsOnTime) {
    ManualLoop loop;
    auto sink = std::make_shared<RecordingLogSink>();
    UnavailableHUDSurface hud(loop, "no X11 display", sink);
    EXPECT_TRUE(hud.screens().empty());
    EXPECT_FALSE(hud.canMonitorMouseDowns());
    EXPECT_FALSE(hud.monitorMouseDowns([](const HUDMouseDown&) {}));
    hud.orderFront();
    hud.orderFront();
    EXPECT_FALSE(hud.isPanelVisible());
    EXPECT_EQ(hud.panelScreen(), std::nullopt);

    int completions = 0;
    hud.animatePanel({.frame = HUDRect{10, 20, 300, 40}, .alpha = 0.5, .duration = 200ms, .curve = {}},
                     [&] { ++completions; });
    EXPECT_EQ(hud.panelFrame(), (HUDRect{10, 20, 300, 40}));
    EXPECT_EQ(hud.panelAlpha(), 0.5);
    loop.advance(150ms);
    EXPECT_EQ(completions, 0) << "a completion runs when the animation's time is up";
    loop.advance(100ms);
    loop.advance(1s);
    EXPECT_EQ(completions, 1);

    const auto records = sink->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "hud");
    EXPECT_EQ(records[0].message, "The HUD is not available, nothing is shown: no X11 display");
}

TEST(UnavailableAccessibilityTest, ElementsKeepTheirIdentityAndEveryCallIsRefused) {
    UnavailableAccessibility accessibility;
    const auto application = accessibility.applicationElement(42);
    EXPECT_EQ(application, accessibility.applicationElement(42));
    EXPECT_NE(application, accessibility.applicationElement(43));
    EXPECT_NE(application, accessibility.systemWideElement());
    EXPECT_EQ(accessibility.systemWideElement(), accessibility.systemWideElement());

    EXPECT_EQ(accessibility.ownerPID(application).error, axerror::apiDisabled);
    const auto focused =
        accessibility.copyAttributeValue(accessibility.systemWideElement(), axattr::focusedUIElement, 1.0f);
    EXPECT_EQ(focused.error, axerror::apiDisabled);
    EXPECT_FALSE(focused.value.has_value());
    EXPECT_EQ(accessibility.isAttributeSettable(application, axattr::value, 1.0f).error, axerror::apiDisabled);
    EXPECT_EQ(accessibility.setAttributeValue(application, axattr::value, std::string("text"), 1.0f),
              axerror::apiDisabled);
}

}  // namespace
}  // namespace murmo
