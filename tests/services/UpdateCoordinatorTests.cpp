#include "services/UpdateCoordinator.h"

#include <gtest/gtest.h>

#include "platform/sim/SequentialIdGenerator.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimUpdater.h"
#include "runtime/Base64.h"

namespace murmo {
namespace {

using Reason = MurmoUpdateUnavailabilityReason;
using nlohmann::json;

// 32 zero bytes, and 31 and 33.
const std::string kKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
const std::string kKey31 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";
const std::string kKey33 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const std::string kFeed = "https://updates.example.com/murmo/appcast.xml";

json info(json feed, json key) {
    json object = {{"CFBundleShortVersionString", "1.2.3"},
                   {"CFBundleVersion", "45"},
                   {"CFBundleIdentifier", "local.murmo.app"},
                   {"DorvexBuildProfile", "customer"}};
    if (!feed.is_null()) object["SUFeedURL"] = feed;
    if (!key.is_null()) object["SUPublicEDKey"] = key;
    return object;
}

TEST(StrictBase64Test, OnlyCanonicalPaddedTextDecodes) {
    EXPECT_EQ(decodeStrictBase64(kKey)->size(), 32u);
    EXPECT_EQ(decodeStrictBase64("TWFu"), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
    EXPECT_EQ(decodeStrictBase64("TWE="), (std::vector<std::uint8_t>{'M', 'a'}));
    EXPECT_EQ(decodeStrictBase64(""), std::vector<std::uint8_t>{});
    for (const char* bad : {"TWE", "TW==a===", "AA==AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", " TWFu", "TWF\n", "TW-u",
                            "TWF=", "T===", "===="}) {
        EXPECT_FALSE(decodeStrictBase64(bad)) << bad;
    }
}

TEST(MurmoUpdateConfigurationTest, TheFirstBrokenRuleGivesTheReason) {
    const struct {
        json feed, key;
        std::optional<Reason> reason;
    } rows[] = {
        {nullptr, nullptr, Reason::notConfigured},
        {" \n", "\t", Reason::notConfigured},
        {nullptr, kKey, Reason::incompleteConfiguration},
        {kFeed, nullptr, Reason::incompleteConfiguration},
        {42, kKey, Reason::incompleteConfiguration},                             // a number is no string
        {" " + kFeed + "\n", "\xE2\x80\x83" + kKey + "\xC2\xA0", std::nullopt},  // Unicode white space trimmed
        {"HTTPS://updates.example.com/feed", kKey, std::nullopt},
        {"https://updates.example.com/feed?channel=beta", kKey, std::nullopt},
        {"http://updates.example.com/feed", kKey, Reason::insecureFeedURL},
        {"ftp://updates.example.com/feed", kKey, Reason::insecureFeedURL},
        {"https://user@updates.example.com/feed", kKey, Reason::invalidFeedURL},
        {"https://user:secret@updates.example.com/feed", kKey, Reason::invalidFeedURL},
        {"https://@updates.example.com/feed", kKey, Reason::invalidFeedURL},
        {"https://:@updates.example.com/feed", kKey, Reason::invalidFeedURL},
        {"https://updates.example.com/feed#top", kKey, Reason::invalidFeedURL},
        {"https://updates.example.com/feed#", kKey, Reason::invalidFeedURL},
        {"https:///feed", kKey, Reason::invalidFeedURL},
        {"https:feed", kKey, Reason::invalidFeedURL},
        {"not a url", kKey, Reason::invalidFeedURL},
        {"http://user@host/feed", kKey, Reason::invalidFeedURL},  // invalid before insecure
        {kFeed, kKey31, Reason::invalidPublicKey},
        {kFeed, kKey33, Reason::invalidPublicKey},
        {kFeed, std::string(kKey, 0, 43), Reason::invalidPublicKey},  // padding missing
        {kFeed, std::string(260, 'A'), Reason::invalidPublicKey},
        {kFeed, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA*=", Reason::invalidPublicKey},
    };
    for (const auto& row : rows) {
        const auto configuration = MurmoUpdateConfiguration::fromInfoDictionary(info(row.feed, row.key));
        SCOPED_TRACE(row.feed.dump() + " " + row.key.dump());
        EXPECT_EQ(configuration.unavailabilityReason, row.reason);
        EXPECT_EQ(configuration.isAvailable(), !row.reason);
        if (row.reason) {
            EXPECT_FALSE(configuration.feedURL || configuration.publicKey);
        }
    }
    EXPECT_EQ(MurmoUpdateConfiguration::fromInfoDictionary(info(" " + kFeed, kKey)).publicKey, kKey);
    EXPECT_EQ(updateUnavailabilityReasonFromRawValue("startup_failed"), Reason::startupFailed);
}

class UpdateCoordinatorTest : public ::testing::Test {
protected:
    SequentialIdGenerator ids;
    SimUpdaterFactory updaters;
    SimBundle bundle{"/Applications/Murmo.app", info(kFeed, kKey)};

    std::unique_ptr<UpdateCoordinator> make() {
        return std::make_unique<UpdateCoordinator>(MurmoUpdateConfiguration::fromBundle(bundle), bundle, updaters, ids);
    }
};

TEST_F(UpdateCoordinatorTest, AStartedUpdaterAnswersRequestsAndReportsItsSwitches) {
    auto coordinator = make();
    ASSERT_EQ(updaters.updatersMade, 1);
    EXPECT_EQ(updaters.updater->starts, 1);
    EXPECT_TRUE(coordinator->isAvailable());
    updaters.updater->lastChecked = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'765'432'109'876));

    const auto status = coordinator->statusPayload(UpdateCoordinator::RequestResult::ready);
    EXPECT_EQ(status.size(), 14u);
    EXPECT_EQ(status["availability"], "available");
    EXPECT_TRUE(status["reason_code"].is_null());
    EXPECT_EQ(status["last_checked_at"], "2025-12-11T05:48:29Z");
    EXPECT_EQ(status["current_version"], "1.2.3");
    EXPECT_EQ(status["current_build"], "45");

    EXPECT_EQ(coordinator->checkForUpdates()["request_result"], "accepted");
    EXPECT_EQ(updaters.updater->checks, 1);
    updaters.updater->canCheck = false;
    EXPECT_EQ(coordinator->checkForUpdates()["request_result"], "busy");
    EXPECT_EQ(updaters.updater->checks, 1);

    updaters.updater->automaticChecksFixed = true;
    EXPECT_EQ(coordinator->setAutomaticallyChecksForUpdates(false)["request_result"], "not_allowed");
    updaters.updater->allowsAutomatic = false;
    const auto refused = coordinator->setAutomaticallyDownloadsUpdates(true);
    EXPECT_EQ(refused["request_result"], "not_allowed");
    EXPECT_EQ(refused["automatically_downloads"], false);
    EXPECT_EQ(coordinator->setAutomaticallyDownloadsUpdates(false)["request_result"], "accepted");
}

TEST_F(UpdateCoordinatorTest, AFailedStartIsUnavailableWithTheUpdatersOwnSwitches) {
    updaters.script = [](SimUpdater& updater) {
        updater.startFailure = UpdaterError{"MurmoUpdater", 1, "no in-app updater", nullptr};
        updater.inSession = true;
    };
    auto coordinator = make();
    const auto status = coordinator->statusPayload(UpdateCoordinator::RequestResult::ready);
    EXPECT_EQ(status["availability"], "unavailable");
    EXPECT_EQ(status["reason_code"], "startup_failed");
    EXPECT_EQ(status["can_check"], false);
    EXPECT_EQ(status["session_in_progress"], true);
    EXPECT_EQ(status["automatically_checks"], true);
    EXPECT_EQ(status["lifecycle"]["stage"], "failed");
    EXPECT_EQ(status["lifecycle"]["problem"], "unknown");
    EXPECT_EQ(coordinator->checkForUpdates()["request_result"], "unavailable");
    EXPECT_EQ(updaters.updater->checks, 0);
}

TEST_F(UpdateCoordinatorTest, WithoutAConfigurationNothingIsMadeAndEveryRequestIsUnavailable) {
    bundle.setInfoDictionary(info(nullptr, nullptr));
    auto coordinator = make();
    EXPECT_EQ(updaters.updatersMade, 0);
    EXPECT_EQ(updaters.standardDriver, nullptr);
    for (const auto& answer : {coordinator->checkForUpdates(), coordinator->setAutomaticallyChecksForUpdates(true),
                               coordinator->setAutomaticallyDownloadsUpdates(false)}) {
        EXPECT_EQ(answer["request_result"], "unavailable");
        EXPECT_EQ(answer["reason_code"], "not_configured");
        EXPECT_TRUE(answer["last_checked_at"].is_null());
    }
}

TEST_F(UpdateCoordinatorTest, TheCardCarriesTheInstalledReleaseOnlyWhileTheEngineIsReady) {
    auto coordinator = make();
    EXPECT_TRUE(coordinator->coreCardFacts()["installed"].is_null()) << "before the engine is ready";
    coordinator->setCoreReady(true);
    const auto facts = coordinator->coreCardFacts();
    EXPECT_EQ(facts["availability"], "available");
    EXPECT_EQ(facts["installed"]["build"], 45);
    EXPECT_EQ(facts.size(), 5u);
    coordinator->setCoreReady(false);
    EXPECT_TRUE(coordinator->coreCardFacts()["installed"].is_null()) << "after the engine ended";

    bundle.setInfoDictionary(json{{"SUFeedURL", kFeed}, {"SUPublicEDKey", kKey}});
    auto withoutIdentity = make();
    withoutIdentity->setCoreReady(true);
    EXPECT_TRUE(withoutIdentity->coreCardFacts()["installed"].is_null());
}

}  // namespace
}  // namespace murmo
