// Work handed to threads of its own (unpacking a package), counted so that a headless run can wait for it
// the way it waits for HTTP: a script then sees the same frames on fast and slow machines. A real window
// never waits; it keeps drawing.
#pragma once

#include <condition_variable>
#include <mutex>

namespace qm {

class BackgroundWork {
public:
    // Called by a job's own thread as it begins and ends.
    void begin();
    void end();
    bool busy() const;
    // Blocks until no job runs, or `max_ms` have passed.
    void wait_idle(int max_ms);

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace qm
