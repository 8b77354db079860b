#include "hud/AgentResponsePolicies.h"
#include "platform/HUDDisplayDamage.h"
#include "platform/linux/cairo/CairoHUDPainter.h"
#include "platform/linux/cairo/PangoTextMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/HUDStates.h"

namespace murmo {
namespace {

using Kind = HUDMode::Kind;
using testing::hudStateFor;
using testing::hudTime;

// Unpremultiplied channels of a pixel.
struct RGBA {
    int red, green, blue, alpha;
};

RGBA rgba(std::uint32_t pixel) {
    const int alpha = static_cast<int>(pixel >> 24);
    const auto unmultiply = [alpha](std::uint32_t value) {
        return alpha == 0 ? 0 : static_cast<int>(std::lround(value * 255.0 / alpha));
    };
    return {unmultiply((pixel >> 16) & 0xFF), unmultiply((pixel >> 8) & 0xFF), unmultiply(pixel & 0xFF), alpha};
}

bool isSaturated(std::uint32_t pixel) {
    const auto c = rgba(pixel);
    return c.alpha > 40 && std::max({c.red, c.green, c.blue}) - std::min({c.red, c.green, c.blue}) > 60;
}

HUDImage paint(const HUDState& state, int scale, double seconds = 1.0) {
    return CairoHUDPainter().paint(sceneAt(state, hudTime(seconds)), scale);
}

const HUDMode kTransientModes[] = {HUDMode::of(Kind::listening),  HUDMode::of(Kind::agentListening),
                                   HUDMode::of(Kind::processing), HUDMode::of(Kind::agentProcessing),
                                   HUDMode::of(Kind::shortcut),   HUDMode::of(Kind::success),
                                   HUDMode::of(Kind::clipboard),  HUDMode::of(Kind::error)};

TEST(CairoHUDPainterTest, TheTextIsInThePinnedFamily) {
    ASSERT_EQ(CairoHUDPainter::resolvedFontFamily(), CairoHUDPainter::kFontFamily)
        << "fontconfig substituted another family: install the fonts-inter package";
}

TEST(CairoHUDPainterTest, SurfaceCornersAndTheRingBand) {
    for (const int scale : {1, 2}) {
        for (const auto& mode : kTransientModes) {
            SCOPED_TRACE(std::to_string(scale) + "x mode " + std::to_string(static_cast<int>(mode.kind())));
            const auto image = paint(hudStateFor(mode), scale);
            EXPECT_EQ(image.at(0, 0) >> 24, 0u) << "corners are transparent";
            EXPECT_EQ(image.at(image.width - 1, image.height - 1) >> 24, 0u);
            // Saturated colour lies in the outer 1.5-point band.
            int saturated = 0;
            const int band = static_cast<int>(std::ceil(1.5 * scale));
            for (int y = 0; y < image.height; ++y) {
                for (int x = 0; x < image.width; ++x) {
                    const bool inBand = x < band || y < band || x >= image.width - band || y >= image.height - band;
                    if (inBand && isSaturated(image.at(x, y))) ++saturated;
                }
            }
            EXPECT_GT(saturated, 0);
        }
        for (auto state : {HUDIdleState::idle, HUDIdleState::paused}) {
            const auto image = paint(hudStateFor(HUDMode::idle(state)), scale);
            const int band = static_cast<int>(std::ceil(1.5 * scale));
            for (int x = 0; x < image.width; ++x) {
                EXPECT_FALSE(isSaturated(image.at(x, band - 1))) << "no ring for the idle capsule, x " << x;
            }
        }
    }
}

TEST(CairoHUDPainterTest, TheSurfaceIsOpaqueNearBlackWhereNoContentCoversIt) {
    for (const int scale : {1, 2}) {
        // The processing capsule's dots sit at the centre; its sides are bare.
        const auto image = paint(hudStateFor(HUDMode::of(Kind::processing)), scale);
        const auto pixel = image.at(8 * scale, image.height / 2);
        EXPECT_EQ(pixel, 0xFF0A0A0Au) << std::hex << pixel;
    }
}

TEST(CairoHUDPainterTest, BarsSuccessCheckAndErrorIcon) {
    // A column through a bar, at scale 2: count the lit pixels.
    const auto image = paint(hudStateFor(HUDMode::of(Kind::listening), {0, 0, 0, 0, 0, 0, 1}), 2);
    const auto litRows = [&image](double pointX) {
        int lit = 0;
        const int x = static_cast<int>(std::floor(pointX * 2)) + 1;
        // Inside the ring's band only.
        for (int y = 4; y < image.height - 4; ++y) lit += rgba(image.at(x, y)).red > 60;
        return lit;
    };
    const double firstBar = 37 + 1.375;
    EXPECT_NEAR(litRows(firstBar), 2 * 2, 1) << "silence: 2 points";
    EXPECT_NEAR(litRows(firstBar + 24), 11 * 2, 1) << "full level: 11 points";

    const auto success = paint(hudStateFor(HUDMode::of(Kind::success)), 2);
    int white = 0;
    for (const auto pixel : success.pixels) white += pixel == 0xFFFFFFFFu;
    EXPECT_GT(white, 10) << "the white checkmark";

    const auto error = paint(hudStateFor(HUDMode::of(Kind::error)), 2);
    int iconColour = 0;
    for (int y = 0; y < 24 * 2; ++y) {
        for (int x = 11 * 2; x < 24 * 2; ++x) iconColour += error.at(x, y) == 0xFFE77A82u;
    }
    EXPECT_GT(iconColour, 10) << "the error icon in 0xE77A82";
}

TEST(CairoHUDPainterTest, NaNLevelsDrawExactlyAsSilence) {
    const auto silent = paint(hudStateFor(HUDMode::of(Kind::listening), std::vector<double>(7, 0)), 1);
    const auto odd = paint(hudStateFor(HUDMode::of(Kind::listening), std::vector<double>(7, std::nan(""))), 1);
    EXPECT_EQ(silent.pixels, odd.pixels);
}

TEST(CairoHUDPainterTest, TextThatIsNotUtf8IsDrawn) {
    auto state = hudStateFor(HUDMode::of(Kind::clipboard));
    state.content.primaryLabel.text = "bad \xFF\xFE bytes";
    const auto image = paint(state, 1);
    EXPECT_EQ(image.width, 252);
}

// A square list on a white ground, for items drawn by hand.
HUDDisplayList whiteGround(std::vector<HUDDisplayItem> items) {
    HUDDisplayList list;
    list.width = 40;
    list.height = 40;
    list.items.push_back(hud_scene::RoundedRect{{0, 0, 40, 40}, 0, 0xFFFFFF, 1});
    list.items.insert(list.items.end(), items.begin(), items.end());
    return list;
}

TEST(CairoHUDPainterTest, IconsAndLabelsCastTheirShadowBelowThem) {
    // A white pause symbol on white: only its shadow shows. Its bars end
    // 23.4 points from the top; the shadow falls one point lower.
    const HUDRect iconRect{10, 15, 20, 20};
    const hud_scene::Shadow shadow{0.5, -1, 2};
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(std::to_string(scale) + "x");
        const auto below = [scale](const HUDImage& image) {
            return rgba(image.at(16 * scale, static_cast<int>(24.5 * scale))).red;
        };
        const auto above = [scale](const HUDImage& image) {
            return rgba(image.at(16 * scale, static_cast<int>(4 * scale))).red;
        };
        const auto shaded =
            CairoHUDPainter().paint(whiteGround({hud_scene::Icon{"pause.fill", iconRect, 0xFFFFFF, shadow}}), scale);
        const auto plain =
            CairoHUDPainter().paint(whiteGround({hud_scene::Icon{"pause.fill", iconRect, 0xFFFFFF, {}}}), scale);
        EXPECT_LT(below(shaded), 235);
        EXPECT_LT(below(shaded), above(shaded)) << "the shadow is cast downwards";
        EXPECT_EQ(below(plain), 255);

        hud_scene::Text label{"Copied", {4, 12, 32, 16}, {12.5, TextWeight::medium}, 0xFFFFFF, 1, shadow};
        const auto text = CairoHUDPainter().paint(whiteGround({label}), scale);
        int darkened = 0;
        for (const auto pixel : text.pixels) darkened += rgba(pixel).red < 250;
        EXPECT_GT(darkened, 10) << "white text on white shows by its shadow";
    }
}

TEST(CairoHUDPainterTest, ABlurredGroupStaysInPlaceAtEveryScale) {
    // White on the left half, blurred: the middle of each half keeps its side.
    HUDDisplayList list;
    list.width = 40;
    list.height = 20;
    list.items = {hud_scene::RoundedRect{{0, 0, 40, 20}, 0, 0x000000, 1}, hud_scene::BeginGroup{1, 1, 3.5},
                  hud_scene::RoundedRect{{0, 0, 20, 20}, 0, 0xFFFFFF, 1}, hud_scene::EndGroup{}};
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(std::to_string(scale) + "x");
        const auto image = CairoHUDPainter().paint(list, scale);
        EXPECT_GT(rgba(image.at(10 * scale, 10 * scale)).red, 200);
        EXPECT_LT(rgba(image.at(30 * scale, 10 * scale)).red, 40);
        EXPECT_GT(rgba(image.at(19 * scale, 10 * scale)).red, 60) << "the edge is soft";
        EXPECT_LT(rgba(image.at(19 * scale, 10 * scale)).red, 240);
    }
}

