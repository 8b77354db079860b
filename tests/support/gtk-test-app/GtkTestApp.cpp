// A GTK 4 window the accessibility tests drive: an entry, a read-only entry
// (its text set only by the "set" command), a text view, a password entry, a terminal-like pane that takes text only by
// pasting (Ctrl+V or Ctrl+Shift+V append the CLIPBOARD text; it exposes no text to accessibility) and a button
// (focusable, no text field). Run it with GTK_A11Y=none to hide it from the accessibility bus.
//
// Commands, one a line on standard input; each is answered by one line:
//   focus <widget>                 -> ok
//   read <widget>                  -> text <escaped text>
//   set <widget> <escaped text>    -> ok            (replaces the whole text)
//   select <widget> <start> <end>  -> ok            (character offsets)
//   where <widget>                 -> at <x> <y>    (its middle, in its X window's pixels)
//   events                         -> events <n>    (times the window got the focus)
//   keys <keyval name>             -> keys <n>      (presses of that key the window got)
//   releases <keyval name>         -> releases <n>  (releases of that key the window got)
//   hang <ms>                      -> hanging       (then blocks the main loop)
//   quit                           -> (exits)
// <widget> is entry, readonly, view, password, paste or button (which has no text to
// read, set or select). Unknown input answers "error <reason>". The window's
// focus-ins are counted from the start: each time it becomes active. Key
// presses and releases are counted as the window receives them, before the focused widget
// handles them (a test sees a key arrive that the widget makes nothing of). Once
// the window is mapped and active the program prints "ready <pid> <window
// id>" (the window id in hexadecimal, 0x...). Text is escaped as "\\" for a
// backslash and "\xHH" for control bytes; other UTF-8 passes as is. End of
// input ends the program.

#include <gdk/x11/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "GtkTextBufferText.h"
#include "LineEscaping.h"
#include "TestAppCommand.h"

namespace {

struct App {
    GtkWidget* window = nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* readOnlyEntry = nullptr;
    GtkWidget* view = nullptr;
    GtkWidget* password = nullptr;
    GtkWidget* paste = nullptr;
    GtkWidget* pasteLabel = nullptr;
    GtkWidget* button = nullptr;
    std::string pasted;
    int focusIns = 0;
    std::map<guint, int> keyPresses;
    std::map<guint, int> keyReleases;
    bool wasActive = false;
    bool announced = false;
    bool running = true;
    murmo::testing::CommandLines input;
};

using murmo::testing::line_escaping::escaped;
using murmo::testing::line_escaping::unescaped;

using murmo::testing::reply;

GtkWidget* widgetNamed(App& app, std::string_view name) {
    if (name == "entry") return app.entry;
    if (name == "readonly") return app.readOnlyEntry;
    if (name == "view") return app.view;
    if (name == "password") return app.password;
    if (name == "paste") return app.paste;
    if (name == "button") return app.button;
    return nullptr;
}

std::string textOf(App& app, GtkWidget* widget) {
    if (widget == app.paste) return app.pasted;
    if (widget == app.view) return murmo::testing::gtk_text_buffer::text(app.view);
    return gtk_editable_get_text(GTK_EDITABLE(widget));
}

void setText(App& app, GtkWidget* widget, const std::string& text) {
    if (widget == app.paste) {
        app.pasted = text;
        gtk_label_set_text(GTK_LABEL(app.pasteLabel), text.c_str());
    } else if (widget == app.view) {
        murmo::testing::gtk_text_buffer::setText(app.view, text);
    } else {
        gtk_editable_set_text(GTK_EDITABLE(widget), text.c_str());
    }
}

// The widget's middle in its top-level X window, where a pointer clicks it.
std::optional<std::pair<int, int>> middleInWindow(App& app, GtkWidget* widget) {
    double x = 0;
    double y = 0;
    if (!gtk_widget_translate_coordinates(widget, app.window, gtk_widget_get_width(widget) / 2.0,
                                          gtk_widget_get_height(widget) / 2.0, &x, &y)) {
        return std::nullopt;
    }
    double surfaceX = 0;
    double surfaceY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(app.window), &surfaceX, &surfaceY);
    const int scale = gtk_widget_get_scale_factor(app.window);
    return std::pair{static_cast<int>((x + surfaceX) * scale), static_cast<int>((y + surfaceY) * scale)};
}

