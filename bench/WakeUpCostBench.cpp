// What one wake-up of a process that slept costs on this machine, by how
// much memory the process holds: a helper process answers one byte on a pipe
// every 2 s (the settings poll's period), and the time it spends on a CPU per
// answer is counted (/proc/<pid>/schedstat). The floor is the same helper
// holding nothing; beside it, the helper holding as much resident memory as
// the built program holds when idle (about 200 MB, MURMO_BENCH_RESIDENT_MB to
// change it), touched once and never again. Prints both, per wake-up, and
// their ratio.
//
// Why it is here: on some virtual machines the first wake-up after a sleep
// costs in proportion to the process's resident memory (the hypervisor
// re-validates its page tables), so a large program pays more for each idle
// tick than a small one doing the very same work (bench/ProgramIdleCpuBench).
// This tells that cost apart from the program's own.
//
// Needs no desktop: run build/dev/bench/bench_WakeUpCostBench.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/RatioReporter.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSleep = 2s;
constexpr int kWakeUps = 8;
constexpr std::size_t kDefaultResidentMegabytes = 200;

std::size_t residentMegabytes() {
    const char* given = std::getenv("MURMO_BENCH_RESIDENT_MB");
    const long megabytes = given ? std::atol(given) : 0;
    return megabytes > 0 ? static_cast<std::size_t>(megabytes) : kDefaultResidentMegabytes;
}

long long cpuNanosecondsOf(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    long long nanoseconds = -1;
    schedstat >> nanoseconds;
    return nanoseconds;
}

// A child that holds `megabytes` of touched memory and echoes each byte it
// reads until its input closes.
class EchoChild {
public:
    explicit EchoChild(std::size_t megabytes) {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("no pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("no child");
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            serve(megabytes, toChild[0], fromChild[1]);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        to_ = toChild[1];
        from_ = fromChild[0];
        // The first answer comes once the memory is in place.
        if (!echo()) throw std::runtime_error("the child did not answer");
    }

    ~EchoChild() {
        ::close(to_);
        ::close(from_);
        ::waitpid(pid_, nullptr, 0);
    }

    EchoChild(const EchoChild&) = delete;
    EchoChild& operator=(const EchoChild&) = delete;

    bool echo() const {
        char byte = 'x';
        return ::write(to_, &byte, 1) == 1 && ::read(from_, &byte, 1) == 1;
    }

    pid_t pid() const { return pid_; }

private:
    [[noreturn]] static void serve(std::size_t megabytes, int input, int output) {
        const std::size_t bytes = megabytes << 20;
        auto* held = static_cast<char*>(bytes ? std::malloc(bytes) : nullptr);
        if (held) std::memset(held, 1, bytes);
        char byte = 0;
        while (::read(input, &byte, 1) == 1) {
            if (::write(output, &byte, 1) != 1) break;
        }
        std::free(held);
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

// The time per wake-up is the child's CPU time for it, in milliseconds.
void measureWakeUps(benchmark::State& state, std::size_t megabytes) {
    for (auto _ : state) {
        const EchoChild child(megabytes);
        const auto before = cpuNanosecondsOf(child.pid());
        for (int wakeUp = 0; wakeUp < kWakeUps; ++wakeUp) {
            std::this_thread::sleep_for(kSleep);
            if (!child.echo()) {
                state.SkipWithError("the child stopped answering");
                return;
            }
        }
        const auto after = cpuNanosecondsOf(child.pid());
        state.SetIterationTime(static_cast<double>(after - before) / 1e9 / kWakeUps);
    }
    state.counters["resident_mb"] = static_cast<double>(megabytes);
}

void BM_WakeUpHoldingTheProgramsMemory(benchmark::State& state) { measureWakeUps(state, residentMegabytes()); }
BENCHMARK(BM_WakeUpHoldingTheProgramsMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WakeUpHoldingNothing(benchmark::State& state) { measureWakeUps(state, 0); }
BENCHMARK(BM_WakeUpHoldingNothing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter& reporter) {
        const auto held = reporter.time("BM_WakeUpHoldingTheProgramsMemory");
        const auto bare = reporter.time("BM_WakeUpHoldingNothing");
        if (!held || !bare || *bare <= 0) return;
        std::printf(
            "CPU per wake-up after a %lld s sleep, holding %zu MB / holding nothing: %.3f ms / %.3f ms = %.1fx\n",
            static_cast<long long>(kSleep.count()), residentMegabytes(), *held, *bare, *held / *bare);
    });
}
