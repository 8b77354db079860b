#pragma once

#include <memory>

#include "platform/Accessibility.h"
#include "platform/Alert.h"
#include "platform/AppWindow.h"
#include "platform/AudioDevices.h"
#include "platform/AudioEngine.h"
#include "platform/Chrome.h"
#include "platform/CuePlayer.h"
#include "platform/DefaultsStore.h"
#include "platform/EventPoster.h"
#include "platform/HUDSurface.h"
#include "platform/IconRenderer.h"
#include "platform/InputActivity.h"
#include "platform/KeyTap.h"
#include "platform/LoginItem.h"
#include "platform/MicrophonePermission.h"
#include "platform/Pasteboard.h"
#include "platform/ProcessInfo.h"
#include "platform/SavePanel.h"
#include "platform/SettingsPages.h"
#include "platform/SpeechSynthesizer.h"
#include "platform/StatusItem.h"
#include "platform/TextMeasure.h"
#include "platform/UserInputWatch.h"
#include "platform/Workspace.h"

namespace murmo {

// What a person sees of the application itself, as one group: the program
// takes it from the toolkit's backends (LinuxChrome) and hands it, with the
// HUD's surface, to LinuxDesktop, which gives the rest of the ports.
struct ChromePorts {
    Chrome& chrome;
    SavePanel& savePanel;
    Alerts& alerts;
    StatusBar& statusBar;
    AppWindowFactory& windows;
};

// Every port of one desktop, as the composition root receives them: the
// program entry from LinuxDesktop, tests, benchmarks and the gallery from
// SimDesktop or LinuxDesktop. Components never take this struct; they take the
// few ports they use, handed out of it by the root.
//
// The desktop outlives everything built from it, so ports come as references;
// the ones that components keep alive from threads of their own (the key tap's
// thread, the audio thread and its recovery queue, the cue players) come as the
// shared pointers those components hold.
struct DesktopPorts {
    Accessibility& accessibility;
    Workspace& workspace;
    ProcessInfo& processInfo;
    InputActivity& inputActivity;
    Pasteboard& pasteboard;
    EventPoster& eventPoster;
    UserInputWatch& userInputWatch;
    DefaultsStore& defaults;
    Chrome& chrome;
    SavePanel& savePanel;
    Alerts& alerts;
    StatusBar& statusBar;
    AppWindowFactory& windows;
    LoginItem& loginItem;
    SettingsPages& settingsPages;
    SpeechSynthesizer& speechSynthesizer;
    HUDSurface& hud;
    TextMeasure& textMeasure;
    IconRenderer& iconRenderer;
    std::shared_ptr<KeyTap> keyTap;
    std::shared_ptr<AudioEngineFactory> audioEngines;
    std::shared_ptr<AudioDevices> audioDevices;
    std::shared_ptr<MicrophonePermission> microphonePermission;
    std::shared_ptr<CuePlayerFactory> cuePlayers;
};

}  // namespace murmo
