#include "platform/unavailable/UnavailableInputActivity.h"

namespace murmo {

std::uint32_t UnavailableInputActivity::eventCount(InputEventType) { return 0; }

bool UnavailableInputActivity::isSecureEventInputEnabled() { return secureInput_ && secureInput_(); }

}  // namespace murmo
