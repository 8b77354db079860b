#include "platform/linux/xdg/XdgSettingsPages.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <map>
#include <string>
#include <vector>

#include "platform/linux/xdg/SettingsPageChoice.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

namespace {

// The entry's own program with one more argument, as an application
// description of its own (an entry's Exec line cannot be given arguments
// that are not files or addresses).
glib::Object<GAppInfo> withArgument(GAppInfo* entry, std::string_view argument) {
    const char* executable = g_app_info_get_executable(entry);
    if (!executable) return nullptr;
    const glib::String program(g_shell_quote(executable));
    const glib::String quotedArgument(g_shell_quote(std::string(argument).c_str()));
    // The command line is read as an Exec line, where "%" starts a field code.
    std::string commandLine;
    for (const char character : std::string(program.get()) + " " + quotedArgument.get()) {
        commandLine += character;
        if (character == '%') commandLine += '%';
    }
    GError* raw = nullptr;
    glib::Object<GAppInfo> info(g_app_info_create_from_commandline(commandLine.c_str(), g_app_info_get_name(entry),
                                                                   G_APP_INFO_CREATE_NONE, &raw));
    const glib::Error error(raw);
    return info;
}

bool launch(GAppInfo* info) {
    GError* raw = nullptr;
    const bool launched = g_app_info_launch(info, nullptr, nullptr, &raw) != FALSE;
    // Why a launch failed is not reported: the page is not there, either way.
    const glib::Error error(raw);
    return launched;
}

}  // namespace

bool XdgSettingsPages::open(SettingsPage page) {
    std::map<std::string, glib::Object<GDesktopAppInfo>, std::less<>> entries;
    std::vector<InstalledDesktopEntry> installed;
    for (const auto& candidate : settingsPageCandidates(page)) {
        const std::string id(candidate.desktopID);
        if (entries.contains(id)) continue;
        glib::Object<GDesktopAppInfo> entry(g_desktop_app_info_new(id.c_str()));
        if (!entry) continue;
        installed.push_back(
            {.desktopID = id, .showsInThisDesktop = g_desktop_app_info_get_show_in(entry.get(), nullptr) != FALSE});
        entries.emplace(id, std::move(entry));
    }
    const auto chosen = chooseSettingsPage(page, installed);
    if (!chosen) return false;
    GAppInfo* entry = G_APP_INFO(entries.find(chosen->desktopID)->second.get());
    if (chosen->argument.empty()) return launch(entry);
    const auto info = withArgument(entry, chosen->argument);
    return info && launch(info.get());
}

}  // namespace murmo
