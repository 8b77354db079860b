#include "platform/unavailable/UnavailableMicrophonePermission.h"

namespace murmo {

void UnavailableMicrophonePermission::requestAccess(std::function<void(bool granted)> completion) {
    if (completion) completion(false);
}

}  // namespace murmo
