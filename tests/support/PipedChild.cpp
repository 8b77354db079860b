#include "PipedChild.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace murmo::testing {

namespace {

std::string_view variableName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The pointer array exec wants, over strings that outlive it.
std::vector<char*> nullTerminated(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A pipe for a piped stream, no descriptors for any other.
std::optional<Pipe> pipeFor(PipedChild::Stream stream) {
    if (stream != PipedChild::Stream::piped) return Pipe{};
    return openPipe();
}

// posix_spawn's file actions, destroyed on every path out.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    posix_spawn_file_actions_t* get() { return &actions_; }

    // Connects the child's standard stream `number` as `stream` asks; a piped
    // stream uses `childEnd`.
    void connect(int number, PipedChild::Stream stream, const FileDescriptor& childEnd) {
        switch (stream) {
            case PipedChild::Stream::piped:
                ::posix_spawn_file_actions_adddup2(&actions_, childEnd.get(), number);
                break;
            case PipedChild::Stream::inherited: break;
            case PipedChild::Stream::discarded:
                ::posix_spawn_file_actions_addopen(&actions_, number, "/dev/null",
                                                   number == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
                break;
            case PipedChild::Stream::toOutput:
                ::posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, number);
                break;
        }
    }

private:
    posix_spawn_file_actions_t actions_;
};

// posix_spawn's attributes for a shell's job: a group of its own, every
// signal unblocked and at its default action.
class JobAttributes {
public:
    JobAttributes() {
        ::posix_spawnattr_init(&attributes_);
        sigset_t all;
        sigset_t none;
        ::sigfillset(&all);
        ::sigemptyset(&none);
        ::posix_spawnattr_setflags(&attributes_,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        ::posix_spawnattr_setpgroup(&attributes_, 0);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
    }
    ~JobAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    JobAttributes(const JobAttributes&) = delete;
    JobAttributes& operator=(const JobAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

}  // namespace

Result<PipedChild> PipedChild::spawn(const std::string& program, std::string_view errorDomain, Options options) {
    auto input = pipeFor(options.input);
    auto output = pipeFor(options.output);
    auto errors = pipeFor(options.errors);
    if (!input || !output || !errors) return fail(std::string(errorDomain), 1, std::strerror(errno));
    if (options.nonBlockingInput) ::fcntl(input->read.get(), F_SETFL, O_NONBLOCK);

    FileActions actions;
    actions.connect(STDIN_FILENO, options.input, input->read);
    actions.connect(STDOUT_FILENO, options.output, output->write);
    actions.connect(STDERR_FILENO, options.errors, errors->write);
    for (const auto& [theirs, ours] : options.descriptors) {
        ::posix_spawn_file_actions_adddup2(actions.get(), ours, theirs);
    }

    std::vector<std::string> argumentStrings{program};
    argumentStrings.insert(argumentStrings.end(), options.arguments.begin(), options.arguments.end());
    auto arguments = nullTerminated(argumentStrings);
    auto environmentStrings = options.environment.value_or(std::vector<std::string>{});
    auto environment = nullTerminated(environmentStrings);
    JobAttributes job;
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, program.c_str(), actions.get(), options.asShellJob ? job.get() : nullptr,
                                       arguments.data(), options.environment ? environment.data() : environ);
    if (spawned != 0) {
        return fail(std::string(errorDomain), 2, program + " could not be started: " + std::strerror(spawned));
    }
    return PipedChild{pid, std::move(input->write), std::move(output->read), std::move(errors->read)};
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const auto name = variableName(*entry);
        const bool changed =
            std::ranges::any_of(changes, [&](const auto& change) { return variableName(change) == name; });
        if (!changed) entries.emplace_back(*entry);
    }
    for (const auto& change : changes) {
        if (change.find('=') != std::string::npos) entries.push_back(change);
    }
    return entries;
}

Result<FinishedChild> runToEnd(const std::string& program, std::string_view errorDomain, PipedChild::Options options) {
    auto child = PipedChild::spawn(program, errorDomain, std::move(options));
    if (!child) return fail(child.error());
    child->input.reset();
    FinishedChild finished;
    if (child->output.valid()) {
        std::array<char, 1 << 16> buffer{};
        for (;;) {
            const auto count = ::read(child->output.get(), buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            finished.output.append(buffer.data(), static_cast<std::size_t>(count));
        }
    }
    const int status = reap(child->pid);
    if (WIFEXITED(status)) finished.exitCode = WEXITSTATUS(status);
    return finished;
}

LineRead readLine(int fd, std::string& pending, std::chrono::steady_clock::time_point deadline, std::string& line) {
    for (;;) {
        if (const auto end = pending.find('\n'); end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return LineRead::line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return LineRead::timedOut;
        pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
        const int polled = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (polled <= 0) continue;
        std::array<char, 1 << 16> buffer{};
        const auto count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return LineRead::ended;
        pending.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

void reapOrKill(pid_t pid, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno != EINTR)) return;
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    reap(pid);
}

int reap(pid_t pid) {
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return -1;
    }
}

}  // namespace murmo::testing
