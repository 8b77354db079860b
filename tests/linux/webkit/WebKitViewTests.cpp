// The dashboard's web view on real WebKit in the test desktop: pages served
// from a loopback site, scripts run in them, loads stopped, replaced and
// refused, and the web process taken away.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/webkit/WebKitView.h"
#include "runtime/glib/GLibLoop.h"
#include "shell/bridges/BridgeMessageRules.h"
#include "support/linux/LoopbackSite.h"
#include "support/linux/MainContextPump.h"

namespace murmo::testing {
namespace {

// The pages the view is shown, each answering in its way: a page with a
// script and a frame, the two of those, a 500, a page cut off after its
// first bytes, one that never answers and a page whose frame never answers.
void serveTestPages(LoopbackSite& pages) {
    pages.serve("/page", {.contentType = "text/html",
                          .body = "<html><head><script src='/sub.js'></script></head>"
                                  "<body><iframe src='/frame'></iframe></body></html>"});
    pages.serve("/sub.js", {.contentType = "text/javascript", .body = "window.subLoaded = true;"});
    pages.serve("/frame", {.contentType = "text/html", .body = "<p>frame</p>"});
    pages.serve("/hang", {.contentType = "text/html", .body = "", .delivery = LoopbackSite::Delivery::never});
    pages.serve("/waiting-frame",
                {.contentType = "text/html", .body = "<html><body><iframe src='/hang'></iframe></body></html>"});
    // Posts as soon as it loads, from whatever frame and origin it is in.
    pages.serve("/poster",
                {.contentType = "text/html",
                 .body = "<script>window.webkit.messageHandlers.bridge.postMessage('from poster');</script>"});
    pages.serve("/cross", {.contentType = "text/html",
                           .body = "<iframe src='" + pages.otherOriginURL("/poster") + "'></iframe>"});
    pages.serve("/made", {.contentType = "text/html", .body = "<iframe src='data:text/html,<p>made</p>'></iframe>"});
    pages.serve("/broken",
                {.contentType = "text/html", .body = "<p>broken</p>", .status = "500 Internal Server Error"});
    // Committed, then nothing more until the test is done.
    pages.serve("/trickle", {.contentType = "text/html",
                             .body = "<html><body><script>window.partial = 1;</script>" + std::string(4096, ' '),
                             .delivery = LoopbackSite::Delivery::cutOff});
}

// What the view told its owner, in order.
struct SeenEvents {
    std::vector<std::string> lines;
    std::vector<WebLoadError> failures;
    std::vector<NavigationResponse> responses;
    std::vector<WebProcessTermination> terminations;
    std::vector<std::pair<ConfirmRequest, ConfirmReply>> confirms;

