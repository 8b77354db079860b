#pragma once

// Announcements for screen readers through this process's own accessible
// tree, in the two ways readers on this desktop present them: an
// Announcement event (object:announcement, which newer readers speak), and a
// notification node of the tree that becomes showing with the text as its
// name (object:state-changed:showing on role NOTIFICATION, which older ones
// such as Orca 43 speak: role, then name). Nothing waits for the bus.

#include <string>

#include "platform/linux/atspi/AtspiOwnTree.h"

namespace murmo {

class AtspiAnnouncer {
public:
    explicit AtspiAnnouncer(AtspiOwnTree& tree) : tree_(tree) {}

    // True once the tree is registered on the bus.
    bool isAvailable() const { return tree_.isRegistered(); }
    // `priority` as the HUD port counts it: 90 and above interrupts.
    void announce(const std::string& text, int priority);

private:
    AtspiOwnTree& tree_;
};

}  // namespace murmo
