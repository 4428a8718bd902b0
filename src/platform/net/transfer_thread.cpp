#include "platform/net/transfer_thread.h"

#include <algorithm>

#include "platform/net/curl_transfer.h"

namespace qm::net {
namespace {

// How long the thread sleeps in libcurl when no socket wakes it: long while nothing waits, short while a
// transfer waits for its body file (whose writer wakes no socket).
constexpr int idle_poll_ms = 1000;
constexpr int paused_poll_ms = 5;
// How often a wait looks again although the thread has not signalled.
constexpr auto wait_slice = std::chrono::milliseconds(5);

}  // namespace

TransferThread::TransferThread(std::function<void()> on_moved)
    : multi_(curl_multi_init()), on_moved_(std::move(on_moved)), worker_("qm-http") {
    if (multi_) worker_.post([this](std::stop_token stop) { run(stop); });
}

TransferThread::~TransferThread() {
    stop();
    let_go_of_all();
    if (multi_) curl_multi_cleanup(multi_);
}

void TransferThread::stop() { worker_.stop(); }

void TransferThread::attach(std::shared_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        to_attach_.push_back(std::move(transfer));
    }
    if (multi_) curl_multi_wakeup(multi_);
}

void TransferThread::detach(const std::shared_ptr<Transfer>& transfer) {
    {
        std::lock_guard lock(mutex_);
        const auto waiting = std::find(to_attach_.begin(), to_attach_.end(), transfer);
        if (waiting != to_attach_.end()) {
            to_attach_.erase(waiting);  // it never reached the multi handle
            return;
        }
        to_detach_.push_back(transfer);
    }
    if (multi_) curl_multi_wakeup(multi_);
}

void TransferThread::wait(std::chrono::steady_clock::time_point until, const std::function<bool()>& settled) {
    std::unique_lock lock(moved_mutex_);
    while (!settled()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return;
        moved_.wait_until(lock, std::min(until, now + wait_slice));
    }
}

std::uint64_t TransferThread::begin_turn() {
    const std::uint64_t ticket = turns_begun_.load(std::memory_order_acquire) + 1;
    if (multi_) curl_multi_wakeup(multi_);
    return multi_ ? ticket : 0;
}

void TransferThread::nap(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(moved_mutex_);
    moved_.wait_until(lock, until);
}

void TransferThread::run(std::stop_token stop) {
    std::stop_callback wake(stop, [this] { curl_multi_wakeup(multi_); });
    while (!stop.stop_requested()) {
        turns_begun_.fetch_add(1, std::memory_order_acq_rel);
        bool moved = apply_changes();
        const std::uint64_t events_before = events_of_attached();
        int running = 0;
        curl_multi_perform(multi_, &running);
        collect_results();
        bool paused = false;
        for (const auto& transfer : attached_) {
            transfer->go_on_if_caught_up();
            paused = paused || transfer->paused();
        }
        moved = moved || events_of_attached() != events_before;
        if (moved && on_moved_) on_moved_();
        {
            std::lock_guard lock(moved_mutex_);  // a waiter between its check and its sleep hears this too
            turns_done_.fetch_add(1, std::memory_order_acq_rel);
        }
        moved_.notify_all();
        curl_multi_poll(multi_, nullptr, 0, paused ? paused_poll_ms : idle_poll_ms, nullptr);
    }
}

std::uint64_t TransferThread::events_of_attached() const {
    std::uint64_t events = 0;
    for (const auto& transfer : attached_) events += transfer->events();
    return events;
}

// True when a transfer ended here (it could not join the multi handle).
bool TransferThread::apply_changes() {
    bool ended = false;
    std::vector<std::shared_ptr<Transfer>> attach, detach;
    {
        std::lock_guard lock(mutex_);
        attach.swap(to_attach_);
        detach.swap(to_detach_);
    }
    for (auto& transfer : attach) {
        if (curl_multi_add_handle(multi_, transfer->easy()) == CURLM_OK) {
            attached_.push_back(std::move(transfer));
        } else {
            transfer->finished(CURLE_FAILED_INIT);
            ended = true;
        }
    }
    for (const auto& transfer : detach) {
        const auto it = std::find(attached_.begin(), attached_.end(), transfer);
        if (it == attached_.end()) continue;
        curl_multi_remove_handle(multi_, transfer->easy());
        attached_.erase(it);
    }
    return ended;
}

// Finished transfers stay attached until the main thread has taken their outcome and detaches them.
void TransferThread::collect_results() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        char* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        if (owner) reinterpret_cast<Transfer*>(owner)->finished(message->data.result);
    }
}

// The thread has stopped: what it held goes, handles first.
void TransferThread::let_go_of_all() {
    {
        std::lock_guard lock(mutex_);
        to_attach_.clear();
        to_detach_.clear();
    }
    for (const auto& transfer : attached_) curl_multi_remove_handle(multi_, transfer->easy());
    attached_.clear();
}

}  // namespace qm::net
