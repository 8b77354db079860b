// What the stand-in is told a user dictated reaches the application as a
// live engine's words would: the live commits typed while the key is held,
// then the final text completing them. Told in-process through the tests'
// transcript script, or through the program's scenario file.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/DictationWorld.h"

namespace murmo::testing {
namespace {

const std::vector<std::string> kCommits{"typed", "typed as"};
constexpr char kFinalText[] = "typed as spoken";

enum class Teller { scriptAtStart, scriptOneByOne, programScenario };

DictationWorldOptions optionsFor(Teller teller) {
    if (teller != Teller::programScenario) return {};
    return DictationWorldOptions{
        .engineProgram = MURMO_STAND_IN_ENGINE_PATH,
        .engineScenario =
            nlohmann::json{{"live_dictation", true}, {"live_commits", kCommits}, {"final_text", kFinalText}}.dump()};
}

TEST(StandInDictationTest, LiveCommitsAreTypedWhileTheKeyIsHeldAndTheFinalTextCompletesThem) {
    struct Case {
        const char* name;
        Teller teller;
    };
    for (const auto& [name, teller] : {Case{"the script, all at the start", Teller::scriptAtStart},
                                       Case{"the script, one by one", Teller::scriptOneByOne},
                                       Case{"the program's scenario", Teller::programScenario}}) {
        SCOPED_TRACE(name);
        DictationWorld world(optionsFor(teller));
        if (teller != Teller::programScenario) {
            world.transcripts.setLiveDictation(true);
            world.transcripts.setTranscript(kFinalText);
        }
        if (teller == Teller::scriptAtStart) world.transcripts.setLiveCommits(kCommits);
        ASSERT_TRUE(world.start());
        EXPECT_TRUE(world.coordinator->audioSettings().liveDictationRequested);

        world.pressShortcut();
        // A series pushed at the start may land whole before the field is
        // first looked at; one pushed by the test lands commit by commit.
        std::vector<std::string> seen{kCommits.back()};
        if (teller == Teller::scriptOneByOne) {
            ASSERT_TRUE(world.waitForRequest("POST /api/v1/dictations"));
            seen = kCommits;
        }
        for (const auto& words : seen) {
            if (teller == Teller::scriptOneByOne) world.transcripts.pushLiveCommit(*world.operationID(), words);
            ASSERT_TRUE(world.pumpUntil([&] { return world.fieldText() == "Notes: " + words; }))
                << "the field holds \"" << world.fieldText() << "\"";
        }
        world.releaseShortcut();
        ASSERT_TRUE(world.pumpUntil([&] { return world.coordinator->isIdle(); }));
        EXPECT_TRUE(world.pumpUntil([&] { return world.fieldText() == std::string("Notes: ") + kFinalText; }))
            << "the field holds \"" << world.fieldText() << "\"";
    }
}

}  // namespace
}  // namespace murmo::testing
