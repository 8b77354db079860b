// A GTK 3 window the accessibility tests drive: an entry, a multi-line text
// view and a button (focusable, no text field). Run it with NO_AT_BRIDGE=1
// to hide it from the accessibility bus.
//
// Commands, one a line on standard input; each is answered by one line (the
// protocol of the GTK 4 test application):
//   focus <widget>                 -> ok
//   read <widget>                  -> text <escaped text>
//   set <widget> <escaped text>    -> ok            (replaces the whole text)
//   select <widget> <start> <end>  -> ok            (character offsets)
//   events                         -> events <n>    (times the window got the focus)
//   hang <ms>                      -> hanging       (then blocks the main loop)
//   quit                           -> (exits)
// <widget> is entry, view or button (which has no text to read, set or
// select). Unknown input answers "error <reason>". Once the window is mapped
// and active the program prints "ready <pid> <window id>" (the window id in
// hexadecimal, 0x...). Text is escaped as "\\" for a backslash and "\xHH" for
// control bytes; other UTF-8 passes as is. End of input ends the program.
//
// The window's focus-ins (its focus-in-event) are counted from the start.
// With --select-all-on-focus-in the window selects all of the entry's text
// whenever it gets the focus while the entry is its focus widget, as some
// applications do: text pasted after a focus flicker then replaces the
// user's whole text.

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "../gtk-test-app/GtkTextBufferText.h"
#include "../gtk-test-app/LineEscaping.h"
#include "../gtk-test-app/TestAppCommand.h"

namespace {

struct App {
    GtkWidget* window = nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* view = nullptr;
    GtkWidget* button = nullptr;
    bool selectAllOnFocusIn = false;
    int focusIns = 0;
    bool announced = false;
    bool running = true;
    murmo::testing::CommandLines input;
};

using murmo::testing::line_escaping::escaped;
using murmo::testing::line_escaping::unescaped;

using murmo::testing::reply;

GtkWidget* widgetNamed(App& app, std::string_view name) {
    if (name == "entry") return app.entry;
    if (name == "view") return app.view;
    if (name == "button") return app.button;
    return nullptr;
}

std::string textOf(App& app, GtkWidget* widget) {
    if (widget == app.view) return murmo::testing::gtk_text_buffer::text(app.view);
    return gtk_entry_get_text(GTK_ENTRY(widget));
}

void setText(App& app, GtkWidget* widget, const std::string& text) {
    if (widget == app.view) {
        murmo::testing::gtk_text_buffer::setText(app.view, text);
    } else {
        gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
    }
}

void selectRange(App& app, GtkWidget* widget, int start, int end) {
    if (widget == app.view) {
        murmo::testing::gtk_text_buffer::select(app.view, start, end);
        return;
    }
    gtk_editable_select_region(GTK_EDITABLE(widget), start, end);
}

void runCommand(App& app, const std::string& line) {
    const auto [verb, rest, target, tail] = murmo::testing::TestAppCommand::parse(line);

    if (verb == "quit") {
        app.running = false;
        return;
    }
    if (verb == "events") return reply("events " + std::to_string(app.focusIns));
    if (verb == "hang") {
        reply("hanging");
        g_usleep(static_cast<gulong>(std::strtoul(rest.c_str(), nullptr, 10)) * 1000);
        return;
    }
    if (verb != "focus" && verb != "read" && verb != "set" && verb != "select") {
        return reply("error unknown command '" + escaped(verb) + "'");
    }
    GtkWidget* widget = widgetNamed(app, target);
    if (!widget) return reply("error unknown widget '" + escaped(target) + "'");
    if (verb == "focus") {
        gtk_widget_grab_focus(widget);
        return reply(gtk_window_get_focus(GTK_WINDOW(app.window)) == widget ? "ok" : "error focus refused");
    }
    if (widget == app.button) return reply("error " + target + " has no text");
    if (verb == "read") return reply("text " + escaped(textOf(app, widget)));
    if (verb == "set") {
        setText(app, widget, unescaped(tail));
        return reply("ok");
    }
    int start = 0;
    int end = 0;
    if (std::sscanf(tail.c_str(), "%d %d", &start, &end) != 2) return reply("error select needs two offsets");
    selectRange(app, widget, start, end);
    reply("ok");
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

void announceWhenActive(App& app) {
    if (app.announced || !gtk_widget_get_mapped(app.window) || !gtk_window_is_active(GTK_WINDOW(app.window))) return;
    GdkWindow* window = gtk_widget_get_window(app.window);
    if (!window || !GDK_IS_X11_WINDOW(window)) return;
    app.announced = true;
    char line[96];
    std::snprintf(line, sizeof line, "ready %d 0x%lx", static_cast<int>(getpid()),
                  static_cast<unsigned long>(gdk_x11_window_get_xid(window)));
    reply(line);
}

gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto& app = *static_cast<App*>(data);
    ++app.focusIns;
    if (app.selectAllOnFocusIn && gtk_window_get_focus(GTK_WINDOW(app.window)) == app.entry) {
        gtk_editable_select_region(GTK_EDITABLE(app.entry), 0, -1);
    }
    return FALSE;
}

void onActiveChanged(GObject*, GParamSpec*, gpointer data) { announceWhenActive(*static_cast<App*>(data)); }

GtkWidget* labelled(GtkWidget* box, const char* label, GtkWidget* widget) {
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(label), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, 0);
    return widget;
}

void build(App& app) {
    app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(app.window), "murmo-gtk3-test-app");
    gtk_window_set_default_size(GTK_WINDOW(app.window), 480, 320);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_add(GTK_CONTAINER(app.window), box);

    app.entry = labelled(box, "Entry", gtk_entry_new());
    app.view = labelled(box, "Text view", gtk_text_view_new());
    gtk_widget_set_size_request(app.view, -1, 80);
    app.button = labelled(box, "Button", gtk_button_new_with_label("Press"));

    g_signal_connect(app.window, "focus-in-event", G_CALLBACK(onFocusIn), &app);
    g_signal_connect(app.window, "notify::is-active", G_CALLBACK(onActiveChanged), &app);
    g_signal_connect_swapped(app.window, "map-event", G_CALLBACK(+[](gpointer data) -> gboolean {
                                 announceWhenActive(*static_cast<App*>(data));
                                 return FALSE;
                             }),
                             &app);
    g_signal_connect_swapped(app.window, "delete-event", G_CALLBACK(+[](gpointer data) -> gboolean {
                                 static_cast<App*>(data)->running = false;
                                 return FALSE;
                             }),
                             &app);
}

}  // namespace

int main(int argc, char** argv) {
    // Only X11: the tests find the window by its X id.
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    App app;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--select-all-on-focus-in") == 0) {
            app.selectAllOnFocusIn = true;
        } else {
            std::fprintf(stderr, "murmo-gtk3-test-app: unknown argument %s\n", argv[index]);
            return 2;
        }
    }
    build(app);

    g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, &app);

    gtk_widget_show_all(app.window);
    gtk_widget_grab_focus(app.entry);
    while (app.running) g_main_context_iteration(nullptr, TRUE);

    gtk_widget_destroy(app.window);
    return 0;
}
