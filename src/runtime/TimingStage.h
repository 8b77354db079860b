#pragma once

// The steps a dictation takes on its way to the user's field, one debug line
// each, so a slow road shows where it waits: "Native timing stage=<name>
// monotonic_ns=<when>". The line carries a step's name and the time only,
// never any text; measurements line the stages up against the operation's own
// timing lines by their monotonic times.

#include <string_view>

#include "runtime/Clock.h"
#include "runtime/Logger.h"

namespace murmo {

inline void logTimingStage(const Logger& log, std::string_view stage, MonotonicTime at) {
    log.debug("Native timing stage={} monotonic_ns={}", logPublic(stage), logPublic(toUptimeNanoseconds(at)));
}

}  // namespace murmo
