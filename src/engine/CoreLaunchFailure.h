#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/Error.h"

namespace murmo {

// A folder the engine's launch makes in the application data folder could not
// be prepared, so no engine was started: the bundled engine's working folder,
// or the folder of its diagnostics log (no engine runs without its filtered
// log). Only which folder and the system's reason travel here; the path stays
// in the launch error's message, which is logged privately.
struct CoreFolderUnavailable {
    enum class Folder { runtime, diagnostics };

    Folder folder = Folder::diagnostics;
    // The errno value the system gave.
    int systemError = 0;

    // "Runtime" or "Diagnostics", as a line about the folder starts.
    std::string_view folderName() const;
    // The system's own words for it, e.g. "Not a directory".
    std::string systemReason() const;

    bool operator==(const CoreFolderUnavailable&) const = default;
};

// Why the supervisor refused to launch the engine.
struct CoreLaunchFailure {
    // As launches have always been refused: the supervisor's own
    // CoreProcessError as an Error, or the platform's error unchanged. Its
    // message may name paths of the user's.
    Error error;
    // Set when what failed was preparing one of the engine's folders.
    std::optional<CoreFolderUnavailable> folder;

    bool operator==(const CoreLaunchFailure&) const = default;
};

using CoreLaunchResult = std::expected<void, CoreLaunchFailure>;

inline std::unexpected<CoreLaunchFailure> launchRefused(Error error, std::optional<CoreFolderUnavailable> folder = {}) {
    return std::unexpected(CoreLaunchFailure{std::move(error), folder});
}

}  // namespace murmo
