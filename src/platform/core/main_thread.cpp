/*
 * Carries tasks from other threads to the main one, and aborts when guarded code is entered
 * elsewhere. A sender queues each task with its own shared alive flag; the drain takes the waiting
 * list and runs the tasks whose flag still holds. The mutex covers the list and the wake callback,
 * not the flags.
 */
#include "platform/core/main_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/core/log.h"

namespace qm {

MainQueue::Sender MainQueue::sender() { return Sender(*this); }

void MainQueue::push(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Only the first task wakes: the loop drains them all in the frame it runs.
    if (tasks_.size() == 1 && wake_) wake_();
}

void MainQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

std::size_t MainQueue::drain() {
    assert_main_thread("the main queue");
    std::vector<Task> batch;
    {
        std::lock_guard lock(mutex_);
        // Tasks run with the lock released, so one may post again without deadlocking; its post
        // lands in the emptied list and wakes the loop anew.
        batch.swap(tasks_);
    }
    std::size_t ran = 0;
    for (Task& t : batch) {
        // A task of this batch may have destroyed the sender of a later one.
        if (!*t.alive) continue;
        try {
            t.run();
        } catch (const std::exception& e) {
            debug_error(concat("a task for the main thread failed: ", e.what()));
        } catch (...) {
            debug_error("a task for the main thread failed");
        }
        // A task that threw counts, a dropped one does not: of three with one dropped and one
        // throwing, 2 is returned.
        ++ran;
    }
    return ran;
}

bool MainQueue::empty() const {
    std::lock_guard lock(mutex_);
    return tasks_.empty();
}

MainQueue::Sender::~Sender() { close(); }

MainQueue::Sender::Sender(Sender&& other) noexcept : queue_(other.queue_), alive_(std::move(other.alive_)) {
    // Makes post() on the moved-from sender a no-op; otherwise it would queue a null flag, which
    // drain() dereferences.
    other.queue_ = nullptr;
}

MainQueue::Sender& MainQueue::Sender::operator=(Sender&& other) noexcept {
    if (this != &other) {
        close();
        queue_ = other.queue_;
        alive_ = std::move(other.alive_);
        other.queue_ = nullptr;
    }
    return *this;
}

void MainQueue::Sender::close() {
    // Queued tasks share this flag, so clearing it drops them without searching the queue.
    if (alive_) *alive_ = false;
    alive_.reset();
    queue_ = nullptr;
}

void MainQueue::Sender::post(std::function<void()> task) const {
    if (!queue_) return;
    queue_->push({alive_, std::move(task)});
}

namespace {
std::atomic<std::thread::id> main_id{};
std::atomic<bool> checks_on{false};
}  // namespace

bool thread_checks_wanted() {
#ifndef NDEBUG
    return true;
#else
    const char* env = std::getenv("QM_THREAD_CHECKS");
    return env && *env && *env != '0';
#endif
}

void mark_main_thread(bool checks) {
    main_id = std::this_thread::get_id();
    checks_on = checks;
}

bool on_main_thread() {
    std::thread::id id = main_id.load();
    // Until a thread is marked, the id is the default one and every thread passes.
    return id == std::thread::id{} || id == std::this_thread::get_id();
}

void assert_main_thread(const char* where) {
    if (!checks_on.load(std::memory_order_relaxed) || on_main_thread()) return;
    // Not through the debug log: its sink may be what is being entered from the wrong thread.
    std::fprintf(stderr, "fatal: %s entered off the main thread\n", where);
    std::abort();
}

}  // namespace qm