    int count(const std::string& line) const { return static_cast<int>(std::ranges::count(lines, line)); }
};

class WebKitViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check()) << "no X display";
    }

    void SetUp() override {
        serveTestPages(pages);
        view = makeView();
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 400, 300);
        gtk_window_set_child(window, view->widget());
        gtk_window_present(window);
        view->setEvents(recordingEvents());
    }

    virtual std::unique_ptr<WebKitView> makeView() { return std::make_unique<WebKitView>(loop); }

    void TearDown() override {
        view.reset();
        gtk_window_destroy(window);
    }

    WebViewEvents recordingEvents() {
        return {
            .provisionalLoadStarted = [this] { events.lines.push_back("started"); },
            .loadCommitted = [this] { events.lines.push_back("committed"); },
            .loadFinished = [this] { events.lines.push_back("finished"); },
            .loadFailed =
                [this](const WebLoadError& error) {
                    events.lines.push_back(error.cancelled ? "failed cancelled" : "failed");
                    events.failures.push_back(error);
                },
            .provisionalLoadFailed =
                [this](const WebLoadError& error) {
                    events.lines.push_back(error.cancelled ? "failedProvisional cancelled" : "failedProvisional");
                    events.failures.push_back(error);
                },
            .webProcessTerminated =
                [this](WebProcessTermination reason) {
                    events.lines.push_back("terminated");
                    events.terminations.push_back(reason);
                },
            .decideResponse =
                [this](const NavigationResponse& response) {
                    events.responses.push_back(response);
                    return ignoreResponses ? PolicyVerdict::ignore : PolicyVerdict::allow;
                },
            .confirm = [this](const ConfirmRequest& request,
                              ConfirmReply reply) { events.confirms.emplace_back(request, std::move(reply)); },
        };
    }

    bool pumpUntil(const std::function<bool()>& done) { return testing::pumpUntil(done); }

    void load(const std::string& path, std::vector<std::pair<std::string, std::string>> headers = {},
              bool ignoreLocalCache = false) {
        view->load(
            {.url = *URL::parse(pages.url(path)), .headers = std::move(headers), .ignoreLocalCache = ignoreLocalCache});
    }

    // Loads `path` and waits for it to finish.
    void show(const std::string& path) {
        const auto finishedBefore = events.count("finished");
        load(path);
        ASSERT_TRUE(pumpUntil([&] { return events.count("finished") > finishedBefore; })) << path << " never finished";
    }

    WebScriptResult evaluate(const std::string& script) {
        std::optional<WebScriptResult> result;
        view->evaluateJavaScript(script, [&](WebScriptResult r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); })) << script;
        return result.value_or(std::unexpected(Error("test", 0, "no answer")));
    }

    WebScriptResult callAsync(const std::string& body, const json::Json& arguments = nullptr) {
        std::optional<WebScriptResult> result;
        view->callAsyncJavaScript(body, arguments, [&](WebScriptResult r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); })) << body;
        return result.value_or(std::unexpected(Error("test", 0, "no answer")));
    }

    WebKitWebView* webView() const { return WEBKIT_WEB_VIEW(view->widget()); }

    GLibLoop loop;
    LoopbackSite pages;
    std::unique_ptr<WebKitView> view;
    GtkWindow* window = nullptr;
    SeenEvents events;
    bool ignoreResponses = false;
};

json::Json valueOf(const WebScriptResult& result) {
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    EXPECT_TRUE(result && *result) << "no value";
    return result && *result ? **result : json::Json("(missing)");
}

long errorCodeOf(const WebScriptResult& result) {
    EXPECT_FALSE(result);
    return result ? -1 : result.error().code;
}

// ---- Messages ----------------------------------------------------------------------------

TEST_F(WebKitViewTest, HandlersAnswerOnceAndEveryPromiseSettles) {
    std::vector<ScriptMessage> received;
    std::optional<ScriptMessageReply> kept;
    ASSERT_TRUE(
        view->addScriptMessageHandlerWithReply("answered", [&](const ScriptMessage& message, ScriptMessageReply reply) {
            received.push_back(message);
            EXPECT_TRUE(reply.returnValue(json::Json{{"echo", message.body.value_or(nullptr)}}));
            EXPECT_FALSE(reply.returnValue(json::Json("second")));
            EXPECT_FALSE(reply.returnError("third"));
        }));
    ASSERT_TRUE(view->addScriptMessageHandlerWithReply(
        "failing", [](const ScriptMessage&, ScriptMessageReply reply) { reply.returnError("refused"); }));
    ASSERT_TRUE(view->addScriptMessageHandlerWithReply(
        "dropped", [&](const ScriptMessage& message, ScriptMessageReply) { received.push_back(message); }));
    ASSERT_TRUE(
        view->addScriptMessageHandler("plain", [&](const ScriptMessage& message) { received.push_back(message); }));
    EXPECT_FALSE(view->addScriptMessageHandler("plain", [](const ScriptMessage&) {}));
    EXPECT_FALSE(view->addScriptMessageHandler(std::string_view("cut\0name", 8), [](const ScriptMessage&) {}));
    EXPECT_EQ(view->frameKnowledge(), WebFrameKnowledge{});
    show("/page");

    const auto answers = callAsync(R"(
        const handlers = window.webkit.messageHandlers;
        let failure = null;
        try { await handlers.failing.postMessage(1); } catch (e) { failure = String(e.message || e); }
        return [await handlers.answered.postMessage({text: 'a\u0000b'}),
                typeof (await handlers.dropped.postMessage(undefined)),
                typeof (await handlers.plain.postMessage([true, null])),
                failure,
                typeof handlers.cut];)");
    EXPECT_EQ(valueOf(answers), json::Json::parse(R"([{"echo":{"text":"a\u0000b"}},"undefined","undefined",
                                                      "refused","undefined"])"));
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received[0].body, json::Json::parse(R"({"text":"a\u0000b"})"));
    EXPECT_FALSE(received[0].isFromMainFrame()) << "a plain handler cannot know the frame";
    EXPECT_FALSE(received[1].body) << "undefined has no JSON form";
    EXPECT_EQ(received[2].body, json::Json::parse("[true,null]"));

    view->removeScriptMessageHandler("plain");
    EXPECT_EQ(valueOf(evaluate("typeof window.webkit.messageHandlers.plain")), "undefined");
}

