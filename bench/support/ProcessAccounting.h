#pragma once

// What the CPU benchmarks share: a process's name as the scheduler knows it,
// the measuring window a variable may shorten, and keeping the bench's main
// context served (the tray host answers the program) while time passes.

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/linux/MainContextPump.h"

namespace murmo::testing {

inline std::string commandNameOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "pid " + std::to_string(pid) : name;
}

// `variable`'s whole seconds when it holds a positive number, else `fallback`.
inline std::chrono::seconds measuringWindow(const char* variable, int fallback) {
    const char* given = std::getenv(variable);
    const int seconds = given ? std::atoi(given) : fallback;
    return std::chrono::seconds(seconds > 0 ? seconds : fallback);
}

inline void serveFor(std::chrono::steady_clock::duration duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    pumpUntil([&] { return std::chrono::steady_clock::now() >= until; },
              std::chrono::duration_cast<std::chrono::milliseconds>(duration + std::chrono::seconds(1)));
}

}  // namespace murmo::testing
