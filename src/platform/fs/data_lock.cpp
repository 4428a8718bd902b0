// flock rather than fcntl's record locks: those belong to the process and go with the first close of any
// descriptor of the file, which a library reading the folder could do behind our back.
#include "platform/fs/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/files.h"

namespace qm {

Expected<std::unique_ptr<DataLock>> DataLock::take(const std::string& folder) {
    const std::string path = path_join(folder, file_name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unique_ptr<DataLock>(
            new DataLock(-1, "cannot lock the data folder " + folder + ": " + std::strerror(errno)));
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return std::unique_ptr<DataLock>(new DataLock(fd, {}));
    const int why = errno;
    ::close(fd);
    if (why == EWOULDBLOCK) {
        return Error{"the data folder " + folder + " is in use by another hub or the save tool"};
    }
    return std::unique_ptr<DataLock>(
        new DataLock(-1, "cannot lock the data folder " + folder + ": " + std::strerror(why)));
}

DataLock::~DataLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qm