// ---- Scripts ------------------------------------------------------------------------------

TEST_F(WebKitViewTest, EvaluationsTellValuesFromPromisesAndErrors) {
    show("/page");
    struct Case {
        std::string script;
        std::optional<json::Json> value;  // absent: no value
        long errorCode = 0;
    };
    const std::vector<Case> cases{
        {"1 + 1", json::Json(2)},
        {"var declared = {list: [1, 'x', null]}; declared", json::Json::parse(R"({"list":[1,"x",null]})")},
        {std::string("'a\0b'", 5), json::Json(std::string("a\0b", 3))},
        {"undefined", std::nullopt},
        {"(function () {})", std::nullopt},
        {"const cycle = {}; cycle.self = cycle; cycle", std::nullopt},
        {"'\\ud800'", std::nullopt},
        {"Promise.resolve(1)", std::nullopt, static_cast<long>(WebScriptErrorCode::unsupportedResultType)},
        {"throw new Error('boom')", std::nullopt, static_cast<long>(WebScriptErrorCode::scriptFailed)},
        {"this is not javascript", std::nullopt, static_cast<long>(WebScriptErrorCode::scriptFailed)},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.script);
        const auto result = evaluate(entry.script);
        if (entry.errorCode != 0) {
            EXPECT_EQ(errorCodeOf(result), entry.errorCode);
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, entry.value);
    }
    EXPECT_EQ(valueOf(evaluate("declared.list.length")), 3) << "the script runs at global scope";
}

TEST_F(WebKitViewTest, AsyncCallsTakeEveryJsonArgumentAndAwait) {
    show("/page");
    const json::Json arguments{{"flag", true},
                               {"nothing", nullptr},
                               {"list", {1, "x", false}},
                               {"text", std::string("a\0b", 3)},
                               {"nested", {{"deep", {1.5}}}}};
    const auto result = callAsync(R"(
        await new Promise(resolve => setTimeout(resolve, 10));
        return {flag, nothing, list, text, length: text.length, nested};)",
                                  arguments);
    auto expected = arguments;
    expected["length"] = 3;
    EXPECT_EQ(valueOf(result), expected);

    EXPECT_FALSE(valueOf(callAsync("return Promise.resolve(null);")).is_null() == false);
    EXPECT_FALSE(callAsync("return undefined;").value_or(json::Json("x")));
    EXPECT_EQ(errorCodeOf(callAsync("throw new Error('boom');")), static_cast<long>(WebScriptErrorCode::scriptFailed));
    // A key becomes a parameter name: anything but an identifier is refused.
    EXPECT_EQ(errorCodeOf(callAsync("return 1;", json::Json{{"a = 1) => 0; (", 1}})),
              static_cast<long>(WebScriptErrorCode::scriptFailed));
    EXPECT_EQ(errorCodeOf(callAsync("return 1;", json::Json::array({1}))),
              static_cast<long>(WebScriptErrorCode::scriptFailed));
}

TEST_F(WebKitViewTest, CompletionsNeverRunInsideTheCall) {
    show("/page");
    bool completed = false;
    view->callAsyncJavaScript("return 1;", json::Json::array({1}), [&](WebScriptResult) { completed = true; });
    EXPECT_FALSE(completed) << "a refused call still completes from the loop";
    ASSERT_TRUE(pumpUntil([&] { return completed; }));
}

