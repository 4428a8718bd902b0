// DiskFiles: std::filesystem for questions about the tree, POSIX descriptors wherever durability or hard
// links matter. Every std::filesystem call goes through its error_code overload, so nothing throws out.
#include "platform/fs/files.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/core/worker.h"

namespace qm {
namespace {

namespace stdfs = std::filesystem;

// Files closed since the last sync_tree whose content nothing has synced yet (closed with only a hint, or
// whose sync failed): while there are any, sync_tree cannot rely on per-file syncs alone. Counted across
// every DiskFiles, so a tree written by two of them is never taken for synced.
std::atomic<std::uint64_t> unsynced_closes{0};

// Syncs closed files on threads of its own, so that the threads that write go on while the disk takes what
// they wrote, and the waits for the disk overlap one another (the file system commits them together).
class FileSyncer {
public:
    static FileSyncer& shared() {
        static FileSyncer syncer;
        return syncer;
    }

    // Takes over `fd`: synced, traced, then closed. Waits while too many are on their way (each holds a
    // descriptor), so the writers never run ahead of the disk by more than that.
    void sync_and_close(int fd, std::string path, FsTrace trace) {
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return outstanding_ < most_outstanding; });
            ++outstanding_;
        }
        auto task = [this, fd, path = std::move(path), trace = std::move(trace)](std::stop_token) {
            if (::fdatasync(fd) == 0) {
                if (trace) trace(FsStep{FsStep::Kind::sync_file, path});
            } else {
                unsynced_closes.fetch_add(1);  // sync_tree then takes the long way, and reports the disk's error
            }
            ::close(fd);
            std::lock_guard lock(mutex_);
            --outstanding_;
            room_.notify_all();
        };
        if (Worker* worker = next_worker()) {
            worker->post(std::move(task));
        } else {
            task(std::stop_token{});  // no thread to be had: synced here
        }
    }

    // Returns once every file handed over so far is synced and closed.
    void drain() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return outstanding_ == 0; });
    }

private:
    // Enough waits at once for the file system to commit many files together; more only hold descriptors.
    static constexpr std::size_t thread_count = 16;
    static constexpr std::size_t most_outstanding = 256;

    Worker* next_worker() {
        // Sliced workers run on the thread that would wait for them here: the sync is done in place.
        if constexpr (!Worker::threaded) return nullptr;
        std::lock_guard lock(mutex_);
        try {
            if (workers_.size() < thread_count) workers_.push_back(std::make_unique<Worker>("qm-file-sync"));
        } catch (const std::system_error&) {
        }
        if (workers_.empty()) return nullptr;
        return workers_[next_++ % workers_.size()].get();
    }

    std::mutex mutex_;
    std::condition_variable room_;
    std::size_t outstanding_ = 0;
    std::size_t next_ = 0;
    std::vector<std::unique_ptr<Worker>> workers_;  // last: joined before the members they use go
};

// Other programs' unwritten data on the machine: when there is this much of it, one sync of the file
// system would wait for theirs as well as ours.
constexpr std::uint64_t busy_neighbours_bytes = 64ull << 20;
// Bytes written through hinted (not synced) writers since the last sync_tree: ours among the unwritten.
std::atomic<std::uint64_t> hinted_bytes{0};

// The machine's dirty and writeback pages, read at most every 50 ms (a close must not read /proc each time).
std::uint64_t machine_unwritten_bytes() {
    static std::atomic<std::int64_t> read_at{-1};
    static std::atomic<std::uint64_t> value{0};
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch()).count();
    std::int64_t last = read_at.load();
    if (last >= 0 && now - last < 50) return value.load();
    if (!read_at.compare_exchange_strong(last, now)) return value.load();
    std::uint64_t total = 0;
    if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
        char line[128];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long long kib = 0;
            if (std::sscanf(line, "Dirty: %llu kB", &kib) == 1 || std::sscanf(line, "Writeback: %llu kB", &kib) == 1)
                total += kib * 1024;
        }
        std::fclose(f);
    } else {
        total = UINT64_MAX;  // cannot tell: as if busy, so that nobody else's data is waited for
    }
    value.store(total);
    return total;
}

[[maybe_unused]] bool neighbours_busy() {
    const std::uint64_t all = machine_unwritten_bytes();
    const std::uint64_t ours = hinted_bytes.load();
    return all > ours && all - ours > busy_neighbours_bytes;
}

