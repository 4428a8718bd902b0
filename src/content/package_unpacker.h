// Unpacks a downloaded package file into "GameN.staging" on a thread of its own, so that frames go on
// being drawn while a large package is written. It logs nothing and swaps nothing in: what it would log is
// kept in order for the main thread, which also puts the staging tree in place.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qm {
class BackgroundWork;
class Files;
}

class PackageUnpacker {
public:
    struct Outcome {
        bool success = false;
        // Stopped between two entries (the hub went away): nothing more was written and nothing cleaned up,
        // as after a kill; the next start puts the staging tree right.
        bool abandoned = false;
        std::vector<std::string> errors;  // the error lines of this unpacking, in order
    };

    // Starts at once. `game` is the game folder, `max_bytes` what the package may declare and write.
    // `work`, when given, counts the job while it runs.
    PackageUnpacker(qm::Files& files, std::string archive, std::string game, double max_bytes,
                    qm::BackgroundWork* work);
    // Stops between entries and waits for the thread.
    ~PackageUnpacker();
    PackageUnpacker(const PackageUnpacker&) = delete;
    PackageUnpacker& operator=(const PackageUnpacker&) = delete;

    bool done() const { return done_.load(std::memory_order_acquire); }
    float progress() const { return progress_.load(std::memory_order_relaxed); }  // 0..1, by bytes written
    // Once done.
    const Outcome& outcome() const { return outcome_; }
    std::string staging() const { return game_ + ".staging"; }

    // For tests: called on the unpacking thread before entry `index`; false stops the thread there as if
    // the process had been killed.
    static inline std::function<bool(std::size_t index)> before_entry;

private:
    void run();
    bool unpack();

    qm::Files& files_;
    qm::BackgroundWork* work_;
    std::string archive_;
    std::string game_;
    double max_bytes_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<float> progress_{0};
    Outcome outcome_;
    std::thread thread_;
};
