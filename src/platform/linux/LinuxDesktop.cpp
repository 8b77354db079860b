#include "platform/linux/LinuxDesktop.h"

#include <filesystem>
#include <future>
#include <system_error>

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/gtk/GtkDisplayScale.h"
#include "platform/linux/procfs/ProcfsProcessInfo.h"
#include "platform/linux/x11/X11ClipboardPasteboard.h"
#include "platform/linux/x11/X11KeyTap.h"
#include "platform/linux/x11/X11RawInputListener.h"
#include "platform/linux/x11/X11Workspace.h"
#include "platform/linux/x11/XInputActivity.h"
#include "platform/linux/x11/XInputUserInputWatch.h"
#include "platform/linux/x11/XTestEventPoster.h"
#include "platform/linux/xdg/SessionType.h"
#include "platform/unavailable/UnavailableAccessibility.h"
#include "platform/unavailable/UnavailableAudioDevices.h"
#include "platform/unavailable/UnavailableAudioEngineFactory.h"
#include "platform/unavailable/UnavailableCuePlayerFactory.h"
#include "platform/unavailable/UnavailableEventPoster.h"
#include "platform/unavailable/UnavailableInputActivity.h"
#include "platform/unavailable/UnavailableKeyTap.h"
#include "platform/unavailable/UnavailableMicrophonePermission.h"
#include "platform/unavailable/UnavailablePasteboard.h"
#include "platform/unavailable/UnavailableSpeechSynthesizer.h"
#include "platform/unavailable/UnavailableUserInputWatch.h"
#include "platform/unavailable/UnavailableWorkspace.h"
#include "runtime/TimingStage.h"

namespace murmo {

namespace {

// The backend, or null after noting why it could not be opened.
template <class Backend>
Backend openedOrNull(Result<Backend> opened, std::string_view capability, std::vector<std::string>& missing) {
    if (opened) return std::move(*opened);
    missing.push_back(std::string(capability) + ": " + opened.error().message);
    return nullptr;
}

// How long opening the desktop may wait for the accessibility bus. A bus
// that misses it is asked again later (the session bus may still be starting
// it at login, slowly on a busy machine).
constexpr AXMessagingTimeout kAccessibilityConnectTimeout = 1.0f;

// The clipboard keeper beside the program in its bundle, when it is there.
std::optional<std::filesystem::path> clipboardKeeperBeside(const Bundle* bundle) {
    const auto program = bundle ? bundle->executableURL() : std::nullopt;
    if (!program) return std::nullopt;
    auto keeper = program->parent_path() / kClipboardKeeperName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(keeper, error)) return std::nullopt;
    return keeper;
}

// The real backend when it opened, else the unavailable one.
template <class Port, class Real, class Unavailable>
Port& realOr(const std::unique_ptr<Real>& real, const std::unique_ptr<Unavailable>& unavailable) {
    if (real) return *real;
    return *unavailable;
}

}  // namespace

LinuxDesktop::LinuxDesktop(MainLoop& loop, const EnvironmentMap& environment, std::shared_ptr<const Bundle> mainBundle,
                           SoundGroupOpener openSound)
    : defaults_(environment, Logger("defaults")),
      loginItem_(environment, mainBundle),
      // The HUD's painter draws text at the toolkit's text resolution: its
      // measures follow the same one.
      textMeasure_([] { return GtkDisplayScale::currentTextScale(gdk_display_get_default()); }),
      // Read from /proc, which needs neither a display nor a bus: a record
      // that cannot be read is absent, /proc or not.
      processInfo_(std::make_unique<ProcfsProcessInfo>()) {
    const Logger log("start");
    // Nothing of the sound group touches the display's backends or the main
    // loop while it opens; the future joins its thread on every way out.
    auto sound = std::async(std::launch::async, [&loop, openSound] { return openSound(loop); });
    const auto display = environment.find("DISPLAY");
    if (display == environment.end() || display->second.empty()) {
        missing_.push_back(
            "keyboard (the shortcut, posted keys, the input counters and watch): no X display, DISPLAY is not set");
        missing_.push_back(
            "focus and text (accessibility, the workspace, the clipboard): no X display, DISPLAY is not set");
    } else {
        openFocusAndText(loop, display->second, mainBundle.get());
        logTimingStage(log, "start_focus_and_text_opened", loop.clock().now());
        openKeyboard(loop, display->second, isWaylandSession(environment));
        logTimingStage(log, "start_keyboard_opened", loop.clock().now());
    }
    adoptSound(sound.get());
    logTimingStage(log, "start_sound_opened", loop.clock().now());
    refuseWhatDidNotOpen();
}

LinuxDesktop::~LinuxDesktop() = default;

void LinuxDesktop::openFocusAndText(MainLoop& loop, const std::string& name, const Bundle* mainBundle) {
    // Each on its own: what one of them lacks takes nothing from the others.
    workspace_ = openedOrNull(X11Workspace::open(loop, name), "focus and text (the workspace)", missing_);
    pasteboard_ = openedOrNull(
        X11ClipboardPasteboard::open(name, X11ClipboardPasteboard::kLimits, clipboardKeeperBeside(mainBundle)),
        "focus and text (the clipboard)", missing_);
    // On a display the port stays real without its bus: it reports itself
    // untrusted until the bus answers, as a desktop that refuses
    // accessibility does, and becomes trusted once a bus slow to start does.
    accessibility_ = std::make_unique<AtspiAccessibility>();
    if (!accessibility_->startFocusTracking(kAccessibilityConnectTimeout)) {
        missing_.push_back(
            "focus and text (accessibility): the accessibility bus does not answer yet (neither AT_SPI_BUS_ADDRESS "
            "nor the session bus's org.a11y.Bus)");
    }
}

