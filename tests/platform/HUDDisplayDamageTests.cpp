#include "platform/HUDDisplayDamage.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace murmo {
namespace {

using namespace hud_scene;

// A listening capsule as the scene draws it: background, the content group
// with a label and two bars, the ring.
HUDDisplayList capsule() {
    HUDDisplayList list;
    list.width = 120;
    list.height = 40;
    list.cornerRadius = 20;
    list.items = {RoundedRect{{0, 0, 120, 40}, 20, 0x202020, 1},
                  BeginGroup{1, 1, 0},
                  Text{"Listening", {30, 12, 50, 16}, {13, TextWeight::regular}, 0xFFFFFF, 1, {}},
                  Bar{{90, 15, 1.75, 10}, 1, 0x4C8DFF, 1},
                  Bar{{94, 18, 1.75, 4}, 1, 0x4C8DFF, 1},
                  EndGroup{},
                  Ring{{{0, 0, 120, 40}, 20}, {{1.5, 1.5, 117, 37}, 18.5}, 0, 1}};
    return list;
}

template <class Item>
Item& nth(HUDDisplayList& list, int n = 0) {
    for (auto& item : list.items) {
        if (auto* found = std::get_if<Item>(&item); found && n-- == 0) return *found;
    }
    throw std::logic_error("no such item");
}

bool covers(const HUDRect& area, const HUDRect& rect) {
    return area.x <= rect.x && area.y <= rect.y && rect.x + rect.width <= area.x + area.width &&
           rect.y + rect.height <= area.y + area.height;
}

TEST(HUDDisplayDamageTest, OnlyTheBarsAndTheRingAreRepaintedAlone) {
    auto before = capsule();
    EXPECT_EQ(changedAreas(before, before), std::vector<HUDRect>{}) << "nothing changed, nothing to paint";

    auto bars = before;
    nth<Bar>(bars, 0).rect = {90, 19, 1.75, 2};
    nth<Bar>(bars, 1).rect = {94, 14, 1.75, 12};
    const auto barAreas = changedAreas(before, bars);
    ASSERT_TRUE(barAreas.has_value());
    ASSERT_EQ(barAreas->size(), 1u) << "neighbouring bars come as one area";
    for (const auto& rect :
         {nth<Bar>(before, 0).rect, nth<Bar>(bars, 0).rect, nth<Bar>(before, 1).rect, nth<Bar>(bars, 1).rect}) {
        EXPECT_TRUE(covers(barAreas->front(), rect)) << "both where a bar was and where it is";
    }
    EXPECT_FALSE(covers(barAreas->front(), nth<Text>(before).rect)) << "the label is kept";

    auto turned = before;
    nth<Ring>(turned).rotation = 0.4;
    const auto ringAreas = changedAreas(before, turned);
    ASSERT_TRUE(ringAreas.has_value());
    double area = 0;
    for (const auto& rect : *ringAreas) {
        area += rect.width * rect.height;
        EXPECT_FALSE(covers(rect, nth<Text>(before).rect)) << "the label is kept";
    }
    EXPECT_LT(area, 120 * 40 * 0.75) << "the ring's band and its ends, not the capsule's middle";
}

TEST(HUDDisplayDamageTest, AnyOtherChangeRepaintsTheWholePicture) {
    const auto unchanged = [](HUDDisplayList&) {};
    const auto scaled = [](HUDDisplayList& list) { nth<BeginGroup>(list).scale = 0.94; };
    struct Change {
        const char* name;
        std::function<void(HUDDisplayList&)> setUp;
        std::function<void(HUDDisplayList&)> change;
    };
    const Change changes[] = {
        {"the label's text", unchanged, [](HUDDisplayList& list) { nth<Text>(list).text = "Listening…"; }},
        {"the background's colour", unchanged, [](HUDDisplayList& list) { nth<RoundedRect>(list).rgb = 0x303030; }},
        {"the capsule's width", unchanged, [](HUDDisplayList& list) { list.width = 124; }},
        {"the capsule's alpha", unchanged, [](HUDDisplayList& list) { list.alpha = 0.9; }},
        {"the content's opacity", unchanged, [](HUDDisplayList& list) { nth<BeginGroup>(list).opacity = 0.5; }},
        {"the ring's size", unchanged, [](HUDDisplayList& list) { nth<Ring>(list).inner.rect.width = 116; }},
        {"an item more", unchanged,
         [](HUDDisplayList& list) {
             list.items.push_back(Dot{{50, 5, 4, 4}, 0xFFFFFF, 1});
         }},
        {"a bar in a scaled group", scaled, [](HUDDisplayList& list) { nth<Bar>(list).rect.height = 2; }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        auto before = capsule();
        change.setUp(before);
        auto after = before;
        change.change(after);
        EXPECT_EQ(changedAreas(before, after), std::nullopt);
    }
}

}  // namespace
}  // namespace murmo