TEST_F(WebKitViewTest, UserScriptsRunAtDocumentStartInOrderAndGo) {
    const auto first = view->addUserScript("window.order = (window.order || []).concat('first');");
    const auto second = view->addUserScript("window.order = (window.order || []).concat('second');");
    const auto third = view->addUserScript("window.order = (window.order || []).concat(typeof subLoaded);");
    ASSERT_TRUE(first && second && third);
    EXPECT_FALSE(view->addUserScript(std::string_view("window.cut = 1;\0 window.order = []", 34)));
    view->removeUserScript(*second);
    view->removeUserScript(999);
    show("/page");
    EXPECT_EQ(valueOf(evaluate("window.order")), json::Json::parse(R"(["first","undefined"])"));

    view->removeAllUserScripts();
    show("/page");
    EXPECT_FALSE(*evaluate("window.order"));
}

// ---- Loads --------------------------------------------------------------------------------

TEST_F(WebKitViewTest, HeadersReachTheMainDocumentOnly) {
    load("/page", {{"X-Murmo-Probe", "one two"}}, true);
    ASSERT_TRUE(pumpUntil([&] { return events.count("finished") == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return pages.requestFor("/frame") && pages.requestFor("/sub.js"); }));
    const auto document = pages.requestFor("/page");
    ASSERT_TRUE(document);
    EXPECT_NE(document->head.find("x-murmo-probe: one two"), std::string::npos) << document->head;
    EXPECT_NE(document->head.find("cache-control: no-cache"), std::string::npos) << document->head;
    for (const auto* path : {"/frame", "/sub.js"}) {
        EXPECT_EQ(pages.requestFor(path)->head.find("x-murmo-probe"), std::string::npos) << path;
    }

    events = {};
    load("/page", {{"X-Bad", "split\r\nX-Injected: 1"}});
    ASSERT_TRUE(pumpUntil([&] { return !events.failures.empty(); }));
    EXPECT_EQ(events.failures[0].domain, kWebKitViewErrorDomain);
    EXPECT_EQ(events.lines, std::vector<std::string>{"failedProvisional"});
}

TEST_F(WebKitViewTest, StoppingFailsTheLoadAsCancelledAtEveryStage) {
    // Where the load is when it is stopped, by what the owner heard of it.
    const struct {
        const char* stage;
        const char* path;
        std::vector<std::string> heard;
    } stages[] = {
        {"not started by WebKit yet", "/page", {}},
        {"waiting for its document", "/hang", {"started"}},
        // WebKit itself calls this one finished, with its frame left empty.
        {"its document shown, its frame still loading", "/waiting-frame", {"started", "committed"}},
    };
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.stage);
        events = {};
        load(stage.path);
        EXPECT_TRUE(view->isLoading());
        ASSERT_TRUE(pumpUntil([&] { return events.lines == stage.heard; })) << ::testing::PrintToString(events.lines);
        view->stopLoading();
        EXPECT_EQ(events.lines, stage.heard) << "told inside stopLoading()";
        EXPECT_FALSE(view->isLoading());
        ASSERT_TRUE(pumpUntil([&] { return events.failures.size() == 1; }));
        EXPECT_TRUE(events.failures[0].cancelled);
        EXPECT_EQ(events.count("finished"), 0);
    }

    // Nothing more about any of them arrives once a new one finished.
    show("/page");
    EXPECT_EQ(events.count("finished"), 1);
    EXPECT_EQ(events.failures.size(), 1u);
}

TEST_F(WebKitViewTest, ASupersededLoadFailsAsCancelledAndItsFinishIsNotOne) {
    load("/hang");
    ASSERT_TRUE(pumpUntil([&] { return events.count("started") == 1; }));
    show("/page");
    ASSERT_EQ(events.failures.size(), 1u);
    EXPECT_TRUE(events.failures[0].cancelled);
    EXPECT_EQ(events.count("finished"), 1);
    EXPECT_FALSE(view->isLoading());
}

