// The page's handlers: one table the window walks to make the bridges, add
// their handlers and remove them again.

#include <array>
#include <utility>
#include <variant>

#include "shell/dashboard/DashboardWindowController.h"
#include "shell/dashboard/DashboardWindowControllerState.h"

namespace murmo {

auto DashboardWindowController::State::bridges() -> std::span<const BridgeRow> {
    static constexpr std::array rows{
        BridgeRow{.handlerName = NativeWritingCopyBridge::kHandlerName,
                  .make = [](State& s, const NativePreferencesSnapshot&) -> BridgeHandler {
                      s.writingCopyBridge =
                          NativeWritingCopyBridge::create(s.ports.loop, s.settings.coreURL, s.ports.pasteboard);
                      return s.writingCopyBridge->handler();
                  }},
        BridgeRow{.handlerName = NativeFileExportBridge::kHandlerName,
                  .make = [](State& s, const NativePreferencesSnapshot&) -> BridgeHandler {
                      s.fileExportBridge =
                          NativeFileExportBridge::create(s.ports.loop, s.settings.coreURL, s.ports.savePanel);
                      return s.fileExportBridge->handler();
                  }},
        BridgeRow{.handlerName = NativePermissionBridge::kHandlerName,
                  .make = [](State& s, const NativePreferencesSnapshot&) -> BridgeHandler {
                      s.permissionBridge =
                          NativePermissionBridge::create(s.ports.loop, s.settings.coreURL, s.ports.permissions);
                      return s.permissionBridge->handler();
                  }},
        BridgeRow{.handlerName = NativeSettingsBridge::kHandlerName,
                  .make = [](State& s, const NativePreferencesSnapshot&) -> BridgeHandler {
                      s.settingsBridge = NativeSettingsBridge::create(s.ports.loop, s.settings.coreURL,
                                                                      {NativeSettingsCommand::Action::open});
                      return s.settingsBridge->scriptMessageHandler();
                  }},
        BridgeRow{.handlerName = NativeThemeBridge::kHandlerName,
                  .make = [](State& s, const NativePreferencesSnapshot&) -> BridgeHandler {
                      s.themeBridge = NativeThemeBridge::create(s.ports.loop, s.settings.coreURL);
                      return s.themeBridge->scriptMessageHandler();
                  }},
        BridgeRow{.handlerName = NativePreferencesBridge::kHandlerName,
                  .make = [](State& s, const NativePreferencesSnapshot&) -> BridgeHandler {
                      s.preferencesBridge =
                          NativePreferencesBridge::create(s.ports.loop, s.settings.coreURL, s.settings.preferences);
                      return s.preferencesBridge->handler();
                  }},
        // A page still recording while the application quits is answered
        // rather than left waiting.
        BridgeRow{.handlerName = NativeAudioBridge::kHandlerName,
                  .make = [](State& s, const NativePreferencesSnapshot&) -> BridgeHandler {
                      s.audioBridge = NativeAudioBridge::create(s.ports.loop, s.settings.coreURL);
                      return s.audioBridge->handler();
                  },
                  .keptAtShutdown = true},
        BridgeRow{.handlerName = NativeUIStateBridge::kHandlerName,
                  .make = [](State& s, const NativePreferencesSnapshot&) -> BridgeHandler {
                      s.uiStateBridge = NativeUIStateBridge::create(s.ports.loop, s.settings.coreURL);
                      return s.uiStateBridge->scriptMessageHandler();
                  }},
        BridgeRow{.handlerName = NativeSelectionBridge::kHandlerName,
                  .make = [](State& s, const NativePreferencesSnapshot& preferences) -> BridgeHandler {
                      s.selectionBridge =
                          NativeSelectionBridge::create(s.ports.selection, s.settings.coreURL, preferences.uiLanguage);
                      return s.selectionBridge->handler();
                  }},
        BridgeRow{.handlerName = NativeApplicationIconBridge::kHandlerName,
                  .make = [](State& s, const NativePreferencesSnapshot&) -> BridgeHandler {
                      s.applicationIconBridge = NativeApplicationIconBridge::create(
                          s.ports.loop, s.settings.coreURL, s.ports.workspace, s.ports.iconRenderer);
                      return s.applicationIconBridge->handler();
                  }},
        BridgeRow{.handlerName = NativeUpdateBridge::kHandlerName,
                  .make = [](State& s, const NativePreferencesSnapshot&) -> BridgeHandler {
                      s.updateBridge = NativeUpdateBridge::create(s.ports.loop, s.settings.coreURL, s.settings.updates);
                      return s.updateBridge->handler();
                  }},
    };
    return rows;
}

void DashboardWindowController::State::addBridges(WebView& view, const NativePreferencesSnapshot& preferences) {
    for (const auto& row : bridges()) {
        auto handler = row.make(*this, preferences);
        // The names are fixed and each is added once, so the view refuses
        // none.
        if (auto* withReply = std::get_if<ScriptMessageHandlerWithReply>(&handler)) {
            (void)view.addScriptMessageHandlerWithReply(row.handlerName, std::move(*withReply));
        } else {
            (void)view.addScriptMessageHandler(row.handlerName, std::get<ScriptMessageHandler>(std::move(handler)));
        }
    }
}

void DashboardWindowController::State::removeBridgeHandlers(WebView& view) const {
    for (const auto& row : bridges()) {
        if (!row.keptAtShutdown) view.removeScriptMessageHandler(row.handlerName);
    }
}

}  // namespace murmo
