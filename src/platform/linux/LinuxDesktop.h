#pragma once

// The desktop of a Linux session: every port whose Linux backend opens is the
// real one; a port whose backend cannot open on this machine is an
// unavailable one (src/platform/unavailable), which grants nothing and
// refuses every request, so the status line, the menus and the dashboard
// read it as not granted and no device or permission is claimed that is not
// there. It holds no chrome and no HUD surface: whoever composes the ports
// hands those in (the program LinuxChrome's group and its GtkHUDSurface, or
// the unavailable surface; tests of the dictation road a simulated desktop's),
// and they must outlive the ports handed out.
//
// Each port group that falls back gives one line in missingCapabilities():
// - keyboard (the shortcut tap, posted keys, the input counters and the input
//   watch): each opens on the X display (DISPLAY) on its own;
// - focus and text: the workspace and the clipboard each open on the X
//   display on their own; accessibility needs the display, and without its
//   bus it stays the real port that reads as untrusted until the bus answers
//   (a bus started slowly at login is not lost for the run); process records
//   come from /proc and need neither.
//   Mixing real and unavailable ports here stays coherent, as an unavailable
//   port claims nothing: without accessibility, say, delivery finds no
//   focused element and refuses, while the clipboard stays the user's own;
// - sound (the microphone's audio engine, audio devices, the microphone's
//   permission, cues, speech): the sound server (PULSE_SERVER or the user's
//   own) and speech, all or none, opened by the given opener (the program's
//   loads the sound module, platform/linux/sound/SoundModule.h, tests link
//   openSoundGroup). They open on a thread of their own while the display's
//   groups open on the calling one: neither waits on the other's round trips
//   or library loads, and their lines keep their order (sound first).
//
// In a Wayland session (WAYLAND_DISPLAY or XDG_SESSION_TYPE; the display is
// then XWayland's) the keyboard opens as on X11, but the key tap says it
// does not reach every application, so listening to keys reads as not
// allowed, and sessionLimits() says what works.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DesktopPorts.h"
#include "platform/linux/cairo/CairoIconRenderer.h"
#include "platform/linux/cairo/PangoTextMeasure.h"
#include "platform/linux/sound/SoundGroup.h"
#include "platform/linux/xdg/JsonFileDefaultsStore.h"
#include "platform/linux/xdg/XdgAutostartLoginItem.h"
#include "platform/linux/xdg/XdgSettingsPages.h"
#include "runtime/Environment.h"
#include "runtime/MainLoop.h"

namespace murmo {

class AtspiAccessibility;
class ProcfsProcessInfo;
class X11ClipboardPasteboard;
class X11KeyTap;
class X11RawInputListener;
class X11Workspace;
class XTestEventPoster;
class XInputActivity;
class XInputUserInputWatch;

// The clipboard keeper's file name, beside the program in its bundle: it
// keeps what we own on the clipboard after we quit when no clipboard
// manager does.
inline constexpr std::string_view kClipboardKeeperName = "murmo-clipboard-keeper";

class LinuxDesktop {
public:
    // `environment` names the display (DISPLAY) and the XDG folders;
    // `openSound` opens the sound group, on a thread of its own.
    LinuxDesktop(MainLoop& loop, const EnvironmentMap& environment, std::shared_ptr<const Bundle> mainBundle,
                 SoundGroupOpener openSound);
    ~LinuxDesktop();
    LinuxDesktop(const LinuxDesktop&) = delete;
    LinuxDesktop& operator=(const LinuxDesktop&) = delete;

    // Every port: this desktop's own, with `chrome` and `hud` in their places.
    DesktopPorts ports(const ChromePorts& chrome, HUDSurface& hud);
    // The preferences file, which the toolkit's chrome reads before there
    // are ports to compose.
    DefaultsStore& defaults() { return defaults_; }
    // The raw X input the input counters and watch read, for the HUD's
    // presses anywhere; null when it did not open.
    std::shared_ptr<X11RawInputListener> rawInput() const { return rawInput_; }
    // One line per port group (or port) that is unavailable for want of what
    // it needs, saying which ports and why.
    const std::vector<std::string>& missingCapabilities() const { return missing_; }
    // One line per limit of the session on what does open.
    const std::vector<std::string>& sessionLimits() const { return limits_; }

private:
    void openKeyboard(MainLoop& loop, const std::string& displayName, bool waylandSession);
    void openFocusAndText(MainLoop& loop, const std::string& displayName, const Bundle* mainBundle);
    // The sound group as opened on its own thread, taken in on this one.
    void adoptSound(SoundGroup sound);
    // The unavailable ports for whatever did not open.
    void refuseWhatDidNotOpen();

    JsonFileDefaultsStore defaults_;
    XdgAutostartLoginItem loginItem_;
    XdgSettingsPages settingsPages_;
    CairoIconRenderer iconRenderer_;
    PangoTextMeasure textMeasure_;
    // Before the input counters, whose secure-input probe asks it: it is
    // destroyed after them.
    std::unique_ptr<AtspiAccessibility> accessibility_;
    std::unique_ptr<X11Workspace> workspace_;
    std::unique_ptr<ProcfsProcessInfo> processInfo_;
    std::unique_ptr<X11ClipboardPasteboard> pasteboard_;
    std::shared_ptr<X11KeyTap> keyTap_;
    std::unique_ptr<XTestEventPoster> eventPoster_;
    std::unique_ptr<XInputActivity> inputActivity_;
    std::unique_ptr<XInputUserInputWatch> userInputWatch_;
    std::shared_ptr<X11RawInputListener> rawInput_;
    // Real or unavailable, whichever opened.
    std::shared_ptr<AudioEngineFactory> audioEngines_;
    std::shared_ptr<AudioDevices> audioDevices_;
    std::shared_ptr<MicrophonePermission> microphonePermission_;
    std::shared_ptr<CuePlayerFactory> cuePlayers_;
    std::unique_ptr<SpeechSynthesizer> speechSynthesizer_;
    // The unavailable ports, each made only when its real one did not open
    // (after accessibility_: the unavailable input counters may probe it).
    std::unique_ptr<Accessibility> unavailableAccessibility_;
    std::unique_ptr<Workspace> unavailableWorkspace_;
    std::unique_ptr<Pasteboard> unavailablePasteboard_;
    std::shared_ptr<KeyTap> unavailableKeyTap_;
    std::unique_ptr<EventPoster> unavailableEventPoster_;
    std::unique_ptr<InputActivity> unavailableInputActivity_;
    std::unique_ptr<UserInputWatch> unavailableUserInputWatch_;
    std::unique_ptr<SpeechSynthesizer> unavailableSpeechSynthesizer_;
    // Why sound is unavailable, for the cue and speech notices.
    std::string soundMissing_;
    std::vector<std::string> missing_;
    std::vector<std::string> limits_;
};

}  // namespace murmo
