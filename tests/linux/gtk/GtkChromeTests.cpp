#include "platform/linux/gtk/GtkChrome.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk/GtkApplicationInstance.h"
#include "platform/linux/gtk/GtkDisplay.h"
#include "platform/linux/gtk/GtkMenuModel.h"
#include "platform/linux/menu/LinuxMenuText.h"
#include "runtime/glib/GLibLoop.h"
#include "support/PipedChild.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/AtspiGtkAppTest.h"

#include <X11/Xlib.h>

namespace murmo {
namespace {

using testing::pumpUntil;

bool initialiseGtk() { return GtkDisplay::open("Murmo Test").has_value(); }

// ---- The main menu's model ---------------------------------------------------------

TEST(GtkMenuModelTest, KeyEquivalentsBecomeGtkAccelerators) {
    ASSERT_TRUE(initialiseGtk());
    const auto command = MenuModifierMask::command;
    const auto control = MenuModifierMask::control;
    struct Case {
        std::string key;
        MenuModifierMask modifiers;
        std::string accelerator;
    };
    const std::vector<Case> cases{
        {"q", command, "<Control>q"},
        {",", command, "<Control>comma"},
        {"s", command | control, "<Control><Alt>s"},
        {"z", command | MenuModifierMask::shift, "<Shift><Control>z"},
        {"Z", command, "<Shift><Control>z"},
        {"p", command | MenuModifierMask::option, "<Control><Alt>p"},
        {"", command, ""},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(gtkAccelerator(testCase.key, testCase.modifiers), testCase.accelerator) << testCase.key;
    }
}

TEST(GtkMenuModelTest, UnderscoresStayAndActionsAreNamedForGtk) {
    EXPECT_EQ(menuTitleWithMnemonicsEscaped("notes_2024 __x"), "notes__2024 ____x");
    EXPECT_EQ(gtkActionName(MenuAction::togglePause), "togglePause");
    EXPECT_EQ(gtkActionName(MenuAction::selectAll), "selectAll");
    for (const auto action : kAllMenuActions) EXPECT_EQ(menuActionNamed(gtkActionName(action)), action);
    EXPECT_EQ(menuActionNamed("nothing"), std::nullopt);
}

Menu sampleMenu() {
    auto pause = MenuItem::command(MenuAction::togglePause, "p", MenuModifierMask::command);
    pause.state = MenuItemState::on;
    auto settings = MenuItem::command(MenuAction::openSettings, ",", MenuModifierMask::command);
    settings.enabled = false;
    auto copy = MenuItem::command(MenuAction::copy, "c", MenuModifierMask::command);
    copy.target = MenuTarget::firstResponder;
    auto selectAll = MenuItem::command(MenuAction::selectAll, "a", MenuModifierMask::command);
    selectAll.target = MenuTarget::firstResponder;
    auto label = MenuItem::label();
    label.title = "Core_connected";
    Menu application{.title = "Murmo",
                     .items = {label, MenuItem::separator(), pause, settings, MenuItem::separator(),
                               MenuItem::command(MenuAction::quit, "q", MenuModifierMask::command)}};
    Menu edit{.title = "Edit", .items = {copy, selectAll}};
    return Menu{.items = {MenuItem::opening("Murmo", application), MenuItem::opening("Edit", edit)}};
}

std::string labelOf(GMenuModel* model, int index) {
    char* label = nullptr;
    g_menu_model_get_item_attribute(model, index, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    const glib::String owned(label);
    return owned ? owned.get() : "";
}

TEST(GtkMenuModelTest, TheMenuBarHasAnEntryPerSubmenuAndASectionPerSeparatedRun) {
    const auto bar = gtkMenuBarModel(sampleMenu());
    GMenuModel* model = G_MENU_MODEL(bar.get());
    ASSERT_EQ(g_menu_model_get_n_items(model), 2);
    EXPECT_EQ(labelOf(model, 0), "Murmo");
    const glib::Object<GMenuModel> application(g_menu_model_get_item_link(model, 0, G_MENU_LINK_SUBMENU));
    ASSERT_TRUE(application);
    ASSERT_EQ(g_menu_model_get_n_items(application.get()), 3);
    const glib::Object<GMenuModel> first(g_menu_model_get_item_link(application.get(), 0, G_MENU_LINK_SECTION));
    ASSERT_EQ(g_menu_model_get_n_items(first.get()), 1);
    EXPECT_EQ(labelOf(first.get(), 0), "Core__connected");
    char* action = nullptr;
    EXPECT_FALSE(g_menu_model_get_item_attribute(first.get(), 0, G_MENU_ATTRIBUTE_ACTION, "s", &action));
    const glib::Object<GMenuModel> second(g_menu_model_get_item_link(application.get(), 1, G_MENU_LINK_SECTION));
    ASSERT_EQ(g_menu_model_get_n_items(second.get()), 2);
    ASSERT_TRUE(g_menu_model_get_item_attribute(second.get(), 0, G_MENU_ATTRIBUTE_ACTION, "s", &action));
    EXPECT_STREQ(action, "app.togglePause");
    g_free(action);
}

// ---- The application object --------------------------------------------------------

std::string testApplicationID() { return "local.murmo.test.chrome" + std::to_string(::getpid()); }

class GtkChromeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialiseGtk());
        auto registered = GtkApplicationInstance::registerInSession(testApplicationID());
        ASSERT_TRUE(registered.has_value()) << registered.error().message;
        instance = std::move(*registered);
        ASSERT_EQ(instance->role(), ApplicationInstanceRole::primary);
        chrome = std::make_unique<GtkChrome>(loop, instance->application(), [this] { ++runLoopEnds; });
        chrome->setApplicationHandlers({
            .onReopen = [this](bool visible) { reopens.push_back(visible); },
            .onMenuAction = [this](MenuAction action) { actions.push_back(action); },
        });
        activeObserver = chrome->observeActiveChanges([this](bool active) { activeChanges.push_back(active); });
    }