// ---- What the painter keeps between frames ------------------------------------

template <class Item>
Item& firstItem(HUDDisplayList& list) {
    for (auto& item : list.items) {
        if (auto* found = std::get_if<Item>(&item)) return *found;
    }
    throw std::logic_error("the list has no such item");
}

HUDState answerState() {
    static PangoTextMeasure measure;
    HUDRestingOptions options;
    options.measure = &measure;
    HUDAgentAnswerContent answer;
    for (int i = 0; i < 12; ++i) answer.text += "The quick brown fox jumps over the lazy dog. ";
    answer.confirmationLabel = "This sends an email.";
    answer.showsConfirm = answer.showsCancel = true;
    options.answer = answer;
    return restingHUDState(HUDMode::of(Kind::agentAnswer), options);
}

// Frame `i` of an animation: the ring turns, and what lies in the content
// group changes too, so a group surface kept dirty from the frame before
// would show. Every third frame fades, shrinks and blurs the content and the
// panel, as a transition does.
struct AnimatedCapsule {
    const char* name;
    HUDState state;
    std::function<void(HUDState&, int)> step;

    HUDDisplayList frame(int i) {
        step(state, i);
        auto list = sceneAt(state, hudTime(1 + i / 60.0));
        if (i % 3 == 2) {
            list.alpha = 0.6;
            firstItem<hud_scene::BeginGroup>(list) = {0.7, 0.94, 3};
        }
        return list;
    }
};

