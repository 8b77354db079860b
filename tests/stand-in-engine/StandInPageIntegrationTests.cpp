#include "stand-in-engine/StandInPage.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "services/NativePreferencesSnapshot.h"
#include "shell/bridges/NativePreferencesCommand.h"
#include "shell/dashboard/DashboardPageScripts.h"
#include "support/NodeScript.h"

// The stand-in's dashboard script in Node.js, against the stub page and a
// stub preferences bridge that answers with the application's own snapshot
// payloads; what the page posts is read back by the application's own
// command parser.

namespace murmo {
namespace {

using nlohmann::json;
using testing::javaScriptString;
using testing::runStubPageProgram;

// Binds `script`, `prepareToClose` (the application's close question as a
// function of a page), `openPage(handlers)`, `recordingBridge(answer)`,
// `shown(page)` and `settle()` for a scenario.
constexpr std::string_view kHarness = R"(
// Lets every answer already given reach the page.
const settle = async () => {
  for (let turn = 0; turn < 10; ++turn) await new Promise((resolve) => setImmediate(resolve));
};
// Loads the page; `messageHandlers` becomes window.webkit.messageHandlers
// unless it is undefined, when the page has no window.webkit at all.
const openPage = (messageHandlers) => {
  const page = createPage({ withBody: true });
  if (messageHandlers !== undefined) page.window.webkit = { messageHandlers };
  page.run(script);
  return page;
};
// A preferences bridge that keeps each body it is sent and answers with
// answer(body, count).
const recordingBridge = (answer) => {
  const posted = [];
  const postMessage = (body) => {
    posted.push(JSON.parse(JSON.stringify(body)));
    return answer(body, posted.length);
  };
  return { posted, handlers: { murmoNativePreferences: { postMessage } } };
};
const shown = (page) => {
  const text = (id) => page.document.getElementById(id).textContent;
  return { language: text('stand-in-language'), appearance: text('stand-in-appearance'), error: text('stand-in-error') };
};
const prepareToClose = (page) => page.run(`(async () => {\n${closeBody}\n})()`);
const click = (page, id) => {
  try {
    page.document.getElementById(id).click();
    return 'clicked';
  } catch (error) {
    return `threw ${error}`;
  }
};
)";

json runScenario(std::string_view scenario) {
    const auto program = "const script = " + javaScriptString(standInDashboardScript()) + ";\n" +
                         "const closeBody = " + javaScriptString(DashboardPageScripts::prepareToCloseFunctionBody()) +
                         ";\n" + std::string(kHarness) + "(async () => {\n" + std::string(scenario) + "\n})();\n";
    auto printed = runStubPageProgram(program);
    if (!printed) {
        ADD_FAILURE() << printed.error().message;
        return json();
    }
    return *printed;
}

NativePreferencesSnapshot snapshotOf(NativeAppLanguage preference, NativeAppLanguage resolved,
                                     NativeAppearancePreference appearance,
                                     NativeResolvedAppearance resolvedAppearance) {
    NativePreferencesSnapshot snapshot;
    snapshot.uiLanguagePreference = preference;
    snapshot.uiLanguage = resolved;
    snapshot.appearance = {appearance, resolvedAppearance};
    return snapshot;
}

// Whether the application's preferences bridge accepts `body`.
bool bridgeAccepts(const json& body) { return NativePreferencesCommand::fromBody(body).has_value(); }

const std::string kAsking = "asking the application...";

TEST(StandInPageIntegrationTest, AsksForTheSnapshotOnLoadAndShowsLanguageAndAppearance) {
    const auto snapshot = snapshotOf(NativeAppLanguage::system, NativeAppLanguage::german,
                                     NativeAppearancePreference::dark, NativeResolvedAppearance::dark);
    const auto result = runScenario("const snapshot = " + snapshot.bridgePayload().dump() + R"(;
const bridge = recordingBridge(() => Promise.resolve(snapshot));
const page = openPage(bridge.handlers);
const before = shown(page);
await settle();
const checkbox = page.document.getElementById('stand-in-keep-open');
const label = checkbox.parentNode;
console.log(JSON.stringify({
  posted: bridge.posted, before, after: shown(page),
  buttons: ['stand-in-next-language', 'stand-in-next-appearance'].map((id) => {
    const button = page.document.getElementById(id);
    return [button.tagName, button.textContent];
  }),
  checkbox: [checkbox.type, label.tagName, label.getAttribute('for') === checkbox.id,
             label.children.map((child) => child.textContent).join('')],
}));
)");
    ASSERT_EQ(result["posted"], json::parse(R"([{"action":"get_snapshot"}])"));
    EXPECT_TRUE(bridgeAccepts(result["posted"][0]));
    EXPECT_NE(result["before"]["language"].get<std::string>().find(kAsking), std::string::npos) << result["before"];
    EXPECT_EQ(result["after"], (json{{"language", "Interface language: system (de)"},
                                     {"appearance", "Appearance: dark (dark)"},
                                     {"error", ""}}));
    EXPECT_EQ(result["buttons"], json::parse(R"([["BUTTON","Next interface language"],["BUTTON","Next appearance"]])"));
    EXPECT_EQ(result["checkbox"], json::parse(R"(["checkbox","LABEL",true,"Keep me open"])"));
}

struct ChangeCase {
    std::string name;
    std::string button;
    NativePreferencesSnapshot before;
    json expectedBody;
    NativePreferencesSnapshot answer;
    json expectedShown;
};

TEST(StandInPageIntegrationTest, EachButtonPostsTheNextValueAndShowsTheAnswer) {
    using Language = NativeAppLanguage;
    using Appearance = NativeAppearancePreference;
    using Resolved = NativeResolvedAppearance;
    const auto english = snapshotOf(Language::system, Language::english, Appearance::system, Resolved::light);
    const std::vector<ChangeCase> cases{
        {"language from system", "stand-in-next-language", english,
         json{{"action", "set"}, {"key", "ui_language"}, {"value", "en"}},
         snapshotOf(Language::english, Language::english, Appearance::system, Resolved::light),
         json{{"language", "Interface language: en (en)"}, {"appearance", "Appearance: system (light)"}}},
        {"language wraps round", "stand-in-next-language",
         snapshotOf(Language::german, Language::german, Appearance::system, Resolved::light),
         json{{"action", "set"}, {"key", "ui_language"}, {"value", "system"}}, english,
         json{{"language", "Interface language: system (en)"}, {"appearance", "Appearance: system (light)"}}},
        {"language not in the cycle", "stand-in-next-language",
         snapshotOf(Language::turkish, Language::turkish, Appearance::system, Resolved::light),
         json{{"action", "set"}, {"key", "ui_language"}, {"value", "system"}}, english,
         json{{"language", "Interface language: system (en)"}, {"appearance", "Appearance: system (light)"}}},
        {"appearance from system", "stand-in-next-appearance", english,
         json{{"action", "set"}, {"key", "appearance_preference"}, {"value", "light"}},
         snapshotOf(Language::system, Language::english, Appearance::light, Resolved::light),
         json{{"language", "Interface language: system (en)"}, {"appearance", "Appearance: light (light)"}}},
        {"appearance wraps round", "stand-in-next-appearance",
         snapshotOf(Language::system, Language::english, Appearance::black, Resolved::black),
         json{{"action", "set"}, {"key", "appearance_preference"}, {"value", "system"}},
         snapshotOf(Language::system, Language::english, Appearance::system, Resolved::dark),
         json{{"language", "Interface language: system (en)"}, {"appearance", "Appearance: system (dark)"}}},
    };
    for (const auto& change : cases) {
        SCOPED_TRACE(change.name);
        const auto result = runScenario("const before = " + change.before.bridgePayload().dump() +
                                        ";\nconst answer = " + change.answer.bridgePayload().dump() +
                                        ";\nconst button = " + javaScriptString(change.button) + R"(;
const bridge = recordingBridge((body, count) => Promise.resolve(count === 1 ? before : answer));
const page = openPage(bridge.handlers);
await settle();
const clicked = click(page, button);
await settle();
console.log(JSON.stringify({ clicked, posted: bridge.posted, shown: shown(page) }));
)");
        EXPECT_EQ(result["clicked"], "clicked");
        ASSERT_EQ(result["posted"].size(), 2u) << result;
        EXPECT_EQ(result["posted"][1], change.expectedBody);
        EXPECT_TRUE(bridgeAccepts(result["posted"][1]));
        auto expectedShown = change.expectedShown;
        expectedShown["error"] = "";
        EXPECT_EQ(result["shown"], expectedShown);
    }
}

TEST(StandInPageIntegrationTest, MayCloseUnlessKeepMeOpenIsTicked) {
    // With a working bridge and with none: the answer is the checkbox's alone.
    for (const std::string& handlers :
         {"recordingBridge(() => Promise.resolve(" + NativePreferencesSnapshot{}.bridgePayload().dump() + ")).handlers",
          std::string("undefined")}) {
        SCOPED_TRACE(handlers);
        const auto result = runScenario("const page = openPage(" + handlers + R"();
await settle();
const answers = [await prepareToClose(page)];
const ticked = click(page, 'stand-in-keep-open');
answers.push(await prepareToClose(page));
const unticked = click(page, 'stand-in-keep-open');
answers.push(await prepareToClose(page));
console.log(JSON.stringify({ answers, ticked, unticked }));
)");
        EXPECT_EQ(result["ticked"], "clicked");
        EXPECT_EQ(result["unticked"], "clicked");
        EXPECT_EQ(result["answers"], json::parse("[true, false, true]")) << "only a JSON true lets the quit go on";
    }
}

// A test ends the page while its close question is pending: the page shows
// it was asked (a box only the page ticks), and while "Hold the close
// question" is ticked it never answers.
TEST(StandInPageIntegrationTest, ShowsItWasAskedAndHoldsItsAnswerWhileTold) {
    const auto result = runScenario(R"(const page = openPage(undefined);
await settle();
const asked = () => page.document.getElementById('stand-in-close-asked').checked === true;
const askedBefore = asked();
click(page, 'stand-in-hold-close-question');
let held = 'pending';
prepareToClose(page).then((answer) => { held = answer; });
await settle();
const heldAfterSettling = held;
const askedWhileHeld = asked();
click(page, 'stand-in-hold-close-question');
const answerOnceLetGo = await prepareToClose(page);
console.log(JSON.stringify({ askedBefore, heldAfterSettling, askedWhileHeld, answerOnceLetGo,
  disabled: page.document.getElementById('stand-in-close-asked').disabled }));
)");
    EXPECT_EQ(result["askedBefore"], false);
    EXPECT_EQ(result["heldAfterSettling"], "pending") << "the held question was answered";
    EXPECT_EQ(result["askedWhileHeld"], true);
    EXPECT_EQ(result["disabled"], true) << "only the page may tick the box";
    EXPECT_EQ(result["answerOnceLetGo"], true);
}

struct RefusalCase {
    std::string name;
    // A JavaScript expression: the page's window.webkit.messageHandlers.
    std::string handlers;
    std::string expectedError;
};

TEST(StandInPageIntegrationTest, ABridgeThatRefusesOrIsMissingIsShownAndNeverThrows) {
    const auto rejected = [](std::string_view reason) {
        return "{ murmoNativePreferences: { postMessage: () => Promise.reject(" + std::string(reason) + ") } }";
    };
    const std::vector<RefusalCase> cases{
        {"no window.webkit", "undefined", "The preferences bridge is not available in this window."},
        {"no preferences handler", "{ murmoOther: { postMessage: () => Promise.resolve({}) } }",
         "The preferences bridge is not available in this window."},
        {"refused with an error", rejected("new Error('Dorvex native preference request was rejected.')"),
         "The preferences bridge refused: Dorvex native preference request was rejected."},
        {"refused with a text", rejected("'gone'"), "The preferences bridge refused: gone"},
        {"throws when posted to", "{ murmoNativePreferences: { postMessage: () => { throw new Error('closed'); } } }",
         "The preferences bridge refused: closed"},
        {"answers no snapshot", "{ murmoNativePreferences: { postMessage: () => Promise.resolve({ ok: true }) } }",
         "The preferences bridge answered with something that is not a snapshot."},
    };
    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        // An unhandled rejection would end Node.js with an error, failing the
        // scenario.
        const auto result = runScenario("const page = openPage(" + refusal.handlers + R"();
await settle();
const onLoad = shown(page);
const clicks = [click(page, 'stand-in-next-language'), click(page, 'stand-in-next-appearance')];
await settle();
console.log(JSON.stringify({ onLoad, clicks, afterClicks: shown(page), mayClose: await prepareToClose(page) }));
)");
        EXPECT_EQ(result["onLoad"]["error"], refusal.expectedError);
        EXPECT_NE(result["onLoad"]["language"].get<std::string>().find(kAsking), std::string::npos);
        EXPECT_EQ(result["clicks"], json::parse(R"(["clicked","clicked"])"));
        EXPECT_FALSE(result["afterClicks"]["error"].get<std::string>().empty());
        EXPECT_EQ(result["mayClose"], true);
    }
}

