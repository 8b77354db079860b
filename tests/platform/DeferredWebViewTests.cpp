#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/webview/DeferredWebView.h"
#include "platform/sim/SimWebView.h"
#include "runtime/ManualLoop.h"

namespace murmo {
namespace {

using json::Json;
using namespace std::string_literals;

WebLoadRequest loadOf(std::string_view url) { return {.url = *URL::parse(url), .headers = {}}; }

struct DeferredWebViewTest : ::testing::Test {
    ManualLoop loop;
    std::unique_ptr<DeferredWebView> view = std::make_unique<DeferredWebView>(loop);
    std::vector<std::string> events;

    void recordLoadEvents() {
        view->setEvents(WebViewEvents{
            .loadFinished = [this] { events.push_back("finished"); },
            .loadFailed =
                [this](const WebLoadError& error) {
                    events.push_back("failed " + error.domain + (error.cancelled ? " cancelled" : ""));
                },
            .provisionalLoadFailed =
                [this](const WebLoadError& error) {
                    events.push_back("failedProvisional " + error.domain + " " + std::to_string(error.code));
                },
        });
    }
};

TEST_F(DeferredWebViewTest, CallsBeforeTheRealViewReachItInTheirOrderAndLaterOnesGoStraightThrough) {
    recordLoadEvents();
    ASSERT_TRUE(view->addScriptMessageHandler("plain", [](const ScriptMessage&) {}));
    ASSERT_TRUE(view->addScriptMessageHandlerWithReply("answers", [](const ScriptMessage&, ScriptMessageReply) {}));
    const auto first = view->addUserScript("first()");
    const auto second = view->addUserScript("second()");
    ASSERT_TRUE(first && second);
    view->removeUserScript(*first);
    view->removeScriptMessageHandler("plain");
    view->load(loadOf("http://127.0.0.1:8765/workspace"));
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(view->frameKnowledge(), WebFrameKnowledge{});

    auto real = std::make_unique<SimWebView>(loop);
    auto& sim = *real;
    view->attach(std::move(real));
    EXPECT_EQ(sim.log(),
              (std::vector<std::string>{"handler+ plain", "handler+ answers reply", "userScript+ 1", "userScript+ 2",
                                        "userScript- 1", "handler- plain", "load http://127.0.0.1:8765/workspace"}));
    EXPECT_EQ(sim.userScripts(), std::vector<std::string>{"second()"});
    EXPECT_EQ(view->frameKnowledge(), sim.frameKnowledge());

    // Our ids stay the caller's after the real view took over.
    view->removeUserScript(*second);
    const auto third = view->addUserScript("third()");
    ASSERT_TRUE(third);
    EXPECT_NE(*third, *first);
    EXPECT_NE(*third, *second);
    EXPECT_EQ(sim.userScripts(), std::vector<std::string>{"third()"});

    // The events given before the attach are the real view's.
    sim.beginProvisionalLoad();
    sim.commitLoad();
    sim.finishLoad();
    loop.runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"finished"});
}

TEST_F(DeferredWebViewTest, EvaluationsAskedBeforeTheRealViewAreAnsweredByIt) {
    std::vector<std::string> answers;
    auto keep = [&](WebScriptResult result) { answers.push_back(result && *result ? (*result)->dump() : "error"); };
    view->evaluateJavaScript("1 + 1", keep);
    view->callAsyncJavaScript("return a", Json{{"a", 3}}, keep);
    loop.runUntilIdle();
    EXPECT_TRUE(answers.empty());

    auto real = std::make_unique<SimWebView>(loop);
    real->scriptNextEvaluation(SimScriptOutcome::resolveValue(2));
    real->scriptNextEvaluation(SimScriptOutcome::resolveValue(3));
    auto& sim = *real;
    view->attach(std::move(real));
    loop.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<std::string>{"2", "3"}));
    ASSERT_EQ(sim.evaluations().size(), 2u);
    EXPECT_EQ(sim.evaluations()[1].arguments, (Json{{"a", 3}}));
}