std::vector<AnimatedCapsule> animatedCapsules() {
    return {
        {"listening", hudStateFor(HUDMode::of(Kind::listening)),
         [](HUDState& state, int i) {
             state.barLevels = std::vector<double>(7, 0);
             state.barLevels[static_cast<std::size_t>(i) % 7] = 1;
         }},
        {"agent answer", answerState(), [](HUDState& state, int i) { state.answerScrollOffset = 7.5 * i; }},
        {"copy offer", hudStateFor(HUDMode::of(Kind::clipboard)),
         [](HUDState& state, int i) { state.content.copyButtonSurfaceAlpha = i % 2 ? 0.5 : 1; }},
    };
}

TEST(CairoHUDPainterTest, WarmCachesPaintWhatAFreshPainterPaints) {
    for (const int scale : {1, 2}) {
        for (auto capsule : animatedCapsules()) {
            SCOPED_TRACE(std::string(capsule.name) + " at " + std::to_string(scale) + "x");
            CairoHUDPainter warm;
            HUDImage reused;
            for (int i = 0; i < 7; ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                const auto list = capsule.frame(i);
                const auto cold = CairoHUDPainter().paint(list, scale);
                EXPECT_EQ(warm.paint(list, scale).pixels, cold.pixels);
                warm.paint(list, scale, reused);
                EXPECT_EQ(reused.pixels, cold.pixels) << "into the image of the frame before";
            }
        }
    }
}

TEST(CairoHUDPainterTest, AnImageReusedForASmallerCapsuleKeepsNothingOfTheLargerOne) {
    CairoHUDPainter painter;
    HUDImage image;
    painter.paint(sceneAt(answerState(), hudTime(1)), 2, image);
    // Without its background, the capsule's corners and surface would show
    // whatever the image held before.
    auto listening = sceneAt(hudStateFor(HUDMode::of(Kind::listening)), hudTime(1));
    listening.items.erase(listening.items.begin());
    painter.paint(listening, 2, image);
    const auto fresh = CairoHUDPainter().paint(listening, 2);
    EXPECT_EQ(image.width, fresh.width);
    EXPECT_EQ(image.height, fresh.height);
    EXPECT_EQ(image.pixels, fresh.pixels);
}

// One thing a kept entry's key must tell apart, changed between two frames.
struct Change {
    const char* name;
    std::function<HUDDisplayList()> before;
    std::function<void(HUDDisplayList&)> change;
    int scaleBefore = 2;
    int scaleAfter = 2;
};

