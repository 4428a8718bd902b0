#include "platform/core/background.h"

#include <chrono>

#include "platform/core/worker.h"

namespace qm {

void BackgroundWork::begin() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void BackgroundWork::end() {
    // Told under the lock: once it is released a waiter may destroy this object, and the job's thread
    // must not touch it any more.
    std::lock_guard lock(mutex_);
    --running_;
    idle_.notify_all();
}

bool BackgroundWork::busy() const {
    std::lock_guard lock(mutex_);
    return running_ > 0;
}

void BackgroundWork::wait_idle(int max_ms) {
#ifdef QM_WORKER_SLICES
    // No other thread will finish the jobs: the waiter runs the workers' slices until they are done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (busy() && std::chrono::steady_clock::now() < until)
        if (!run_worker_slices(5) && busy()) return;  // counted work that no worker holds: nothing to run
#else
    std::unique_lock lock(mutex_);
    idle_.wait_for(lock, std::chrono::milliseconds(max_ms), [this] { return running_ == 0; });
#endif
}

}  // namespace qm