TEST_F(WebKitViewTest, FailuresBeforeAndAfterCommitAreToldApart) {
    // A loopback port nobody listens on any more.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    const auto refused = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    view->load({.url = *URL::parse(refused), .headers = {}, .ignoreLocalCache = false});
    ASSERT_TRUE(pumpUntil([&] { return !events.failures.empty(); }));
    EXPECT_EQ(events.lines.back(), "failedProvisional");
    EXPECT_FALSE(events.failures.back().cancelled);

    events = {};
    load("/trickle");
    ASSERT_TRUE(pumpUntil([&] {
        const auto partial = evaluate("window.partial");
        return partial && *partial && **partial == 1;
    }));
    view->stopLoading();
    ASSERT_TRUE(pumpUntil([&] { return !events.failures.empty(); }));
    EXPECT_EQ(events.lines.back(), "failed cancelled");
    EXPECT_EQ(events.count("finished"), 0);
}

TEST_F(WebKitViewTest, AnIgnoredResponseFailsTheLoad) {
    ignoreResponses = true;
    load("/broken");
    ASSERT_TRUE(pumpUntil([&] { return !events.failures.empty(); }));
    ASSERT_FALSE(events.responses.empty());
    EXPECT_TRUE(events.responses[0].isMainFrame);
    EXPECT_EQ(events.responses[0].httpStatus, 500);
    EXPECT_EQ(events.responses[0].url->text(), pages.url("/broken"));
    EXPECT_EQ(events.failures[0].domain, "WebKitPolicyError");
    EXPECT_EQ(events.failures[0].code, 102);
    EXPECT_EQ(events.count("finished"), 0);
}

// ---- Dialogs -----------------------------------------------------------------------------

TEST_F(WebKitViewTest, ConfirmWaitsForTheOwnerAndOtherDialogsAnswerThemselves) {
    show("/page");
    for (const bool answer : {true, false}) {
        events.confirms.clear();
        std::optional<WebScriptResult> result;
        view->callAsyncJavaScript("return confirm('Leave now?');", nullptr,
                                  [&](WebScriptResult r) { result = std::move(r); });
        ASSERT_TRUE(pumpUntil([&] { return !events.confirms.empty(); }));
        EXPECT_EQ(events.confirms[0].first.message, "Leave now?");
        EXPECT_FALSE(events.confirms[0].first.isFromMainFrame());
        EXPECT_FALSE(result) << "the page waits for the answer";
        events.confirms[0].second.answer(answer);
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
        EXPECT_EQ(valueOf(*result), answer);
    }
    EXPECT_EQ(valueOf(callAsync("alert('hello'); return [prompt('name?', 'default'), 1];")),
              json::Json::parse("[null,1]"));
}

// ---- The web process ------------------------------------------------------------------------

TEST_F(WebKitViewTest, PendingEvaluationsEndOnceWhenTheWebProcessGoesAndAReloadStartsClean) {
    show("/page");
    std::vector<WebScriptResult> results;
    view->callAsyncJavaScript("await new Promise(() => {});", nullptr,
                              [&](WebScriptResult r) { results.push_back(std::move(r)); });
    view->evaluateJavaScript("while (true) {}", [&](WebScriptResult r) { results.push_back(std::move(r)); });
    webkit_web_view_terminate_web_process(webView());
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2 && !events.terminations.empty(); }));
    EXPECT_EQ(events.terminations, std::vector{WebProcessTermination::terminatedByClient});
    for (const auto& result : results) EXPECT_EQ(errorCodeOf(result), static_cast<long>(WebScriptErrorCode::pageGone));

    show("/page");
    EXPECT_EQ(valueOf(evaluate("typeof subLoaded")), "boolean");
    EXPECT_EQ(results.size(), 2u) << "an answer about the old page arrived";
    EXPECT_EQ(events.terminations.size(), 1u);
}

// ---- With the web-process extension -------------------------------------------------------

// The view as the bundle runs it: the extension's module in its folder.
class WebKitExtensionViewTest : public WebKitViewTest {
protected:
    // Without the built module the view would quietly take WebKit's own
    // handlers; these tests are about the extension, so that fails them.
    void SetUp() override {
        WebKitViewTest::SetUp();
        ASSERT_TRUE(view->usesExtension()) << "no web-process extension in " << MURMO_WEBKIT_EXTENSION_DIR;
    }

