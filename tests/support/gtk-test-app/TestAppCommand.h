#pragma once

// The line protocol the test applications (GTK 4, GTK 3, Qt 5) share: one
// command a line on standard input, "<verb> [<target> [<tail>]]", each
// answered by one line on standard output.

#include <cstddef>
#include <cstdio>
#include <string>

namespace murmo::testing {

struct TestAppCommand {
    std::string verb;
    // Everything after the verb.
    std::string rest;
    // The first word of `rest` (the widget), and what follows it.
    std::string target;
    std::string tail;

    static TestAppCommand parse(const std::string& line) {
        TestAppCommand command;
        const auto space = line.find(' ');
        command.verb = line.substr(0, space);
        command.rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        const auto argumentEnd = command.rest.find(' ');
        command.target = command.rest.substr(0, argumentEnd);
        command.tail = argumentEnd == std::string::npos ? std::string() : command.rest.substr(argumentEnd + 1);
        return command;
    }
};

// Splits what arrives on standard input into command lines.
class CommandLines {
public:
    // Takes `count` bytes and hands each whole line to `run`, in order.
    template <class Run>
    void take(const char* bytes, std::size_t count, Run&& run) {
        pending_.append(bytes, count);
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            run(line);
        }
    }

private:
    std::string pending_;
};

// Answers one command, at once.
inline void reply(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace murmo::testing
