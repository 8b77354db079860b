// The Edit menu's commands reach the page of the active window's WebKit view
// (a window as the program makes them, showing the stand-in engine's page),
// and only then: a window without a web view, or a command that is not an
// Edit command, is left to the chrome.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/gtk/GtkAppWindowFactory.h"
#include "platform/linux/webkit/WebKitEditingTarget.h"
#include "platform/linux/webkit/WebKitView.h"
#include "platform/sim/SimDefaultsStore.h"
#include "runtime/glib/GLibLoop.h"
#include "stand-in-engine/StandInEngine.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/RegisteredGtkApplication.h"

namespace murmo::testing {
namespace {

using namespace std::chrono_literals;

// The first load waits for a web process to start.
constexpr auto kLoadPatience = 30s;

class WebKitEditingTargetTest : public RegisteredGtkApplicationTest {
protected:
    static void SetUpTestSuite() { registerApplication("org.murmo.EditingTests"); }

    void SetUp() override { ASSERT_TRUE(engine.start()); }

    // A window with the stand-in page loaded, active.
    std::unique_ptr<AppWindow> windowWithPage() {
        auto window = factory.makeWindow({.title = "Editing"});
        bool finished = false;
        window->webView().setEvents({.loadFinished = [&] { finished = true; }});
        window->webView().load({.url = *URL::parse(engine.baseURL() + "/workspace"),
                                .headers = {{std::string(StandInEngine::kTokenHeader), "editing-token"}}});
        window->showAndMakeKey();
        EXPECT_TRUE(pumpUntil([&] { return finished && window->isKey(); }, kLoadPatience))
            << "the page never loaded in an active window";
        return window;
    }

    GtkWidget* webViewWidget = nullptr;
    GLibLoop loop;
    SimDefaultsStore defaults;
    GtkAppWindowFactory factory{loop, application, defaults,
                                [this] {
                                    auto view = std::make_unique<WebKitView>(loop);
                                    GtkWidget* widget = view->widget();
                                    webViewWidget = widget;
                                    return WindowWebView{.view = std::move(view), .widget = widget};
                                },
                                [](GtkWindow*, const AlertRequest&, AlertCompletion) {}};
    // The engine serves its page only with the desktop's token.
    StandInEngine engine{StandInEngineOptions{.desktopToken = "editing-token"}};
    GtkChrome::EditingTarget target = webKitEditingTarget(application);
};

TEST_F(WebKitEditingTargetTest, SelectAllSelectsThePagesText) {
    const auto window = windowWithPage();
    // As a person's click on the page leaves it.
    gtk_widget_grab_focus(webViewWidget);
    EXPECT_TRUE(target(MenuAction::selectAll));
    std::optional<std::string> selection;
    window->webView().evaluateJavaScript("window.getSelection().toString()", [&](WebScriptResult result) {
        selection = result && result->has_value() && (*result)->is_string() ? (*result)->get<std::string>() : "";
    });
    ASSERT_TRUE(pumpUntil([&] { return selection.has_value(); }, 10s)) << "the page never answered";
    EXPECT_NE(selection->find("stand-in engine"), std::string::npos) << "selected: \"" << *selection << "\"";
}

TEST_F(WebKitEditingTargetTest, WindowsWithoutAWebViewAndOtherCommandsAreLeftToTheChrome) {
    const auto window = windowWithPage();
    EXPECT_FALSE(target(MenuAction::quit)) << "only the Edit commands are the page's";

    GtkWidget* plain = gtk_application_window_new(application);
    gtk_window_present(GTK_WINDOW(plain));
    ASSERT_TRUE(pumpUntil([&] { return gtk_application_get_active_window(application) == GTK_WINDOW(plain); }))
        << "the plain window never became active";
    for (const auto action : {MenuAction::cut, MenuAction::copy, MenuAction::paste, MenuAction::selectAll,
                              MenuAction::undo, MenuAction::redo}) {
        EXPECT_FALSE(target(action)) << "a command for a window without a page was taken";
    }
    gtk_window_destroy(GTK_WINDOW(plain));
}

}  // namespace
}  // namespace murmo::testing
