#pragma once

// One running animation of a HUD panel property, and the value a surface
// presents for it: from the value presented when the animation started to the
// model value, along the animation's curve. Shared by every HUDSurface so the
// presented frame and alpha mean the same on each.

#include <chrono>
#include <optional>

#include "platform/HUDDisplayList.h"
#include "platform/HUDTimingCurve.h"
#include "runtime/Clock.h"

namespace murmo {

template <class Value>
struct HUDPanelTrack {
    Value from{};
    MonotonicTime begin{};
    Duration duration{0};
    HUDTimingCurve curve = HUDTimingCurve::linear();

    // The fraction of the way to the model value at `now`; 1 once done.
    double progress(MonotonicTime now) const {
        if (duration <= Duration::zero() || now >= begin + duration) return 1;
        if (now <= begin) return 0;
        return curve.progress(std::chrono::duration<double>(now - begin) / duration);
    }
    bool isDone(MonotonicTime now) const { return duration <= Duration::zero() || now >= begin + duration; }
};

inline double mixHUDValue(double from, double to, double progress) { return from + (to - from) * progress; }

inline HUDRect mixHUDValue(const HUDRect& from, const HUDRect& to, double progress) {
    return {mixHUDValue(from.x, to.x, progress), mixHUDValue(from.y, to.y, progress),
            mixHUDValue(from.width, to.width, progress), mixHUDValue(from.height, to.height, progress)};
}

// What is presented at `now` for a property whose model value is `target`.
template <class Value>
Value presentedHUDValue(const Value& target, const std::optional<HUDPanelTrack<Value>>& track, MonotonicTime now) {
    if (!track) return target;
    return mixHUDValue(track->from, target, track->progress(now));
}

}  // namespace murmo
