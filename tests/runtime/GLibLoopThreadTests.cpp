#include "runtime/glib/GLibLoop.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PostsFromThreads.h"
#include "RunLoopUntil.h"
#include "runtime/FileDescriptor.h"

using namespace std::chrono_literals;

namespace murmo {
namespace {

using testing::runLoopUntil;

TEST(GLibLoopThreadTest, PostsFromOtherThreadsKeepTheirOrderAndDueTimersFireInDueThenArmingOrder) {
    GLibLoop loop;
    std::vector<std::pair<int, int>> received;
    auto posters = testing::startPosters(loop, received);

    std::vector<std::string> fired;
    auto record = [&](std::string name, Duration delay) {
        const auto earliest = loop.clock().now() + delay;
        return loop.after(delay, [&, name, earliest] {
            EXPECT_GE(loop.clock().now(), earliest) << name << " fired early";
            fired.push_back(name);
        });
    };
    // Delays far apart: arming takes a moment of its own, which a loaded
    // machine under a sanitizer can stretch to several milliseconds.
    std::vector<Timer> timers;
    timers.push_back(record("late", 300ms));
    timers.push_back(record("first@100", 100ms));
    timers.push_back(record("second@100", 100ms));
    timers.push_back(record("zero", 0ms));
    timers.push_back(record("cancelled", 50ms));
    timers.back().cancel();

    EXPECT_TRUE(runLoopUntil(loop, [&] {
        return fired.size() == 4 && received.size() == testing::kPosterThreads * testing::kPostsPerThread;
    }));
    for (auto& poster : posters) poster.join();

    EXPECT_EQ(fired, (std::vector<std::string>{"zero", "first@100", "second@100", "late"}));
    testing::expectPerThreadFifo(received);
}

// Armed from a post that another thread sends while the loop waits with
// nothing to do, and ended by a timer alone: so the run also shows that a post
// wakes the context and that the source's ready time follows the timers armed
// while it dispatches.
TEST(GLibLoopThreadTest, TimersCancelledInsideTheirOwnCallbackOrASiblingsStopThere) {
    GLibLoop loop;
    int ticks = 0;
    bool siblingRan = false;
    Timer repeating, first, sibling, finish;
    std::promise<void> running;
    std::thread poster([&] {
        running.get_future().wait();
        // Most likely the loop is waiting by now; if not, it finds the post anyway.
        std::this_thread::sleep_for(20ms);
        loop.post([&] {
            repeating = loop.every(1ms, [&] {
                if (++ticks == 3) repeating.cancel();
            });
            first = loop.after(2ms, [&] { sibling.cancel(); });
            sibling = loop.after(2ms, [&] { siblingRan = true; });
            finish = loop.after(30ms, [&] { loop.quit(); });
        });
    });
    loop.post([&] { running.set_value(); });

    loop.run();
    poster.join();
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(repeating.armed());
    EXPECT_FALSE(siblingRan);
}

// A post made on the loop's own thread interrupts no poll: the loop must find
// it on its next turn by itself, whether it was made in a callback of another
// source of the context or in a readable watch's. The only timer is the
// fault's limit, so nothing else makes the loop look again before it.
TEST(GLibLoopThreadTest, APostMadeOnTheLoopsThreadRunsOnItsNextTurnWithoutAWakeUp) {
    enum class PostedFrom { anotherSourcesCallback, aReadableWatch };
    for (const auto from : {PostedFrom::anotherSourcesCallback, PostedFrom::aReadableWatch}) {
        SCOPED_TRACE(from == PostedFrom::aReadableWatch ? "a readable watch" : "another source's callback");
        GLibLoop loop;
        bool ran = false;
        bool gaveUp = false;
        const Timer giveUp = loop.after(60s, [&] {
            gaveUp = true;
            loop.quit();
        });
        auto postFromHere = [&] {
            loop.post([&] {
                ran = true;
                loop.quit();
            });
        };
        auto pipe = openPipe();
        ASSERT_TRUE(pipe);
        ReadableWatch watch;
        if (from == PostedFrom::aReadableWatch) {
            watch = loop.watchReadable(pipe->read.get(), [&] {
                char byte = 0;
                if (::read(pipe->read.get(), &byte, 1) == 1) postFromHere();
            });
            ASSERT_EQ(::write(pipe->write.get(), "x", 1), 1);
        } else {
            GSource* idle = g_idle_source_new();
            g_source_set_callback(
                idle,
                [](gpointer post) {
                    (*static_cast<decltype(postFromHere)*>(post))();
                    return G_SOURCE_REMOVE;
                },
                &postFromHere, nullptr);
            g_source_attach(idle, loop.context());
            g_source_unref(idle);
        }
        loop.run();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(gaveUp);
    }
}

}  // namespace
}  // namespace murmo
