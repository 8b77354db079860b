#include "stand-in-engine/StandInScenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmo {
namespace {

TEST(StandInScenarioTest, ReadsWhatADictationYields) {
    auto scenario = StandInScenario::parse(
        R"({"live_dictation":true,"live_commits":["Merhaba","Merhaba dünya"],"final_text":"Merhaba dünya."})");
    ASSERT_TRUE(scenario) << scenario.error().message;
    EXPECT_TRUE(scenario->liveDictation);
    EXPECT_EQ(scenario->liveCommits, (std::vector<std::string>{"Merhaba", "Merhaba dünya"}));
    EXPECT_EQ(scenario->finalText, "Merhaba dünya.");

    auto plain = StandInScenario::parse(R"({"ready_after_ms":300})");
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_FALSE(plain->liveDictation);
    EXPECT_TRUE(plain->liveCommits.empty());
    EXPECT_EQ(plain->finalText, std::nullopt);
}

TEST(StandInScenarioTest, RefusesDictationKeysOfTheWrongKind) {
    for (const char* text : {R"({"live_dictation":"yes"})", R"({"live_commits":"Merhaba"})",
                             R"({"live_commits":["Merhaba",1]})", R"({"final_text":3})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(StandInScenario::parse(text));
    }
}

}  // namespace
}  // namespace murmo
