#pragma once

// The assistant's side of a shortcut operation: the question as the engine
// heard it, whether the engine still has to accept a switch from a pending
// press, and the lookups of an answer the release did not bring. The
// lookups' timer ends with the operation. The operation's run shows, speaks
// and asks; this is what it keeps meanwhile.

#include <optional>
#include <string>
#include <variant>

#include "runtime/LoopHandle.h"

namespace murmo {

struct AgentOperation {
    // No lookup yet: the answer may still come with the release or an event.
    struct AwaitingAnswer {};
    // Lookups begun (once per operation); the next one waits on its timer.
    struct LookingUp {
        Timer nextLookup;
    };

    // Made from a pending press: the engine has yet to answer the switch.
    static AgentOperation resolvedFromPendingPress() {
        AgentOperation agent;
        agent.resolutionAwaited = true;
        return agent;
    }

    // The question as the engine recognised it, when it said.
    std::optional<std::string> recognizedQuestion;
    bool resolutionAwaited = false;
    std::variant<AwaitingAnswer, LookingUp> lookups;

    bool lookupsBegun() const { return std::holds_alternative<LookingUp>(lookups); }
};

}  // namespace murmo
