// The dashboard window on GTK 4 in the test desktop: what the user sees on
// the accessibility bus, what the window manager's close and another
// client's activation do, and the window's saved frame.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk/GtkAppWindowFactory.h"
#include "platform/linux/gtk/GtkWindowFrameStore.h"
#include "platform/sim/SimDefaultsStore.h"
#include "platform/sim/SimWebView.h"
#include "runtime/glib/GLibLoop.h"
#include "support/XTestClientProcess.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/OwnAccessibleTree.h"
#include "support/linux/RegisteredGtkApplication.h"

// Last: Xlib's macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

namespace murmo::testing {
namespace {

constexpr const char* kTitle = "Murmo Window Under Test";
// The source of a window manager request that a pager (the user) sent.
constexpr long kFromAPager = 2;

struct PresentedSheet {
    GtkWindow* parent = nullptr;
    AlertRequest request;
    AlertCompletion completion;
};

class GtkAppWindowTest : public RegisteredGtkApplicationTest {
protected:
    static void SetUpTestSuite() { registerApplication("org.murmo.WindowTests"); }

    std::unique_ptr<AppWindow> makeWindow(WindowRequest request = {
                                              .title = kTitle, .contentSize = {800, 600}, .minimumSize = {400, 300}}) {
        auto window = factory.makeWindow(request);
        window->setHandlers({.onEvent = [this](WindowEvent event) { events.push_back(event); },
                             .shouldClose =
                                 [this] {
                                     ++closeRequests;
                                     return allowClose;
                                 },
                             .onSidebarButtonPressed = [this] { ++sidebarPresses; }});
        return window;
    }

    // The GtkWindow the factory made last.
    static GtkWindow* newestGtkWindow() {
        GList* windows = gtk_application_get_windows(application);
        return windows ? GTK_WINDOW(windows->data) : nullptr;
    }

    bool told(WindowEvent event) const { return std::ranges::find(events, event) != events.end(); }

    void showAndWaitForKey(AppWindow& window) {
        window.showAndMakeKey();
        // Told on the loop, never inside the call.
        EXPECT_TRUE(events.empty());
        ASSERT_TRUE(pumpUntil([&] { return told(WindowEvent::becameKey); })) << "never became key";
    }

    static bool isMatch(const OwnAccessibleNode& node, std::uint32_t role, const std::string& name) {
        return node.role == role && node.name == name;
    }

    // Another X client's message to the root window about `window`, as a
    // pager sends them (`data` as that message's words).
    static void sendRootMessage(const char* type, Window window, std::array<long, 2> data) {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, type, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = data[0];
        event.xclient.data.l[1] = data[1];
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XCloseDisplay(display);
    }

    static Window xidOf(GtkWindow* window) {
        return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
    }

