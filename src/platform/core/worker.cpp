#include "platform/core/worker.h"

#include <pthread.h>

#include <chrono>

#include "platform/core/background.h"
#include "platform/core/log.h"

namespace qm {

#ifndef QM_WORKER_SLICES

Worker::Worker(std::string name, BackgroundWork* counted)
    : name_(std::move(name)), counted_(counted), thread_([this](std::stop_token stop) { run(stop); }) {}

Worker::~Worker() { stop(); }

void Worker::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (thread_.get_stop_token().stop_requested()) return;
        if (counted_) counted_->begin();
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void Worker::stop() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        thread_.request_stop();
        dropped.swap(tasks_);
    }
    wake_.notify_all();
    if (thread_.joinable() && !on_worker_thread()) thread_.join();
    if (counted_)
        for (std::size_t i = 0; i < dropped.size(); ++i) counted_->end();
    idle_.notify_all();
}

void Worker::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return (tasks_.empty() && !busy_) || thread_.get_stop_token().stop_requested(); });
}

void Worker::run(std::stop_token stop) {
#ifndef __EMSCRIPTEN__  // the web build's threads have no names
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
#endif
    while (true) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            // stop() asks under the mutex, so the stop cannot fall between the check and the sleep.
            wake_.wait(lock, [&] { return !tasks_.empty() || stop.stop_requested(); });
            if (tasks_.empty()) return;  // stopped
            task = std::move(tasks_.front());
            tasks_.pop_front();
            busy_ = true;
        }
        try {
            task(stop);
        } catch (const std::exception& e) {
            debug_error(concat("a task of worker ", name_, " failed: ", e.what()));
        } catch (...) {
            debug_error(concat("a task of worker ", name_, " failed"));
        }
        task = nullptr;  // what it captured goes before the worker says it is idle
        // Given back before the worker reads as idle: whoever waited for it sees the count given back too.
        if (counted_) counted_->end();
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

bool Worker::on_worker_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

#else  // QM_WORKER_SLICES

namespace {

// The workers with tasks waiting, in the order they first had one; slices go round them.
std::deque<Worker*>& waiting() {
    static std::deque<Worker*> list;
    return list;
}
void (*slices_wake)() = nullptr;

void forget(Worker* worker) {
    auto& list = waiting();
    for (auto it = list.begin(); it != list.end();)
        it = *it == worker ? list.erase(it) : it + 1;
}

}  // namespace

Worker::Worker(std::string name, BackgroundWork* counted) : name_(std::move(name)), counted_(counted) {}

Worker::~Worker() {
    stop();
    forget(this);
}

void Worker::post(Task task) {
    if (stop_.stop_requested()) return;
    if (counted_) counted_->begin();
    const bool first = tasks_.empty();
    tasks_.push_back(std::move(task));
    if (!first) return;
    const bool none_waited = waiting().empty();
    waiting().push_back(this);
    if (none_waited && slices_wake) slices_wake();
}

void Worker::stop() {
    stop_.request_stop();
    std::deque<Task> dropped;
    dropped.swap(tasks_);
    forget(this);
    if (counted_)
        for (std::size_t i = 0; i < dropped.size(); ++i) counted_->end();
}

void Worker::wait_idle() {
    // On the one thread, waiting for the tasks is running them. A task that waits for its own worker
    // would wait for ever on a thread: here it returns, leaving the rest to the slices.
    if (running_) return;
    while (!stop_.stop_requested() && run_one()) {
    }
}

bool Worker::on_worker_thread() const { return running_; }

bool Worker::run_one() {
    if (tasks_.empty() || running_) return false;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    if (tasks_.empty()) forget(this);
    running_ = true;
    try {
        task(stop_.get_token());
    } catch (const std::exception& e) {
        debug_error(concat("a task of worker ", name_, " failed: ", e.what()));
    } catch (...) {
        debug_error(concat("a task of worker ", name_, " failed"));
    }
    task = nullptr;  // what it captured goes before the worker says it is idle
    running_ = false;
    if (counted_) counted_->end();
    return true;
}

bool run_worker_slices(double budget_ms) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::duration<double, std::milli>(budget_ms);
    auto& list = waiting();
    while (!list.empty()) {
        // Round the workers: one task each, the one served going to the back while it has more.
        Worker* worker = list.front();
        list.pop_front();
        if (!worker->tasks_.empty()) list.push_back(worker);
        worker->run_one();
        if (clock::now() >= until) break;
    }
    return !list.empty();
}

bool worker_slices_pending() { return !waiting().empty(); }

void set_worker_slices_wake(void (*wake)()) { slices_wake = wake; }

#endif  // QM_WORKER_SLICES

}  // namespace qm
