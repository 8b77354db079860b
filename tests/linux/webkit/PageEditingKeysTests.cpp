// The Edit keys in a window that shows a web page, as the program sets them
// up (its chrome with the main menu's Edit menu, the web view as the Edit
// commands' target) and typed on the server's own keyboard: the page's own
// key handling sees them first and may keep them, a key it lets pass is
// handled once (by WebKit's editing or by the menu's command, never both),
// and the menu's items still work when chosen and still show their keys.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/gtk/GtkAppWindowFactory.h"
#include "platform/linux/gtk/GtkChrome.h"
#include "platform/linux/webkit/WebKitEditingTarget.h"
#include "platform/linux/webkit/WebKitView.h"
#include "platform/sim/SimDefaultsStore.h"
#include "runtime/glib/GLibLoop.h"
#include "shell/menus/NativeEditMenu.h"
#include "support/linux/LoopbackSite.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/RegisteredGtkApplication.h"
#include "support/linux/XKeycodes.h"
#include "support/x11/XServerKeyboard.h"

namespace murmo::testing {
namespace {

using namespace std::chrono_literals;

// The first load waits for a web process to start.
constexpr auto kLoadPatience = 60s;

// A field holding "hello world" made in two edits, so one undo leaves
// "world"; its listener records each Control chord as "Ctrl+z" or
// "Shift+Ctrl+z" and keeps those named in `keep` from everyone else.
constexpr const char* kPage = R"HTML(<!doctype html><html><body>
<textarea id="field"></textarea>
<script>
window.seen = [];
window.keep = new Set();
field.addEventListener('keydown', (event) => {
  if (!event.ctrlKey || ['Control', 'Shift'].includes(event.key)) return;
  const name = (event.shiftKey ? 'Shift+' : '') + 'Ctrl+' + event.key.toLowerCase();
  seen.push(name);
  if (keep.has(name)) event.preventDefault();
});
window.prepare = (kept) => {
  keep = new Set(kept);
  field.focus();
  document.execCommand('insertText', false, 'world');
  field.setSelectionRange(0, 0);
  document.execCommand('insertText', false, 'hello ');
  field.setSelectionRange(field.value.length, field.value.length);
  return field.value;
};
</script></body></html>)HTML";

class PageEditingKeysTest : public RegisteredGtkApplicationTest {
protected:
    static void SetUpTestSuite() { registerApplication("org.murmo.PageKeysTests"); }

    void SetUp() override {
        auto opened = XServerKeyboard::open();
        ASSERT_TRUE(opened) << opened.error().message;
        keyboard = std::move(*opened);
        site.serve("/page", {"text/html", kPage});
        chrome.setEditingTarget(webKitEditingTarget(application));
        chrome.setMainMenu(Menu{.items = {MenuItem::opening("Edit", NativeEditMenu().menu())}});
    }

    // The page in an active window, its field focused with the keys in
    // `kept` kept by the page.
    void showPage(const std::string& kept) {
        window = factory.makeWindow({.title = "Page keys"});
        bool finished = false;
        window->webView().setEvents({.loadFinished = [&] { finished = true; }});
        window->webView().load({.url = *URL::parse(site.url("/page")), .headers = {}});
        window->showAndMakeKey();
        ASSERT_TRUE(pumpUntil([&] { return finished && window->isKey(); }, kLoadPatience))
            << "the page never loaded in an active window";
        gtk_widget_grab_focus(webViewWidget);
        ASSERT_EQ(evaluate("prepare(" + kept + ")"), "\"hello world\"");
    }

    // The script's value as JSON text; "?" when the page never answered.
    std::string evaluate(const std::string& script) {
        std::optional<std::string> value;
        window->webView().evaluateJavaScript(
            script, [&](WebScriptResult result) { value = result && result->has_value() ? (*result)->dump() : "?"; });
        pumpUntil([&] { return value.has_value(); });
        return value.value_or("?");
    }

    void chord(unsigned key, bool shift = false) {
        keyboard->press(x_keycode::kControlL);
        if (shift) keyboard->press(x_keycode::kShiftL);
        keyboard->tap(key);
        if (shift) keyboard->release(x_keycode::kShiftL);
        keyboard->release(x_keycode::kControlL);
    }

    // Types "x" and waits until the field shows it: every key typed before
    // has been dealt with, by the page, WebKit or the menu. The field's text.
    std::string fieldAfterTypingX() {
        keyboard->tap(x_keycode::kX);
        std::string value;
        pumpUntil([&] {
            value = evaluate("field.value");
            return value.find('x') != std::string::npos;
        });
        return value;
    }

