#pragma once

// The HUD at one moment as a display list: what a painter draws, in order,
// in the capsule's own coordinates (points, y up). `sceneAt` reads every
// animation at that moment, so a film strip is a list of moments.

#include <vector>

#include "hud/HUDChromeView.h"
#include "hud/HUDContentHost.h"
#include "hud/HUDMode.h"
#include "platform/HUDDisplayList.h"
#include "platform/TextMeasure.h"

namespace murmo {

// Everything that decides what the HUD shows.
struct HUDState {
    // The panel: "width", "height" and "alpha", with their animations.
    HUDLayer panel;
    HUDMode mode = HUDMode::idle(HUDIdleState::idle);
    HUDContentHost content;
    // The content group: "opacity", "scale" and "blur", with their animations.
    HUDLayer contentGroup;
    HUDChromeView chrome;
    HUDProcessingDotsView dots;
    // The waveform's bars as drawn, 0...1 each.
    std::vector<double> barLevels;
    double answerScrollOffset = 0;
    // The highlight of the answer's selected text, in the text's own points.
    std::vector<TextBox> answerSelection;
};

HUDDisplayList sceneAt(const HUDState& state, MonotonicTime now);

}  // namespace murmo
