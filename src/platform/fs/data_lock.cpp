// flock rather than fcntl's record locks: those belong to the process and go with the first close of any
// descriptor of the file, which a library reading the folder could do behind our back.
#include "platform/fs/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/files.h"

namespace qm {
namespace {

// The lock file opened for locking. flock needs no write access, so a lock file this user may not write (one
// left by root) is opened for reading instead; what is not a regular file (a folder at that name) is refused.
int open_lock_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

}  // namespace

Expected<std::unique_ptr<DataLock>> DataLock::take(const std::string& folder) {
    const std::string path = path_join(folder, file_name);
    const int fd = open_lock_file(path);
    if (fd < 0) {
        const int why = errno;
        const std::string reason = "cannot lock the data folder " + folder + ": " + std::strerror(why);
        // Nothing on a read-only file system can be saved over, so nothing is lost running unlocked there;
        // anything else unlocked would let a second hub save over this one.
        if (why == EROFS) return std::unique_ptr<DataLock>(new DataLock(-1, reason));
        return Error{reason};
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
    return Error{"cannot lock the data folder " + folder + ": " + std::strerror(why)};
}

DataLock::~DataLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qm