    GLibLoop loop;
    LoopbackSite site;
    std::unique_ptr<XServerKeyboard> keyboard;
    GtkChrome chrome{loop, application, [] {}};
    GtkWidget* webViewWidget = nullptr;
    SimDefaultsStore defaults;
    GtkAppWindowFactory factory{loop, application, defaults,
                                [this] {
                                    auto view = std::make_unique<WebKitView>(loop);
                                    GtkWidget* widget = view->widget();
                                    webViewWidget = widget;
                                    return WindowWebView{.view = std::move(view), .widget = widget};
                                },
                                [](GtkWindow*, const AlertRequest&, AlertCompletion) {}};
    std::unique_ptr<AppWindow> window;
};

TEST_F(PageEditingKeysTest, ThePageSeesTheEditKeysFirstAndMayKeepThem) {
    ASSERT_NO_FATAL_FAILURE(showPage(R"(["Ctrl+a", "Ctrl+z"])"));
    chord(x_keycode::kA);
    chord(x_keycode::kZ);
    // Neither selected nor undone: "x" lands after the text.
    EXPECT_EQ(fieldAfterTypingX(), "\"hello worldx\"");
    EXPECT_EQ(evaluate("seen"), R"(["Ctrl+a","Ctrl+z"])");
}

TEST_F(PageEditingKeysTest, AKeyThePageLetsPassIsHandledOnce) {
    ASSERT_NO_FATAL_FAILURE(showPage("[]"));
    // One step undone, not two: "hello " goes, "world" stays.
    chord(x_keycode::kZ);
    EXPECT_TRUE(pumpUntil([&] { return evaluate("field.value") == "\"world\""; }))
        << "the field holds " << evaluate("field.value");
    chord(x_keycode::kZ, /*shift=*/true);
    EXPECT_TRUE(pumpUntil([&] { return evaluate("field.value") == "\"hello world\""; }))
        << "redo left " << evaluate("field.value");
    // Everything selected, so "x" replaces it.
    chord(x_keycode::kA);
    EXPECT_EQ(fieldAfterTypingX(), "\"x\"");
    EXPECT_EQ(evaluate("seen"), R"(["Ctrl+z","Shift+Ctrl+z","Ctrl+a"])");
}

TEST_F(PageEditingKeysTest, TheEditItemsWorkWhenChosenAndShowTheirKeys) {
    ASSERT_NO_FATAL_FAILURE(showPage("[]"));
    // What a click on the item does.
    g_action_group_activate_action(G_ACTION_GROUP(application), "selectAll", nullptr);
    EXPECT_TRUE(pumpUntil([&] { return evaluate("field.selectionEnd - field.selectionStart") == "11"; }))
        << "select all left " << evaluate("[field.selectionStart, field.selectionEnd]");
    EXPECT_EQ(fieldAfterTypingX(), "\"x\"");
    g_action_group_activate_action(G_ACTION_GROUP(application), "undo", nullptr);
    EXPECT_TRUE(pumpUntil([&] { return evaluate("field.value") == "\"hello world\""; }))
        << "undo left " << evaluate("field.value");

    // The Edit menu's items, as the menu bar shows them.
    GMenuModel* bar = gtk_application_get_menubar(application);
    ASSERT_TRUE(bar);
    GMenuModel* edit = g_menu_model_get_item_link(bar, 0, G_MENU_LINK_SUBMENU);
    ASSERT_TRUE(edit);
    std::map<std::string, std::string> keys;
    for (int section = 0; section < g_menu_model_get_n_items(edit); ++section) {
        GMenuModel* items = g_menu_model_get_item_link(edit, section, G_MENU_LINK_SECTION);
        for (int index = 0; items && index < g_menu_model_get_n_items(items); ++index) {
            char* action = nullptr;
            char* accel = nullptr;
            g_menu_model_get_item_attribute(items, index, G_MENU_ATTRIBUTE_ACTION, "s", &action);
            g_menu_model_get_item_attribute(items, index, "accel", "s", &accel);
            if (action) keys[action] = accel ? accel : "";
            g_free(action);
            g_free(accel);
        }
        if (items) g_object_unref(items);
    }
    g_object_unref(edit);
    EXPECT_EQ(keys, (std::map<std::string, std::string>{{"app.undo", "<Control>z"},
                                                        {"app.redo", "<Shift><Control>z"},
                                                        {"app.cut", "<Control>x"},
                                                        {"app.copy", "<Control>c"},
                                                        {"app.paste", "<Control>v"},
                                                        {"app.selectAll", "<Control>a"}}));
}

}  // namespace
}  // namespace murmo::testing
