#pragma once

// Loads the web engine's module (WebViewModule.h) once, when the first web
// view is wanted, from the loop's idle time at a priority below every redraw
// and bus reply: a window shown in the same turn of the loop maps and paints
// first, and the tray's registration replies that have arrived are answered
// first. The module stays loaded for the life of the process (WebKit's
// threads never let it go).
//
// A module that cannot be loaded (missing, unreadable, without the entry or of
// another version) writes one line on standard error, "murmo: the web view
// (<why>); not available.", and every waiter hears null.
//
// Main thread only (GLib's default main context).

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/webview/WebViewModule.h"
#include "runtime/Logger.h"
#include "runtime/MainLoop.h"

namespace murmo {

class WebViewModuleLoader {
public:
    using Ready = std::function<void(const WebViewModule*)>;

    WebViewModuleLoader(MainLoop& loop, std::filesystem::path modulePath);
    ~WebViewModuleLoader();
    WebViewModuleLoader(const WebViewModuleLoader&) = delete;
    WebViewModuleLoader& operator=(const WebViewModuleLoader&) = delete;

    // Where the program's own module is: beside the running executable.
    static std::filesystem::path besideProgram();

    // `ready` runs from the loop once the load was tried, never inside this
    // call; the first call starts the load.
    void whenLoaded(Ready ready);
    // The module once loaded; null before and after a failed load.
    const WebViewModule* module() const { return module_; }
    bool hasTried() const { return tried_; }

private:
    static int onIdle(void* self);
    void load();
    void failWith(const std::string& why);

    MainLoop& loop_;
    std::filesystem::path modulePath_;
    Logger log_;
    const WebViewModule* module_ = nullptr;
    bool tried_ = false;
    unsigned idleSource_ = 0;
    std::vector<Ready> waiters_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace murmo
