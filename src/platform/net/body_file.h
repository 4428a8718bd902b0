// Where a streamed HTTP body goes: a file written (and, on request, hashed) by a worker of its own, so the
// transfer thread that receives the bytes only copies them. Bounded by what the disk has taken: while
// `most_pieces_out` pieces wait for their write to return, `busy` says so and the transfer pauses.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/worker.h"
#include "platform/net/sha256.h"

namespace qm {

class BodyFile {
public:
    static constexpr std::size_t piece_bytes = 1 << 20;
    static constexpr std::size_t most_pieces_out = 6;
    // What a body holds at most however slow the disk: the pieces out, the one being filled, and the one
    // that fills past `busy` (the caller asks before each append, so one append at most comes after).
    static constexpr std::size_t most_held_bytes = (most_pieces_out + 2) * piece_bytes;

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
    std::vector<char> take_piece();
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
    std::uint64_t written_ = 0;  // the file's length so far
    bool failed_ = false;

    mutable std::mutex mutex_;  // guards the five below
    std::size_t pieces_out_ = 0;            // handed to the worker, their write not yet returned
    std::vector<std::vector<char>> spare_;  // written pieces, emptied, for the next ones
    bool finished_ = false;
    std::string failure_;
    std::string digest_;
    Worker worker_;  // last: it stops before the members above go
};

}  // namespace qm