bool selectRange(App& app, GtkWidget* widget, int start, int end) {
    if (widget == app.paste) return false;
    if (widget == app.view) {
        murmo::testing::gtk_text_buffer::select(app.view, start, end);
        return true;
    }
    gtk_editable_select_region(GTK_EDITABLE(widget), start, end);
    return true;
}

void runCommand(App& app, const std::string& line) {
    const auto [verb, rest, target, tail] = murmo::testing::TestAppCommand::parse(line);

    if (verb == "quit") {
        app.running = false;
        return;
    }
    if (verb == "events") return reply("events " + std::to_string(app.focusIns));
    if (verb == "keys" || verb == "releases") {
        const guint keyval = gdk_keyval_from_name(rest.c_str());
        if (keyval == GDK_KEY_VoidSymbol) return reply("error unknown key '" + escaped(rest) + "'");
        auto& counts = verb == "keys" ? app.keyPresses : app.keyReleases;
        return reply(verb + " " + std::to_string(counts[keyval]));
    }
    if (verb == "hang") {
        reply("hanging");
        g_usleep(static_cast<gulong>(std::strtoul(rest.c_str(), nullptr, 10)) * 1000);
        return;
    }
    GtkWidget* widget = widgetNamed(app, target);
    if (!widget) return reply("error unknown widget '" + escaped(target) + "'");
    if (verb == "focus") {
        gtk_widget_grab_focus(widget);
        // Entries hand the focus to an inner text widget.
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(app.window));
        const bool focused = focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
        return reply(focused ? "ok" : "error focus refused");
    }
    if (verb == "where") {
        const auto middle = middleInWindow(app, widget);
        if (!middle) return reply("error " + target + " is not shown");
        return reply("at " + std::to_string(middle->first) + " " + std::to_string(middle->second));
    }
    const bool hasText = widget != app.button;
    if ((verb == "read" || verb == "set" || verb == "select") && !hasText) {
        return reply("error " + target + " has no text");
    }
    if (verb == "read") return reply("text " + escaped(textOf(app, widget)));
    if (verb == "set") {
        setText(app, widget, unescaped(tail));
        return reply("ok");
    }
    if (verb == "select") {
        int start = 0;
        int end = 0;
        if (std::sscanf(tail.c_str(), "%d %d", &start, &end) != 2) return reply("error select needs two offsets");
        return reply(selectRange(app, widget, start, end) ? "ok" : "error not selectable");
    }
    reply("error unknown command '" + escaped(verb) + "'");
}

gboolean onInput(gint descriptor, GIOCondition, gpointer data) {
    auto& app = *static_cast<App*>(data);
    char buffer[4096];
    // What has arrived, not a full buffer: the next command may wait on our
    // answer.
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) return G_SOURCE_CONTINUE;
    if (count <= 0) {
        app.running = false;
        return G_SOURCE_REMOVE;
    }
    app.input.take(buffer, static_cast<std::size_t>(count), [&](const std::string& line) { runCommand(app, line); });
    return G_SOURCE_CONTINUE;
}

void onClipboardText(GObject* source, GAsyncResult* result, gpointer data) {
    auto& app = *static_cast<App*>(data);
    char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
    if (!text) return;
    app.pasted += text;
    g_free(text);
    gtk_label_set_text(GTK_LABEL(app.pasteLabel), app.pasted.c_str());
}

gboolean onWindowKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) {
    ++static_cast<App*>(data)->keyPresses[keyval];
    return FALSE;
}

void onWindowKeyReleased(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) {
    ++static_cast<App*>(data)->keyReleases[keyval];
}

