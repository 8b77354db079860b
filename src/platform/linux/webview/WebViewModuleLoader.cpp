#include "platform/linux/webview/WebViewModuleLoader.h"

#include <dlfcn.h>
#include <gdk/gdk.h>
#include <glib.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include "runtime/TimingStage.h"

namespace murmo {

WebViewModuleLoader::WebViewModuleLoader(MainLoop& loop, std::filesystem::path modulePath)
    : loop_(loop), modulePath_(std::move(modulePath)), log_("webview-module") {}

WebViewModuleLoader::~WebViewModuleLoader() {
    if (idleSource_) g_source_remove(idleSource_);
}

std::filesystem::path WebViewModuleLoader::besideProgram() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : program.parent_path()) / kWebViewModuleFileName;
}

void WebViewModuleLoader::whenLoaded(Ready ready) {
    if (tried_) {
        loop_.post([this, alive = std::weak_ptr<int>(alive_), ready = std::move(ready)] {
            if (!alive.expired()) ready(module_);
        });
        return;
    }
    waiters_.push_back(std::move(ready));
    if (!idleSource_) idleSource_ = g_idle_add_full(G_PRIORITY_LOW, &WebViewModuleLoader::onIdle, this, nullptr);
}

int WebViewModuleLoader::onIdle(void* self) {
    auto& loader = *static_cast<WebViewModuleLoader*>(self);
    loader.idleSource_ = 0;
    loader.load();
    const auto alive = std::weak_ptr<int>(loader.alive_);
    for (auto& ready : std::exchange(loader.waiters_, {})) {
        if (alive.expired()) break;
        ready(loader.module_);
    }
    return G_SOURCE_REMOVE;
}

void WebViewModuleLoader::load() {
    tried_ = true;
    // What the window asked of the X server goes out before the loader holds
    // the thread.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    logTimingStage(log_, "webview_module_load_started", loop_.clock().now());
    void* handle = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return failWith(why ? why : modulePath_.string());
    }
    const auto entry =
        reinterpret_cast<WebViewModuleEntry>(dlsym(handle, std::string(kWebViewModuleEntryName).c_str()));
    const WebViewModule* module = entry ? entry() : nullptr;
    if (!module || module->version != kWebViewModuleVersion || !module->makeView || !module->editingTarget) {
        return failWith(modulePath_.string() + ": not this build's web view module");
    }
    module_ = module;
    logTimingStage(log_, "webview_module_loaded", loop_.clock().now());
}

void WebViewModuleLoader::failWith(const std::string& why) {
    std::fprintf(stderr, "murmo: the web view (%s); not available.\n", why.c_str());
    std::fflush(stderr);
}

}  // namespace murmo
