// The main queue and the worker: the one way to hand work to the main thread and the one way to run it off
// it. What matters: order, nothing run after its sender or worker is gone, and a throwing task contained.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/background.h"
#include "platform/core/log.h"
#include "platform/core/main_thread.h"
#include "platform/core/worker.h"

namespace qm::test {
namespace {

// Exercises the main-thread queue and the background worker, with a sink that keeps error lines so
// that a contained throw can be seen. Senders may post from other threads, and their tasks wait
// until the queue is drained; a worker runs its tasks on a thread of its own and hands each one a
// stop token. Errors can be logged from the worker's thread while the test reads them, so the sink
// and errors() share a mutex.
class ThreadsTest : public testing::Test {
protected:
    void SetUp() override {
        old_sink_ = set_log_sink([this](LogLevel level, std::string_view line) {
            std::lock_guard lock(mutex_);
            if (level == LogLevel::error) errors_.emplace_back(line);
        });
    }
    void TearDown() override { set_log_sink(old_sink_); }
    // Returns a copy, so a caller can index the result after the lock is released.
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

    std::mutex mutex_;
    std::vector<std::string> errors_;
    LogSink old_sink_;
};

TEST_F(ThreadsTest, TasksFromOtherThreadsRunAtTheNextDrainInTheOrderEachThreadPosted) {
    MainQueue queue;
    auto a = queue.sender();
    auto b = queue.sender();
    std::vector<int> seen;
    // The vector needs no lock: post only queues the task, and the bodies run in the drain below,
    // after both threads are joined.
    std::thread t1([&] { for (int i = 0; i < 100; ++i) a.post([&seen, i] { seen.push_back(i); }); });
    std::thread t2([&] { for (int i = 0; i < 100; ++i) b.post([&seen, i] { seen.push_back(1000 + i); }); });
    t1.join();
    t2.join();
    EXPECT_EQ(queue.drain(), 200u);
    std::vector<int> first, second;
    // The two threads' tasks may interleave in any way, so values are split by range, 0 to 99 and
    // 1000 to 1099, and order is checked within each thread only.
    for (int v : seen) (v < 1000 ? first : second).push_back(v);
    ASSERT_EQ(first.size(), 100u);
    ASSERT_EQ(second.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(first[i], i);
        EXPECT_EQ(second[i], 1000 + i);
    }
    EXPECT_TRUE(queue.empty());
}

TEST_F(ThreadsTest, ATaskPostedWhileDrainingWaitsAndAGoneSenderSTasksAreDropped) {
    MainQueue queue;
    auto keeper = queue.sender();
    // Held by pointer so that a task can destroy the sender in the middle of a drain.
    auto doomed = std::make_unique<MainQueue::Sender>(queue.sender());
    std::vector<std::string> seen;
    keeper.post([&] {
        seen.push_back("first");
        doomed.reset();  // drops the task it posted below, though it is in this very batch
        // Posted during a drain, so it belongs to the next batch: the first drain leaves two
        // entries and the second adds this one.
        keeper.post([&] { seen.push_back("next frame"); });
    });
    doomed->post([&] { seen.push_back("dropped"); });
    keeper.post([&] { throw std::runtime_error("boom"); });
    keeper.post([&] { seen.push_back("after the throw"); });
    queue.drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "after the throw"}));
    queue.drain();
    EXPECT_EQ(seen.back(), "next frame");
    // One throw gives one error line; dropping the doomed sender's task logs no error.
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("boom"), std::string::npos);

    MainQueue::Sender none;
    none.post([&] { seen.push_back("never"); });  // no queue: nothing happens
    EXPECT_TRUE(queue.empty());
}

TEST_F(ThreadsTest, AWorkerRunsItsTasksInOrderOffTheCallingThreadAndSurvivesAThrow) {
    BackgroundWork counted;
    std::vector<int> seen;
    std::thread::id ran_on;
    {
        // The counter is declared outside this block, so it outlives the worker that holds its
        // address.
        Worker worker("test-worker", &counted);
        worker.post([&](std::stop_token) { ran_on = std::this_thread::get_id(); seen.push_back(1); });
        worker.post([&](std::stop_token) { throw 42; });  // not a std::exception: still contained
        worker.post([&](std::stop_token) { seen.push_back(2); });
        worker.wait_idle();
        // The task that threw has given its count back as well, or the counter would still be busy
        // here.
        EXPECT_FALSE(counted.busy());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_NE(ran_on, std::this_thread::get_id());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("test-worker"), std::string::npos);
}

TEST_F(ThreadsTest, DestroyingAWorkerStopsTheRunningTaskAndDropsTheWaitingOnes) {
    BackgroundWork counted;
    std::atomic<bool> started{false}, saw_stop{false}, later_ran{false};
    {
        Worker worker("test-stop", &counted);
        worker.post([&](std::stop_token stop) {
            // The test waits for this flag before it leaves the block. Without that the worker
            // could be destroyed while both tasks were still waiting, and saw_stop would stay
            // false.
            started = true;
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            saw_stop = true;
        });
        // Stays in the queue, because the first task holds the worker's thread until a stop is
        // requested.
        worker.post([&](std::stop_token) { later_ran = true; });
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(counted.busy());
    }
    // Set after the task's loop ends, so finding it true here shows that the destructor waited for
    // the running task.
    EXPECT_TRUE(saw_stop);
    EXPECT_FALSE(later_ran);
    EXPECT_FALSE(counted.busy());  // the dropped task's count was given back too
}

}  // namespace
}  // namespace qm::test
