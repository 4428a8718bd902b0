// One hub per data folder: an advisory lock on a file in the folder, held for the life of a runner and by
// the save tool while it writes, so that two writers never save over each other's view of the progress.
// The system drops the lock when its holder ends, however it ends; the file itself stays.
#pragma once

#include <memory>
#include <string>

namespace qm {

class DataLock {
public:
    // The lock file's name in the data folder.
    static constexpr const char* file_name = ".quillmoor.lock";

    // Takes the lock of `folder` (which must exist) without waiting. Null when another process holds it or
    // the file cannot be made; `error` then holds one line that names the folder.
    static std::unique_ptr<DataLock> take(const std::string& folder, std::string& error);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

private:
    explicit DataLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace qm
