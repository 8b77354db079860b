#pragma once

// libatspi on its own, as the floor of what our accessibility port costs: the
// focused editable text found by walking the bus's tree, with no cache and
// no bookkeeping of ours.

#include <atspi/atspi.h>
#include <sys/types.h>

namespace murmo::bench {

// The focused editable text under `node`, with a reference of its own.
inline AtspiAccessible* focusedEditableText(AtspiAccessible* node) {
    if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_TEXT) {
        AtspiStateSet* states = atspi_accessible_get_state_set(node);
        const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        g_object_unref(states);
        if (focused) return static_cast<AtspiAccessible*>(g_object_ref(node));
    }
    const int children = atspi_accessible_get_child_count(node, nullptr);
    for (int index = 0; index < children; ++index) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, index, nullptr);
        if (!child) continue;
        AtspiAccessible* found = focusedEditableText(child);
        g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

// The focused editable text of the application with this pid, if any.
inline AtspiAccessible* focusedEditableTextOf(pid_t pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const int applications = atspi_accessible_get_child_count(desktop, nullptr);
    for (int index = 0; index < applications && !found; ++index) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, index, nullptr);
        if (!application) continue;
        if (atspi_accessible_get_process_id(application, nullptr) == static_cast<guint>(pid)) {
            found = focusedEditableText(application);
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
}

}  // namespace murmo::bench
