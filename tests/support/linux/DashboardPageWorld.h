#pragma once

// The dashboard window controller showing a real page: its window is the
// program's GtkAppWindow holding a WebKitView with the web-process
// extension, on the GLibLoop, and the engine is a loopback site of the
// test's own. Every other port is the simulated desktop's, so what a bridge
// asks of the desktop (a save panel, the clipboard, icons, a sheet) is read
// and answered there. The controller and the services it shares are made by
// the program's own composition over those ports.
//
// The engine serves the dashboard's page at /workspace: a main document that
// records what the native side tells it, with three frames beside it: the
// engine's own page (/relay), a page of no origin (a data: document) and a
// page of another loopback port. Each frame's page relays: told through
// window.postMessage to post a message to a handler, or to ask confirm(),
// it does so itself and sends back how that settled. The main document and
// the relays settle a post the same way (settle.js): "fulfilled" with the
// promise's value, "rejected" with the error's text, "returned" when
// postMessage gave no promise, "missing" when the handler does not exist.

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/gtk/GtkAppWindowFactory.h"
#include "platform/linux/webkit/WebKitView.h"
#include "platform/sim/SequentialIdGenerator.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimUpdater.h"
#include "runtime/Base64.h"
#include "runtime/glib/GLibLoop.h"
#include "shell/ApplicationServicesComposition.h"
#include "shell/dashboard/DashboardComposition.h"
#include "shell/dashboard/DashboardWindowController.h"
#include "support/linux/LoopbackSite.h"
#include "support/linux/MainContextPump.h"

namespace murmo::testing {

inline constexpr std::string_view kPageDesktopToken = "desktop-token-page";

// Where a message is posted from: the page itself, or one of the frames
// that load (by the id of its iframe element).
enum class PageFrame { main, engineFrame, opaqueFrame };

inline std::string_view frameElementID(PageFrame frame) {
    switch (frame) {
        case PageFrame::main: return "";
        case PageFrame::engineFrame: return "same";
        case PageFrame::opaqueFrame: return "opaque";
    }
    return "";
}

// settle(name, body) and roundTrip(), shared by the main document and the
// relays. A round trip resolves once the application has handled every
// message this frame posted before it: one frame's messages reach the
// application in order, and an answer leaves only after its message was
// handled.
inline constexpr std::string_view kSettleScript = R"JS(
window.settle = async (name, body) => {
  const handler = window.webkit?.messageHandlers?.[name];
  if (!handler) return {state: 'missing'};
  let returned;
  try { returned = handler.postMessage(body); }
  catch (error) { return {state: 'threw', message: String(error?.message ?? error)}; }
  if (returned === undefined) return {state: 'returned'};
  try { return {state: 'fulfilled', value: await returned}; }
  catch (error) { return {state: 'rejected', message: String(error?.message ?? error)}; }
};
window.roundTrip = () =>
  window.webkit.messageHandlers.murmoNativeUpdate.postMessage({action: 'status'}).catch(() => null);
)JS";

inline std::string relayDocument() {
    return "<!doctype html><html><body><script>" + std::string(kSettleScript) + R"JS(
addEventListener('message', async (event) => {
  const request = event.data;
  let outcome;
  if (request.kind === 'confirm') {
    outcome = {state: 'confirmed', value: confirm(request.text)};
  } else {
    outcome = await settle(request.name, request.body);
    if (outcome.state === 'returned') await roundTrip();
  }
  event.source.postMessage({id: request.id, outcome}, '*');
});
</script></body></html>)JS";
}

