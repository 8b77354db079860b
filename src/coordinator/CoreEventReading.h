#pragma once

// How the coordinator reads an engine event: a type under its dotted or its
// short name, a string field compared whole (a field of another JSON kind
// counts as absent), and the engine's own time of the event.

#include <optional>
#include <string_view>

#include "engine/CoreWireTypes.h"
#include "engine/JSONValue.h"
#include "runtime/Clock.h"

namespace murmo {

inline bool stringFieldIs(const JSONValue::Object& data, std::string_view key, std::string_view expected) {
    const auto* value = stringMember(data, key);
    return value && *value == expected;
}

inline bool isType(const CoreEvent& event, std::string_view dotted, std::string_view shortName) {
    return event.type == dotted || event.type == shortName;
}

inline std::optional<MonotonicTime> eventTime(const CoreEvent& event) {
    if (!event.monotonicNanoseconds) return std::nullopt;
    return MonotonicTime(Duration(static_cast<Duration::rep>(*event.monotonicNanoseconds)));
}

}  // namespace murmo
