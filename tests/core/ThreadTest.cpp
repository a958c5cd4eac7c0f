// lmThread and lmSemaphore with real SDL threads.
#include "core/lmSemaphore.h"
#include "core/lmThread.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

// Records the names the thread sees itself under, then spins until stopped.
class NamedThread : public lmThread {
public:
    void ThreadFunc() override
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        osName = name;
        sawRunning = running.load();
        started.Post();
        while (running)
            ++spins;
    }

    lmSemaphore started{0};
    std::string osName;
    bool sawRunning = false;
    std::atomic<long> spins{0};
};

TEST(ThreadTest, RunNamesTheThreadAndWaitJoinsItAfterRunningIsCleared)
{
    char workerName[32];
    std::snprintf(workerName, sizeof workerName, "script_worker_%d", 0);
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {{nullptr, "Unnamed"}, {workerName, "script_worker_0"}};

    for (const Case& c : cases) {
        NamedThread t;
        EXPECT_FALSE(t.running);
        EXPECT_EQ(t.thread, nullptr);
        t.Run(c.name);
        ASSERT_NE(t.thread, nullptr);
        EXPECT_STREQ(SDL_GetThreadName(t.thread), c.expected);
        ASSERT_TRUE(t.started.Wait());
        EXPECT_TRUE(t.sawRunning);
        EXPECT_EQ(t.osName, c.expected);

        t.running = false;
        t.Wait();
        EXPECT_EQ(t.thread, nullptr);
        // The body has ended: its counter no longer moves.
        const long spins = t.spins;
        SDL_Delay(5);
        EXPECT_EQ(t.spins, spins);
        t.Wait(); // a second join is harmless
    }
}

TEST(ThreadTest, TryWaitNeverBlocksAndTakesOnlyWhatWasPosted)
{
    lmSemaphore sem(0);
    EXPECT_FALSE(sem.TryWait());
    EXPECT_FALSE(sem.TryWait()); // the count stayed at 0
    EXPECT_TRUE(sem.Post());
    EXPECT_TRUE(sem.TryWait());
    EXPECT_FALSE(sem.TryWait());

    lmSemaphore two(2);
    EXPECT_TRUE(two.TryWait());
    EXPECT_TRUE(two.Wait());
    EXPECT_FALSE(two.TryWait());

    // A timed wait gives up when nothing is posted, and takes what was.
    EXPECT_FALSE(sem.WaitTimeout(5));
    EXPECT_TRUE(sem.Post());
    EXPECT_TRUE(sem.WaitTimeout(5));
    EXPECT_FALSE(sem.TryWait());
}

// Ping-pong between two threads: every Wait must see exactly one Post.
class PingPong : public lmThread {
public:
    void ThreadFunc() override
    {
        for (int i = 0; i < kRounds; ++i) {
            ping.Wait();
            ++received;
            pong.Post();
        }
    }
    static constexpr int kRounds = 1000;
    lmSemaphore ping{0};
    lmSemaphore pong{0};
    int received = 0;
};

TEST(ThreadTest, SemaphoreHandsOffAcrossThreads)
{
    PingPong t;
    t.Run("pingpong");
    for (int i = 0; i < PingPong::kRounds; ++i) {
        ASSERT_TRUE(t.ping.Post());
        ASSERT_TRUE(t.pong.Wait());
    }
    t.Wait();
    EXPECT_EQ(t.received, PingPong::kRounds);
    EXPECT_FALSE(t.pong.TryWait());
}

} // namespace
