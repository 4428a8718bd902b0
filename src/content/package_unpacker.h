// Unpacks a downloaded package file into "GameN.staging" on threads of its own, so that frames go on being
// drawn while a large package is written. It logs nothing and swaps nothing in: what it would log is kept
// in order and handed to the main thread through the main queue; the main thread also puts the staging tree
// in place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/main_thread.h"
#include "platform/core/worker.h"

namespace qm {
class BackgroundWork;
class Files;
class ZipArchive;
struct ZipResult;
}

class PackageUnpacker {
public:
    struct Outcome {
        bool success = false;
        // Stopped between two entries (the hub went away): nothing more was written and nothing cleaned up,
        // as after a kill; the next start puts the staging tree right.
        bool abandoned = false;
        std::vector<std::string> errors;  // the error lines of this unpacking, in archive order
    };

    // Watches the unpacking entry by entry: called before entry `index` is begun, for one entry after the
    // other in archive order and never by two threads at once; false stops every thread there as if the
    // process had been killed. Tests hold an unpacking or cut it short here; the hub passes none.
    using EntryGate = std::function<bool(std::size_t index)>;

    // Starts at once. `game` is the game folder, `max_bytes` what the package may declare and write. The
    // outcome comes back through `main`; `work`, when given, counts the job while it runs.
    PackageUnpacker(qm::Files& files, std::string archive, std::string game, double max_bytes, qm::MainQueue& main,
                    qm::BackgroundWork* work, EntryGate before_entry = {});
    // Stops between entries and waits for the threads.
    ~PackageUnpacker();
    PackageUnpacker(const PackageUnpacker&) = delete;
    PackageUnpacker& operator=(const PackageUnpacker&) = delete;

    // Main thread: the outcome has been handed over (at the start of the frame after the unpacking ended).
    bool done() const { return done_; }
    float progress() const;  // 0..1, by bytes written
    // Once done (until then the unpacking's own).
    const Outcome& outcome() const { return outcome_; }
    std::string staging() const { return game_ + ".staging"; }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    void run();
    void finish(bool success);
    bool prepare(std::unique_ptr<qm::ZipArchive>& archive);
    bool unpack();     // on threads: the whole unpacking in the worker's one task, with helpers
    bool conclude();   // after the last entry: the error lines in archive order, the seal
    void unpack_next_entry();  // sliced: one entry, then the next as a task of its own
    void unpack_entries(qm::ZipArchive& archive);
    std::size_t next_entry();
    // Notes entry `index`'s error line and, when it refuses the package, that the unpacking ends there.
    void fail_at(std::size_t index, std::string error, bool refuses_package);
    struct EntryOutcome {
        std::string error;  // the error line, empty when the entry was written
        bool refuses_package = false;
    };
    EntryOutcome unpack_entry(qm::ZipArchive& archive, std::size_t index);
    std::optional<EntryOutcome> begin_entry(qm::ZipArchive& archive, std::size_t index);
    EntryOutcome end_entry(qm::ZipArchive& archive, std::size_t index, const std::string& target,
                           const qm::ZipResult& result);

    qm::Files& files_;
    std::string archive_;
    std::string game_;
    double max_bytes_;
    const EntryGate before_entry_;
    std::atomic<bool> stop_{false};
    bool done_ = false;  // main thread
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> declared_{1};
    // Handing out the entries, in archive order.
    std::mutex order_;
    std::size_t next_ = 0;
    std::size_t refused_at_ = none;  // the first entry that refused the whole package
    bool abandoned_ = false;
    std::size_t entry_count_ = 0;
    // The entries that failed, with their error lines, in the order the threads met them (errors are few;
    // a slot for every entry would cost as much as the directory).
    std::vector<std::pair<std::size_t, std::string>> entry_errors_;
    Outcome outcome_;
    std::unique_ptr<qm::ZipArchive> sliced_archive_;  // sliced workers: open between the entries' tasks
    std::size_t sliced_entry_ = none;                 // and the entry being written in pieces
    qm::MainQueue::Sender main_;
    qm::Worker worker_;  // last: joined before the members it uses go
};
