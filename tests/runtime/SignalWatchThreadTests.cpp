#include "runtime/SignalWatch.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "runtime/QuitSignals.h"
#include "runtime/glib/GLibLoop.h"

namespace murmo {
namespace {

// The quit signals held in this thread, as the program holds them before any
// thread starts (a test runner's threads all start after this one), given
// back as they were at the end.
class HeldQuitSignals {
public:
    HeldQuitSignals() {
        const sigset_t signals = quitSignals();
        ::pthread_sigmask(SIG_BLOCK, &signals, &before_);
    }
    ~HeldQuitSignals() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    HeldQuitSignals(const HeldQuitSignals&) = delete;
    HeldQuitSignals& operator=(const HeldQuitSignals&) = delete;

private:
    sigset_t before_{};
};

// A quit signal sent to the process before the watch exists waits for it;
// one sent from another thread while the loop sleeps in poll wakes it. Each
// is read once, and none is left pending.
TEST(SignalWatchThreadTest, APendingSignalAndOneWhileTheLoopWaitsAreEachReadOnce) {
    const HeldQuitSignals held;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        GLibLoop loop;
        std::vector<int> received;
        std::thread sender;
        ASSERT_EQ(::kill(::getpid(), signal), 0);
        SignalWatch watch(loop, quitSignals(), [&](int which) {
            received.push_back(which);
            // The second only once the first was read: two pending signals
            // of one kind are one.
            if (received.size() == 1) sender = std::thread([signal] { ::kill(::getpid(), signal); });
            if (received.size() == 2) loop.quit();
        });
        ASSERT_TRUE(watch.watching());
        const auto limit = loop.after(std::chrono::seconds(60), [&] { loop.quit(); });
        loop.run();
        sender.join();
        EXPECT_EQ(received, (std::vector{signal, signal}));

        sigset_t pending;
        ::sigpending(&pending);
        EXPECT_FALSE(sigismember(&pending, signal)) << "the watch left the signal pending";
    }
}

}  // namespace
}  // namespace murmo
