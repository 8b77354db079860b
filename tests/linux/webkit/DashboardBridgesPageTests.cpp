// The dashboard's bridges, page scripts and confirm answered by a real page
// in the program's WebKit view with its web-process extension: every handler
// the controller registers answers the engine's main frame and refuses the
// page's frames, the document-start scripts are there before the page's own,
// the native side's calls run in the page, and only the main frame's
// confirm() reaches the user.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/NativeStringCatalog.h"
#include "shell/bridges/NativeApplicationIconBridge.h"
#include "shell/bridges/NativePermissionBridge.h"
#include "shell/bridges/NativePreferencesBridge.h"
#include "shell/bridges/NativeThemeBridge.h"
#include "shell/bridges/NativeUIStateBridge.h"
#include "shell/bridges/NativeUIStateStore.h"
#include "shell/bridges/NativeUpdateBridge.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/DashboardPageWorld.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/RegisteredGtkApplication.h"

namespace murmo::testing {
namespace {

class DashboardBridgesPageTest : public RegisteredGtkApplicationTest {
protected:
    static void SetUpTestSuite() { registerApplication("org.murmo.DashboardPageTests"); }

    // The world made and its page loaded, through the extension.
    void showDashboard() {
        world.make();
        ASSERT_NE(world.webKitView, nullptr);
        ASSERT_TRUE(world.webKitView->usesExtension()) << "no web-process extension in " << MURMO_WEBKIT_EXTENSION_DIR;
        ASSERT_TRUE(world.showLoaded()) << "the dashboard never loaded";
    }

    // The value of a script that must have succeeded with one.
    static json::Json valueOf(const WebScriptResult& result) {
        EXPECT_TRUE(result) << (result ? "" : result.error().message);
        EXPECT_TRUE(result && *result) << "no value";
        return result && *result ? **result : json::Json("(missing)");
    }

    // Waits for a started call and returns its value.
    json::Json awaitValue(const std::shared_ptr<std::optional<WebScriptResult>>& pending) {
        EXPECT_TRUE(pumpUntil([&] { return pending->has_value(); })) << "the page never answered";
        return pending->has_value() ? valueOf(**pending) : json::Json("(no answer)");
    }

    // What became of a started call, for a failure's message: a refused
    // confirm answers at once, a page gone answers with an error.
    static std::string howSettled(const std::optional<WebScriptResult>& pending) {
        if (!pending) return "never answered";
        if (!*pending) return "failed: " + pending->error().message;
        return "answered " + (**pending ? (***pending).dump() : std::string("nothing"));
    }

    json::Json post(PageFrame frame, std::string_view name, std::string_view body) {
        return awaitValue(world.startPost(frame, name, body));
    }

