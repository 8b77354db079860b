#pragma once

// The application's desktop entry. The launcher's entry that `cmake --install`
// writes and the autostart entry the program writes for launch at login are
// both made from one template (resources/ApplicationEntry.desktop.in), so their
// name, icon and command cannot drift apart: both are named after the bundle
// identifier, show the icon of that name and run the bundle's program.
//
// The template's placeholders, filled the same way by both writers:
//   @MURMO_BUNDLE_IDENTIFIER@  the bundle identifier (it marks the entry as ours)
//   @MURMO_ICON@               the icon's name: the bundle identifier
//   @MURMO_EXEC@               the program's absolute path, quoted by
//                              quotedExecArgument, then escaped as a key-file
//                              string (the entry takes no %-codes)

#include <filesystem>
#include <string>
#include <string_view>

namespace murmo::application_desktop_entry {

// The key that marks an entry as this application's.
inline constexpr std::string_view kIdentifierKey = "X-Murmo-Bundle-Identifier";

// The entry for the bundle `identifier` whose program is `executable`, as
// key-file text. `identifier` must be a plain file name (isPlainFileName).
std::string render(std::string_view identifier, const std::filesystem::path& executable);

// The entry's file name: "<identifier>.desktop".
std::string fileName(std::string_view identifier);

// One Exec argument: always quoted, with `"`, `` ` ``, `$` and `\` escaped and
// `%` doubled, so any path reaches the program as it is.
std::string quotedExecArgument(std::string_view argument);

// ASCII letters, digits, ".", "-" and "_" only, and not "." or "..": a name
// that is safe as a file name and as an icon name.
bool isPlainFileName(std::string_view name);

}  // namespace murmo::application_desktop_entry
