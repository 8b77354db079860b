#include "coordinator/ShortcutOperation.h"

namespace murmo {

std::string_view rawValue(ShortcutOperationMode mode) {
    switch (mode) {
        case ShortcutOperationMode::dictation: return "dictation";
        case ShortcutOperationMode::agent: return "agent";
        case ShortcutOperationMode::pending: return "pending";
    }
    return "dictation";
}

ShortcutOperationMode ShortcutOperation::mode() const {
    if (isPending()) return ShortcutOperationMode::pending;
    return isAgent() ? ShortcutOperationMode::agent : ShortcutOperationMode::dictation;
}

ShortcutDictation* ShortcutOperation::dictation() {
    if (auto* pending = std::get_if<PendingStart>(&purpose)) return &pending->dictation;
    return std::get_if<ShortcutDictation>(&purpose);
}

const ShortcutDictation* ShortcutOperation::dictation() const {
    if (const auto* pending = std::get_if<PendingStart>(&purpose)) return &pending->dictation;
    return std::get_if<ShortcutDictation>(&purpose);
}

bool ShortcutOperation::resolveAsDictation() {
    auto* pending = std::get_if<PendingStart>(&purpose);
    if (!pending) return false;
    auto dictation = std::move(pending->dictation);
    purpose = std::move(dictation);
    return true;
}

bool ShortcutOperation::resolveAsAgent() {
    if (!isPending()) return false;
    purpose = AgentOperation::resolvedFromPendingPress();
    return true;
}

}  // namespace murmo
