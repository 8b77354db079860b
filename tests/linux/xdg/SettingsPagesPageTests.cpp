// The dashboard's page asks to open the settings for each permission on the
// test desktop, where no desktop's settings program is installed, through
// the real desktop's settings pages: the page is told that none opened.
// (Where one is installed, the program's own test starts it.)

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/xdg/SettingsPageChoice.h"
#include "platform/linux/xdg/XdgSettingsPages.h"
#include "support/linux/DashboardPageWorld.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/RegisteredGtkApplication.h"

namespace murmo::testing {
namespace {

class SettingsPagesPageTest : public RegisteredGtkApplicationTest {
protected:
    static void SetUpTestSuite() { registerApplication("org.murmo.SettingsPagesPageTests"); }
};

TEST_F(SettingsPagesPageTest, WithoutASettingsProgramThePageIsToldNoneOpened) {
    for (const auto page : {SettingsPage::soundInput, SettingsPage::accessibility}) {
        for (const auto& candidate : settingsPageCandidates(page)) {
            GDesktopAppInfo* installed = g_desktop_app_info_new(std::string(candidate.desktopID).c_str());
            if (installed) g_object_unref(installed);
            ASSERT_FALSE(installed) << "the test desktop has a settings program: " << candidate.desktopID;
        }
    }
    XdgSettingsPages pages;
    DashboardPageWorld world(application);
    world.permissions = PermissionCenter::create({.loop = world.loop,
                                                  .microphone = world.desktop.microphonePermission(),
                                                  .accessibility = world.desktop.accessibility(),
                                                  .keyTap = world.desktop.keyTap(),
                                                  .eventPoster = world.desktop.eventPoster(),
                                                  .settingsPages = pages});
    world.make();
    ASSERT_TRUE(world.showLoaded()) << "the dashboard never loaded";

    for (const char* permission : {"microphone", "accessibility", "input_monitoring"}) {
        SCOPED_TRACE(permission);
        const auto pending =
            world.startPost(PageFrame::main, "murmoPermissions",
                            R"({"action":"open_settings","permission":")" + std::string(permission) + "\"}");
        ASSERT_TRUE(pumpUntil([&] { return pending->has_value(); })) << "the page never answered";
        const auto& outcome = **pending;
        ASSERT_TRUE(outcome && *outcome) << (outcome ? "no value" : outcome.error().message);
        EXPECT_EQ((**outcome).value("state", ""), "fulfilled") << (**outcome).dump();
        EXPECT_EQ((**outcome)["value"].value("settings_opened", true), false) << (**outcome).dump();
    }
}

}  // namespace
}  // namespace murmo::testing
