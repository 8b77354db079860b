#pragma once

// The built `murmo` program run as a user starts it, with private XDG folders:
// its standard streams kept in files, its engine child found, and whatever is
// left of both killed when the run goes. What a person sees of the program
// (the tray, the window) is read elsewhere; this only starts, signals and
// reaps it.
//
// Every wait goes through the `Wait` the test gives, so a test that serves
// the desktop on its main context (a tray host, the accessibility bus) keeps
// serving it while the program starts or ends.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TemporaryDirectory.h"

namespace murmo::testing {

// The live children of `parent`.
std::vector<pid_t> childrenOf(pid_t parent);
// Those of them started as `program` (the path they were run by).
std::vector<pid_t> childrenRunning(pid_t parent, const std::string& program);
bool processGroupGone(pid_t group);

// How the program is started: in the test's own process group, or as a
// shell starts a job, in a new group of its own that the test is not in.
enum class ProcessGroup { tests, own };

class RunningApplication {
public:
    // Runs until `done` holds or `patience` is up; false then.
    using Wait = std::function<bool(const std::function<bool()>& done, std::chrono::milliseconds patience)>;

    // Starts `program` with the test's environment, private XDG folders and
    // `extraEnvironment` ("NAME=value" entries, each replacing the test's
    // own or a private folder; "NAME" removes it). pid() is -1 when it could
    // not start.
    RunningApplication(const std::string& program, std::vector<std::string> extraEnvironment, Wait wait,
                       ProcessGroup group = ProcessGroup::tests);
    ~RunningApplication();
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    pid_t pid() const { return pid_; }
    // Its private XDG folders as "NAME=path" entries: given to another run's
    // `extraEnvironment`, that run shares them (a second launch by the same
    // user).
    std::vector<std::string> xdgFolders() const;
    std::string standardOutput() const;
    std::string standardError() const;

    // The engine's process group: the one child of the program that leads
    // a group (the web view's processes stay in the program's).
    std::optional<pid_t> engineGroup();

    // Nothing while it runs; once it ended (reaped by this call), its exit
    // status, or 128 + the signal's number when a signal ended it, as a
    // shell reports it.
    std::optional<int> exitCode();
    // The exit code once it ends by itself; nothing when it still runs after
    // `patience`.
    std::optional<int> waitForExit(std::chrono::milliseconds patience = std::chrono::seconds(30));
    // Sends `signal`, then waits for the end as waitForExit does.
    std::optional<int> stopWith(int signal, std::chrono::milliseconds patience = std::chrono::seconds(30));

private:
    TemporaryDirectory home_;
    Wait wait_;
    pid_t pid_ = -1;
    std::optional<pid_t> engine_;
    std::optional<int> exitCode_;
};

}  // namespace murmo::testing
