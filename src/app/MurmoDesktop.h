#pragma once

// The program's composition root: one place that builds the platform and the
// application on it. LinuxDesktop gives the real Linux backends (the defaults
// file, launch at login, the keyboard and the workspace and clipboard on an X
// display, accessibility over its bus, process records from /proc, the
// microphone, cues and speech on the sound server) and, for each of those that
// cannot open here, an unavailable port that grants and claims nothing; the
// bundle, the engine process and its sockets are real. Only the chrome (the
// application object, the tray, windows, alerts, the save panel, the web
// view, the HUD's surface) is still the simulated desktop's: what a person
// would see of the status menu and the dashboard is printed as lines on
// standard output meanwhile.

#include <functional>
#include <memory>

#include "app/ConsoleChrome.h"
#include "coordinator/DesktopCoordinatorDependencies.h"
#include "engine/MurmoLaunchConfiguration.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/bundle/FileSystemBundle.h"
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
    MurmoDesktop(GLibLoop& loop, MurmoLaunchConfiguration configuration);
    ~MurmoDesktop();
    MurmoDesktop(const MurmoDesktop&) = delete;
    MurmoDesktop& operator=(const MurmoDesktop&) = delete;

    // Runs once the application object has ended its run (after the quit
    // handshake).
    void setOnTerminated(std::function<void()> onTerminated);

    // What is unavailable for want of what it needs, one line each (see
    // LinuxDesktop::missingCapabilities()).
    const std::vector<std::string>& missingCapabilities() const { return desktop_.missingCapabilities(); }

    void launch();
    // What a quit from the menu, the system or a signal does.
    void terminate();

private:
    GLibLoop& loop_;
    std::shared_ptr<SystemIdGenerator> ids_ = std::make_shared<SystemIdGenerator>();
    std::shared_ptr<FileSystemBundle> bundle_;
    LinuxDesktop desktop_;
    LinuxUpdaterFactory updaters_;
    ConsoleChrome console_;
    std::shared_ptr<MurmoAppDelegate> delegate_;
};

}  // namespace murmo