TEST_F(DeferredWebViewTest, BeforeTheRealViewItRefusesWhatTheRealViewWouldRefuse) {
    ASSERT_TRUE(view->addScriptMessageHandler("taken", [](const ScriptMessage&) {}));
    struct Case {
        std::string name;
        bool accepted;
    };
    for (const auto& [name, accepted] :
         std::vector<Case>{{"", false}, {"cu\0t"s, false}, {"taken", false}, {"free", true}}) {
        EXPECT_EQ(view->addScriptMessageHandler(name, [](const ScriptMessage&) {}), accepted) << name;
        EXPECT_FALSE(view->addScriptMessageHandlerWithReply(name, [](const ScriptMessage&, ScriptMessageReply) {}))
            << name << " (taken now or refused)";
    }
    EXPECT_FALSE(view->addUserScript("cu\0t"s));
    // A removed name may be taken again.
    view->removeScriptMessageHandler("taken");
    EXPECT_TRUE(view->addScriptMessageHandler("taken", [](const ScriptMessage&) {}));
}

TEST_F(DeferredWebViewTest, AStoppedOrSupersededLoadFailsAsCancelledFromTheLoopAndOnlyTheLastIsPlayed) {
    recordLoadEvents();
    view->load(loadOf("http://127.0.0.1:8765/one"));
    view->load(loadOf("http://127.0.0.1:8765/two"));
    EXPECT_TRUE(events.empty()) << "never inside the call";
    loop.runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"failed MurmoDeferredWebView cancelled"});

    view->stopLoading();
    EXPECT_FALSE(view->isLoading());
    view->load(loadOf("http://127.0.0.1:8765/three"));
    loop.runUntilIdle();
    EXPECT_EQ(events.size(), 2u);

    auto real = std::make_unique<SimWebView>(loop);
    auto& sim = *real;
    view->attach(std::move(real));
    ASSERT_EQ(sim.loads().size(), 1u);
    EXPECT_EQ(sim.loads()[0].url.text(), "http://127.0.0.1:8765/three");
}

TEST_F(DeferredWebViewTest, WithoutAnEngineEveryPendingAndLaterLoadAndEvaluationFails) {
    recordLoadEvents();
    std::vector<long> evaluationErrors;
    auto keep = [&](WebScriptResult result) { evaluationErrors.push_back(result ? 0 : result.error().code); };
    view->evaluateJavaScript("pending()", keep);
    view->load(loadOf("http://127.0.0.1:8765/workspace"));
    EXPECT_TRUE(view->canRunPages()) << "while the engine may still come";

    view->fail();
    EXPECT_FALSE(view->isLoading());
    EXPECT_FALSE(view->canRunPages());
    view->evaluateJavaScript("later()", keep);
    view->load(loadOf("http://127.0.0.1:8765/workspace"));
    EXPECT_FALSE(view->addScriptMessageHandler("late", [](const ScriptMessage&) {}));
    EXPECT_TRUE(events.empty() && evaluationErrors.empty()) << "never inside the call";
    loop.runUntilIdle();

    const auto pageGone = static_cast<long>(WebScriptErrorCode::pageGone);
    EXPECT_EQ(evaluationErrors, (std::vector<long>{pageGone, pageGone}));
    EXPECT_EQ(events, (std::vector<std::string>{"failedProvisional MurmoDeferredWebView 1",
                                                "failedProvisional MurmoDeferredWebView 1"}));
    // A view that comes after all is not taken.
    view->attach(std::make_unique<SimWebView>(loop));
    EXPECT_FALSE(view->isAttached());
}

TEST_F(DeferredWebViewTest, AViewGoneBeforeItsEngineAnswersItsEvaluationsAsAClosedPage) {
    std::optional<long> code;
    view->evaluateJavaScript("pending()", [&](WebScriptResult result) { code = result ? 0 : result.error().code; });
    view.reset();
    loop.runUntilIdle();
    EXPECT_EQ(code, static_cast<long>(WebScriptErrorCode::pageGone));
}

}  // namespace
}  // namespace murmo
