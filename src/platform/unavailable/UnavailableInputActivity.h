#pragma once

// The input counters of a desktop whose input events cannot be read: every
// count stays 0, as nothing of the user's input is seen. Secure input is not
// an input event: it is what the secure-input probe says (on Linux the
// accessibility backend's "password text has the focus", which works without
// the counters), and never on without one.

#include <functional>

#include "platform/InputActivity.h"

namespace murmo {

class UnavailableInputActivity final : public InputActivity {
public:
    // Called on the main thread; must not block. None: never secure.
    using SecureInputProbe = std::function<bool()>;

    explicit UnavailableInputActivity(SecureInputProbe secureInput = {}) : secureInput_(std::move(secureInput)) {}

    std::uint32_t eventCount(InputEventType type) override;
    bool isSecureEventInputEnabled() override;

private:
    SecureInputProbe secureInput_;
};

}  // namespace murmo
