// The thread layer: starting, joining, detaching, thread ids and the recursive mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tinythread.h"

namespace {

// Thread entry with the void* signature the thread layer takes; it increments the shared atomic so
// a test can check that the function ran exactly once.
void count_up(void* argument)
{
    ++*static_cast<std::atomic<int>*>(argument);
}

// Keeps its thread alive until the test sets the flag, polling every millisecond so the worker's
// lifetime is under the test's control.
void wait_for_flag(void* argument)
{
    auto* flag = static_cast<std::atomic<bool>*>(argument);
    while (!*flag)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ThreadTest, JoinWaitsForTheFunctionAndEndsTheThread)
{
    std::atomic<bool> go {false};
    tthread::thread worker(wait_for_flag, &go);
    EXPECT_TRUE(worker.joinable());
    // While the thread runs its id is nonzero and differs from the caller's; after join the id
    // reads 0, which is how a non-joinable thread reports itself.
    EXPECT_NE(worker.get_id(), 0u);
    EXPECT_NE(worker.get_id(), tthread::this_thread::get_id());
    go = true;
    worker.join();
    EXPECT_FALSE(worker.joinable());
    EXPECT_EQ(worker.get_id(), 0u);
    // A second join on a thread that is no longer joinable has nothing to wait for.
    worker.join(); // returns at once
}

TEST(ThreadTest, FinishedThreadIsNoLongerJoinable)
{
    std::atomic<int> runs {0};
    {
        tthread::thread worker(count_up, &runs);
        // Polls for up to 5 s until the thread stops being joinable by itself, which happens once
        // count_up has returned without any join.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (worker.joinable() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(worker.joinable());
        EXPECT_EQ(worker.get_id(), 0u);
        // Destroyed without join: allowed once the function has returned.
    }
    EXPECT_EQ(runs, 1);
}

TEST(ThreadTest, DetachedThreadRunsOnAfterItsObjectIsGone)
{
    // Static, because the captureless lambda can reach them without an argument and they outlive
    // this test's frame while the detached thread still runs.
    static std::atomic<bool> go {false};
    static std::atomic<int> runs {0};
    tthread::thread* worker = new tthread::thread(
        [](void*) {
            wait_for_flag(&go);
            ++runs;
        },
        nullptr);
    worker->detach();
    EXPECT_FALSE(worker->joinable());
    EXPECT_EQ(worker->get_id(), 0u);
    delete worker;
    // The thread finishes only now; it must not touch the deleted object.
    go = true;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (runs == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The extra 50 ms lets the detached thread finish after its increment, so a second run or a
    // crash would show before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(runs, 1);
}

TEST(ThreadTest, DestroyingARunningThreadEndsTheProcess)
{
    // The threadsafe style re-runs the test binary for the death test instead of forking a process
    // that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Leaving scope destroys a still-running thread, which must end the child process; the empty
    // pattern accepts any message.
    EXPECT_DEATH(
        {
            static std::atomic<bool> never {false};
            tthread::thread worker(wait_for_flag, &never);
        },
        "");
}

void record_id(void* argument)
{
    *static_cast<tthread::thread::id*>(argument) = tthread::this_thread::get_id();
}

TEST(ThreadTest, IdsCountFromOneInTheOrderFirstAsked)
{
    // In a fresh process, so that nothing has asked for an id before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Run in a child process so the id counter is fresh: main asks first and gets 1, the worker
    // asks next and gets 2.
    EXPECT_EXIT(
        {
            tthread::thread::id main_id = tthread::this_thread::get_id();
            tthread::thread::id second = 0;
            tthread::thread worker(record_id, &second);
            worker.join();
            bool ok = main_id == 1 && second == 2 && tthread::this_thread::get_id() == 1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Shared with the other thread; taken turns true only once that thread holds the mutex.
struct LockProbe
{
    tthread::recursive_mutex* mutex;
    std::atomic<bool> taken {false};
};

void take_lock(void* argument)
{
    auto* probe = static_cast<LockProbe*>(argument);
    tthread::lock_guard<tthread::recursive_mutex> guard(*probe->mutex);
    probe->taken = true;
}

TEST(ThreadTest, RecursiveMutexNeedsAsManyUnlocksAsLocks)
{
    tthread::recursive_mutex mutex;
    LockProbe probe;
    probe.mutex = &mutex;
    // Locked twice by one thread: after one unlock it is still held, so the other thread stays
    // blocked until the second unlock.
    mutex.lock();
    mutex.lock();
    tthread::thread other(take_lock, &probe);
    // Each 50 ms pause gives the other thread time to try the lock; false here only shows it did
    // not get the lock within that time.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(probe.taken);
    mutex.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(probe.taken);
    mutex.unlock();
    other.join();
    EXPECT_TRUE(probe.taken);
}

TEST(ThreadTest, HardwareConcurrencyCountsProcessors)
{
    // Whatever the machine reports, at least one processor is counted.
    EXPECT_GE(tthread::thread::hardware_concurrency(), 1u);
}

} // namespace
