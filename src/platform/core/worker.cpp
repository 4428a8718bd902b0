#include "platform/core/worker.h"

#include <pthread.h>

#include "platform/core/background.h"
#include "platform/core/log.h"

namespace qm {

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

}  // namespace qm
