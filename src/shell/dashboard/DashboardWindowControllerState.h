#pragma once

// The dashboard window controller's own state, shared by the files the
// controller is split into. Not for anyone else.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/AppWindow.h"
#include "platform/WebView.h"
#include "runtime/LoopHandle.h"
#include "runtime/ObserverHandle.h"
#include "services/NativeAppLanguage.h"
#include "services/NativePreferenceTypes.h"
#include "services/NativePreferencesSnapshot.h"
#include "services/NativeStringCatalog.h"
#include "shell/bridges/NativeApplicationIconBridge.h"
#include "shell/bridges/NativePermissionBridge.h"
#include "shell/bridges/NativePreferencesBridge.h"
#include "shell/bridges/NativeThemeBridge.h"
#include "shell/bridges/NativeUIStateBridge.h"
#include "shell/bridges/NativeUIStateStore.h"
#include "shell/bridges/NativeUpdateBridge.h"
#include "shell/dashboard/DashboardNavigationPolicy.h"
#include "shell/dashboard/DashboardWindowController.h"

namespace murmo {

struct DashboardWindowController::State {
    State(DashboardWindowPorts ports, DashboardWindowSettings settings);

    // The catalog in the interface language in force.
    NativeLocalizedStrings strings() const;
    // The loading view's label and spinner as the engine's start stands, in
    // the interface language; the window is not told.
    void describeCoreStart();
    // The snapshot's interface language, resolved against the preferred
    // languages as they are now.
    NativeAppLanguage resolvedLanguage(NativeAppLanguage language) const;

    // A bridge's handler answers the page with a reply or without one.
    using BridgeHandler = std::variant<ScriptMessageHandler, ScriptMessageHandlerWithReply>;
    // One handler the page may call, and how its bridge is made.
    struct BridgeRow {
        std::string_view handlerName;
        // Makes the bridge into its member of the state, from the ports, the
        // settings and the preferences of this moment, and gives its handler.
        BridgeHandler (*make)(State& state, const NativePreferencesSnapshot& preferences);
        // Stays added at shutdown, for a page still waiting on it.
        bool keptAtShutdown = false;
    };
    // Every handler, in the order the page's contract lists them, which is
    // the order they are added in.
    static std::span<const BridgeRow> bridges();
    // Makes every bridge and adds its handler to the view, in the table's
    // order.
    void addBridges(WebView& view, const NativePreferencesSnapshot& preferences);
    // Removes every handler but those kept at shutdown, in the table's order.
    void removeBridgeHandlers(WebView& view) const;

    DashboardWindowPorts ports;
    DashboardWindowSettings settings;
    DashboardNavigationPolicy policy;
    NativeUIStateStore uiStateStore;

    // The bridges, made by addBridges() in the order of bridges().
    std::shared_ptr<NativeWritingCopyBridge> writingCopyBridge;
    std::shared_ptr<NativeFileExportBridge> fileExportBridge;
    std::shared_ptr<NativePermissionBridge> permissionBridge;
    std::shared_ptr<NativeSettingsBridge> settingsBridge;
    std::shared_ptr<NativeThemeBridge> themeBridge;
    std::shared_ptr<NativePreferencesBridge> preferencesBridge;
    std::shared_ptr<NativeAudioBridge> audioBridge;
    std::shared_ptr<NativeUIStateBridge> uiStateBridge;
    std::shared_ptr<NativeSelectionBridge> selectionBridge;
    std::shared_ptr<NativeApplicationIconBridge> applicationIconBridge;
    std::shared_ptr<NativeUpdateBridge> updateBridge;

    std::unique_ptr<AppWindow> window;

    NativeAppLanguage language = NativeAppLanguage::english;
    NativeResolvedAppearance resolvedAppearance = NativeResolvedAppearance::light;
    WindowLoadingView loadingView;
    // The engine's start failed: the loading view says so, its spinner
    // stopped, instead of claiming a start under way.
    bool coreStartFailed = false;

    // The page finished loading and no navigation has started since.
    bool hasLoadedDashboard = false;
    // A web process has begun a page of ours in the window at least once.
    // From then on a document the user can type into may be there, even
    // before its load finishes, or after a load that timed out while the
    // page was arriving.
    bool pageEverStarted = false;
    // The web process of the page ended and no load has started since: the
    // page and whatever was written in it are gone.
    bool webProcessEnded = false;
    // A view that cannot tell a navigation's frame in advance asks about a
    // page-made document (blob, data) only at its response, after the load
    // has started: when that response is refused the page stays as it was,
    // so the start is undone and the failure that follows is no failure.
    bool loadedBeforeProvisionalStart = false;
    bool provisionalRefusedAtResponse = false;
    bool shutDown = false;
    std::optional<NativeSettingsSection> pendingSettingsSection;
    // The close question's answer, held when the view said the page went
    // away before it told of its web process's end.
    struct HeldCloseAnswer {
        WebScriptCompletion completion;
        WebScriptResult failure;
    };
    std::optional<HeldCloseAnswer> closeAnswerAtProcessEnd;

    // The one pending reload.
    Timer retry;
    // The load in flight fails when this fires before its document arrived.
    Timer loadTimeout;

    ObserverHandle applicationActiveObserver;
    ObserverHandle permissionChangeObserver;
    ObserverHandle workspaceActivationObserver;
    std::optional<std::string> preferencesObserverToken;
};

}  // namespace murmo
