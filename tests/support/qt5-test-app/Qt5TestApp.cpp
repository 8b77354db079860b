// A Qt 5 widgets window the accessibility tests drive: a line edit, a
// multi-line plain text edit and a push button (focusable, no text field).
// Qt joins the accessibility bus only when asked: run it with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (and without it, with QT_ACCESSIBILITY=0,
// to hide it). Needs the xcb platform (DISPLAY).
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
// select). Character offsets count code points, as the GTK applications'
// do, not Qt's UTF-16 units. Unknown input answers "error <reason>". Once the
// window is mapped and active (it has the X input focus) the program prints
// "ready <pid> <window id>" (the window id in hexadecimal, 0x...). Text is
// escaped as "\\" for a backslash and "\xHH" for control bytes; other UTF-8
// passes as is. End of input ends the program.
//
// The window's focus-ins are the X server's FocusIn events for it (those Qt
// itself heeds: not the ones sent only because the pointer is over it), so a
// focus flicker counts even where Qt's xcb plugin, which defers deactivating
// a window in case the focus comes straight back, shows no widget the
// change.
//
// No Q_OBJECT (no moc): lambdas, and virtual overrides only.

#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QString>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "../gtk-test-app/LineEscaping.h"
#include "../gtk-test-app/TestAppCommand.h"

namespace {

using murmo::testing::line_escaping::escaped;
using murmo::testing::line_escaping::unescaped;

using murmo::testing::reply;

// Counts the X server's FocusIn events for one window.
class FocusInCounter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override {
        if (window == 0 || eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_FOCUS_IN) return false;
        const auto* focus = static_cast<const xcb_focus_in_event_t*>(message);
        if (focus->event == window && focus->detail != XCB_NOTIFY_DETAIL_POINTER) ++count;
        return false;
    }

    xcb_window_t window = 0;
    int count = 0;
};

struct App {
    QWidget* window = nullptr;
    QLineEdit* entry = nullptr;
    QPlainTextEdit* view = nullptr;
    QPushButton* button = nullptr;
    FocusInCounter focusIns;
    bool announced = false;
    murmo::testing::CommandLines input;
};

QWidget* widgetNamed(App& app, std::string_view name) {
    if (name == "entry") return app.entry;
    if (name == "view") return app.view;
    if (name == "button") return app.button;
    return nullptr;
}

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

std::string toUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The UTF-16 index of code point `offset` of `text` (its end past the last).
int utf16Index(const QString& text, int offset) {
    int index = 0;
    for (int point = 0; point < offset && index < text.size(); ++point) {
        const bool pair =
            text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate();
        index += pair ? 2 : 1;
    }
    return index;
}

QString textOf(App& app, QWidget* widget) {
    if (widget == app.view) return app.view->toPlainText();
    return app.entry->text();
}

void setText(App& app, QWidget* widget, const QString& text) {
    if (widget == app.view) {
        app.view->setPlainText(text);
    } else {
        app.entry->setText(text);
    }
}

void selectRange(App& app, QWidget* widget, int start, int end) {
    const QString text = textOf(app, widget);
    const int from = utf16Index(text, start);
    const int to = utf16Index(text, end);
    if (widget == app.view) {
        QTextCursor cursor = app.view->textCursor();
        cursor.setPosition(from);
        // The caret at the end.
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        app.view->setTextCursor(cursor);
        return;
    }
    if (from == to) {
        app.entry->deselect();
        app.entry->setCursorPosition(from);
    } else {
        app.entry->setSelection(from, to - from);
    }
}

void runCommand(App& app, const std::string& line) {
    const auto [verb, rest, target, tail] = murmo::testing::TestAppCommand::parse(line);

    if (verb == "quit") {
        QApplication::quit();
        return;
    }
    if (verb == "events") return reply("events " + std::to_string(app.focusIns.count));
    if (verb == "hang") {
        reply("hanging");
        ::usleep(static_cast<useconds_t>(std::strtoul(rest.c_str(), nullptr, 10)) * 1000);
        return;
    }
    if (verb != "focus" && verb != "read" && verb != "set" && verb != "select") {
        return reply("error unknown command '" + escaped(verb) + "'");
    }
    QWidget* widget = widgetNamed(app, target);
    if (!widget) return reply("error unknown widget '" + escaped(target) + "'");
    if (verb == "focus") {
        widget->setFocus(Qt::OtherFocusReason);
        QWidget* focus = QApplication::focusWidget();
        const bool focused = focus && (focus == widget || widget->isAncestorOf(focus));
        return reply(focused ? "ok" : "error focus refused");
    }
    if (widget == app.button) return reply("error " + target + " has no text");
    if (verb == "read") return reply("text " + escaped(toUtf8(textOf(app, widget))));
    if (verb == "set") {
        setText(app, widget, fromUtf8(unescaped(tail)));
        return reply("ok");
    }
    int start = 0;
    int end = 0;
    if (std::sscanf(tail.c_str(), "%d %d", &start, &end) != 2) return reply("error select needs two offsets");
    selectRange(app, widget, start, end);
    reply("ok");
}

void onInput(App& app, int descriptor) {
    char buffer[4096];
    // What has arrived, not a full buffer: the next command may wait on our
    // answer.
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) return;
    if (count <= 0) {
        QApplication::quit();
        return;
    }
    app.input.take(buffer, static_cast<std::size_t>(count), [&](const std::string& line) { runCommand(app, line); });
}

// True once announced.
bool announceWhenActive(App& app) {
    if (app.announced) return true;
    const QWindow* handle = app.window->windowHandle();
    if (!handle || !handle->isExposed() || !app.window->isActiveWindow()) return false;
    app.announced = true;
    char line[96];
    std::snprintf(line, sizeof line, "ready %d 0x%lx", static_cast<int>(getpid()),
                  static_cast<unsigned long>(app.window->winId()));
    reply(line);
    return true;
}

QWidget* labelled(QVBoxLayout* layout, const char* label, QWidget* widget) {
    layout->addWidget(new QLabel(QString::fromUtf8(label)));
    layout->addWidget(widget);
    return widget;
}

}  // namespace

int main(int argc, char** argv) {
    // Only X11: the tests find the window by its X id.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    if (QApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "murmo-qt5-test-app: needs the xcb platform, not %s\n",
                     QApplication::platformName().toUtf8().constData());
        return 2;
    }
    App app;
    QWidget window;
    app.window = &window;
    window.setWindowTitle(QStringLiteral("murmo-qt5-test-app"));
    window.resize(480, 320);
    auto* layout = new QVBoxLayout(&window);
    app.entry = static_cast<QLineEdit*>(labelled(layout, "Entry", new QLineEdit));
    app.view = static_cast<QPlainTextEdit*>(labelled(layout, "Text view", new QPlainTextEdit));
    app.button = static_cast<QPushButton*>(labelled(layout, "Button", new QPushButton(QStringLiteral("Press"))));
    app.button->setFocusPolicy(Qt::StrongFocus);

    app.focusIns.window = static_cast<xcb_window_t>(window.winId());
    application.installNativeEventFilter(&app.focusIns);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app] { onInput(app, STDIN_FILENO); });

    // Mapped and active arrive in either order; both are cheap to check.
    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&app, &readiness] {
        if (announceWhenActive(app)) readiness.stop();
    });
    readiness.start(5);

    window.show();
    window.activateWindow();
    app.entry->setFocus(Qt::OtherFocusReason);
    const int status = QApplication::exec();
    application.removeNativeEventFilter(&app.focusIns);
    return status;
}
