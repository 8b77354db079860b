#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "AppDelegateWorld.h"
#include "shell/MurmoAppDelegate.h"
#include "shell/dashboard/DashboardPageScripts.h"
#include "shell/dashboard/DashboardWindowController.h"

namespace murmo {
namespace {

using namespace std::chrono_literals;
using testing::AppDelegateWorld;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// The world after launch with the page loaded and the window closed, so a
// refused quit shows in the window coming back.
class QuitTest : public ::testing::Test {
protected:
    void launchAndHideDashboard() { launchAndHideDashboard(w); }
    static void launchAndHideDashboard(AppDelegateWorld& world) {
        world.launch();
        world.finishPageLoad();
        world.window().userCloses();
        // The window's notices come first, so that the next evaluation is the
        // close question.
        world.loop.runUntilIdle();
        ASSERT_FALSE(world.window().isVisible());
    }

    // How many close questions the page was asked.
    std::size_t closeQuestions() {
        const auto body = std::string(DashboardPageScripts::prepareToCloseFunctionBody());
        return static_cast<std::size_t>(std::ranges::count_if(
            w.page().evaluations(), [&](const SimEvaluation& evaluation) { return evaluation.source == body; }));
    }
    std::size_t lastEvaluation() { return w.page().evaluations().size() - 1; }
    const std::vector<std::string>& steps() { return w.chrome().terminationSteps(); }

    AppDelegateWorld w;
};

struct PageAnswer {
    const char* name;
    SimScriptOutcome outcome;
    // For an answer that comes later: when, and what.
    std::optional<Duration> answeredAt;
    WebScriptResult lateAnswer = std::optional<json::Json>();
    bool quits;
};

TEST_F(QuitTest, OnlyAJsonTrueWithinFiveSecondsLetsTheQuitGoOn) {
    const std::vector<PageAnswer> answers{
        {"true at once", SimScriptOutcome::resolveValue(true), std::nullopt, {}, true},
        {"true at 4.9 s", SimScriptOutcome::later(), 4900ms, std::optional<json::Json>(true), true},
        {"true at 6 s", SimScriptOutcome::later(), 6s, std::optional<json::Json>(true), false},
        {"false", SimScriptOutcome::resolveValue(false), std::nullopt, {}, false},
        {"the number 1", SimScriptOutcome::resolveValue(1), std::nullopt, {}, false},
        {"the string true", SimScriptOutcome::resolveValue("true"), std::nullopt, {}, false},
        {"no value", SimScriptOutcome::noValue(), std::nullopt, {}, false},
        {"an error", SimScriptOutcome::throws("close failed"), std::nullopt, {}, false},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.name);
        AppDelegateWorld world;
        ASSERT_NO_FATAL_FAILURE(launchAndHideDashboard(world));

        world.page().scriptNextEvaluation(answer.outcome);
        world.chrome().terminate();
        world.loop.runUntilIdle();
        if (answer.answeredAt) {
            world.loop.advance(*answer.answeredAt);
            world.page().completeEvaluation(world.page().evaluations().size() - 1, answer.lateAnswer);
        }
        world.loop.advance(6s);

        const auto& steps = world.chrome().terminationSteps();
        EXPECT_THAT(steps, Contains(answer.quits ? "reply:yes" : "reply:no"));
        EXPECT_EQ(std::ranges::count_if(steps, [](const std::string& s) { return s.starts_with("reply"); }), 1);
        EXPECT_EQ(world.chrome().terminated(), answer.quits);
        EXPECT_EQ(world.window().isVisible(), !answer.quits) << "a refusal shows the dashboard";
        EXPECT_EQ(world.delegate->coordinator()->isShuttingDown(), answer.quits);
        EXPECT_EQ(world.delegate->isTerminating(), answer.quits);
        EXPECT_EQ(world.delegate->didFinishShutdown(), answer.quits);
    }
}

TEST_F(QuitTest, ASecondQuitDuringTheWaitStartsNothingAndTheFirstReplyDecides) {
    launchAndHideDashboard();
    w.page().scriptNextEvaluation(SimScriptOutcome::later());
    w.chrome().terminate();
    w.loop.runUntilIdle();
    w.chrome().terminate();
    w.loop.advance(1s);
    EXPECT_EQ(closeQuestions(), 1u);
    EXPECT_THAT(steps(), ElementsAre("asked:later", "asked:later"));

    w.page().completeEvaluation(lastEvaluation(), std::optional<json::Json>(true));
    w.loop.runUntilIdle();
    EXPECT_TRUE(w.chrome().terminated());
    EXPECT_EQ(w.delegate->applicationShouldTerminate(), TerminateReply::now) << "after the positive reply";
}

TEST_F(QuitTest, AfterARefusalANewQuitAsksThePageAgain) {
    launchAndHideDashboard();
    w.page().scriptNextEvaluation(SimScriptOutcome::resolveValue(false));
    w.chrome().terminate();
    w.loop.runUntilIdle();
    ASSERT_THAT(steps(), Contains("reply:no"));
    EXPECT_FALSE(w.delegate->isTerminating());

    w.page().scriptNextEvaluation(SimScriptOutcome::resolveValue(true));
    w.chrome().terminate();
    w.loop.runUntilIdle();
    EXPECT_EQ(closeQuestions(), 2u);
    EXPECT_TRUE(w.chrome().terminated());
}

TEST_F(QuitTest, WithoutADashboardTheQuitGoesStraightToTheShutdown) {
    auto& delegate = w.make();
    EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::later);
    w.loop.runUntilIdle();
    EXPECT_TRUE(delegate.didFinishShutdown());
    EXPECT_TRUE(w.chrome().windows().empty());
}