    GLibLoop loop;
    SimDefaultsStore defaults;
    std::vector<PresentedSheet> sheets;
    GtkAppWindowFactory factory{loop, application, defaults,
                                [this] { return WindowWebView{.view = std::make_unique<SimWebView>(loop)}; },
                                [this](GtkWindow* parent, const AlertRequest& request, AlertCompletion completion) {
                                    sheets.push_back({parent, request, std::move(completion)});
                                }};
    std::vector<WindowEvent> events;
    int closeRequests = 0;
    bool allowClose = true;
    int sidebarPresses = 0;
    OwnAccessibleTree tree{[](const std::function<bool()>& done, std::chrono::milliseconds patience) {
        return testing::pumpUntil(done, patience);
    }};
};

TEST_F(GtkAppWindowTest, ShownItIsTheKeyWindowNamedByItsTitleAndOrderedOutItHides) {
    auto window = makeWindow();
    EXPECT_FALSE(window->isVisible());
    showAndWaitForKey(*window);
    EXPECT_EQ(events, (std::vector{WindowEvent::occlusionChanged, WindowEvent::becameKey}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKey());
    EXPECT_TRUE(window->isOcclusionVisible());
    EXPECT_FALSE(window->isMiniaturized());

    const auto frame = tree.find([](const OwnAccessibleNode& node) {
        return isMatch(node, ATSPI_ROLE_FRAME, kTitle) && node.has(ATSPI_STATE_ACTIVE);
    });
    EXPECT_TRUE(frame) << "no active frame named by the title on the bus";

    events.clear();
    window->orderOut();
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(pumpUntil([&] { return told(WindowEvent::occlusionChanged); }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isOcclusionVisible());
    EXPECT_FALSE(window->isKey());
    EXPECT_TRUE(told(WindowEvent::resignedKey));

    // Brought back at once, it is key again. GTK may still hold the old
    // focus and the X server's unmap then, and pass through them (resigning
    // and taking key again) before it settles.
    events.clear();
    showAndWaitForKey(*window);
    EXPECT_TRUE(pumpUntil([&] { return window->isKey() && events.back() == WindowEvent::becameKey; }));
}

TEST_F(GtkAppWindowTest, TheSidebarButtonIsNamedByItsLabelAndAClickReachesTheOwner) {
    auto window = makeWindow();
    window->setSidebarButtonLabel("Show Sidebar");
    showAndWaitForKey(*window);

    auto button =
        tree.find([](const OwnAccessibleNode& node) { return isMatch(node, ATSPI_ROLE_PUSH_BUTTON, "Show Sidebar"); });
    ASSERT_TRUE(button) << "no button named exactly by its label";
    EXPECT_EQ(button->description, "Show Sidebar");
    ASSERT_TRUE(tree.doFirstAction(*button));
    EXPECT_TRUE(pumpUntil([&] { return sidebarPresses == 1; }));

    window->setSidebarButtonLabel("Hide Sidebar");
    EXPECT_TRUE(tree.find([](const OwnAccessibleNode& node) {
        return isMatch(node, ATSPI_ROLE_PUSH_BUTTON, "Hide Sidebar");
    })) << "the new label never reached the bus";
}

TEST_F(GtkAppWindowTest, TheWindowManagersCloseAsksTheOwnerAndHidesOnlyWhenAllowed) {
    auto window = makeWindow();
    showAndWaitForKey(*window);
    const auto xid = xidOf(newestGtkWindow());

    allowClose = false;
    sendRootMessage("_NET_CLOSE_WINDOW", xid, {CurrentTime, kFromAPager});
    ASSERT_TRUE(pumpUntil([&] { return closeRequests == 1; })) << "the close never asked";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isOcclusionVisible());

    allowClose = true;
    events.clear();
    sendRootMessage("_NET_CLOSE_WINDOW", xid, {CurrentTime, kFromAPager});
    ASSERT_TRUE(pumpUntil([&] { return !window->isVisible(); })) << "an allowed close left it shown";
    EXPECT_EQ(closeRequests, 2);
    EXPECT_TRUE(pumpUntil([&] { return told(WindowEvent::occlusionChanged); }));
    // Hidden, not destroyed: it shows again.
    events.clear();
    showAndWaitForKey(*window);
}

TEST_F(GtkAppWindowTest, AnotherClientsActivatedWindowTakesKey) {
    auto window = makeWindow();
    showAndWaitForKey(*window);

    auto client = XTestClientProcess::launch(MURMO_X_TEST_CLIENT_PATH);
    ASSERT_TRUE(client) << client.error().message;
    sendRootMessage("_NET_ACTIVE_WINDOW", (*client)->window(), {kFromAPager, CurrentTime});
    EXPECT_TRUE(pumpUntil([&] { return told(WindowEvent::resignedKey); })) << "key was never resigned";
    EXPECT_FALSE(window->isKey());
    // Still shown behind the other client.
    EXPECT_TRUE(window->isOcclusionVisible());
}

TEST_F(GtkAppWindowTest, TheLoadingViewShowsAtCreationWithItsLabelAndAStoppedSpinnerIsNotShown) {
    auto window = makeWindow();
    showAndWaitForKey(*window);
    // GTK 4.8 marks only the window itself SHOWING.
    const auto spinnerShowing = [](const OwnAccessibleTreeSnapshot& nodes) {
        return std::ranges::any_of(nodes, [](const OwnAccessibleNode& node) {
            return node.name == "Loading" && node.has(ATSPI_STATE_VISIBLE);
        });
    };
    EXPECT_TRUE(tree.waitFor(spinnerShowing)) << "no spinner at creation";

    window->setLoadingView({.shown = true, .label = "Starting the engine"});
    EXPECT_TRUE(tree.find([](const OwnAccessibleNode& node) {
        return isMatch(node, ATSPI_ROLE_LABEL, "Starting the engine") && node.has(ATSPI_STATE_VISIBLE);
    })) << "the label never showed";

    window->setLoadingView({.shown = true, .label = "The engine could not start", .spinning = false});
    EXPECT_TRUE(tree.waitFor([&](const OwnAccessibleTreeSnapshot& nodes) {
        return !spinnerShowing(nodes) && std::ranges::any_of(nodes, [](const OwnAccessibleNode& node) {
            return isMatch(node, ATSPI_ROLE_LABEL, "The engine could not start") && node.has(ATSPI_STATE_VISIBLE);
        });
    })) << "the stopped spinner stayed, or the label never changed";

    window->setLoadingView({.shown = true, .label = "Starting the engine"});
    EXPECT_TRUE(tree.waitFor(spinnerShowing)) << "the spinner never came back";

    window->setLoadingView({.shown = false, .label = "Starting the engine"});
    EXPECT_TRUE(tree.waitFor([&](const OwnAccessibleTreeSnapshot& nodes) { return !spinnerShowing(nodes); }))
        << "the loading view stayed";
}

TEST_F(GtkAppWindowTest, ASheetAnsweredAfterItsWindowWentIsDropped) {
    auto window = makeWindow();
    std::vector<AlertResponse> answers;
    window->beginSheet({.messageText = "first"}, [&](AlertResponse response) { answers.push_back(response); });
    window->beginSheet({.messageText = "second"}, [&](AlertResponse response) { answers.push_back(response); });
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].parent, newestGtkWindow());
    EXPECT_EQ(sheets[1].request.messageText, "second");

