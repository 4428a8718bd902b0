// Where a streamed HTTP body goes: a file written (and, on request, hashed) by a worker of its own, so the
// transfer thread that receives the bytes only copies them. Bounded: while too much waits for the disk,
// `busy` says so and the transfer pauses.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/worker.h"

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
    struct Hasher;
    void hand_off();
    // On the worker, in order: the file is opened (and a kept part read back), pieces written, the file closed.
    void open_file();
    void write_piece(const std::vector<char>& bytes);
    void close_file();
    void note_failure(const std::string& failure);

    std::string path_;
    std::uint64_t kept_;
    bool hash_;
    std::vector<char> pending_;  // collected on the caller's thread, handed off in large pieces

    // The worker's own.
    int fd_ = -1;
    std::unique_ptr<Hasher> hasher_;
    bool failed_ = false;

    mutable std::mutex mutex_;  // guards the four below
    std::size_t queued_bytes_ = 0;
    bool finished_ = false;
    std::string failure_;
    std::string digest_;
    Worker worker_;  // last: it stops before the members above go
};

// Lowercase hex SHA-256 of `size` bytes (for callers that hash what they already hold).
std::string sha256_hex(const void* data, std::size_t size);

}  // namespace qm