class DiskFileWriter : public FileWriter {
public:
    enum class OnClose {
        sync,         // close() waits until the content is on the disk
        hint,         // close() only starts the writing out; sync_tree later makes the tree durable at once
        handed_over,  // close() hands the file to the syncer, which makes it durable while writing goes on
    };
    DiskFileWriter(int fd, std::string path, FsTrace trace, OnClose on_close)
        : fd_(fd), path_(std::move(path)), trace_(std::move(trace)), on_close_(on_close) {}
    ~DiskFileWriter() override {
        if (fd_ >= 0) ::close(fd_);
    }
    DiskFileWriter(const DiskFileWriter&) = delete;
    DiskFileWriter& operator=(const DiskFileWriter&) = delete;

    bool write(const void* data, std::size_t size) override {
        // Once a write failed the file has a hole in it; later pieces must not make it look whole.
        if (fd_ < 0 || failed_) return false;
        if (!write_fully(fd_, data, size)) failed_ = true;
        if (on_close_ == OnClose::hint) hinted_bytes.fetch_add(size, std::memory_order_relaxed);
        if (!failed_ && trace_) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            trace_(FsStep{FsStep::Kind::write, path_, {}, std::vector<std::uint8_t>(bytes, bytes + size)});
        }
        return !failed_;
    }

    bool close() override {
        if (fd_ < 0) return false;
        bool ok = !failed_;
        if (ok && on_close_ == OnClose::sync) {
            ok = ::fsync(fd_) == 0;
            if (ok && trace_) trace_(FsStep{FsStep::Kind::sync_file, path_});
        } else if (ok && on_close_ == OnClose::handed_over) {
            // Started here, on the thread that wrote the file, the writing out overlaps the rest of the
            // writing; the syncer's threads wait for it.
#ifndef __EMSCRIPTEN__
            ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
            FileSyncer::shared().sync_and_close(std::exchange(fd_, -1), path_, trace_);
            return true;
        } else if (ok) {
            unsynced_closes.fetch_add(1);
#ifndef __EMSCRIPTEN__  // no such hint in the web build's file systems
            ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: sync_tree is what makes it durable
#endif
        }
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return closed && ok;
    }

private:
    int fd_;
    std::string path_;
    FsTrace trace_;
    OnClose on_close_;
    bool failed_ = false;
};

// Syncs one file or folder by its path.
bool fsync_path(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || (folder && errno == EINVAL);
    ::close(fd);
    return ok;
}

// The prefix every temporary file of `target` starts with.
std::string temp_prefix_for(const stdfs::path& target) { return "." + target.filename().string() + ".tmp-"; }

// A name no other writer in this or another process picks: pid, a process-wide counter and a random part.
std::string temp_name_for(const stdfs::path& target) {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = [] {
        try {
            return std::random_device{}();
        } catch (...) {  // no entropy source: pid and counter still keep this process's names apart
            return 0u;
        }
    }();
    return temp_prefix_for(target) + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(salt);
}

// A temporary file may belong to a write still in progress in another process (a second hub, the save tool).
// Its name carries the writer's pid; a pid that is gone, or a file older than any write takes, is stale.
bool writer_may_be_running(const stdfs::path& temp, std::string_view pid_part) {
    constexpr auto longest_write = std::chrono::minutes(10);
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(pid_part.data(), pid_part.data() + pid_part.size(), pid);
    if (ec != std::errc() || end == pid_part.data() || pid <= 0 || pid == ::getpid()) return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    std::error_code time_ec;
    const auto written = stdfs::last_write_time(temp, time_ec);
    return !time_ec && stdfs::file_time_type::clock::now() - written < longest_write;
}

}  // namespace

DiskFiles::~DiskFiles() {
    if (trace_) FileSyncer::shared().drain();
}

bool DiskFiles::sync_each_file() const {
#ifdef __EMSCRIPTEN__
    return way_ == SyncWay::each_file;  // the web build's file systems keep everything until the one sync
#else
    return way_ == SyncWay::each_file || (way_ == SyncWay::by_load && neighbours_busy());
#endif
}

bool DiskFiles::exists(const std::string& path) {
    std::error_code ec;
    return stdfs::exists(path, ec);
}

