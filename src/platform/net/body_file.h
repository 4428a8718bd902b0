// Where a streamed HTTP body goes: a file written (and, on request, hashed) by a thread of its own, so the
// frame that receives the bytes only copies them. Bounded: while too much waits for the disk, `busy` says so
// and the transfer pauses.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm {

class BodyFile {
public:
    // Opens `path` for writing: truncated, or kept up to `keep_bytes` and appended to (a resumed download;
    // those bytes are hashed first). Failures show in `failure()`.
    BodyFile(std::string path, std::uint64_t keep_bytes, bool hash);
    ~BodyFile();
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    void append(const char* data, std::size_t size);
    bool busy() const;
    // No more bytes: the rest is written and the file closed; `finished` tells when that is done.
    void finish();
    bool finished() const;
    // Empty while all is well; the reason once a write failed.
    std::string failure() const;
    // Lowercase hex SHA-256 of the whole file, once finished (empty when not hashing).
    std::string sha256() const;

private:
    struct Job {
        enum Kind { data, finish } kind;
        std::vector<char> bytes;
    };
    void hand_off(Job::Kind kind);
    void run();

    std::string path_;
    std::uint64_t kept_;
    bool hash_;
    std::vector<char> pending_;  // collected on the caller's thread, handed off in large pieces

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::size_t queued_bytes_ = 0;
    bool finished_ = false;
    bool stop_ = false;
    std::string failure_;
    std::string digest_;
    std::thread thread_;
};

// Lowercase hex SHA-256 of `size` bytes (for callers that hash what they already hold).
std::string sha256_hex(const void* data, std::size_t size);

}  // namespace qm
