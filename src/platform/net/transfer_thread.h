// The thread that moves every HTTP transfer of a client: it owns libcurl's multi handle, so the callbacks
// that receive headers and bodies run here and never in a frame. The main thread hands transfers over and
// takes them back through this object and learns of progress by waiting on it (see `wait`).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/core/worker.h"

namespace qm::net {

class Transfer;

class TransferThread {
public:
    // `on_moved` (may be empty) is called on the thread after each turn in which a transfer moved.
    explicit TransferThread(std::function<void()> on_moved = {});
    // Stops the thread and lets go of every transfer still attached.
    ~TransferThread();
    TransferThread(const TransferThread&) = delete;
    TransferThread& operator=(const TransferThread&) = delete;

    // False when libcurl could not make a multi handle: nothing can be fetched.
    bool works() const { return multi_ != nullptr; }
    // Any thread. The transfer's easy handle joins the multi handle at the thread's next turn.
    void attach(std::shared_ptr<Transfer> transfer);
    // Any thread. The easy handle leaves the multi handle; the thread lets go of the transfer.
    void detach(const std::shared_ptr<Transfer>& transfer);
    // Blocks until `settled` holds or `until` has come; `settled` is checked whenever the thread has moved a
    // transfer, and every few milliseconds (a body file finishing on its own thread wakes nobody).
    void wait(std::chrono::steady_clock::time_point until, const std::function<bool()>& settled);
    // Stops the thread at once (the client is going away); what is attached stays until the destructor.
    void stop();
    // A turn of the thread (attach, perform, collect) begun after this call: the ticket for `turn_over`.
    std::uint64_t begin_turn();
    bool turn_over(std::uint64_t ticket) const { return turns_done_.load(std::memory_order_acquire) >= ticket; }
    // Blocks until the thread has moved a transfer or finished a turn, or until `until`.
    void nap(std::chrono::steady_clock::time_point until);

private:
    void run(std::stop_token stop);
    bool apply_changes();
    std::uint64_t events_of_attached() const;
    void collect_results();
    void let_go_of_all();

    CURLM* multi_;
    const std::function<void()> on_moved_;
    std::mutex mutex_;  // guards the two lists below
    std::vector<std::shared_ptr<Transfer>> to_attach_;
    std::vector<std::shared_ptr<Transfer>> to_detach_;
    std::vector<std::shared_ptr<Transfer>> attached_;  // the thread's own
    std::mutex moved_mutex_;
    std::condition_variable moved_;
    std::atomic<std::uint64_t> turns_begun_{0};
    std::atomic<std::uint64_t> turns_done_{0};
    Worker worker_;  // last: it stops before the members above go
};

}  // namespace qm::net