bool DiskFiles::file_exists(const std::string& path) {
    std::error_code ec;
    return stdfs::is_regular_file(path, ec);
}

bool DiskFiles::folder_exists(const std::string& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

bool DiskFiles::create_folders(const std::string& path) {
    std::error_code ec;
    stdfs::create_directories(path, ec);
    if (!stdfs::is_directory(path, ec)) return false;
    // Noted even when another thread made it: what this thread does in it next must follow in the trace.
    note({FsStep::Kind::create_folder, path});
    return true;
}

bool DiskFiles::remove_file(const std::string& path) {
    std::error_code ec;
    const auto status = stdfs::symlink_status(path, ec);
    if (status.type() == stdfs::file_type::not_found) return true;
    if (status.type() == stdfs::file_type::directory) return false;
    stdfs::remove(path, ec);
    const bool gone = stdfs::symlink_status(path, ec).type() == stdfs::file_type::not_found;
    if (gone) note({FsStep::Kind::remove, path});
    return gone;
}

bool DiskFiles::remove_tree(const std::string& path) {
    std::error_code ec;
    const auto removed = stdfs::remove_all(path, ec);  // does not follow symbolic links out of the tree
    const bool gone = stdfs::symlink_status(path, ec).type() == stdfs::file_type::not_found;
    if (gone && removed != 0 && removed != static_cast<std::uintmax_t>(-1)) note({FsStep::Kind::remove, path});
    return gone;
}

std::int64_t DiskFiles::length(const std::string& path) {
    std::error_code ec;
    if (!stdfs::is_regular_file(path, ec)) return -1;
    const auto size = stdfs::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

bool DiskFiles::rename(const std::string& from, const std::string& to) {
    std::error_code ec;
    stdfs::rename(from, to, ec);
    if (!ec) note({FsStep::Kind::rename, from, to});
    return !ec;
}

std::optional<std::vector<std::uint8_t>> DiskFiles::read_all(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

std::unique_ptr<FileWriter> DiskFiles::open_write(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    note({FsStep::Kind::create_file, path});
    return std::make_unique<DiskFileWriter>(
        fd, path, trace_, sync_each_file() ? DiskFileWriter::OnClose::handed_over : DiskFileWriter::OnClose::hint);
}

bool DiskFiles::write_atomic(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const stdfs::path target(path);
    if (!target.has_filename()) return false;
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = (stdfs::path(folder) / temp_name_for(target)).string();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    note({FsStep::Kind::create_file, temp});

    // Through the file's own writer, so that the content is written, traced and synced in one way.
    DiskFileWriter writer(fd, temp, trace_, DiskFileWriter::OnClose::sync);
    const bool ok = writer.write(bytes.data(), bytes.size()) && writer.close();
    // Through the virtual rename, so that a file layer built on this one sees (and may refuse) the step
    // that makes the new content visible.
    if (!ok || !rename(temp, path)) {
        if (::unlink(temp.c_str()) == 0) note({FsStep::Kind::remove, temp});
        return false;
    }
    return sync_folder(folder);
}

int DiskFiles::remove_stale_temporaries(const std::string& path) {
    const stdfs::path target(path);
    if (!target.has_filename()) return 0;
    const stdfs::path folder = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
    const std::string prefix = temp_prefix_for(target);
    std::vector<stdfs::path> stale;
    std::error_code ec;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        if (it->symlink_status(ec).type() != stdfs::file_type::regular || ec) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        if (!writer_may_be_running(it->path(), rest.substr(0, rest.find('-')))) stale.push_back(it->path());
    }
    int removed = 0;
    for (const auto& p : stale) removed += remove_file(p.string()) ? 1 : 0;
    return removed;
}

bool DiskFiles::link_tree(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!stdfs::is_directory(from, ec)) return false;
    if (!create_folders(to)) return false;

    const stdfs::path root(from);
    stdfs::recursive_directory_iterator it(root, stdfs::directory_options::none, ec);
    if (ec) return false;
    for (const stdfs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        const stdfs::path source = it->path();
        const stdfs::path relative = source.lexically_relative(root);
        const stdfs::path dest = stdfs::path(to) / relative;
        const auto type = it->symlink_status(ec).type();
        if (ec) return false;
        if (type == stdfs::file_type::directory) {
            stdfs::create_directory(dest, ec);
            if (ec) return false;
            note({FsStep::Kind::create_folder, dest.string()});
        } else if (type == stdfs::file_type::regular) {
            if (::link(source.c_str(), dest.c_str()) == 0) {
                note({FsStep::Kind::link, source.string(), dest.string()});
            } else {
                // A file system without hard links (the web build's in-memory one says EMLINK): a copy
                // costs the file's data but serves the staging tree alike.
                if (errno != EMLINK && errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return false;
                if (!stdfs::copy_file(source, dest, ec) || ec) return false;
                unsynced_closes.fetch_add(1);  // nothing synced the copy
                note({FsStep::Kind::create_file, dest.string()});
                if (auto copied = trace_ ? read_all(dest.string()) : std::nullopt)
                    note({FsStep::Kind::write, dest.string(), {}, std::move(*copied)});
            }
        }
        // Symbolic links (and sockets, pipes, devices) are not part of a game's files: skipped, never followed.
    }
    return !ec;
}

std::vector<std::string> DiskFiles::list_folder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (stdfs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

bool DiskFiles::sync_folder(const std::string& path) {
    // Some file systems cannot sync a folder at all (EINVAL); a rename is then as durable as it will get.
    if (!fsync_path(path, true)) return false;
    note({FsStep::Kind::sync_folder, path});
    return true;
}

bool DiskFiles::sync_tree(const std::string& path) {
    FileSyncer::shared().drain();
    const std::uint64_t unsynced = unsynced_closes.load();
    const std::uint64_t hinted = hinted_bytes.load();
    std::error_code ec;
    if (unsynced == 0) {
        // Every file written since the last sync_tree is synced already: only the folders' names are left,
        // each folder after those it holds.
        std::vector<std::string> folders{path};
        for (stdfs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            if (it->symlink_status(ec).type() == stdfs::file_type::directory) folders.push_back(it->path().string());
        if (ec) return false;
        for (auto f = folders.rbegin(); f != folders.rend(); ++f)
            if (!sync_folder(*f)) return false;
        return true;
    }
    // One sync of the file system that holds the tree: every file's content and every folder's names at once,
    // with one wait for the disk, where syncing each of 15,000 files waits 15,000 times.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
#ifdef __EMSCRIPTEN__
    bool ok = false;  // no syncfs in the web build: the walk below
#else
    bool ok = ::syncfs(fd) == 0;
#endif
    ::close(fd);
    if (!ok) {
        // A system without syncfs: each file, then each folder, the deepest first.
        std::vector<std::string> folders{path};
        ok = true;
        for (stdfs::recursive_directory_iterator it(path, ec), end; !ec && ok && it != end; it.increment(ec)) {
            const auto type = it->symlink_status(ec).type();
            if (type == stdfs::file_type::directory) folders.push_back(it->path().string());
            if (type == stdfs::file_type::regular) ok = fsync_path(it->path().string(), false);
        }
        for (auto f = folders.rbegin(); ok && f != folders.rend(); ++f) ok = fsync_path(*f, true);
        ok = ok && !ec;
    }
    if (!ok) return false;
    // What was counted before the sync is on the disk now; what came meanwhile stays counted.
    unsynced_closes.fetch_sub(unsynced);
    hinted_bytes.fetch_sub(hinted);
    note({FsStep::Kind::sync_tree, path});
    return true;
}

void start_writing_out(int fd, std::uint64_t offset, std::uint64_t size) {
#ifdef __EMSCRIPTEN__
    (void)fd, (void)offset, (void)size;  // no such hint in the web build's file systems
#else
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#endif
}

std::size_t usable_cpus() {
#ifdef __EMSCRIPTEN__
    return std::max(1u, std::thread::hardware_concurrency());  // the web build has no affinity masks
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
#endif
}

// Retries on EINTR and on short writes, which a plain write(2) is allowed to return.
bool write_fully(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string path_folder(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string path_join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    std::string joined(a);
    const bool a_slash = joined.back() == '/';
    const bool b_slash = b.front() == '/';
    if (a_slash && b_slash) {
        b.remove_prefix(1);
    } else if (!a_slash && !b_slash) {
        joined += '/';
    }
    joined += b;
    return joined;
}

}  // namespace qm
