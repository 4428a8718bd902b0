// BodyFile: one writer thread per streamed body. The caller's side only copies into a piece of
// `piece_bytes`; the thread does every system call and the hashing.
#include "platform/net/body_file.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include "platform/web/sha256.h"
#else
#include <openssl/evp.h>
#endif

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fs/files.h"

namespace qm {
namespace {

constexpr std::size_t piece_bytes = 1 << 20;
// More than this waiting for the disk and the transfer pauses until it has gone out.
constexpr std::size_t most_queued = 8 * piece_bytes;

#ifdef __EMSCRIPTEN__
using web::Sha256;  // the web build has no OpenSSL
#else
std::string hex(const unsigned char* digest, unsigned size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }
    std::string final_hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned size = 0;
        EVP_DigestFinal_ex(ctx_, digest, &size);
        return hex(digest, size);
    }

private:
    EVP_MD_CTX* ctx_;
};
#endif

}  // namespace

std::string sha256_hex(const void* data, std::size_t size) {
    Sha256 sha;
    sha.update(data, size);
    return sha.final_hex();
}

BodyFile::BodyFile(std::string path, std::uint64_t keep_bytes, bool hash)
    : path_(std::move(path)), kept_(keep_bytes), hash_(hash) {
    thread_ = std::thread([this] { run(); });
}

BodyFile::~BodyFile() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void BodyFile::append(const char* data, std::size_t size) {
    while (size > 0) {
        if (pending_.capacity() < piece_bytes) pending_.reserve(piece_bytes);
        const std::size_t room = piece_bytes - pending_.size();
        const std::size_t n = size < room ? size : room;
        pending_.insert(pending_.end(), data, data + n);
        data += n;
        size -= n;
        if (pending_.size() == piece_bytes) hand_off(Job::data);
    }
}

bool BodyFile::busy() const {
    std::lock_guard lock(mutex_);
    return queued_bytes_ >= most_queued;
}

void BodyFile::finish() {
    if (!pending_.empty()) hand_off(Job::data);
    hand_off(Job::finish);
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
    return digest_;
}

void BodyFile::hand_off(Job::Kind kind) {
    Job job{kind, {}};
    if (kind == Job::data) job.bytes = std::exchange(pending_, {});
    {
        std::lock_guard lock(mutex_);
        queued_bytes_ += job.bytes.size();
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void BodyFile::run() {
    Sha256 sha;
    std::string failure;
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (kept_ == 0 ? O_TRUNC : 0), 0666);
    if (fd < 0) failure = "cannot open " + path_ + ": " + std::strerror(errno);
    // The kept part of a resumed body: hashed from the disk, then cut to exactly that length.
    if (fd >= 0 && kept_ > 0) {
        std::vector<char> buffer(piece_bytes);
        std::uint64_t left = kept_;
        while (left > 0 && failure.empty()) {
            const ssize_t n = ::read(fd, buffer.data(), left < buffer.size() ? left : buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failure = "cannot read back " + path_;
            else {
                if (hash_) sha.update(buffer.data(), static_cast<std::size_t>(n));
                left -= static_cast<std::uint64_t>(n);
            }
        }
        if (failure.empty() && (::ftruncate(fd, static_cast<off_t>(kept_)) != 0 ||
                                ::lseek(fd, static_cast<off_t>(kept_), SEEK_SET) < 0))
            failure = "cannot continue " + path_;
    }
    if (!failure.empty()) {
        std::lock_guard lock(mutex_);
        failure_ = failure;
    }

    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) break;  // stopped with nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
            queued_bytes_ -= job.bytes.size();
            if (stop_ && job.kind != Job::finish) continue;  // abandoned: nothing more is written
        }
        if (job.kind == Job::data && failure.empty() && fd >= 0) {
            if (hash_) sha.update(job.bytes.data(), job.bytes.size());
            if (!write_fully(fd, job.bytes.data(), job.bytes.size()))
                failure = "writing " + path_ + " failed: " + std::strerror(errno);
        } else if (job.kind == Job::finish) {
            if (fd >= 0 && ::close(fd) != 0 && failure.empty()) failure = "closing " + path_ + " failed";
            fd = -1;
            std::lock_guard lock(mutex_);
            if (failure_.empty()) failure_ = failure;
            if (hash_) digest_ = sha.final_hex();
            finished_ = true;
            break;
        }
        if (!failure.empty()) {
            std::lock_guard lock(mutex_);
            if (failure_.empty()) failure_ = failure;
        }
    }
    if (fd >= 0) ::close(fd);
}

}  // namespace qm
