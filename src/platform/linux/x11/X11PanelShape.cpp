#include "platform/linux/x11/X11PanelShape.h"

#include <cstdint>

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace murmo {

namespace {

constexpr std::uint32_t kHalfAlpha = 0x80;

struct Run {
    int begin = 0;
    int end = 0;
    bool operator==(const Run&) const = default;
};

std::vector<Run> coveredRuns(const HUDImage& image, int y) {
    std::vector<Run> runs;
    int x = 0;
    while (x < image.width) {
        while (x < image.width && (image.at(x, y) >> 24) < kHalfAlpha) ++x;
        const int begin = x;
        while (x < image.width && (image.at(x, y) >> 24) >= kHalfAlpha) ++x;
        if (x > begin) runs.push_back({begin, x});
    }
    return runs;
}

}  // namespace

std::vector<X11PixelRect> coveredPixels(const HUDImage& image) {
    std::vector<X11PixelRect> rectangles;
    std::vector<Run> previous;
    std::size_t firstOfPrevious = 0;
    for (int y = 0; y < image.height; ++y) {
        auto runs = coveredRuns(image, y);
        if (!runs.empty() && runs == previous) {
            for (std::size_t i = firstOfPrevious; i < rectangles.size(); ++i) ++rectangles[i].height;
            continue;
        }
        firstOfPrevious = rectangles.size();
        for (const auto& run : runs) rectangles.push_back({run.begin, y, run.end - run.begin, 1});
        previous = std::move(runs);
    }
    return rectangles;
}

void setBoundingShape(Display* display, unsigned long window, const std::vector<X11PixelRect>& rectangles) {
    std::vector<XRectangle> shape;
    shape.reserve(rectangles.size());
    for (const auto& r : rectangles) {
        shape.push_back({static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.width),
                         static_cast<unsigned short>(r.height)});
    }
    XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, shape.data(), static_cast<int>(shape.size()),
                            ShapeSet, YXBanded);
}

void clearBoundingShape(Display* display, unsigned long window) {
    XShapeCombineMask(display, window, ShapeBounding, 0, 0, None, ShapeSet);
}

}  // namespace murmo
