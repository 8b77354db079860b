#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/Error.h"
#include "runtime/FileDescriptor.h"

namespace murmo::testing {

// The widgets of the test applications. Every application has the entry,
// the (multi-line) view and the button; only the GTK 4 one has the password
// entry and the paste pane. A command an application does not support for a
// widget (text of the button, a widget it lacks) fails with its answer.
// `readOnlyEntry`: an entry the user cannot type or paste into (the GTK 4
// application only).
enum class GtkTestWidget { entry, view, password, paste, button, readOnlyEntry };

// A test application running as a child process on $DISPLAY and the
// session's accessibility bus, its window mapped and active: the GTK 4 one
// (murmo-gtk-test-app, MURMO_GTK_TEST_APP_PATH) by default, the GTK 3 or Qt 5
// one with the options TestToolkits.h gives for them (all three speak the
// same line protocol). Each command waits for the application's answer on the
// calling thread; the destructor ends it (by closing its input) and reaps it.
class GtkTestAppProcess {
public:
    struct Options {
        // False: started with `hiddenEnvironment` instead of
        // `accessibleEnvironment`, so nothing of it reaches the accessibility
        // bus.
        bool accessible = true;
        std::chrono::milliseconds readyTimeout = std::chrono::seconds(20);
        // Its command-line arguments (after the program's name).
        std::vector<std::string> arguments = {};
        // Changes to the test's own environment: "NAME=value" sets a
        // variable, "NAME" removes it. The defaults are GTK 4's.
        std::vector<std::string> accessibleEnvironment = {"GTK_A11Y"};
        std::vector<std::string> hiddenEnvironment = {"GTK_A11Y=none"};
    };

    static Result<std::unique_ptr<GtkTestAppProcess>> launch(const std::string& program, Options options);
    static Result<std::unique_ptr<GtkTestAppProcess>> launch(const std::string& program) {
        return launch(program, Options{});
    }
    ~GtkTestAppProcess();
    GtkTestAppProcess(const GtkTestAppProcess&) = delete;
    GtkTestAppProcess& operator=(const GtkTestAppProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The X window of its top-level.
    unsigned long window() const { return window_; }

    // Gives the widget the keyboard focus.
    Status focus(GtkTestWidget widget);
    // The widget's whole text, as the application holds it.
    Result<std::string> read(GtkTestWidget widget);
    // Replaces the widget's text.
    Status set(GtkTestWidget widget, std::string_view text);
    // Selects characters [start, end) (code point offsets).
    Status select(GtkTestWidget widget, int start, int end);
    // The widget's middle in pixels of window(), where a pointer clicks it.
    // The GTK 4 application only.
    Result<std::pair<int, int>> middleInWindow(GtkTestWidget widget);
    // How many times its top-level window has got the focus since it
    // started (the focus it had when it announced itself included).
    Result<int> focusInEvents();
    // How many presses of the key named `keyName` (a keyval name: "Menu",
    // "Escape") its window has received since it started, whether or not a
    // widget did anything with them. The GTK 4 application only.
    Result<int> keyPresses(std::string_view keyName);
    // The same for its releases: a release whose press it never had
    // included.
    Result<int> keyReleases(std::string_view keyName);
    // Returns once the application has started blocking its main loop for
    // `duration`.
    Status hang(std::chrono::milliseconds duration);
    // Kills it and reaps it: afterwards its bus connection is gone.
    void kill();

private:
    GtkTestAppProcess(pid_t pid, FileDescriptor input, FileDescriptor output, std::string name)
        : pid_(pid), input_(std::move(input)), output_(std::move(output)), name_(std::move(name)) {}

    // Sends one command line and returns the answer line.
    Result<std::string> request(const std::string& command);
    // The next line of output, or an error when none came by `deadline`.
    Result<std::string> nextLine(std::chrono::steady_clock::time_point deadline);
    void reap();

    pid_t pid_;
    FileDescriptor input_;
    FileDescriptor output_;
    std::string pending_;
    // The program's file name, for error messages.
    std::string name_;
    unsigned long window_ = 0;
    bool reaped_ = false;
};

}  // namespace murmo::testing
