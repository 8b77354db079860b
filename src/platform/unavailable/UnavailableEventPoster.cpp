#include "platform/unavailable/UnavailableEventPoster.h"

namespace murmo {

std::unique_ptr<KeyboardEventSource> UnavailableEventPoster::makeEventSource() { return nullptr; }

void UnavailableEventPoster::post(const KeyboardEvent&) {}

}  // namespace murmo
