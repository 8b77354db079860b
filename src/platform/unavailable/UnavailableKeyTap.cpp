#include "platform/unavailable/UnavailableKeyTap.h"

namespace murmo {

std::shared_ptr<KeyEventTap> UnavailableKeyTap::createTap(KeyTapCallback) { return nullptr; }

}  // namespace murmo