TEST(CairoHUDPainterTest, WhatChangedIsNeverServedFromTheCache) {
    const auto answer = [] { return sceneAt(answerState(), hudTime(1)); };
    const auto offer = [] { return sceneAt(hudStateFor(HUDMode::of(Kind::clipboard)), hudTime(1)); };
    const auto listening = [] { return sceneAt(hudStateFor(HUDMode::of(Kind::listening)), hudTime(1)); };
    const Change changes[] = {
        {"one word of the answer", answer,
         [](HUDDisplayList& list) {
             auto& text = firstItem<hud_scene::Answer>(list).text;
             text.replace(text.find("fox"), 3, "cat");
         }},
        {"the answer's selection", answer,
         [](HUDDisplayList& list) {
             auto& item = firstItem<hud_scene::Answer>(list);
             item.selection = {{0, 0, 60, 16}};
             item.selectionAlpha = 0.3;
         }},
        {"the answer's width", answer,
         [](HUDDisplayList& list) { firstItem<hud_scene::Answer>(list).textFrame.width -= 60; }},
        {"a label's text", offer, [](HUDDisplayList& list) { firstItem<hud_scene::Text>(list).text = "Copied"; }},
        {"a label's font", offer, [](HUDDisplayList& list) { firstItem<hud_scene::Text>(list).font.size += 1; }},
        {"a label's line limit",
         [answer] {
             auto list = answer();
             firstItem<hud_scene::Text>(list).text = std::string(200, 'w');
             return list;
         },
         [](HUDDisplayList& list) { firstItem<hud_scene::Text>(list).maximumLines = 2; }},
        {"a button's title", offer, [](HUDDisplayList& list) { firstItem<hud_scene::Button>(list).title = "Paste"; }},
        {"the background's colour", listening,
         [](HUDDisplayList& list) { firstItem<hud_scene::RoundedRect>(list).rgb = 0x303030; }},
        {"the capsule's size", listening,
         [](HUDDisplayList& list) {
             list.width += 6;
             firstItem<hud_scene::RoundedRect>(list).rect.width += 6;
             auto& ring = firstItem<hud_scene::Ring>(list);
             ring.outer.rect.width += 6;
             ring.inner.rect.width += 6;
         }},
        {"the capsule's radius", answer, [](HUDDisplayList& list) { list.cornerRadius = 60; }},
        {"the scale, down", answer, [](HUDDisplayList&) {}, 2, 1},
        {"the scale, up", offer, [](HUDDisplayList&) {}, 1, 2},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        const auto before = change.before();
        auto after = before;
        change.change(after);
        CairoHUDPainter warm;
        warm.paint(before, change.scaleBefore);
        warm.paint(before, change.scaleBefore);
        const auto fresh = CairoHUDPainter().paint(after, change.scaleAfter);
        ASSERT_NE(fresh.pixels, CairoHUDPainter().paint(before, change.scaleBefore).pixels) << "the change shows";
        EXPECT_EQ(warm.paint(after, change.scaleAfter).pixels, fresh.pixels);
    }
}

