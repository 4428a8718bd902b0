// Work handed to threads of its own (unpacking a package), counted so that a headless run can wait for it
// the way it waits for HTTP: a script then sees the same frames on fast and slow machines. A real window
// never waits; it keeps drawing.
#pragma once

#include <condition_variable>
#include <mutex>

namespace qm {

class BackgroundWork {
public:
    // begin() before the job's thread starts, end() as the last thing that thread does with this object.
    void begin();
    void end();
    bool busy() const;
    // Blocks until no job runs, or `max_ms` have passed. Whoever owns this waits so before destroying it.
    void wait_idle(int max_ms);

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace qm
