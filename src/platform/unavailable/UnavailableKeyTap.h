#pragma once

// The key tap of a desktop without one (no X display, or one that refused
// the tap's connection): listening to other applications' keys is not
// allowed, the process is not a trusted accessibility client, no tap is ever
// created and asking for access grants nothing. A shortcut router on it
// fails to start and says why; nothing reads a key.

#include "platform/KeyTap.h"

namespace murmo {

class UnavailableKeyTap final : public KeyTap {
public:
    bool listenEventAccessGranted() const override { return false; }
    // It hears no application at all.
    bool reachesEveryApplication() const override { return false; }
    bool accessibilityTrusted() const override { return false; }
    std::shared_ptr<KeyEventTap> createTap(KeyTapCallback callback) override;
    bool requestListenEventAccess() override { return false; }
};

}  // namespace murmo
