// The file layer the hub and the platform pieces write through. An interface, so that tests can make a disk
// that fills up or refuses writes without touching the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// One file being written in pieces (used for unpacking, so that a large entry never sits in memory twice).
class FileWriter {
public:
    virtual ~FileWriter() = default;
    // Appends bytes; false when the write failed (disk full, no permission, ...).
    virtual bool write(const void* data, std::size_t size) = 0;
    // Closes, having started to write the content out to the disk (it is durable once sync_tree of a folder
    // that holds it returned true); false when anything went wrong. Called once; the destructor closes
    // silently.
    virtual bool close() = 0;
};

// One change DiskFiles makes to the disk, in the order it makes it: a trace of them is what a test replays
// to build every state a power cut could leave. Reading is not traced.
struct FsStep {
    enum class Kind {
        create_file,    // created, or truncated when it was there
        write,          // `bytes` appended to the open file `path`
        sync_file,      // the file's content durable
        create_folder,  // `path` and any missing parents
        remove,         // the file or the whole tree at `path`
        rename,         // `path` to `to`, replacing a file there
        link,           // a new name `to` for the file `path`
        sync_folder,    // the names in the folder `path` durable
        sync_tree,      // every file's content and every folder's names under `path` durable
    };
    Kind kind;
    std::string path;
    std::string to = {};
    std::vector<std::uint8_t> bytes = {};
};
// Called from every thread that writes through the DiskFiles it was given to.
using FsTrace = std::function<void(const FsStep&)>;

class Files {
public:
    virtual ~Files() = default;

    virtual bool exists(const std::string& path) = 0;  // a file or a folder
    virtual bool file_exists(const std::string& path) = 0;
    virtual bool folder_exists(const std::string& path) = 0;
    // Creates the folder and any missing parents; true when the folder exists afterwards.
    virtual bool create_folders(const std::string& path) = 0;
    // Removes a file (not a folder); true when it is gone afterwards.
    virtual bool remove_file(const std::string& path) = 0;
    // Removes a folder tree; true when it is gone afterwards.
    virtual bool remove_tree(const std::string& path) = 0;
    // Length of a file in bytes, or -1 when there is no such file.
    virtual std::int64_t length(const std::string& path) = 0;
    // Renames a file or folder; an existing file at `to` is replaced.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    virtual std::optional<std::vector<std::uint8_t>> read_all(const std::string& path) = 0;
    // Creates or truncates the file; nullptr when it cannot be opened. What it writes is durable once
    // sync_tree of a folder that holds it returned true.
    virtual std::unique_ptr<FileWriter> open_write(const std::string& path) = 0;
    // Writes the whole content crash-safely: a temporary file in the same folder, flushed and synced, then
    // renamed over `path` (and the folder synced), so a stop at any moment leaves the old or the new file whole.
    virtual bool write_atomic(const std::string& path, const std::vector<std::uint8_t>& bytes) = 0;
    // Removes what interrupted write_atomic calls for `path` left behind (their temporary files), except those
    // of a writer that may still be running. Returns how many were removed.
    virtual int remove_stale_temporaries(const std::string& path) = 0;
    // Hard-links every file of the tree `from` into the new tree `to` (folders are created), so that a
    // staging copy of an installed game costs no file data; where the file system has no hard links, files
    // are copied. False when anything failed.
    virtual bool link_tree(const std::string& from, const std::string& to) = 0;
    // The names in a folder (not recursive, without "." and ".."); empty when it cannot be read.
    virtual std::vector<std::string> list_folder(const std::string& path) = 0;
    // Makes the names in the folder durable: what was created, renamed or removed in it survives a power cut
    // once this returned true.
    virtual bool sync_folder(const std::string& path) = 0;
    // Makes everything under the folder durable: every file's content and every folder's names, the folder's
    // own included. False when the disk would not.
    virtual bool sync_tree(const std::string& path) = 0;
    // Whether several threads may call this object, and the writers it opened, at once. Work spread over
    // threads (unpacking) keeps to one thread otherwise.
    virtual bool shared_by_threads() const { return false; }
};

// How DiskFiles makes the files it wrote durable. Syncing the whole file system waits for the disk once, but
// for every other program's unwritten data too; syncing each file as it closes (on threads of the file
// layer's own, while the writing goes on) costs the tree alone, at a wait for the disk per file.
enum class SyncWay {
    by_load,      // each file while other programs' unwritten data would make the one sync theirs, else one
    each_file,    // every written file as it is closed, then the tree's folders, the deepest first
    file_system,  // one sync of the file system at sync_tree
};

// The real disk, through std::filesystem and POSIX calls.
class DiskFiles : public Files {
public:
    DiskFiles() = default;
    // Every change made through this object (and the writers it opens) is reported to `trace` first.
    explicit DiskFiles(FsTrace trace, SyncWay way = SyncWay::by_load) : trace_(std::move(trace)), way_(way) {}
    explicit DiskFiles(SyncWay way) : way_(way) {}
    // A traced one waits for the syncs it started, which report to its trace.
    ~DiskFiles() override;

    bool exists(const std::string& path) override;
    bool file_exists(const std::string& path) override;
    bool folder_exists(const std::string& path) override;
    bool create_folders(const std::string& path) override;
    bool remove_file(const std::string& path) override;
    bool remove_tree(const std::string& path) override;
    std::int64_t length(const std::string& path) override;
    bool rename(const std::string& from, const std::string& to) override;
    std::optional<std::vector<std::uint8_t>> read_all(const std::string& path) override;
    std::unique_ptr<FileWriter> open_write(const std::string& path) override;
    bool write_atomic(const std::string& path, const std::vector<std::uint8_t>& bytes) override;
    int remove_stale_temporaries(const std::string& path) override;
    bool link_tree(const std::string& from, const std::string& to) override;
    std::vector<std::string> list_folder(const std::string& path) override;
    bool sync_folder(const std::string& path) override;
    bool sync_tree(const std::string& path) override;
    bool shared_by_threads() const override { return true; }  // it keeps no state but the trace

private:
    void note(FsStep step) const {
        if (trace_) trace_(step);
    }
    bool sync_each_file() const;
    FsTrace trace_;
    SyncWay way_ = SyncWay::by_load;
};

// The CPUs this process may run on (a process pinned to one core gets one), not the machine's: how many
// threads work spread over a file layer made for threads is worth.
std::size_t usable_cpus();

// Starts writing `size` bytes of the file at `offset` out to the disk without waiting for it (a hint, where
// the system has one): data written this way is not left for the next sync of the whole file system.
void start_writing_out(int fd, std::uint64_t offset, std::uint64_t size);

// Writes all of `size` bytes to the descriptor, retrying on EINTR and short writes; false on an error.
bool write_fully(int fd, const void* data, std::size_t size);

// Joins two path pieces with one "/" (no normalisation; an empty piece leaves the other as it is).
std::string path_join(std::string_view a, std::string_view b);
// The folder that holds `path`: what comes before its last "/" ("." when there is none, "/" at the root).
std::string path_folder(std::string_view path);

}  // namespace qm