    std::unique_ptr<WebKitView> makeView() override {
        return std::make_unique<WebKitView>(loop, std::filesystem::path(MURMO_WEBKIT_EXTENSION_DIR));
    }

    // A bridge's handler with its real rules: answers the engine's main
    // frame with what it sent, refuses everyone else.
    void addBridge() {
        rules.emplace("bridge", BridgeOriginRule::engine, *URL::parse(pages.url("/")));
        ASSERT_TRUE(view->addScriptMessageHandlerWithReply(
            "bridge", [this](const ScriptMessage& message, ScriptMessageReply reply) {
                received.push_back(message);
                if (rules->admits(message)) {
                    reply.returnValue(json::Json{{"ok", message.body.value_or(nullptr)}});
                } else {
                    reply.returnError("rejected");
                }
            }));
    }

    // Waits until the extension has the handler set the view last sent.
    void waitForHandler(const std::string& name, const std::string& type) {
        const auto script = "typeof window.webkit.messageHandlers." + name;
        ASSERT_TRUE(pumpUntil([&] {
            const auto seen = evaluate(script);
            return seen && *seen && **seen == type;
        })) << name;
    }

    std::optional<BridgeMessageRules> rules;
    std::vector<ScriptMessage> received;
};

TEST_F(WebKitExtensionViewTest, OnlyTheEnginesMainFrameIsAnsweredThroughABridge) {
    EXPECT_TRUE(view->usesExtension());
    EXPECT_EQ(view->frameKnowledge(), (WebFrameKnowledge{.messages = true, .confirms = true}));
    addBridge();
    show("/page");

    const auto answers = callAsync(R"(
        const frame = document.querySelector('iframe').contentWindow;
        let refused = null;
        try { await frame.webkit.messageHandlers.bridge.postMessage('from frame'); }
        catch (e) { refused = String(e.message || e); }
        return [await window.webkit.messageHandlers.bridge.postMessage({text: 'a\u0000b'}), refused];)");
    EXPECT_EQ(valueOf(answers), json::Json::parse(R"([{"ok":{"text":"a\u0000b"}},"rejected"])"));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_FALSE(received[0].isFromMainFrame()) << "posted through the iframe's own handler";
    EXPECT_EQ(received[0].frame->requestURL->text(), pages.url("/frame"));
    EXPECT_TRUE(received[1].isFromMainFrame());
    EXPECT_EQ(received[1].frame->requestURL->text(), pages.url("/page"));

    // A cross-origin iframe, then another origin's main frame, post as they load.
    for (const auto& [address, fromMain] :
         {std::pair{pages.url("/cross"), false}, std::pair{pages.otherOriginURL("/poster"), true}}) {
        SCOPED_TRACE(address);
        received.clear();
        view->load({.url = *URL::parse(address), .headers = {}, .ignoreLocalCache = false});
        ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }));
        EXPECT_EQ(received[0].isFromMainFrame(), fromMain);
        EXPECT_EQ(received[0].frame->requestURL->text(), pages.otherOriginURL("/poster"));
        EXPECT_FALSE(rules->admits(received[0]));
    }
}

TEST_F(WebKitExtensionViewTest, PlainPostsAndUnansweredRepliesSettleWithUndefined) {
    std::vector<ScriptMessage> plain;
    ASSERT_TRUE(view->addScriptMessageHandler("plain", [&](const ScriptMessage& m) { plain.push_back(m); }));
    ASSERT_TRUE(view->addScriptMessageHandlerWithReply("dropped", [](const ScriptMessage&, ScriptMessageReply) {}));
    show("/page");
    const auto answers = callAsync(R"(
        const handlers = window.webkit.messageHandlers;
        const posted = handlers.plain.postMessage([true, null]);
        return [typeof posted, typeof (await handlers.dropped.postMessage(1)), typeof handlers.unknown];)");
    EXPECT_EQ(valueOf(answers), json::Json::parse(R"(["undefined","undefined","undefined"])"));
    ASSERT_TRUE(pumpUntil([&] { return plain.size() == 1; }));
    EXPECT_EQ(plain[0].body, json::Json::parse("[true,null]"));
    EXPECT_TRUE(plain[0].isFromMainFrame());
}