// Nothing can hold writing in a page that has not loaded yet or never can:
// the quit goes on without waiting for an answer that may never come.
TEST_F(QuitTest, APageThatHasNotLoadedOrNeverCanIsNotAskedAndTheQuitGoesOn) {
    struct Case {
        const char* name;
        bool pageLoaded;
        bool canRunPages;
    };
    for (const auto& c :
         {Case{"the web view can never run a page", true, false}, Case{"the page is still loading", false, true}}) {
        SCOPED_TRACE(c.name);
        AppDelegateWorld world;
        world.launch();
        if (c.pageLoaded) world.finishPageLoad();
        world.page().setCanRunPages(c.canRunPages);

        world.chrome().terminate();
        world.loop.runUntilIdle();
        const auto body = std::string(DashboardPageScripts::prepareToCloseFunctionBody());
        EXPECT_FALSE(std::ranges::any_of(world.page().evaluations(), [&](const SimEvaluation& evaluation) {
            return evaluation.source == body;
        })) << "the page was asked";
        EXPECT_THAT(world.chrome().terminationSteps(), Contains("reply:yes"));
        EXPECT_TRUE(world.chrome().terminated());
        EXPECT_TRUE(world.delegate->didFinishShutdown());
    }
}

// Once a web process has begun the page, the user may be writing in it
// before its load finishes, or in a page that arrived just as its load timed
// out: the page is asked, and its refusal holds the quit.
TEST_F(QuitTest, APageThatHasBegunIsAskedEvenBeforeItsLoadFinishes) {
    struct Case {
        const char* name;
        std::function<void(AppDelegateWorld&)> bringPage;
    };
    const std::vector<Case> cases{
        {"begun", [](AppDelegateWorld& world) { world.page().beginProvisionalLoad(); }},
        {"committed",
         [](AppDelegateWorld& world) {
             world.page().beginProvisionalLoad();
             world.page().commitLoad();
         }},
        {"begun, then timed out",
         [](AppDelegateWorld& world) {
             world.page().beginProvisionalLoad();
             world.loop.advance(DashboardWindowController::kLoadTimeout);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppDelegateWorld world;
        world.launch();
        c.bringPage(world);
        world.loop.runUntilIdle();

        world.page().scriptNextEvaluation(SimScriptOutcome::resolveValue(false));
        world.chrome().terminate();
        world.loop.runUntilIdle();
        EXPECT_THAT(world.chrome().terminationSteps(), Contains("reply:no"));
        EXPECT_FALSE(world.chrome().terminated());
    }
}

// A page whose web process ended holds no writing, from the end until the
// next load starts: the quit goes on as for a page that never began, whether
// the process ended before the question or while it was pending (WebKit may
// fail the question as gone a moment before it tells of the end). A page
// that went away without its process ending refuses, as every other failure.
TEST_F(QuitTest, APageWhoseWebProcessEndedHoldsNoWritingUntilTheNextLoadStarts) {
    using Step = std::function<void(AppDelegateWorld&)>;
    const auto end = [](AppDelegateWorld& world) { world.page().terminateWebProcess(WebProcessTermination::crashed); };
    const auto newLoad = [](AppDelegateWorld& world) { world.page().beginProvisionalLoad(); };
    const auto failAsGone = [](AppDelegateWorld& world) {
        const auto body = std::string(DashboardPageScripts::prepareToCloseFunctionBody());
        const auto& evaluations = world.page().evaluations();
        const auto question = std::ranges::find_if(
            evaluations, [&](const SimEvaluation& evaluation) { return evaluation.source == body; });
        ASSERT_NE(question, evaluations.end());
        world.page().completeEvaluation(
            static_cast<std::size_t>(question - evaluations.begin()),
            std::unexpected(Error(std::string(kWebScriptErrorDomain), static_cast<long>(WebScriptErrorCode::pageGone),
                                  "The page went away")));
        world.loop.runUntilIdle();
    };
    struct Case {
        const char* name;
        std::vector<Step> beforeQuit;
        std::vector<Step> whileAsked;
        bool asked;
        bool quits;
    };
    const std::vector<Case> cases{
        {"ended before the question", {end}, {}, false, true},
        {"ended, then a new load started", {end, newLoad}, {}, true, false},
        {"ended while asked", {}, {end}, true, true},
        {"failed as gone, then ended", {}, {failAsGone, end}, true, true},
        {"failed as gone, and never ended", {}, {failAsGone}, true, false},
        {"failed as gone, then a new load started", {}, {failAsGone, newLoad}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppDelegateWorld world;
        ASSERT_NO_FATAL_FAILURE(launchAndHideDashboard(world));
        for (const auto& step : c.beforeQuit) step(world);
        world.loop.runUntilIdle();

        // Unanswered unless a step answers: a live page refuses at the time-out.
        world.page().scriptNextEvaluation(SimScriptOutcome::later());
        world.chrome().terminate();
        world.loop.runUntilIdle();
        const auto body = std::string(DashboardPageScripts::prepareToCloseFunctionBody());
        EXPECT_EQ(std::ranges::any_of(world.page().evaluations(),
                                      [&](const SimEvaluation& evaluation) { return evaluation.source == body; }),
                  c.asked);
        for (const auto& step : c.whileAsked) step(world);
        world.loop.runUntilIdle();
        if (c.quits) {
            EXPECT_TRUE(world.chrome().terminated()) << "the quit waited for the time-out";
        }
        world.loop.advance(6s);

        EXPECT_THAT(world.chrome().terminationSteps(), Contains(c.quits ? "reply:yes" : "reply:no"));
        EXPECT_EQ(world.chrome().terminated(), c.quits);
        EXPECT_EQ(world.window().isVisible(), !c.quits) << "a refusal shows the dashboard";
    }
}

TEST_F(QuitTest, ThePositiveReplyWaitsForTheCoordinatorToStopTheEngine) {
    w.launchesEngine({});  // the engine ignores SIGTERM: only the kill after the grace period ends it
    launchAndHideDashboard();
    ASSERT_EQ(w.engines.size(), 1u);

    w.page().scriptNextEvaluation(SimScriptOutcome::resolveValue(true));
    w.chrome().terminate();
    w.loop.runUntilIdle();
    EXPECT_THAT(steps(), Not(Contains("reply:yes"))) << "the engine is still stopping";
    EXPECT_TRUE(w.delegate->coordinator()->isShuttingDown());

    ASSERT_TRUE(w.loop.pumpUntil([&] { return w.chrome().terminated(); }, 10s));
    EXPECT_THAT(steps(), Contains("reply:yes"));
    const auto signals = w.engines[0]->sentSignals();
    ASSERT_FALSE(signals.empty());
    EXPECT_EQ(signals.front().signal, SIGTERM);
    EXPECT_EQ(signals.back().signal, SIGKILL);
}

TEST_F(QuitTest, WillTerminateDropsTheObserversAndShutsTheDashboardDown) {
    launchAndHideDashboard();
    w.page().scriptNextEvaluation(SimScriptOutcome::resolveValue(true));
    w.chrome().terminate();
    w.loop.runUntilIdle();
    ASSERT_TRUE(w.chrome().terminated());

    EXPECT_TRUE(w.delegate->dashboard()->isShutDown());
    EXPECT_EQ(w.chrome().localeObserverCount(), 0u) << "runtime bindings deactivated";
    const auto updates = w.chrome().mainMenuUpdates();
    ASSERT_TRUE(w.delegate->preferencesController().set(NativePreferenceKey::uiLanguage, std::string("tr")));
    EXPECT_EQ(w.chrome().mainMenuUpdates(), updates) << "the delegate no longer observes the preferences";
}

}  // namespace
}  // namespace murmo
