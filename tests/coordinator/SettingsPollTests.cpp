// Which settings replies reach the coordinator, in virtual time: the client
// drops a poll reply naming what is in force, and nothing that may make the
// coordinator's state differ from the engine's may be dropped that way.

#include "DictationOperationFixture.h"

namespace murmo::testing {
namespace {

constexpr std::string_view kChordReply =
    R"({"native_shortcut":{"kind":"chord","key_code":49,"modifiers":["control"],"display":"Ctrl-Space"}})";

class SettingsPollTest : public DictationOperationTest {
protected:
    void tick() {
        loop.advance(DesktopCoordinator::kSettingsPollInterval);
        answerAll("POST /api/v1/audio/route", 200, "{}");
    }
    void endWithoutSpeech() {
        release();
        acknowledgeAudioEnd();
        answer(release_(), 200, R"({"operation_id":")" + operationID() + R"(","reason_code":"no_speech"})");
    }
};

TEST_F(SettingsPollTest, ASettingChangedAndChangedBackDuringADictationLeavesTheEnginesLastWordInForce) {
    const auto routers = world.routersMade;
    press();
    acceptStart();
    speak();
    tick();
    answer("GET /api/settings", 200, std::string(kChordReply));
    ASSERT_TRUE(coordinator->pendingShortcutSettings());
    tick();
    answer("GET /api/settings", 200, settingsBody());
    ASSERT_TRUE(coordinator->pendingShortcutSettings())
        << "the reply naming the settings in force before the dictation still arrives";
    EXPECT_EQ(coordinator->pendingShortcutSettings()->dictation, ShortcutChoice::function());

    endWithoutSpeech();
    EXPECT_EQ(coordinator->activeShortcut(), ShortcutChoice::function());
    EXPECT_EQ(world.routersMade, routers) << "the router for the held key was never swapped";
}

}  // namespace
}  // namespace murmo::testing
