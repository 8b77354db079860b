#include "platform/unavailable/UnavailableUserInputWatch.h"

namespace murmo {

std::unique_ptr<UserInputMonitor> UnavailableUserInputWatch::addGlobalMonitor(Handler) { return nullptr; }

}  // namespace murmo