TEST(StandInPageIntegrationTest, ARefusedChangeKeepsTheStateShownAndSaysWhy) {
    const auto snapshot = snapshotOf(NativeAppLanguage::french, NativeAppLanguage::french,
                                     NativeAppearancePreference::light, NativeResolvedAppearance::light);
    const auto result = runScenario("const snapshot = " + snapshot.bridgePayload().dump() + R"(;
const bridge = recordingBridge((body) => body.action === 'get_snapshot'
  ? Promise.resolve(snapshot) : Promise.reject(new Error('La préférence n’a pas pu être enregistrée.')));
const page = openPage(bridge.handlers);
await settle();
const clicked = click(page, 'stand-in-next-appearance');
await settle();
const refused = shown(page);
click(page, 'stand-in-next-language');
console.log(JSON.stringify({ clicked, refused, posted: bridge.posted.length }));
)");
    EXPECT_EQ(result["clicked"], "clicked");
    const json refused{{"language", "Interface language: fr (fr)"},
                       {"appearance", "Appearance: light (light)"},
                       {"error", "The preferences bridge refused: La préférence n’a pas pu être enregistrée."}};
    EXPECT_EQ(result["refused"], refused);
    EXPECT_EQ(result["posted"], 3) << "a refusal leaves the buttons working";
}

}  // namespace
}  // namespace murmo
