#include "platform/HUDDisplayDamage.h"

#include <algorithm>
#include <variant>

namespace murmo {

namespace {

using namespace hud_scene;

// Anti-aliasing reaches the pixel beside an edge.
constexpr double kEdge = 1;
// Areas closer than this are painted and put as one when that adds little
// to paint: the waveform's bars come as one area, not one each, while the
// ring's ends and strips stay apart.
constexpr double kJoiningGap = 2;
constexpr double kJoiningGrowth = 1.5;

HUDRect grown(const HUDRect& r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

double size(const HUDRect& r) { return r.width * r.height; }

HUDRect bounding(const HUDRect& a, const HUDRect& b) {
    const double left = std::min(a.x, b.x);
    const double bottom = std::min(a.y, b.y);
    const double right = std::max(a.x + a.width, b.x + b.width);
    const double top = std::max(a.y + a.height, b.y + b.height);
    return {left, bottom, right - left, top - bottom};
}

void addArea(std::vector<HUDRect>& areas, const HUDRect& rect) {
    if (rect.width > 0 && rect.height > 0) areas.push_back(grown(rect, kEdge));
}

// Where a ring's pixels can lie: its two ends, as far in as the inner
// corners curve, and the strips above and below between them.
void addRingArea(std::vector<HUDRect>& areas, const Ring& ring) {
    const auto& outer = ring.outer.rect;
    const auto& inner = ring.inner.rect;
    const double leftEnd = inner.x + ring.inner.cornerRadius;
    const double rightEnd = inner.x + inner.width - ring.inner.cornerRadius;
    if (rightEnd <= leftEnd) {
        addArea(areas, outer);
        return;
    }
    const double outerTop = outer.y + outer.height;
    const double innerTop = inner.y + inner.height;
    addArea(areas, {outer.x, outer.y, leftEnd - outer.x, outer.height});
    addArea(areas, {rightEnd, outer.y, outer.x + outer.width - rightEnd, outer.height});
    addArea(areas, {leftEnd, outer.y, rightEnd - leftEnd, inner.y - outer.y});
    addArea(areas, {leftEnd, innerTop, rightEnd - leftEnd, outerTop - innerTop});
}

// Adds where the item's change shows; false when it cannot be told cheaply.
bool addChange(std::vector<HUDRect>& areas, const HUDDisplayItem& before, const HUDDisplayItem& after) {
    if (before.index() != after.index()) return false;
    if (before == after) return true;
    if (const auto* bar = std::get_if<Bar>(&after)) {
        addArea(areas, std::get<Bar>(before).rect);
        addArea(areas, bar->rect);
        return true;
    }
    if (const auto* dot = std::get_if<Dot>(&after)) {
        addArea(areas, std::get<Dot>(before).rect);
        addArea(areas, dot->rect);
        return true;
    }
    if (const auto* ring = std::get_if<Ring>(&after)) {
        const auto& old = std::get<Ring>(before);
        if (old.outer != ring->outer || old.inner != ring->inner) return false;
        addRingArea(areas, *ring);
        return true;
    }
    return false;
}

// A group drawn scaled or blurred moves its pixels: an area of it cannot be
// painted apart.
bool paintsInPlace(const HUDDisplayItem& item) {
    const auto* group = std::get_if<BeginGroup>(&item);
    return !group || (group->scale == 1 && !(group->blurRadius > 0));
}

bool joins(const HUDRect& a, const HUDRect& b) {
    const bool near = a.x <= b.x + b.width + kJoiningGap && b.x <= a.x + a.width + kJoiningGap &&
                      a.y <= b.y + b.height + kJoiningGap && b.y <= a.y + a.height + kJoiningGap;
    return near && size(bounding(a, b)) <= kJoiningGrowth * (size(a) + size(b));
}

std::vector<HUDRect> merged(std::vector<HUDRect> areas) {
    for (bool mergedAny = true; mergedAny;) {
        mergedAny = false;
        for (std::size_t i = 0; i < areas.size() && !mergedAny; ++i) {
            for (std::size_t j = i + 1; j < areas.size(); ++j) {
                if (!joins(areas[i], areas[j])) continue;
                areas[i] = bounding(areas[i], areas[j]);
                areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
                mergedAny = true;
                break;
            }
        }
    }
    return areas;
}

}  // namespace

std::optional<std::vector<HUDRect>> changedAreas(const HUDDisplayList& before, const HUDDisplayList& after) {
    if (before.width != after.width || before.height != after.height || before.alpha != after.alpha ||
        before.cornerRadius != after.cornerRadius || before.items.size() != after.items.size()) {
        return std::nullopt;
    }
    std::vector<HUDRect> areas;
    for (std::size_t i = 0; i < after.items.size(); ++i) {
        if (!paintsInPlace(after.items[i])) return std::nullopt;
        if (!addChange(areas, before.items[i], after.items[i])) return std::nullopt;
    }
    return merged(std::move(areas));
}

}  // namespace murmo
