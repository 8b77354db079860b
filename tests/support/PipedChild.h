#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/Error.h"
#include "runtime/FileDescriptor.h"

namespace murmo::testing {

// The one way tests and benchmarks start a helper program: by default with
// its standard input and output on pipes of ours (its standard error stays
// the test's), for the drivers of the test programs the linux tests talk to
// line by line; the options connect each stream otherwise.
struct PipedChild {
    // Where one of the child's standard streams goes.
    enum class Stream {
        piped,      // a pipe whose other end is ours (`input`, `output`, `errors`)
        inherited,  // the test's own
        discarded,  // /dev/null
        toOutput,   // standard error only: wherever its standard output goes
    };

    struct Options {
        // Its command-line arguments, after the program's name.
        std::vector<std::string> arguments = {};
        // "NAME=value" entries, absent for this process's own (see
        // environmentWith).
        std::optional<std::vector<std::string>> environment = std::nullopt;
        Stream input = Stream::piped;
        Stream output = Stream::piped;
        Stream errors = Stream::inherited;
        // More descriptors it starts with, as {its number, our descriptor};
        // they take the place of what the streams above give that number.
        std::vector<std::pair<int, int>> descriptors = {};
        // Its standard input non-blocking, as a parent may leave it.
        bool nonBlockingInput = false;
        // In a new process group it leads, with every signal unblocked and
        // at its default action, as a shell starts a job: a signal to its
        // group then reaches it and what it starts, never the test.
        bool asShellJob = false;
    };

    pid_t pid = -1;
    // Its standard input: closing it is how the test programs are asked to end.
    FileDescriptor input;
    FileDescriptor output;
    FileDescriptor errors;

    // `program` is a path, or a name looked up on PATH. Errors are reported in
    // `errorDomain`.
    static Result<PipedChild> spawn(const std::string& program, std::string_view errorDomain, Options options);
    static Result<PipedChild> spawn(const std::string& program, std::string_view errorDomain) {
        return spawn(program, errorDomain, Options{});
    }
};

// This process's environment with `changes` made: "NAME=value" sets a
// variable (replacing ours), "NAME" removes it.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);

struct FinishedChild {
    // All it wrote on a piped standard output (and standard error, with
    // `Stream::toOutput`).
    std::string output;
    // Absent unless it exited normally.
    std::optional<int> exitCode;
};

// Runs `program` to its end: a piped input is closed at once, a piped output
// read until it closes; then the child is reaped.
Result<FinishedChild> runToEnd(const std::string& program, std::string_view errorDomain,
                               PipedChild::Options options = {});

enum class LineRead { line, timedOut, ended };

// Takes the next line (without its newline) out of `pending` into `line`,
// reading what the child writes on `fd` into `pending` until one is there or
// `deadline` passes.
LineRead readLine(int fd, std::string& pending, std::chrono::steady_clock::time_point deadline, std::string& line);

// Waits at most `patience` for the child to exit, then kills it; reaps it
// either way.
void reapOrKill(pid_t pid, std::chrono::milliseconds patience);

// Waits for the child to end and reaps it; returns its wait status (-1, which
// is no exit, when it is not our child).
int reap(pid_t pid);

}  // namespace murmo::testing
