// BodyFile: one worker per streamed body. The caller's side only copies into a piece of `piece_bytes`; the
// worker does every system call and the hashing. The pieces are few and used again: a piece counts as held
// until its write returned (the file system has taken it), so what the body holds while the disk lags is
// `most_held_bytes`, however long it lags, and no piece is freed on one thread to be allocated on another.
#include "platform/net/body_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fs/files.h"

namespace qm {

// Defined here so that the header needs only a declaration and no hashing library.
struct BodyFile::Hasher : Sha256 {};

BodyFile::BodyFile(std::string path, std::uint64_t keep_bytes, bool hash)
    : path_(std::move(path)), kept_(keep_bytes), hash_(hash), worker_("qm-body-file") {
    // Posted before any piece can be, so the file is open and positioned when the first write
    // runs.
    worker_.post([this](std::stop_token) { open_file(); });
}

// Abandoned: what waits for the disk is dropped, and nothing more is written.
BodyFile::~BodyFile() {
    // The worker stops before the descriptor is closed, because its jobs use `fd_`. After
    // close_file() it is -1 and is not closed again.
    worker_.stop();
    if (fd_ >= 0) ::close(fd_);
}

void BodyFile::append(const char* data, std::size_t size) {
    while (size > 0) {
        if (pending_.capacity() < piece_bytes) pending_ = take_piece();
        const std::size_t room = piece_bytes - pending_.size();
        const std::size_t n = size < room ? size : room;
        pending_.insert(pending_.end(), data, data + n);
        data += n;
        size -= n;
        if (pending_.size() == piece_bytes) hand_off();
    }
}

bool BodyFile::busy() const {
    std::lock_guard lock(mutex_);
    return pieces_out_ >= most_pieces_out;
}

std::vector<char> BodyFile::take_piece() {
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            std::vector<char> piece = std::move(spare_.back());
            spare_.pop_back();
            return piece;
        }
    }
    std::vector<char> piece;
    piece.reserve(piece_bytes);
    return piece;
}

void BodyFile::finish() {
    // The last, partly filled piece goes out before the close job, which relies on jobs running in
    // the order they were posted.
    if (!pending_.empty()) hand_off();
    worker_.post([this](std::stop_token) { close_file(); });
}

bool BodyFile::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

std::string BodyFile::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

std::string BodyFile::sha256() const {
    std::lock_guard lock(mutex_);
    // Empty until the file is finished, or when no hash was asked for. Check failure() first: a
    // piece is hashed before it is written, so after a failed write the digest does not describe
    // the file.
    return digest_;
}

void BodyFile::hand_off() {
    auto bytes = std::make_shared<std::vector<char>>(std::exchange(pending_, {}));
    {
        std::lock_guard lock(mutex_);
        ++pieces_out_;
    }
    worker_.post([this, bytes](std::stop_token) {
        write_piece(*bytes);
        bytes->clear();
        std::lock_guard lock(mutex_);
        --pieces_out_;  // written: room for the next piece, which reuses this one
        if (spare_.size() < most_pieces_out) spare_.push_back(std::move(*bytes));
    });
}

void BodyFile::note_failure(const std::string& failure) {
    // Set outside the lock because the callers run on the worker, as does the check in
    // write_piece(). The message is read from the caller's side and needs the lock; the first
    // failure is the one kept.
    failed_ = true;
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = failure;
}

void BodyFile::open_file() {
    if (hash_) hasher_ = std::make_unique<Hasher>();
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (kept_ == 0 ? O_TRUNC : 0), 0666);
    if (fd_ < 0) return note_failure("cannot open " + path_ + ": " + std::strerror(errno));
    if (kept_ == 0) return;
    // The kept part of a resumed body: hashed from the disk, then cut to exactly that length.
    std::vector<char> buffer(piece_bytes);
    std::uint64_t left = kept_;
    while (left > 0) {
        const ssize_t n = ::read(fd_, buffer.data(), left < buffer.size() ? left : buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return note_failure("cannot read back " + path_);
        if (hasher_) hasher_->update(buffer.data(), static_cast<std::size_t>(n));
        left -= static_cast<std::uint64_t>(n);
    }
    if (::ftruncate(fd_, static_cast<off_t>(kept_)) != 0 || ::lseek(fd_, static_cast<off_t>(kept_), SEEK_SET) < 0)
        note_failure("cannot continue " + path_);
    written_ = kept_;
}

void BodyFile::write_piece(const std::vector<char>& bytes) {
    if (failed_ || fd_ < 0) return;
    if (hasher_) hasher_->update(bytes.data(), bytes.size());
    if (!write_fully(fd_, bytes.data(), bytes.size()))
        return note_failure("writing " + path_ + " failed: " + std::strerror(errno));
    // Written out as it arrives, while the network is what the install waits for: a large archive left
    // unwritten would be waited for by the durable install that follows, or make it take the file system
    // for a busy one.
    start_writing_out(fd_, written_, bytes.size());
    written_ += bytes.size();
}

void BodyFile::close_file() {
    // A failure is noted before the lock below is taken, because note_failure() locks the same
    // mutex.
    if (fd_ >= 0 && ::close(fd_) != 0) note_failure("closing " + path_ + " failed");
    // Cleared even when closing failed, so the destructor does not close a number that may since
    // belong to another file.
    fd_ = -1;
    std::lock_guard lock(mutex_);
    // The digest and the flag change under one lock, so whoever sees finished() true can already
    // read the digest and any failure.
    if (hasher_) digest_ = hasher_->final_hex();
    finished_ = true;
}

}  // namespace qm