    sheets[0].completion(kAlertFirstButtonReturn);
    window.reset();
    sheets[1].completion(kAlertSecondButtonReturn);
    EXPECT_EQ(answers, std::vector{kAlertFirstButtonReturn});
}

TEST_F(GtkAppWindowTest, TheStyleDecidesWhichWindowButtonsTheTitleBarOffers) {
    struct Case {
        const char* what;
        WindowStyle style;
        std::vector<std::string> offered;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases{
        {"every button", {}, {"Minimize", "Maximize", "Close"}, {}},
        {"not miniaturizable", {.miniaturizable = false}, {"Maximize", "Close"}, {"Minimize"}},
        {"not closable", {.closable = false}, {"Minimize", "Maximize"}, {"Close"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        events.clear();
        auto window = makeWindow({.title = kTitle, .contentSize = {800, 600}, .style = entry.style});
        showAndWaitForKey(*window);
        const auto buttonNamed = [](const OwnAccessibleTreeSnapshot& nodes, const std::string& name) {
            return std::ranges::any_of(
                nodes, [&](const OwnAccessibleNode& node) { return isMatch(node, ATSPI_ROLE_PUSH_BUTTON, name); });
        };
        // The window of the case before may linger on the bus a moment.
        const auto shown = tree.waitFor([&](const OwnAccessibleTreeSnapshot& nodes) {
            return std::ranges::count(nodes, std::uint32_t(ATSPI_ROLE_FRAME), &OwnAccessibleNode::role) == 1 &&
                   std::ranges::all_of(entry.offered, [&](const auto& name) { return buttonNamed(nodes, name); });
        });
        ASSERT_TRUE(shown) << "a button is missing";
        for (const auto& name : entry.absent) EXPECT_FALSE(buttonNamed(*shown, name)) << name;
    }
}

// ---- The saved frame -------------------------------------------------------------------------

WindowRequest framedRequest() {
    return {.title = kTitle, .contentSize = {700, 500}, .minimumSize = {300, 200}, .frameAutosaveName = "Main"};
}

TEST_F(GtkAppWindowTest, AKeptFrameIsRestoredWhenTheWindowIsMade) {
    struct Case {
        const char* what;
        std::optional<nlohmann::json> stored;
        int width;
        int height;
        bool maximized;
    };
    const std::vector<Case> cases{
        {"nothing kept", std::nullopt, 700, 500, false},
        {"a size", nlohmann::json{{"width", 900}, {"height", 640}, {"maximized", false}}, 900, 640, false},
        {"maximised", nlohmann::json{{"width", 910}, {"height", 650}, {"maximized", true}}, 910, 650, true},
        {"not a frame", nlohmann::json("900x640"), 700, 500, false},
        {"no size", nlohmann::json{{"width", 0}, {"height", 640}}, 700, 500, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        defaults.remove(GtkWindowFrameStore::keyFor("Main"));
        if (entry.stored) defaults.set(GtkWindowFrameStore::keyFor("Main"), *entry.stored);
        auto window = makeWindow(framedRequest());
        int width = 0;
        int height = 0;
        gtk_window_get_default_size(newestGtkWindow(), &width, &height);
        EXPECT_EQ(width, entry.width);
        EXPECT_EQ(height, entry.height);
        EXPECT_EQ(bool(gtk_window_is_maximized(newestGtkWindow())), entry.maximized);
    }
}

TEST_F(GtkAppWindowTest, AResizedFrameIsKeptAndComesBackInTheNextWindow) {
    auto window = makeWindow(framedRequest());
    showAndWaitForKey(*window);
    const auto key = GtkWindowFrameStore::keyFor("Main");
    // What the window manager gave it is written once it stands still.
    ASSERT_TRUE(pumpUntil([&] { return defaults.value(key).has_value(); })) << "the frame was never written";

    // The user's resize, then the window goes before the write was due:
    // nothing is lost.
    gtk_window_set_default_size(newestGtkWindow(), 820, 560);
    window.reset();
    EXPECT_EQ(defaults.value(key), (nlohmann::json{{"width", 820}, {"height", 560}, {"maximized", false}}));

    window = makeWindow(framedRequest());
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(newestGtkWindow(), &width, &height);
    EXPECT_EQ(width, 820);
    EXPECT_EQ(height, 560);
}

// ---- Dressing ----------------------------------------------------------------------------

GtkWidget* findWidgetWithClass(GtkWidget* root, const char* cssClass) {
    if (gtk_widget_has_css_class(root, cssClass)) return root;
    for (auto* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        if (auto* found = findWidgetWithClass(child, cssClass)) return found;
    }
    return nullptr;
}

TEST_F(GtkAppWindowTest, TheSidebarStripIsCutToTheWindow) {
    auto window = makeWindow();
    showAndWaitForKey(*window);
    auto* gtkWindow = newestGtkWindow();
    auto* strip = findWidgetWithClass(GTK_WIDGET(gtkWindow), "murmo-sidebar-strip");
    ASSERT_NE(strip, nullptr);
    auto* content = gtk_window_get_child(gtkWindow);
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_width(content) > 0; }));
    const int contentWidth = gtk_widget_get_width(content);

    struct Case {
        double points;
        int width;
    };
    for (const auto& entry : {Case{220, 220}, Case{-30, 0}, Case{1e6, contentWidth}, Case{0, 0}}) {
        SCOPED_TRACE(entry.points);
        window->setSidebarStripWidth(entry.points);
        int width = 0;
        gtk_widget_get_size_request(strip, &width, nullptr);
        EXPECT_EQ(width, entry.width);
    }
}

TEST_F(GtkAppWindowTest, TheAppearanceSetsTheApplicationsDarkPreferenceAndFollowingTheSystemRestoresTheUsers) {
    auto* settings = gtk_settings_get_default();
    const auto preferDark = [&] {
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        return bool(dark);
    };
    // The user's own choice, read when the factory was made.
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    GtkAppWindowFactory darkUsersFactory{loop, application, defaults,
                                         [this] { return WindowWebView{.view = std::make_unique<SimWebView>(loop)}; },
                                         [](GtkWindow*, const AlertRequest&, AlertCompletion) {}};
    auto window = darkUsersFactory.makeWindow({.title = kTitle});
    const WindowColors colors{.chrome = RGBAColor::fromBytes(30, 30, 30), .sidebar = RGBAColor::fromBytes(40, 40, 40)};

    window->setAppearance(WindowAppearance::aqua, colors);
    EXPECT_FALSE(preferDark());
    window->setAppearance(WindowAppearance::followSystem, colors);
    EXPECT_TRUE(preferDark());
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    window->setAppearance(WindowAppearance::darkAqua, colors);
    EXPECT_TRUE(preferDark());
}

}  // namespace
}  // namespace murmo::testing