inline std::string dashboardDocument(const std::string& foreignRelayURL) {
    const auto relay = relayDocument();
    const auto relayBytes = std::span(reinterpret_cast<const unsigned char*>(relay.data()), relay.size());
    return R"HTML(<!doctype html><html><head><meta charset="utf-8"><script>
window.seenAtParse = {
  preferences: typeof window.__MURMO_NATIVE_PREFERENCES__,
  update: typeof window.murmoNativeUpdate,
  uiState: typeof window.__MURMO_NATIVE_UI_STATE__,
};
window.preferenceEvents = [];
addEventListener('murmo:native-preferences-changed',
                 (event) => preferenceEvents.push(event.detail.appearance.preference));
window.sidebarCalls = [];
window.murmoSetDesktopSidebar = (state, options) => sidebarCalls.push([state, options]);
let nextRelayRequest = 1;
window.fromFrame = (frameID, request) => new Promise((resolve) => {
  const id = nextRelayRequest++;
  const listen = (event) => {
    if (event.data?.id !== id) return;
    removeEventListener('message', listen);
    resolve(event.data.outcome);
  };
  addEventListener('message', listen);
  document.getElementById(frameID).contentWindow.postMessage({id, ...request}, '*');
});
</script><script src="/settle.js"></script></head><body>
<iframe id="same" src="/relay"></iframe>
<iframe id="opaque" src="data:text/html;base64,)HTML" +
           encodeBase64(relayBytes) + R"HTML("></iframe>
<iframe id="foreign" src=")HTML" +
           foreignRelayURL + R"HTML("></iframe>
</body></html>)HTML";
}

class DashboardPageWorld {
public:
    // `application` is registered and outlives the world.
    explicit DashboardPageWorld(GtkApplication* application)
        : windows(
              loop, application, desktop.defaults(),
              [this] {
                  auto view = std::make_unique<WebKitView>(loop, std::filesystem::path(MURMO_WEBKIT_EXTENSION_DIR));
                  webKitView = view.get();
                  GtkWidget* widget = view->widget();
                  return WindowWebView{.view = std::move(view), .widget = widget};
              },
              [this](GtkWindow* parent, const AlertRequest& request, AlertCompletion completion) {
                  sheetParents.push_back(parent);
                  desktop.chrome().addAlert(request, std::nullopt, std::move(completion));
              }) {
        engine.serve("/workspace", {"text/html", dashboardDocument(elsewhere.url("/relay"))});
        engine.serve("/settle.js", {"text/javascript", std::string(kSettleScript)});
        engine.serve("/relay", {"text/html", relayDocument()});
        elsewhere.serve("/relay", {"text/html", relayDocument()});
    }

    ~DashboardPageWorld() { controller.reset(); }

    DashboardPageWorld(const DashboardPageWorld&) = delete;
    DashboardPageWorld& operator=(const DashboardPageWorld&) = delete;

    // The controller over the desktop as it is now, with the application
    // delegate's callbacks recorded.
    void make() {
        controller = DashboardWindowController::create(
            composeDashboardWindow(ports(), DashboardCompositionOptions{.loop = loop,
                                                                        .permissions = permissions,
                                                                        .preferredLanguages = preferredLanguages,
                                                                        .selectionReadPause = [](Duration) {}}),
            DashboardWindowSettings{.coreURL = *URL::parse(engine.origin()),
                                    .desktopToken = std::string(kPageDesktopToken),
                                    .preferences = preferences,
                                    .updates = updates});
        controller->onSidebarPreferenceChanged = [this](NativeSidebarPreference preference) {
            log.push_back("sidebar " + std::string(rawValue(preference)));
        };
        controller->onSettingsRequested = [this](std::optional<NativeSettingsSection> section) {
            log.push_back("settings " + std::string(section ? rawValue(*section) : "none"));
        };
        // As the coordinator would: a begun recording answers that it started.
        controller->audioBridge().onCommand = [this](NativeAudioCommand command, WebAudioReply reply) {
            audioCommands.push_back(std::move(command));
            reply.answer(json::Json{{"started", true}});
        };
    }

    // The user opens the dashboard and the engine serves the page; false
    // when it never finished loading.
    bool showLoaded() {
        controller->showDashboard();
        return pumpUntil([this] { return controller->hasLoadedDashboard(); }) && waitUntilFramesLoaded();
    }

