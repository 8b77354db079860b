// Which installed desktop entry opens a settings page: the most specific one
// meant for the session's desktop, never another desktop's, none when
// nothing fits.

#include "platform/linux/xdg/SettingsPageChoice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace murmo {
namespace {

// An entry installed and meant for this desktop, or for another one.
InstalledDesktopEntry here(std::string id) { return {.desktopID = std::move(id), .showsInThisDesktop = true}; }
InstalledDesktopEntry elsewhere(std::string id) { return {.desktopID = std::move(id), .showsInThisDesktop = false}; }

TEST(SettingsPageChoiceTest, TheMostSpecificEntryForThisDesktopWins) {
    const struct {
        const char* description;
        SettingsPage page;
        std::vector<InstalledDesktopEntry> installed;
        // desktop id and argument; absent: nothing opens.
        std::optional<std::pair<std::string, std::string>> chosen;
    } rows[] = {
        {"GNOME: its sound panel over the whole centre and a mixer",
         SettingsPage::soundInput,
         {here("pavucontrol.desktop"), here("gnome-control-center.desktop"), here("gnome-sound-panel.desktop")},
         {{"gnome-sound-panel.desktop", ""}}},
        {"GNOME without panel entries: the centre, told the panel",
         SettingsPage::soundInput,
         {here("gnome-control-center.desktop")},
         {{"gnome-control-center.desktop", "sound"}}},
        {"KDE with GNOME's panels installed but not meant for it",
         SettingsPage::soundInput,
         {elsewhere("gnome-sound-panel.desktop"), elsewhere("gnome-control-center.desktop"),
          here("kcm_pulseaudio.desktop")},
         {{"kcm_pulseaudio.desktop", ""}}},
        {"XFCE: the mixer, on its input devices",
         SettingsPage::soundInput,
         {elsewhere("gnome-control-center.desktop"), here("pavucontrol.desktop"),
          here("xfce4-accessibility-settings.desktop")},
         {{"pavucontrol.desktop", "--tab=4"}}},
        {"only another desktop's pages", SettingsPage::soundInput, {elsewhere("gnome-sound-panel.desktop")}, {}},
        {"nothing installed", SettingsPage::soundInput, {}, {}},
        {"an entry of no candidate", SettingsPage::soundInput, {here("org.example.Editor.desktop")}, {}},
        {"GNOME's accessibility panel",
         SettingsPage::accessibility,
         {here("gnome-control-center.desktop"), here("gnome-universal-access-panel.desktop")},
         {{"gnome-universal-access-panel.desktop", ""}}},
        {"the centre, told the accessibility panel",
         SettingsPage::accessibility,
         {here("gnome-control-center.desktop")},
         {{"gnome-control-center.desktop", "universal-access"}}},
        {"KDE's accessibility module",
         SettingsPage::accessibility,
         {here("kcm_access.desktop")},
         {{"kcm_access.desktop", ""}}},
        {"XFCE's accessibility settings",
         SettingsPage::accessibility,
         {elsewhere("kcm_access.desktop"), here("xfce4-accessibility-settings.desktop")},
         {{"xfce4-accessibility-settings.desktop", ""}}},
        {"a mixer opens no accessibility page", SettingsPage::accessibility, {here("pavucontrol.desktop")}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        const auto chosen = chooseSettingsPage(row.page, row.installed);
        ASSERT_EQ(chosen.has_value(), row.chosen.has_value());
        if (!chosen) continue;
        EXPECT_EQ(chosen->desktopID, row.chosen->first);
        EXPECT_EQ(chosen->argument, row.chosen->second);
    }
}

}  // namespace
}  // namespace murmo