    void TearDown() override {
        for (GtkWidget* window : windows) gtk_window_destroy(GTK_WINDOW(window));
        chrome.reset();
        instance.reset();
    }

    GtkWidget* makeWindow(const char* title) {
        GtkWidget* window = gtk_application_window_new(instance->application());
        gtk_window_set_title(GTK_WINDOW(window), title);
        windows.push_back(window);
        return window;
    }

    GLibLoop loop;
    std::unique_ptr<GtkApplicationInstance> instance;
    std::unique_ptr<GtkChrome> chrome;
    std::vector<GtkWidget*> windows;
    std::vector<bool> reopens;
    std::vector<MenuAction> actions;
    std::vector<bool> activeChanges;
    int runLoopEnds = 0;
    ObserverHandle activeObserver;
};

TEST_F(GtkChromeTest, ActiveFollowsOurWindowsAndIsToldOncePerRealChange) {
    GtkWidget* first = makeWindow("first");
    gtk_window_present(GTK_WINDOW(first));
    ASSERT_TRUE(pumpUntil([&] { return !activeChanges.empty(); }));
    EXPECT_EQ(activeChanges, std::vector<bool>{true});
    EXPECT_TRUE(chrome->isActive());

    // The focus moves between two windows of ours: still active, not told.
    GtkWidget* second = makeWindow("second");
    gtk_window_present(GTK_WINDOW(second));
    ASSERT_TRUE(pumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(second)); }));
    gtk_window_present(GTK_WINDOW(first));
    ASSERT_TRUE(pumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(first)); }));

    // Another application's window takes the focus.
    auto other = testing::PipedChild::spawn(MURMO_X_TEST_CLIENT_PATH, "x-test-client");
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(pumpUntil([&] { return activeChanges.size() == 2; }))
        << "first " << gtk_window_is_active(GTK_WINDOW(first)) << " second " << gtk_window_is_active(GTK_WINDOW(second))
        << " chrome " << chrome->isActive();
    EXPECT_EQ(activeChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(chrome->isActive());
    other->input.reset();
    testing::reapOrKill(other->pid, std::chrono::seconds(10));
}

