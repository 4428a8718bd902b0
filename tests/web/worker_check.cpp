// The one worker type on the build it runs in: natively threads, in the web build (no shared memory) slices
// on the one thread. Either way a worker's tasks run in the order posted, a stop drops the waiting ones and
// gives their count back, and a wait for counted work returns with that work done. The sliced build also
// shares its slices fairly between workers, one task a turn, and asks its runner for slices only when work
// appears. Exit status 1 on a fault.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/background.h"
#include "platform/core/worker.h"

namespace {

bool all_ok = true;
void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    all_ok = all_ok && ok;
}

// What the tasks did, in the order they did it (tasks of one worker never overlap; the lock is for the
// threaded build's reader).
struct Record {
    std::mutex mutex;
    std::string seen;
    void add(char c) {
        std::lock_guard lock(mutex);
        seen += c;
    }
    std::string text() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

void in_order() {
    Record record;
    qm::Worker worker("check-order");
    for (char c : std::string("abcde")) worker.post([&record, c](std::stop_token) { record.add(c); });
    worker.wait_idle();
    check(record.text() == "abcde", "a worker's tasks run in the order posted, and wait_idle sees them done");
}

void counted_wait() {
    Record record;
    qm::BackgroundWork work;
    qm::Worker worker("check-counted", &work);
    // A task that posts its next step, as the unpacker does an entry at a time.
    std::atomic<int> steps{0};
    std::function<void(std::stop_token)> step = [&](std::stop_token) {
        record.add('s');
        if (++steps < 4) worker.post(step);
    };
    worker.post(step);
    work.wait_idle(60000);
    check(!work.busy() && record.text() == "ssss", "waiting for counted work returns with every step of it done");
}

void stop_drops() {
    qm::BackgroundWork work;
    std::atomic<int> ran{0};
    {
        qm::Worker worker("check-stop", &work);
#ifndef QM_WORKER_SLICES
        std::mutex mutex;
        std::condition_variable_any started;
        bool first_running = false;
#endif
        // The first task holds the worker until it is told to stop (natively), so the others wait behind it.
        worker.post([&](std::stop_token stop) {
            ++ran;
#ifndef QM_WORKER_SLICES
            std::unique_lock lock(mutex);
            first_running = true;
            started.notify_all();
            started.wait(lock, stop, [] { return false; });
#else
            (void)stop;
#endif
        });
        for (int i = 0; i < 3; ++i) worker.post([&](std::stop_token) { ++ran; });
#ifndef QM_WORKER_SLICES
        {
            std::unique_lock lock(mutex);
            started.wait(lock, [&] { return first_running; });
        }
#endif
        worker.stop();
        worker.post([&](std::stop_token) { ++ran; });  // after a stop: refused
    }
    const int expected = qm::Worker::threaded ? 1 : 0;
    check(ran == expected && !work.busy(), "a stop drops the waiting tasks, refuses new ones and gives back their count");
}

#ifdef QM_WORKER_SLICES
int wakes = 0;

void slices_shared() {
    Record record;
    qm::set_worker_slices_wake([] { ++wakes; });
    {
        qm::Worker a("check-a"), b("check-b");
        a.post([&](std::stop_token) { record.add('a'); });
        a.post([&](std::stop_token) {
            record.add('A');
            a.post([&](std::stop_token) { record.add('x'); });  // a next step goes behind the others' turns
        });
        b.post([&](std::stop_token) { record.add('b'); });
        b.post([&](std::stop_token) { record.add('B'); });
        check(wakes == 1, "the runner is asked for slices once, when work appears");
        check(qm::run_worker_slices(0) && record.text() == "a", "a slice with no budget left runs one task");
        while (qm::run_worker_slices(0)) {
        }
        check(record.text() == "abABx", "slices go round the workers, a task a turn");
        check(!qm::worker_slices_pending(), "no slice is pending once every task ran");
        a.post([&](std::stop_token) { record.add('z'); });
    }  // `a` goes with a task waiting: it is dropped, and no slice refers to the worker any more
    check(!qm::worker_slices_pending() && !qm::run_worker_slices(10) && record.text() == "abABx",
          "a worker destroyed with tasks waiting leaves nothing to run");
    qm::set_worker_slices_wake(nullptr);
}
#endif

}  // namespace

int main() {
    in_order();
    counted_wait();
    stop_drops();
#ifdef QM_WORKER_SLICES
    slices_shared();
#endif
    std::printf(all_ok ? "worker: all checks hold\n" : "worker: a check failed\n");
    return all_ok ? 0 : 1;
}
