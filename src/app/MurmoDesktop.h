#pragma once

// The program's composition root: one place that builds the platform and the
// application on it. LinuxDesktop gives the real Linux backends (the defaults
// file, launch at login, the keyboard and the workspace and clipboard on an X
// display, accessibility over its bus, process records from /proc, the
// microphone, cues and speech on the sound server) and, for each of those that
// cannot open here, an unavailable port that grants and claims nothing;
// LinuxChrome gives the application object, the main menu, the windows, the
// dialogs, the tray on GTK and the session bus, and the dashboard's WebKit
// web view. The bundle, the engine process and its sockets are real. The
// HUD's panel is GtkHUDSurface, sharing the keyboard's raw input for presses
// anywhere; where it cannot open, an unavailable surface shows nothing.

#include <functional>
#include <memory>

#include "coordinator/DesktopCoordinatorDependencies.h"
#include "engine/MurmoLaunchConfiguration.h"
#include "platform/linux/LinuxChrome.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/bundle/LinuxUpdaterFactory.h"
#include "runtime/SystemIdGenerator.h"
#include "runtime/glib/GLibLoop.h"
#include "shell/MurmoAppDelegate.h"

namespace murmo {

// The dictation coordinator's dependencies as the program composes them on a
// desktop's ports: the user's preferred languages and locale, the engine
// found in and launched from `bundle`, the client on its own loopback
// transport. Tests of the program's road on a real desktop compose theirs
// here too, with a log they read and a bundle of their own.
DesktopCoordinatorDependencies composeProgramCoordinator(const DesktopPorts& ports, MainLoop& loop,
                                                         std::shared_ptr<IdGenerator> ids,
                                                         std::shared_ptr<LogSink> logSink,
                                                         std::shared_ptr<const Bundle> bundle);

class MurmoDesktop {
public:
    // GTK is open on X11 and `application` registered as the session's one
    // instance. The loop ends once the application has ended its run (after
    // the quit handshake).
    MurmoDesktop(GLibLoop& loop, MurmoLaunchConfiguration configuration, GtkApplication* application,
                 std::shared_ptr<const Bundle> bundle);
    ~MurmoDesktop();
    MurmoDesktop(const MurmoDesktop&) = delete;
    MurmoDesktop& operator=(const MurmoDesktop&) = delete;

    // What is unavailable for want of what it needs, one line each (see
    // LinuxDesktop::missingCapabilities() and LinuxChrome's).
    std::vector<std::string> missingCapabilities() const;
    // What the session limits of what opened, one line each
    // (LinuxDesktop::sessionLimits()).
    const std::vector<std::string>& sessionLimits() const { return desktop_.sessionLimits(); }

    void launch();
    // What a quit from the menu, the system or a signal does.
    void terminate();

private:
    std::shared_ptr<SystemIdGenerator> ids_ = std::make_shared<SystemIdGenerator>();
    std::shared_ptr<const Bundle> bundle_;
    LinuxDesktop desktop_;
    LinuxChrome chrome_;
    // Outlives the application, whose HUD draws on it.
    std::unique_ptr<HUDSurface> hud_;
    LinuxUpdaterFactory updaters_;
    std::shared_ptr<MurmoAppDelegate> delegate_;
};

}  // namespace murmo