// While the user speaks, a frame paints again only where the bars and the
// ring changed, into the picture before it: the result is the full paint's,
// also with labels, a faded content group and a fading capsule.
TEST(CairoHUDPainterTest, AFrameThatRepaintsOnlyWhatChangedEqualsAFullPaint) {
    struct Capsule {
        const char* name;
        HUDMode mode;
        double contentOpacity;
        double alpha;
    };
    const Capsule capsules[] = {{"listening", HUDMode::of(Kind::listening), 1, 1},
                                {"agent listening", HUDMode::of(Kind::agentListening), 1, 1},
                                {"listening, content fading", HUDMode::of(Kind::listening), 0.6, 1},
                                {"listening, capsule fading", HUDMode::of(Kind::listening), 1, 0.7}};
    const auto frame = [](const Capsule& capsule, int i) {
        std::vector<double> levels(7);
        for (std::size_t bar = 0; bar < levels.size(); ++bar) levels[bar] = ((bar + i) % 4) / 3.0;
        auto list = sceneAt(hudStateFor(capsule.mode, levels), hudTime(1));
        firstItem<hud_scene::BeginGroup>(list).opacity = capsule.contentOpacity;
        list.alpha = capsule.alpha;
        firstItem<hud_scene::Ring>(list).rotation += 0.2 * i;
        return list;
    };
    for (const int scale : {1, 2}) {
        for (const auto& capsule : capsules) {
            SCOPED_TRACE(std::string(capsule.name) + " at " + std::to_string(scale) + "x");
            CairoHUDPainter painter;
            HUDImage image;
            painter.paint(frame(capsule, 0), scale, image);
            for (int i = 1; i < 4; ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                const auto before = frame(capsule, i - 1);
                const auto after = frame(capsule, i);
                const auto areas = changedAreas(before, after);
                ASSERT_TRUE(areas.has_value());
                const auto painted = painter.repaint(after, scale, image, *areas);
                long long paintedPixels = 0;
                for (const auto& area : painted) paintedPixels += static_cast<long long>(area.width) * area.height;
                EXPECT_LT(paintedPixels, static_cast<long long>(image.width) * image.height * 3 / 4)
                    << "the capsule's middle is kept";
                const auto full = CairoHUDPainter().paint(after, scale);
                int differing = 0;
                std::string first;
                for (int y = 0; y < image.height; ++y) {
                    for (int x = 0; x < image.width; ++x) {
                        if (image.at(x, y) == full.at(x, y)) continue;
                        if (differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
                    }
                }
                EXPECT_EQ(differing, 0) << "first at " << first << " of " << image.width << "x" << image.height;
            }
        }
    }
}

TEST(PangoTextMeasureTest, OneLineFitsTheSmallestPanelAndLongTextWrapsWithinItsColumn) {
    PangoTextMeasure measure;
    const auto line = measure.measure("Yes, at noon.", 13, TextWeight::regular, 324, 10'000);
    EXPECT_GT(line.height, 12);
    EXPECT_LT(line.height, 20);
    EXPECT_EQ(AgentResponseLayoutPolicy::panelHeight(std::ceil(line.height) + 1, false, false), 45);

    const std::string paragraph(600, 'w');
    const auto wrapped = measure.measure(paragraph, 13, TextWeight::regular, 324, 10'000);
    EXPECT_LE(wrapped.width, 324);
    EXPECT_GT(wrapped.height, 4 * line.height);
    EXPECT_EQ(measure.measure(paragraph, 13, TextWeight::regular, 324, 40).height, 40) << "bounded by the box";
}

TEST(PangoTextMeasureTest, APointFindsTheCharacterWhoseDrawnBoxHoldsItOnEveryLine) {
    PangoTextMeasure measure;
    constexpr double kWidth = 160;
    const std::string text = "Grüße aus Köln: the quick brown fox jumps over the lazy dog, twice over the lazy dog.";
    const double line = measure.lineHeight(13, TextWeight::regular);
    EXPECT_NEAR(measure.measure("a\nb\nc", 13, TextWeight::regular, kWidth, 10'000).height, 3 * line, 0.01);
    const auto offsetAt = [&](double x, double y) {
        return measure.offsetAt(text, 13, TextWeight::regular, kWidth, x, y);
    };
    const auto boxesOf = [&](std::size_t begin, std::size_t end) {
        return measure.rangeBoxes(text, 13, TextWeight::regular, kWidth, begin, end);
    };
    // The line a character's box lies on.
    const auto rowOf = [&](std::size_t offset) {
        const auto boxes = boxesOf(offset, offset + 1);
        return boxes.empty() ? -1 : static_cast<int>(std::lround(boxes.front().y / line));
    };
    struct Case {
        const char* what;
        std::size_t offset;
    };
    const Case cases[] = {
        {"the first letter", 0},
        {"a two-byte letter", text.find("ü")},
        {"a word further on", text.find("quick")},
        {"a word on a later line", text.find("lazy")},
        {"the last letter", text.size() - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto next = c.offset + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        const auto boxes = boxesOf(c.offset, next);
        ASSERT_EQ(boxes.size(), 1u);
        const auto& box = boxes.front();
        EXPECT_NEAR(box.height, line, 0.01);
        EXPECT_NEAR(box.y, rowOf(c.offset) * line, 0.01) << "lines stack one line height apart";
        EXPECT_LE(box.x + box.width, kWidth);
        const double middle = box.y + box.height / 2;
        EXPECT_EQ(offsetAt(box.x + box.width / 4, middle), c.offset) << "its leading half";
        EXPECT_EQ(offsetAt(box.x + 3 * box.width / 4, middle), next) << "its trailing half";
    }
    EXPECT_GE(rowOf(text.size() - 1), 3) << "the text wraps over several lines";
    EXPECT_EQ(offsetAt(40, -3), 0u) << "above the text";
    EXPECT_EQ(offsetAt(40, (rowOf(text.size() - 1) + 2) * line), text.size()) << "below the text";

    // A selection across lines: one box a line, each line once, in order.
    const auto from = text.find("Köln");
    const auto to = text.find("lazy");
    const auto across = boxesOf(from, to);
    ASSERT_GE(across.size(), 2u);
    for (std::size_t i = 0; i < across.size(); ++i) {
        EXPECT_NEAR(across[i].y, (rowOf(from) + static_cast<double>(i)) * line, 0.01);
    }
    EXPECT_LE(across.back().y, rowOf(to) * line + 0.01);
}

}  // namespace
}  // namespace murmo