TEST_F(GtkChromeTest, ASecondLaunchReopensWithWhetherAWindowShows) {
    GtkWidget* window = makeWindow("dashboard");
    gtk_window_present(GTK_WINDOW(window));
    std::string path = "/" + testApplicationID();
    std::ranges::replace(path, '.', '/');
    // What a second launch sends the first one.
    auto launch =
        testing::PipedChild::spawn("gdbus", "gdbus",
                                   {.arguments = {"call", "--session", "--dest", testApplicationID(), "--object-path",
                                                  path, "--method", "org.gtk.Application.Activate", "{}"},
                                    .input = testing::PipedChild::Stream::discarded,
                                    .output = testing::PipedChild::Stream::discarded});
    ASSERT_TRUE(launch.has_value());
    ASSERT_TRUE(pumpUntil([&] { return !reopens.empty(); }));
    EXPECT_EQ(reopens, std::vector<bool>{true});
    testing::reapOrKill(launch->pid, std::chrono::seconds(10));
}

TEST_F(GtkChromeTest, MenuActionsReachTheOwnerOnTheLoopAndEditActionsTheFocusedField) {
    chrome->setMainMenu(sampleMenu());
    GActionGroup* group = G_ACTION_GROUP(instance->application());
    EXPECT_TRUE(g_action_group_get_action_enabled(group, "togglePause"));
    EXPECT_FALSE(g_action_group_get_action_enabled(group, "openSettings"));
    const glib::Variant state(g_action_group_get_action_state(group, "togglePause"));
    ASSERT_TRUE(state);
    EXPECT_TRUE(g_variant_get_boolean(state.get()));
    char** accelerators = gtk_application_get_accels_for_action(instance->application(), "app.quit");
    ASSERT_TRUE(accelerators && accelerators[0]);
    EXPECT_STREQ(accelerators[0], "<Control>q");
    g_strfreev(accelerators);

    g_action_group_activate_action(group, "togglePause", nullptr);
    EXPECT_TRUE(actions.empty()) << "told inside the activation";
    ASSERT_TRUE(pumpUntil([&] { return !actions.empty(); }));
    EXPECT_EQ(actions, std::vector<MenuAction>{MenuAction::togglePause});

    // An entry that selects its text on focus disables its select-all until
    // the selection changes: keep the field's selection ours to set.
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
    GtkWidget* window = makeWindow("editor");
    GtkWidget* entry = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(entry), "every word");
    gtk_window_set_child(GTK_WINDOW(window), entry);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(pumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)); }));
    gtk_widget_grab_focus(entry);
    g_action_group_activate_action(group, "selectAll", nullptr);
    int start = 0;
    int end = 0;
    ASSERT_TRUE(pumpUntil([&] { return gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end); }))
        << "active window " << static_cast<void*>(gtk_application_get_active_window(instance->application()))
        << " ours " << static_cast<void*>(window) << " focus "
        << (gtk_root_get_focus(GTK_ROOT(window)) ? G_OBJECT_TYPE_NAME(gtk_root_get_focus(GTK_ROOT(window))) : "none");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 10);
    EXPECT_EQ(actions.size(), 1u) << "an Edit command reached the owner";

    // A new menu without an action takes the action away.
    chrome->setMainMenu(
        Menu{.items = {MenuItem::opening("Murmo", Menu{.items = {MenuItem::command(MenuAction::quit)}})}});
    EXPECT_FALSE(g_action_group_has_action(group, "togglePause"));
    EXPECT_TRUE(g_action_group_has_action(group, "quit"));
}

