#include "RunningApplication.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PipedChild.h"
#include "ProcessProbes.h"
#include "runtime/FileDescriptor.h"

namespace murmo::testing {

namespace {

// The parent pid field of /proc/<pid>/stat.
std::optional<pid_t> parentOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!file || !std::getline(file, text)) return std::nullopt;
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (parentOf(pid) == parent && !processGone(pid)) children.push_back(pid);
    }
    ::closedir(proc);
    return children;
}

std::vector<pid_t> childrenRunning(pid_t parent, const std::string& program) {
    auto children = childrenOf(parent);
    std::erase_if(children, [&](pid_t child) {
        const auto arguments = fileText("/proc/" + std::to_string(child) + "/cmdline");
        return arguments.substr(0, arguments.find('\0')) != program;
    });
    return children;
}

bool processGroupGone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

RunningApplication::RunningApplication(const std::string& program, std::vector<std::string> extraEnvironment, Wait wait,
                                       ProcessGroup group)
    : wait_(std::move(wait)) {
    // A folder the caller names replaces the private one.
    std::vector<std::string> changes = xdgFolders();
    std::erase_if(changes, [&](const std::string& folder) {
        const auto name = folder.substr(0, folder.find('=') + 1);
        return std::ranges::any_of(extraEnvironment, [&](const std::string& entry) { return entry.starts_with(name); });
    });
    for (auto& entry : extraEnvironment) changes.push_back(std::move(entry));
    const FileDescriptor output(
        ::open((home_.path() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const FileDescriptor errors(
        ::open((home_.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!output.valid() || !errors.valid()) return;
    auto child = PipedChild::spawn(program, "RunningApplication",
                                   {.environment = environmentWith(changes),
                                    .input = PipedChild::Stream::inherited,
                                    .descriptors = {{STDOUT_FILENO, output.get()}, {STDERR_FILENO, errors.get()}},
                                    .asShellJob = group == ProcessGroup::own});
    if (!child) return;
    pid_ = child->pid;
}

std::vector<std::string> RunningApplication::xdgFolders() const {
    std::vector<std::string> folders;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        folders.push_back(std::string(name) + "=" + (home_.path() / name).string());
    }
    return folders;
}

RunningApplication::~RunningApplication() {
    if (engine_) ::kill(-*engine_, SIGKILL);
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, SIGKILL);
        reap(pid_);
    }
}

std::string RunningApplication::standardOutput() const { return fileText(home_.path() / "stdout"); }

std::string RunningApplication::standardError() const { return fileText(home_.path() / "stderr"); }

std::optional<pid_t> RunningApplication::engineGroup() {
    // The web view's processes are children too, but stay in the program's
    // group; the engine is the one child that leads a group of its own.
    auto children = childrenOf(pid_);
    std::erase_if(children, [](pid_t child) { return ::getpgid(child) != child; });
    if (children.size() != 1) return std::nullopt;
    engine_ = children.front();
    return engine_;
}

std::optional<int> RunningApplication::exitCode() {
    if (exitCode_ || pid_ <= 0) return exitCode_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
}

std::optional<int> RunningApplication::waitForExit(std::chrono::milliseconds patience) {
    wait_([&] { return exitCode().has_value(); }, patience);
    return exitCode();
}

std::optional<int> RunningApplication::stopWith(int signal, std::chrono::milliseconds patience) {
    if (pid_ <= 0) return std::nullopt;
    if (!exitCode()) ::kill(pid_, signal);
    return waitForExit(patience);
}

}  // namespace murmo::testing
