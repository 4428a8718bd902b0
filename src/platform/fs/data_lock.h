// One hub per data folder: an advisory lock on a file in the folder, held for the life of a runner and by
// the save tool while it writes, so that two writers never save over each other's view of the progress.
// The system drops the lock when its holder ends, however it ends; the file itself stays.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/core/expected.h"

namespace qm {

class DataLock {
public:
    // The lock file's name in the data folder.
    static constexpr const char* file_name = ".quillmoor.lock";

    // Takes the lock of `folder` without waiting. An error of one line that names the folder when another
    // process holds it, and when the folder cannot be locked (missing, not writable with no lock file in it,
    // a folder at the lock file's name, a file system without locks): a runner that went on unlocked could
    // save over another's progress. A read-only file system is no reason to stop (nothing there can be
    // saved over): the lock returned then holds nothing and says why in warning().
    static Expected<std::unique_ptr<DataLock>> take(const std::string& folder);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

    bool held() const { return fd_ >= 0; }
    const std::string& warning() const { return warning_; }

private:
    DataLock(int fd, std::string warning) : fd_(fd), warning_(std::move(warning)) {}
    int fd_;
    std::string warning_;
};

}  // namespace qm