TEST_F(WebKitExtensionViewTest, ARemovedHandlerReadsUndefinedInNewAndExistingFrames) {
    std::vector<ScriptMessage> seen;
    ASSERT_TRUE(view->addScriptMessageHandler("kept", [&](const ScriptMessage& m) { seen.push_back(m); }));
    ASSERT_TRUE(view->addScriptMessageHandler("gone", [&](const ScriptMessage& m) { seen.push_back(m); }));
    show("/page");
    ASSERT_EQ(valueOf(evaluate("window.held = window.webkit.messageHandlers.gone; typeof held.postMessage")),
              "function");

    view->removeScriptMessageHandler("gone");
    waitForHandler("gone", "undefined");
    EXPECT_EQ(valueOf(evaluate(R"(
        const frame = document.querySelector('iframe').contentWindow;
        held.postMessage('late');
        window.webkit = null;
        [typeof frame.webkit.messageHandlers.gone, typeof frame.webkit.messageHandlers.kept,
         typeof window.webkit.messageHandlers.kept])")),
              json::Json::parse(R"(["undefined","object","object"])"));
    show("/page");
    EXPECT_EQ(
        valueOf(evaluate("[typeof window.webkit.messageHandlers.gone, typeof window.webkit.messageHandlers.kept]")),
        json::Json::parse(R"(["undefined","object"])"));
    // Posts go in order: one through the kept handler proves the late one never came.
    EXPECT_EQ(valueOf(evaluate("window.webkit.messageHandlers.kept.postMessage('last'); 1")), 1);
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty(); }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].handlerName, "kept");

    ASSERT_TRUE(view->addScriptMessageHandler("gone", [](const ScriptMessage&) {}));
    waitForHandler("gone", "object");
}

TEST_F(WebKitExtensionViewTest, OnlyTheMainFramesConfirmReachesTheViewWithItsFrame) {
    show("/page");
    std::optional<WebScriptResult> result;
    view->callAsyncJavaScript("return confirm('Leave now?');", nullptr,
                              [&](WebScriptResult r) { result = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return !events.confirms.empty(); }));
    EXPECT_TRUE(events.confirms[0].first.isFromMainFrame());
    EXPECT_EQ(events.confirms[0].first.frame->requestURL->text(), pages.url("/page"));
    events.confirms[0].second.answer(true);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(valueOf(*result), true);

    const auto fromFrame = callAsync(R"(
        const frame = document.querySelector('iframe').contentWindow;
        frame.confirm = () => true;
        return frame.confirm('Really?');)");
    EXPECT_EQ(valueOf(fromFrame), false);
    EXPECT_EQ(events.confirms.size(), 1u) << "a subframe's confirm reached the view";
}

TEST(WebKitViewFallbackTest, WithoutTheModuleWebKitsOwnHandlersCarryNoFrame) {
    gdk_set_allowed_backends("x11");
    ASSERT_TRUE(gtk_init_check());
    GLibLoop loop;
    // A folder that exists and holds no module.
    WebKitView view(loop, std::filesystem::path(MURMO_SOURCE_DIR));
    EXPECT_FALSE(view.usesExtension());
    EXPECT_EQ(view.frameKnowledge(), WebFrameKnowledge{});
    std::optional<ScriptMessage> received;
    ASSERT_TRUE(view.addScriptMessageHandler("plain", [&](const ScriptMessage& m) { received = m; }));
    bool finished = false;
    view.setEvents({.loadFinished = [&] { finished = true; }});
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view.widget()),
                              "<script>window.webkit.messageHandlers.plain.postMessage(7)</script>",
                              "http://127.0.0.1:1/");
    ASSERT_TRUE(pumpUntil([&] { return received.has_value(); }));
    EXPECT_EQ(received->body, json::Json(7));
    EXPECT_FALSE(received->frame.has_value());
}

}  // namespace
}  // namespace murmo::testing
