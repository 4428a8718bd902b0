// The one way to run work off the main thread: a named worker of the hub's own that runs the tasks posted
// to it, one after another, in the order posted. Destroying the worker asks the running task to stop (its
// stop token), drops the tasks that have not started and waits for the running one, so nothing a task
// captured is used after the worker's owner is gone. A task that throws is logged and the worker goes on.
//
// Two ways to run it, chosen by the build. Natively and wherever the build has threads, each worker is a
// thread. In a page built without shared memory (no threads to be had), a worker's tasks run in slices on
// the page's own thread: `run_worker_slices` takes tasks of every worker in turn until its budget is spent,
// and the page calls it between frames (js/loop_glue.js). A task is then one slice, so work that may be
// long posts its next step as a task of its own (the unpacker posts an entry at a time); whoever waits for
// a worker from the one thread (`wait_idle`, BackgroundWork::wait_idle) runs its tasks meanwhile.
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

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define QM_WORKER_SLICES 1
#endif

namespace qm {

class BackgroundWork;

class Worker {
public:
    using Task = std::function<void(std::stop_token)>;
#ifdef QM_WORKER_SLICES
    static constexpr bool threaded = false;
#else
    static constexpr bool threaded = true;
#endif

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
    bool on_worker_thread() const;

private:
#ifdef QM_WORKER_SLICES
    friend bool run_worker_slices(double budget_ms);
    friend bool worker_slices_pending();
    bool run_one();  // the next task, if any; false when none waited

    std::string name_;
    BackgroundWork* counted_;
    std::deque<Task> tasks_;
    std::stop_source stop_;
    bool running_ = false;  // one of its tasks is on the stack
#else
    void run(std::stop_token stop);

    std::string name_;
    BackgroundWork* counted_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    bool busy_ = false;
    std::jthread thread_;  // last: it starts after the members above exist, and is joined before they go
#endif
};

#ifdef QM_WORKER_SLICES
// The one thread's side of the sliced workers. Runs waiting tasks, one worker after another, until none
// waits or `budget_ms` have passed (a task begun is finished); true while tasks still wait.
bool run_worker_slices(double budget_ms);
bool worker_slices_pending();
// Called when a task is posted while none waited, so the runner schedules slices (the page's loop glue).
void set_worker_slices_wake(void (*wake)());
#endif

}  // namespace qm