gboolean onPasteKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    auto& app = *static_cast<App*>(data);
    const bool control = (state & GDK_CONTROL_MASK) != 0;
    if (!control || (keyval != GDK_KEY_v && keyval != GDK_KEY_V)) return FALSE;
    GdkClipboard* clipboard = gtk_widget_get_clipboard(app.paste);
    gdk_clipboard_read_text_async(clipboard, nullptr, onClipboardText, &app);
    return TRUE;
}

void announceWhenActive(App& app) {
    if (app.announced || !gtk_widget_get_mapped(app.window) || !gtk_window_is_active(GTK_WINDOW(app.window))) return;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(app.window));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
    app.announced = true;
    char line[96];
    std::snprintf(line, sizeof line, "ready %d 0x%lx", static_cast<int>(getpid()),
                  static_cast<unsigned long>(gdk_x11_surface_get_xid(surface)));
    reply(line);
}

void onActiveChanged(GObject*, GParamSpec*, gpointer data) {
    auto& app = *static_cast<App*>(data);
    const bool active = gtk_window_is_active(GTK_WINDOW(app.window));
    if (active && !app.wasActive) ++app.focusIns;
    app.wasActive = active;
    announceWhenActive(app);
}

GtkWidget* labelled(GtkWidget* box, const char* label, GtkWidget* widget) {
    gtk_box_append(GTK_BOX(box), gtk_label_new(label));
    gtk_box_append(GTK_BOX(box), widget);
    return widget;
}

void build(App& app) {
    app.window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(app.window), "murmo-gtk-test-app");
    gtk_window_set_default_size(GTK_WINDOW(app.window), 480, 420);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_window_set_child(GTK_WINDOW(app.window), box);

    app.entry = labelled(box, "Entry", gtk_entry_new());
    app.readOnlyEntry = labelled(box, "Read-only entry", gtk_entry_new());
    gtk_editable_set_editable(GTK_EDITABLE(app.readOnlyEntry), FALSE);
    app.view = labelled(box, "Text view", gtk_text_view_new());
    gtk_widget_set_size_request(app.view, -1, 80);
    app.password = labelled(box, "Password", gtk_password_entry_new());

    // A terminal-like pane: focusable, a group with no text interface of its own
    // (GTK 4.8 has no terminal role).
    app.paste = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, "orientation",
                                        GTK_ORIENTATION_VERTICAL, "focusable", TRUE, "focus-on-click", TRUE, nullptr));
    gtk_widget_set_size_request(app.paste, -1, 60);
    app.pasteLabel = gtk_label_new("");
    gtk_box_append(GTK_BOX(app.paste), app.pasteLabel);
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onPasteKey), &app);
    gtk_widget_add_controller(app.paste, keys);
    labelled(box, "Paste", app.paste);
    app.button = labelled(box, "Button", gtk_button_new_with_label("Press"));

    GtkEventController* windowKeys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(windowKeys, GTK_PHASE_CAPTURE);
    g_signal_connect(windowKeys, "key-pressed", G_CALLBACK(onWindowKey), &app);
    g_signal_connect(windowKeys, "key-released", G_CALLBACK(onWindowKeyReleased), &app);
    gtk_widget_add_controller(app.window, windowKeys);

    g_signal_connect(app.window, "notify::is-active", G_CALLBACK(onActiveChanged), &app);
    g_signal_connect_swapped(app.window, "map",
                             G_CALLBACK(+[](gpointer data) { announceWhenActive(*static_cast<App*>(data)); }), &app);
    g_signal_connect_swapped(app.window, "close-request", G_CALLBACK(+[](gpointer data) -> gboolean {
                                 static_cast<App*>(data)->running = false;
                                 return FALSE;
                             }),
                             &app);
}

}  // namespace

int main() {
    gtk_init();
    App app;
    build(app);

    g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, &app);

    gtk_window_present(GTK_WINDOW(app.window));
    gtk_widget_grab_focus(app.entry);
    while (app.running) g_main_context_iteration(nullptr, TRUE);

    gtk_window_destroy(GTK_WINDOW(app.window));
    return 0;
}
