#include "platform/linux/xdg/ApplicationDesktopEntry.h"

// Generated at configure time from resources/ApplicationEntry.desktop.in
// (src/CMakeLists.txt): kApplicationEntryTemplate.
#include "platform/linux/xdg/ApplicationEntryTemplate.h"

namespace murmo::application_desktop_entry {

namespace {

void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

// A key file's string escapes, which a reader undoes before it reads the
// Exec quoting.
std::string keyFileString(std::string_view value) {
    std::string escaped;
    for (const char c : value) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            case '\r': escaped += "\\r"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::string render(std::string_view identifier, const std::filesystem::path& executable) {
    std::string entry(kApplicationEntryTemplate);
    replaceAll(entry, "@MURMO_BUNDLE_IDENTIFIER@", identifier);
    replaceAll(entry, "@MURMO_ICON@", identifier);
    replaceAll(entry, "@MURMO_EXEC@", keyFileString(quotedExecArgument(executable.string())));
    return entry;
}

std::string fileName(std::string_view identifier) { return std::string(identifier) + ".desktop"; }

std::string quotedExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return quoted + "\"";
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
}

}  // namespace murmo::application_desktop_entry