    DashboardPageWorld world{application};
};

// ---- The bridges -----------------------------------------------------------------

const json::Json kReturned{{"state", "returned"}};

json::Json rejectedWith(std::string_view text) { return {{"state", "rejected"}, {"message", std::string(text)}}; }

// One handler the controller registers: a message its unit tests accept,
// what the page's promise settles with, and what it does on the desktop.
struct BridgeCase {
    std::string_view handler;
    std::string body;
    // What a refused message's promise rejects with; none for the handlers
    // that never answer the page.
    std::optional<std::string> rejection{};
    // Whether a fulfilled value has the bridge's shape.
    std::function<bool(const json::Json&)> answerHasShape{};
    // Whether the message did what it asks on the desktop or in the
    // controller; none when answering is all it does.
    std::function<bool(DashboardPageWorld&)> effect{};
    // The user's part while the page waits (a save panel to answer).
    std::function<void(DashboardPageWorld&)> playUser{};
};

constexpr std::string_view kOperationID = "0f8e4c2a-6b1d-4e3f-9a5c-7d2b1e0c4f6a";

std::vector<BridgeCase> bridgeCases(const std::filesystem::path& exportPath) {
    const auto logHas = [](std::string line) {
        return [line](DashboardPageWorld& world) { return std::ranges::count(world.log, line) > 0; };
    };
    return {
        {"dorvexWritingCopy", R"({"text":"Copied from the page"})", "The copy request was rejected.",
         [](const json::Json& value) {
             return value == json::Json{{"copied", true}};
         },
         [](DashboardPageWorld& world) {
             return world.desktop.pasteboardItems() ==
                    std::vector<PasteboardItem>{PasteboardItem::plainText("Copied from the page")};
         }},
        {"dorvexFileExport", R"({"name":"notes.txt","text":"Exported from the page"})",
         "The file export request was rejected.",
         [](const json::Json& value) {
             return value == json::Json{{"saved", true}};
         },
         [](DashboardPageWorld& world) { return !world.desktop.chrome().savePanels().empty(); },
         [exportPath](DashboardPageWorld& world) {
             ASSERT_TRUE(pumpUntil([&] { return !world.desktop.chrome().openSavePanels().empty(); }));
             EXPECT_TRUE(world.desktop.chrome().chooseSaveLocation(0, exportPath));
         }},
        {"murmoPermissions", R"({"action":"status"})", std::string(NativePermissionBridge::kRejectedText),
         [](const json::Json& value) { return value.value("version", 0) == 1 && value.contains("permissions"); }},
        {"murmoSettings", R"({"action":"open","section":"general"})", std::nullopt, nullptr,
         logHas("settings general")},
        {"murmoTheme", R"({"preference":"dark","resolved":"dark"})", std::nullopt, nullptr,
         [](DashboardPageWorld& world) {
             return world.preferences->snapshot().appearance.preference == NativeAppearancePreference::dark;
         }},
        {"murmoNativePreferences", R"({"action":"get_snapshot"})", std::string(NativePreferencesBridge::kRejectedText),
         [](const json::Json& value) {
             return value.value("native_available", false) && value.contains("appearance");
         }},
        {"murmoAudio", R"({"action":"begin","operation_id":")" + std::string(kOperationID) + R"("})",
         std::string(NativeAudioBridge::kRejectedText),
         [](const json::Json& value) {
             return value == json::Json{{"started", true}};
         },
         [](DashboardPageWorld& world) {
             return world.audioCommands ==
                    std::vector{NativeAudioCommand{NativeAudioCommand::Action::begin, std::string(kOperationID)}};
         }},
        {"murmoUIState", R"({"sidebar":"collapsed"})", std::nullopt, nullptr, logHas("sidebar collapsed")},
        // No other application was in front: a refusal, which is an answer.
        {"murmoSelection", R"({"action":"read"})", "The Dorvex selection request was rejected.",
         [](const json::Json& value) { return value.value("available", true) == false && value.contains("reason"); }},
        {"murmoApplicationIcons", R"({"bundle_ids":["com.example.notes"],"size":32})",
         std::string(NativeApplicationIconBridge::kRejectedText),
         [](const json::Json& value) {
             const auto icon = value.value("icons", json::Json::object()).value("com.example.notes", "");
             return value.size() == 1 && icon.starts_with(NativeApplicationIconBridge::kDataURLPrefix);
         },
         [](DashboardPageWorld& world) { return !world.desktop.iconRenderer().renders().empty(); }},
        {"murmoNativeUpdate", R"({"action":"status"})", std::string(NativeUpdateBridge::kRejectedText),
         [](const json::Json& value) {
             return value.value("contract_version", 0) == 1 && value.contains("request_result");
         }},
    };
}

TEST_F(DashboardBridgesPageTest, EveryBridgeAnswersTheEnginesMainFrameAndRefusesThePagesFrames) {
    world.desktop.installApplication("com.example.notes", "/opt/apps/com.example.notes",
                                     PixelImage{.width = 1, .height = 1, .rgba = {10, 20, 30, 255}});
    TemporaryDirectory folder;
    const auto exportPath = folder.path() / "notes.txt";
    showDashboard();

    // No navigation hook names its frame, so the frame of another port reads
    // as leaving the engine: it never loads and goes to the browser instead.
    EXPECT_FALSE(world.elsewhere.wasRequested("/relay"));
    // (Once per load: a busy machine may outlast the controller's load time-out.)
    EXPECT_THAT(world.desktop.model().workspace.openRequests,
                ::testing::AllOf(::testing::Not(::testing::IsEmpty()), ::testing::Each(world.elsewhere.url("/relay"))));

    for (const auto& bridge : bridgeCases(exportPath)) {
        SCOPED_TRACE(bridge.handler);
        for (const auto frame : {PageFrame::engineFrame, PageFrame::opaqueFrame}) {
            EXPECT_EQ(post(frame, bridge.handler, bridge.body),
                      bridge.rejection ? rejectedWith(*bridge.rejection) : kReturned)
                << (frame == PageFrame::engineFrame ? "the engine's own frame" : "the frame of no origin");
        }
        ASSERT_TRUE(world.settleApplication());
        if (bridge.effect) {
            EXPECT_FALSE(bridge.effect(world)) << "a frame's message had its effect";
        }

        const auto pending = world.startPost(PageFrame::main, bridge.handler, bridge.body);
        if (bridge.playUser) bridge.playUser(world);
        const auto outcome = awaitValue(pending);
        if (bridge.rejection) {
            EXPECT_EQ(outcome.value("state", ""), "fulfilled") << outcome.dump();
            EXPECT_TRUE(bridge.answerHasShape(outcome.value("value", json::Json()))) << outcome.dump();
        } else {
            EXPECT_EQ(outcome, kReturned);
        }
        if (bridge.effect) {
            EXPECT_TRUE(pumpUntil([&] { return bridge.effect(world); })) << "the main frame's message had no effect";
        }
    }
    EXPECT_EQ(fileContents(exportPath), "Exported from the page");
    EXPECT_EQ(world.desktop.chrome().savePanels().size(), 1u);
    EXPECT_EQ(world.log, (std::vector<std::string>{"settings general", "sidebar collapsed"}));
}

// ---- The page scripts and the native side's calls ------------------------------------

TEST_F(DashboardBridgesPageTest, PageScriptsRunBeforeThePagesOwnAndNativeCallsReachThePage) {
    NativeUIStateStore(world.desktop.defaults()).setSidebar(NativeSidebarPreference::collapsed);
    showDashboard();

    EXPECT_EQ(valueOf(world.run(R"(
        const root = document.documentElement;
        const frame = document.getElementById('same').contentWindow;
        return {
          seenAtParse,
          preferencesFrozen: Object.isFrozen(window.__MURMO_NATIVE_PREFERENCES__),
          nativeAvailable: window.__MURMO_NATIVE_AVAILABLE__,
          appearance: root.dataset.appearancePreference,
          language: root.getAttribute('lang'),
          update: [typeof murmoNativeUpdate.status, murmoNativeUpdate.contractVersion,
                   Object.keys(window).includes('murmoNativeUpdate')],
          uiState: [__MURMO_NATIVE_UI_STATE__.sidebar, root.dataset.nativeSidebarPreference],
          nativeHost: [document.body.classList.contains('native-hosted'),
                       document.querySelectorAll('#murmo-native-host-style').length],
          windowActive: typeof window.__DORVEX_WINDOW_ACTIVE__,
          inFrame: [typeof frame.__MURMO_NATIVE_PREFERENCES__, typeof frame.murmoNativeUpdate,
                    typeof frame.__MURMO_NATIVE_UI_STATE__],
          updateStatus: (await murmoNativeUpdate.status()).contract_version,
        };)")),
              json::Json::parse(R"({
        "seenAtParse": {"preferences": "object", "update": "object", "uiState": "object"},
        "preferencesFrozen": true, "nativeAvailable": true, "appearance": "system", "language": "en",
        "update": ["function", 1, false],
        "uiState": ["collapsed", "collapsed"],
        "nativeHost": [true, 1],
        "windowActive": "boolean",
        "inFrame": ["undefined", "undefined", "undefined"],
        "updateStatus": 1})"));

    // A preference changed on the native side, then the sidebar.
    ASSERT_TRUE(world.preferences->set(NativePreferenceKey::appearancePreference, std::string("dark")));
    world.controller->setSidebarPreference(NativeSidebarPreference::expanded);
    const auto told = [&] {
        const auto seen = world.run(
            "return [preferenceEvents.at(-1), document.documentElement.dataset.appearancePreference, "
            "__MURMO_NATIVE_PREFERENCES__.appearance.preference, sidebarCalls];");
        return seen && *seen ? **seen : json::Json();
    };
    ASSERT_TRUE(pumpUntil([&] { return told()[3].size() == 1 && told()[0] == "dark"; })) << told().dump();
    EXPECT_EQ(told(), json::Json::parse(R"(["dark", "dark", "dark",
                                            [["expanded", {"persist": true, "source": "native"}]]])"));
}

// ---- The confirm ----------------------------------------------------------------------

TEST_F(DashboardBridgesPageTest, OnlyTheMainFramesConfirmReachesTheUserAndTheAnswerReachesThePage) {
    showDashboard();
    auto& chrome = world.desktop.chrome();
    for (const bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "cancelled");
        const auto alertsBefore = chrome.alerts().size();
        const auto pending = world.start("return confirm('Delete this note?\\n  It cannot be undone.  \\n');");
        ASSERT_TRUE(pumpUntil([&] { return chrome.openAlerts().size() == 1; }))
            << "no sheet; the page " << howSettled(*pending) << ", dashboard loaded "
            << world.controller->hasLoadedDashboard() << ", loading " << world.view().isLoading() << ", alerts "
            << chrome.alerts().size();
        const auto index = chrome.openAlerts()[0];
        EXPECT_EQ(index, alertsBefore);
        const auto& request = chrome.alerts()[index].request;
        EXPECT_EQ(request.style, AlertStyle::warning);
        EXPECT_EQ(request.messageText, "Delete this note?");
        EXPECT_EQ(request.informativeText, "It cannot be undone.");
        ASSERT_EQ(request.buttons.size(), 2u);
        EXPECT_EQ(request.buttons[0].title, "Confirm");
        EXPECT_TRUE(request.buttons[0].destructive);
        EXPECT_EQ(request.buttons[1].title, "Cancel");
        EXPECT_EQ(request.cancelButton, 1u);
        EXPECT_FALSE(pending->has_value()) << "the page did not wait for the user";

        ASSERT_TRUE(confirmed ? chrome.pressReturnOnAlert(index) : chrome.pressEscapeOnAlert(index));
        EXPECT_EQ(awaitValue(pending), confirmed);
    }
    ASSERT_EQ(world.sheetParents.size(), 2u);
    GList* windows = gtk_application_get_windows(application);
    ASSERT_EQ(g_list_length(windows), 1u);
    EXPECT_EQ(world.sheetParents[0], GTK_WINDOW(windows->data)) << "not a sheet on the dashboard";

    for (const auto frame : {PageFrame::engineFrame, PageFrame::opaqueFrame}) {
        SCOPED_TRACE(frameElementID(frame));
        EXPECT_EQ(awaitValue(world.start("return await fromFrame(frameID, {kind: 'confirm', text: 'Really?'});",
                                         json::Json{{"frameID", std::string(frameElementID(frame))}})),
                  (json::Json{{"state", "confirmed"}, {"value", false}}));
    }
    EXPECT_EQ(chrome.alerts().size(), 2u) << "a frame's confirm reached the user";
}

}  // namespace
}  // namespace murmo::testing
