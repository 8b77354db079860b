#include "platform/linux/webkit/WebKitMemoryMonitors.h"

#include <cstdlib>

namespace murmo {

void switchOffWebKitMemoryMonitors() { ::setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", /*overwrite=*/0); }

}  // namespace murmo