    // The relays listen once their frames have loaded, which the main
    // document's readiness waits for; a message posted to a frame still
    // loading on a busy machine is lost.
    bool waitUntilFramesLoaded() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto state = run("return document.readyState;");
            if (state && *state && **state == "complete") return true;
        }
        return false;
    }

    WebView& view() { return controller->window().webView(); }

    // The simulated desktop under the program's own windows.
    DesktopPorts ports() {
        SimChrome& chrome = desktop.chrome();
        return desktop.ports(ChromePorts{
            .chrome = chrome, .savePanel = chrome, .alerts = chrome, .statusBar = chrome, .windows = windows});
    }
    static std::vector<std::string> preferredLanguages() { return {"en-US"}; }

    // Runs `functionBody` in the main frame and waits for its result.
    WebScriptResult run(std::string_view functionBody, const json::Json& arguments = nullptr) {
        auto pending = start(functionBody, arguments);
        pumpUntil([&] { return pending->has_value(); });
        return pending->value_or(std::unexpected(Error("test", 0, "the page never answered")));
    }

    // Starts `functionBody` in the main frame; the result is there once it
    // settled.
    std::shared_ptr<std::optional<WebScriptResult>> start(std::string_view functionBody,
                                                          const json::Json& arguments = nullptr) {
        auto result = std::make_shared<std::optional<WebScriptResult>>();
        view().callAsyncJavaScript(functionBody, arguments, [result](WebScriptResult r) { *result = std::move(r); });
        return result;
    }

    // Starts a post of `body` (JSON text) to the handler `name` from `frame`;
    // its result is the settled outcome.
    std::shared_ptr<std::optional<WebScriptResult>> startPost(PageFrame frame, std::string_view name,
                                                              std::string_view body) {
        const json::Json arguments{{"frameID", std::string(frameElementID(frame))},
                                   {"name", std::string(name)},
                                   {"body", json::Json::parse(body)}};
        if (frame == PageFrame::main) return start("return await settle(name, body);", arguments);
        return start("return await fromFrame(frameID, {kind: 'post', name, body});", arguments);
    }

    // Every message posted before has been handled, and what the bridges
    // posted to the loop has run: a bridge that answers posts its action to
    // the loop too, in turn.
    bool settleApplication() {
        const auto answer = run("return await settle('murmoNativePreferences', {action: 'get_snapshot'});");
        return answer && *answer && (**answer).value("state", "") == "fulfilled";
    }

    GLibLoop loop;
    // The engine, and a site on another loopback port.
    LoopbackSite engine;
    LoopbackSite elsewhere;
    SimDesktop desktop{loop.clock(), [](Duration) {}, &loop};
    // The program's own windows, each with a WebKitView and the extension.
    GtkAppWindowFactory windows;
    SequentialIdGenerator ids;
    SimUpdaterFactory updaters;
    SimBundle bundle{"/Applications/Murmo.app", nlohmann::json{{"CFBundleShortVersionString", "1.2.3"},
                                                               {"CFBundleVersion", "45"},
                                                               {"CFBundleIdentifier", "local.murmo.app"}}};
    std::shared_ptr<NativePreferencesController> preferences = NativePreferencesController::create(composePreferences(
        ports(), PreferencesCompositionOptions{.loop = loop, .ids = ids, .preferredLanguages = preferredLanguages}));
    std::shared_ptr<PermissionCenter> permissions = composePermissionCenter(ports(), loop);
    std::shared_ptr<UpdateCoordinator> updates = composeUpdateCoordinator(bundle, updaters, ids);
    std::shared_ptr<DashboardWindowController> controller;
    // The view the window factory made; the window owns it.
    WebKitView* webKitView = nullptr;
    // The window each sheet was shown on, in order (the sheets themselves
    // are the simulated chrome's alerts).
    std::vector<GtkWindow*> sheetParents;
    // What the application delegate heard, in order.
    std::vector<std::string> log;
    std::vector<NativeAudioCommand> audioCommands;
};

}  // namespace murmo::testing
