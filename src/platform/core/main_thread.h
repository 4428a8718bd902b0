// The one way to reach the main thread. A thread of a backend (a worker, a library's callback thread) posts
// work to the main queue; the world runs what was posted at the start of its next frame, before the event
// sources, in the order posted. Each backend posts through a sender of its own: once the sender is gone, what
// it posted and what has not run yet is dropped, so a task never runs after the object it captured.
//
// The main thread is marked once by the runner; `assert_main_thread` guards the points where backends enter
// hub code (checked in debug builds and in tests, free otherwise).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qm {

class MainQueue {
public:
    class Sender;

    MainQueue() = default;
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // A sender whose tasks are dropped once it is destroyed. Made and destroyed on the main thread; posted
    // to from any thread while it lives.
    Sender sender();

    // Main thread: runs every task posted before the call, in order (one that throws is logged as an error);
    // tasks posted meanwhile wait for the next drain. Returns how many ran.
    std::size_t drain();
    bool empty() const;

    // A runner that sleeps between frames is told here when a task arrives in an empty queue, on the
    // posting thread (under the queue's lock: the call may only hand a wake-up to its own loop). Set on the
    // main thread before anything posts, cleared before the loop goes.
    void set_wake(std::function<void()> wake);

private:
    struct Task {
        std::shared_ptr<const bool> alive;  // read on the main thread only
        std::function<void()> run;
    };
    void push(Task task);

    mutable std::mutex mutex_;
    std::vector<Task> tasks_;
    std::function<void()> wake_;
};

class MainQueue::Sender {
public:
    Sender() = default;
    ~Sender();
    Sender(Sender&& other) noexcept;
    Sender& operator=(Sender&& other) noexcept;
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // Any thread. Without a queue (a default-made sender) the task is dropped.
    void post(std::function<void()> task) const;
    explicit operator bool() const { return queue_ != nullptr; }

private:
    friend class MainQueue;
    Sender(MainQueue& queue) : queue_(&queue), alive_(std::make_shared<bool>(true)) {}
    void close();

    MainQueue* queue_ = nullptr;
    std::shared_ptr<bool> alive_;
};

// Debug builds, and any build run with QM_THREAD_CHECKS=1 in its environment (the tests are).
bool thread_checks_wanted();
// Marks the calling thread as the main thread; `checks` turns the assertions on (debug builds and tests).
void mark_main_thread(bool checks);
bool on_main_thread();
// Aborts with a log line naming `where` when checks are on and the caller is not the main thread.
void assert_main_thread(const char* where);

}  // namespace qm
