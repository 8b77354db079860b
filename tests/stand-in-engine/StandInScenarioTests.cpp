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
    EXPECT_EQ(plain->finalDelivery, TranscriptDelivery::releaseReply);
    EXPECT_FALSE(plain->agentAnswer);
    EXPECT_FALSE(plain->failure);
    EXPECT_EQ(plain->crashAfterDictations, std::nullopt);
    EXPECT_EQ(plain->deliveryReportsPath, std::nullopt);
}

TEST(StandInScenarioTest, ReadsTheAssistantsAnswerTheFailureAndTheCrash) {
    auto scenario = StandInScenario::parse(
        R"({"final_text":"Tamam.","final_delivery":"final_event","agent_answer":{"text":"Güneşli.","speak":true},)"
        R"("fail":{"operation":"agent_start","status":503,"body":{"detail":"busy"}},"crash_after_dictations":3,)"
        R"("delivery_reports_path":"/run/reports.jsonl","release_after_file":"/tmp/run/go"})");
    ASSERT_TRUE(scenario) << scenario.error().message;
    EXPECT_EQ(scenario->deliveryReportsPath, std::filesystem::path("/run/reports.jsonl"));
    EXPECT_EQ(scenario->finalDelivery, TranscriptDelivery::finalEvent);
    ASSERT_TRUE(scenario->agentAnswer);
    EXPECT_EQ(scenario->agentAnswer->text, "Güneşli.");
    EXPECT_TRUE(scenario->agentAnswer->speak);
    ASSERT_TRUE(scenario->failure);
    EXPECT_EQ(scenario->failure->step, StandInStep::agentStart);
    EXPECT_EQ(scenario->failure->reply.status, 503u);
    EXPECT_EQ(scenario->failure->reply.body, R"({"detail":"busy"})");
    EXPECT_EQ(scenario->crashAfterDictations, 3u);
    EXPECT_EQ(scenario->releaseAfterFile, std::filesystem::path("/tmp/run/go"));

    struct Operation {
        const char* name;
        StandInStep step;
    };
    for (const auto& [name, step] :
         {Operation{"dictation_start", StandInStep::dictationStart},
          Operation{"dictation_release", StandInStep::dictationRelease},
          Operation{"agent_start", StandInStep::agentStart}, Operation{"agent_release", StandInStep::agentRelease}}) {
        SCOPED_TRACE(name);
        // Status and body may be left out: a 500 whose body says why.
        auto failing = StandInScenario::parse(std::string(R"({"fail":{"operation":")") + name + R"("}})");
        ASSERT_TRUE(failing) << failing.error().message;
        ASSERT_TRUE(failing->failure);
        EXPECT_EQ(failing->failure->step, step);
        EXPECT_EQ(failing->failure->reply.status, 500u);
        EXPECT_TRUE(failing->failure->reply.body.contains("\"detail\""));
    }
    auto silent = StandInScenario::parse(R"({"agent_answer":{"text":"Shown only."}})");
    ASSERT_TRUE(silent) << silent.error().message;
    EXPECT_FALSE(silent->agentAnswer->speak);
}

TEST(StandInScenarioTest, RefusesDictationKeysOfTheWrongKindNamingTheKey) {
    struct Case {
        const char* text;
        // The key the message names.
        const char* key;
    };
    for (const auto& [text, key] : {
             Case{R"({"live_dictation":"yes"})", "live_dictation"},
             Case{R"({"live_commits":"Merhaba"})", "live_commits"},
             Case{R"({"live_commits":["Merhaba",1]})", "live_commits"},
             Case{R"({"final_text":3})", "final_text"},
             Case{R"({"final_delivery":"later"})", "final_delivery"},
             Case{R"({"final_delivery":true})", "final_delivery"},
             Case{R"({"agent_answer":"Sunny."})", "agent_answer"},
             Case{R"({"agent_answer":{}})", "agent_answer\": missing key \"text"},
             Case{R"({"agent_answer":{"text":""}})", "agent_answer"},
             Case{R"({"agent_answer":{"text":"Sunny.","speak":"yes"}})", "speak"},
             Case{R"({"fail":"dictation_start"})", "fail"},
             Case{R"({"fail":{}})", "fail\": missing key \"operation"},
             Case{R"({"fail":{"operation":"dictation_cancel"}})", "operation"},
             Case{R"({"fail":{"operation":"agent_start","status":200}})", "status"},
             Case{R"({"fail":{"operation":"agent_start","status":600}})", "status"},
             Case{R"({"fail":{"operation":"agent_start","body":"busy"}})", "body"},
             Case{R"({"crash_after_dictations":0})", "crash_after_dictations"},
             Case{R"({"crash_after_dictations":1.5})", "crash_after_dictations"},
             Case{R"({"crash_after_dictations":"2"})", "crash_after_dictations"},
         }) {
        SCOPED_TRACE(text);
        auto scenario = StandInScenario::parse(text);
        ASSERT_FALSE(scenario);
        EXPECT_TRUE(scenario.error().message.contains(key)) << scenario.error().message;
    }
}

}  // namespace
}  // namespace murmo