TEST_F(GtkChromeTest, TerminateEndsTheRunLoopOnlyOnNow) {
    TerminateReply reply = TerminateReply::later;
    int willTerminate = 0;
    chrome->setApplicationHandlers(
        {.shouldTerminate = [&] { return reply; }, .willTerminate = [&] { ++willTerminate; }});
    chrome->terminate();
    EXPECT_EQ(runLoopEnds, 0);
    chrome->replyToShouldTerminate(false);
    EXPECT_EQ(runLoopEnds, 0);
    reply = TerminateReply::now;
    chrome->terminate();
    chrome->terminate();
    EXPECT_EQ(willTerminate, 1);
    EXPECT_EQ(runLoopEnds, 1);
}

// The test desktop's window manager keeps no taskbar and drops the state, so
// the test reads what we ask of a window manager: the state changes sent to
// the root window that add (or remove) states.
enum class StateChange : long { remove = 0, add = 1 };

std::vector<std::string> wmStateRequests(Display* display, StateChange change, std::chrono::milliseconds patience) {
    std::vector<std::string> added;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    pumpUntil(
        [&] {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != ClientMessage || event.xclient.message_type != state ||
                    event.xclient.data.l[0] != static_cast<long>(change)) {
                    continue;
                }
                for (int index : {1, 2}) {
                    if (event.xclient.data.l[index] == 0) continue;
                    char* name = XGetAtomName(display, static_cast<Atom>(event.xclient.data.l[index]));
                    added.emplace_back(name);
                    XFree(name);
                }
            }
            return added.size() >= 2;
        },
        patience);
    return added;
}

// Off the taskbar only while the tray can bring the windows back.
TEST_F(GtkChromeTest, AccessoryKeepsOurWindowsOffTheTaskbarWhileATrayShowsUs) {
    GtkWidget* window = makeWindow("dashboard");
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(window); }));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const std::vector<std::string> skipHints{"_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_SKIP_TASKBAR"};

    chrome->setTrayShown(true);
    ASSERT_TRUE(chrome->setActivationPolicy(ActivationPolicy::accessory));
    auto requests = wmStateRequests(display, StateChange::add, testing::kDesktopPatience);
    std::ranges::sort(requests);
    EXPECT_EQ(requests, skipHints);

    chrome->setTrayShown(false);
    requests = wmStateRequests(display, StateChange::remove, testing::kDesktopPatience);
    std::ranges::sort(requests);
    EXPECT_EQ(requests, skipHints) << "without a tray the taskbar is the way back to the window";
    XCloseDisplay(display);
}

// ---- Appearance, changed by the desktop's settings daemon -------------------------

TEST(GtkChromeAppearanceTest, FollowsTheThemeNameTheSettingsDaemonPublishes) {
    testing::TemporaryDirectory folder;
    const auto config = folder.path() / "xsettingsd.conf";
    std::ofstream(config) << "Net/ThemeName \"Adwaita\"\n";
    auto daemon = testing::PipedChild::spawn("xsettingsd", "xsettingsd",
                                             {.arguments = {"-c", config.string()},
                                              .input = testing::PipedChild::Stream::discarded,
                                              .output = testing::PipedChild::Stream::discarded,
                                              .errors = testing::PipedChild::Stream::discarded});
    ASSERT_TRUE(daemon.has_value());
    ASSERT_TRUE(initialiseGtk());
    auto instance = GtkApplicationInstance::registerInSession(testApplicationID());
    ASSERT_TRUE(instance.has_value());
    GLibLoop loop;
    GtkChrome chrome(loop, (*instance)->application(), [] {});
    int changes = 0;
    auto observer = chrome.observeAppearanceChanges([&] { ++changes; });
    EXPECT_FALSE(chrome.effectiveAppearanceIsDark());

    std::ofstream(config, std::ios::trunc) << "Net/ThemeName \"Adwaita-dark\"\n";
    ::kill(daemon->pid, SIGHUP);
    ASSERT_TRUE(pumpUntil([&] { return changes == 1; }));
    EXPECT_TRUE(chrome.effectiveAppearanceIsDark());
    ::kill(daemon->pid, SIGTERM);
    testing::reapOrKill(daemon->pid, std::chrono::seconds(10));
}

}  // namespace
}  // namespace murmo