void LinuxDesktop::adoptSound(SoundGroup sound) {
    // The sound group's lines came first before it had a thread of its own.
    missing_.insert(missing_.begin(), sound.missing.begin(), sound.missing.end());
    soundMissing_ = std::move(sound.whyUnavailable);
    if (!sound.opened()) return;
    audioEngines_ = std::move(sound.audioEngines);
    audioDevices_ = std::move(sound.audioDevices);
    microphonePermission_ = std::move(sound.microphonePermission);
    cuePlayers_ = std::move(sound.cuePlayers);
    speechSynthesizer_ = std::move(sound.speech);
}

void LinuxDesktop::openKeyboard(MainLoop& loop, const std::string& name, bool waylandSession) {
    keyTap_ = openedOrNull(X11KeyTap::open(name, waylandSession ? X11KeyTap::Reach::x11ApplicationsOnly
                                                                : X11KeyTap::Reach::everyApplication),
                           "keyboard (the shortcut)", missing_);
    if (keyTap_ && waylandSession) {
        limits_.push_back("a Wayland session: the shortcut and typed keys reach X11 applications only");
    }
    eventPoster_ = openedOrNull(XTestEventPoster::open(loop, name, keyTap_ ? keyTap_->ownKeyboardGrab() : nullptr),
                                "keyboard (posted keys)", missing_);
    // The counters and the watch read the same raw events, and leave out the
    // keys the shortcut claims.
    if (auto listener = openedOrNull(X11RawInputListener::open(name, keyTap_ ? keyTap_->claimedKeys() : nullptr),
                                     "keyboard (the input counters and watch)", missing_)) {
        XInputActivity::SecureInputProbe secureInput;
        if (accessibility_)
            secureInput = [accessibility = accessibility_.get()] { return accessibility->isSecureTextFocused(); };
        inputActivity_ = std::make_unique<XInputActivity>(listener, std::move(secureInput));
        userInputWatch_ = std::make_unique<XInputUserInputWatch>(listener);
        rawInput_ = std::move(listener);
    }
}

void LinuxDesktop::refuseWhatDidNotOpen() {
    if (!accessibility_) unavailableAccessibility_ = std::make_unique<UnavailableAccessibility>();
    if (!workspace_) unavailableWorkspace_ = std::make_unique<UnavailableWorkspace>();
    if (!pasteboard_) unavailablePasteboard_ = std::make_unique<UnavailablePasteboard>();
    if (!keyTap_) unavailableKeyTap_ = std::make_shared<UnavailableKeyTap>();
    if (!eventPoster_) unavailableEventPoster_ = std::make_unique<UnavailableEventPoster>();
    if (!inputActivity_) {
        // Secure input is the accessibility backend's to tell, counters or not.
        UnavailableInputActivity::SecureInputProbe secureInput;
        if (accessibility_)
            secureInput = [accessibility = accessibility_.get()] { return accessibility->isSecureTextFocused(); };
        unavailableInputActivity_ = std::make_unique<UnavailableInputActivity>(std::move(secureInput));
    }
    if (!userInputWatch_) unavailableUserInputWatch_ = std::make_unique<UnavailableUserInputWatch>();
    if (!speechSynthesizer_) {
        audioEngines_ = std::make_shared<UnavailableAudioEngineFactory>();
        audioDevices_ = std::make_shared<UnavailableAudioDevices>();
        microphonePermission_ = std::make_shared<UnavailableMicrophonePermission>();
        cuePlayers_ = std::make_shared<UnavailableCuePlayerFactory>(soundMissing_);
        unavailableSpeechSynthesizer_ = std::make_unique<UnavailableSpeechSynthesizer>(soundMissing_);
    }
}

DesktopPorts LinuxDesktop::ports(const ChromePorts& chrome, HUDSurface& hud) {
    return DesktopPorts{
        .accessibility = realOr<Accessibility>(accessibility_, unavailableAccessibility_),
        .workspace = realOr<Workspace>(workspace_, unavailableWorkspace_),
        .processInfo = *processInfo_,
        .inputActivity = realOr<InputActivity>(inputActivity_, unavailableInputActivity_),
        .pasteboard = realOr<Pasteboard>(pasteboard_, unavailablePasteboard_),
        .eventPoster = realOr<EventPoster>(eventPoster_, unavailableEventPoster_),
        .userInputWatch = realOr<UserInputWatch>(userInputWatch_, unavailableUserInputWatch_),
        .defaults = defaults_,
        .chrome = chrome.chrome,
        .savePanel = chrome.savePanel,
        .alerts = chrome.alerts,
        .statusBar = chrome.statusBar,
        .windows = chrome.windows,
        .loginItem = loginItem_,
        .settingsPages = settingsPages_,
        .speechSynthesizer = realOr<SpeechSynthesizer>(speechSynthesizer_, unavailableSpeechSynthesizer_),
        .hud = hud,
        .textMeasure = textMeasure_,
        .iconRenderer = iconRenderer_,
        .keyTap = keyTap_ ? std::static_pointer_cast<KeyTap>(keyTap_) : unavailableKeyTap_,
        .audioEngines = audioEngines_,
        .audioDevices = audioDevices_,
        .microphonePermission = microphonePermission_,
        .cuePlayers = cuePlayers_,
    };
}

}  // namespace murmo
