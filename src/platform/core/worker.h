// The one way to run work off the main thread: a named thread of the hub's own that runs the tasks posted
// to it, one after another, in the order posted. Destroying the worker asks the running task to stop (its
// stop token), drops the tasks that have not started and joins the thread, so nothing a task captured is
// used after the worker's owner is gone. A task that throws is logged and the worker goes on.
//
// Results go back through the main queue (main_thread.h), never by touching hub objects from the task. A
// worker made with a BackgroundWork counts its tasks there, so a headless run can wait for them.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <stop_token>
#include <string>
#include <thread>

namespace qm {

class BackgroundWork;

class Worker {
public:
    using Task = std::function<void(std::stop_token)>;

    // `name` shows in debuggers and profilers (at most 15 characters are kept).
    explicit Worker(std::string name, BackgroundWork* counted = nullptr);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Any thread.
    void post(Task task);
    // Asks the running task to stop and drops the waiting ones; the thread ends at once after that task.
    void stop();
    // Blocks until no task runs or waits (or the worker is stopping).
    void wait_idle();
    bool on_worker_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run(std::stop_token stop);

    std::string name_;
    BackgroundWork* counted_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    bool busy_ = false;
    std::jthread thread_;  // last: it starts after the members above exist, and is joined before they go
};

}  // namespace qm
