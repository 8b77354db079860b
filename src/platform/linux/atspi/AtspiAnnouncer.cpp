#include "platform/linux/atspi/AtspiAnnouncer.h"

#include <atspi/atspi-constants.h>

namespace murmo {

namespace {

constexpr char kNotificationId[] = "announcement";
constexpr int kInterruptingPriority = 90;
// The politeness of a live region (the bus's AtspiLive values, which the
// headers of at-spi2-core 2.46 do not name yet).
constexpr int kPolite = 1;
constexpr int kAssertive = 2;

}  // namespace

void AtspiAnnouncer::announce(const std::string& text, int priority) {
    if (!tree_.isRegistered() || text.empty()) return;
    AtspiOwnNode notification{.role = ATSPI_ROLE_NOTIFICATION, .name = text, .showing = false};
    // Hidden first, so each announcement is a notification appearing anew,
    // the same text twice included; readers ignore a notification hiding.
    tree_.setNode(kNotificationId, AtspiOwnTree::kRootId, notification);
    notification.showing = true;
    tree_.setNode(kNotificationId, AtspiOwnTree::kRootId, notification);
    const int politeness = priority >= kInterruptingPriority ? kAssertive : kPolite;
    tree_.emitAnnouncement(kNotificationId, text, politeness);
}

}  // namespace murmo
