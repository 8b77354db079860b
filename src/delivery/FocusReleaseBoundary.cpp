#include "delivery/FocusReleaseBoundary.h"

namespace murmo {

FocusReleaseBoundary FocusReleaseBoundary::take(Workspace& workspace, InputActivity& input) {
    FocusReleaseBoundary boundary;
    boundary.frontmostPID = workspace.frontmostProcessIdentifier();
    boundary.inputEpoch = FocusInputEpoch::read(input);
    return boundary;
}

bool FocusReleaseBoundary::stillMatches(Workspace& workspace, InputActivity& input) const {
    if (!frontmostPID) return false;
    if (workspace.frontmostProcessIdentifier() != frontmostPID) return false;
    return FocusInputEpoch::read(input) == inputEpoch;
}

}  // namespace murmo
