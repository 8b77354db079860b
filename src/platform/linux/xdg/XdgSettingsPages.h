#pragma once

// The desktop's settings pages through its installed desktop entries (GIO's
// desktop-file folders: $XDG_DATA_HOME and $XDG_DATA_DIRS, as GIO read them
// when first asked), chosen as SettingsPageChoice.h says and started through
// GIO like a launcher starts them. An entry whose program is not installed
// counts as missing. Main thread only.

#include "platform/SettingsPages.h"

namespace murmo {

class XdgSettingsPages final : public SettingsPages {
public:
    bool open(SettingsPage page) override;
};

}  // namespace murmo
