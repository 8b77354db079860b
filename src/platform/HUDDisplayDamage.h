#pragma once

// Which parts of the HUD's picture a display list changes against the one
// painted before it, so a frame repaints and puts only those. While the user
// speaks only the waveform's bars and the ring's turn change: their areas are
// small beside the capsule's. Any other change (a size, a text, a colour of
// the background, a group that is scaled or blurred, items added or removed)
// asks for the whole picture.

#include <optional>
#include <vector>

#include "platform/HUDDisplayList.h"

namespace murmo {

// nullopt: the whole picture is to be painted again. Otherwise the areas
// (capsule points, y up, anti-aliased edges included) outside which the
// picture of `after` has the pixels of `before`'s; none when both are alike.
// Areas that lie close come as one where that adds little to paint.
std::optional<std::vector<HUDRect>> changedAreas(const HUDDisplayList& before, const HUDDisplayList& after);

}  // namespace murmo
