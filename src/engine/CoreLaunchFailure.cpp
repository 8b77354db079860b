#include "engine/CoreLaunchFailure.h"

#include <system_error>

namespace murmo {

std::string_view CoreFolderUnavailable::folderName() const {
    switch (folder) {
        case Folder::runtime: return "Runtime";
        case Folder::diagnostics: return "Diagnostics";
    }
    return "Diagnostics";
}

std::string CoreFolderUnavailable::systemReason() const { return std::generic_category().message(systemError); }

}  // namespace murmo
