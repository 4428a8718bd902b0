// ZipArchive: the directory is read and checked at open (zip_layout.h), kept once for every reader; the
// entries' data is read straight from the downloaded bytes or file and inflated here. Entries stored
// otherwise than plain or deflated (or encrypted) are left to libzip, opened only when one is met.
#include "platform/zip/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>


namespace qm {
namespace {

// Big enough to keep libzip's per-call overhead small, small enough that a large entry never sits in memory.
constexpr std::size_t chunk_size = 1024 * 1024;
// Compressed bytes read at a time.
constexpr std::size_t input_size = 256 * 1024;
// An end-of-central-directory record alone is this long; anything shorter cannot be an archive.
constexpr std::size_t shortest_archive = 22;

std::string error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// What this reader inflates and checks itself; anything else (other methods, encryption) is left to libzip.
bool read_by_us(const ZipRecord& at) {
    return (at.method == 0 || at.method == 8) && (at.flags & 1) == 0;
}

}  // namespace

// Read once at open, then only read: every reader of the archive, on any thread, shares it.
struct ZipArchive::Shared {
    std::vector<std::uint8_t> bytes;  // libzip and the readers read from this storage
    int fd = -1;                      // or from this file
    std::string path;                 // (the file's, for libzip)
    std::uint64_t size = 0;
    ZipDirectory entries;
    std::atomic<std::uint64_t> output_left{UINT64_MAX};
    // Opened only once an entry needs it (see read_by_us); one libzip handle serves one thread at a time.
    std::mutex libzip_mutex;
    zip_t* archive = nullptr;
    std::string libzip_error;  // why it could not be opened

    // The libzip handle, opened on first use; null with `libzip_error` set when libzip refuses the archive.
    zip_t* libzip() {
        if (archive || !libzip_error.empty()) return archive;
        zip_error_t error;
        zip_error_init(&error);
        if (fd < 0) {
            zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
            // No ZIP_CHECKCONS: it refuses what zip writes to a pipe (data descriptors after local headers
            // that hold the length but no CRC).
            archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
            if (source && !archive) zip_source_free(source);
        } else {
            int code = 0;
            archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
            if (!archive) zip_error_set(&error, code, errno);
        }
        if (archive && zip_get_num_entries(archive, 0) != static_cast<zip_int64_t>(entries.size())) {
            zip_discard(archive);
            archive = nullptr;
            zip_error_set(&error, ZIP_ER_INCONS, 0);
        }
        if (!archive) libzip_error = zip_error_strerror(&error);
        zip_error_fini(&error);
        return archive;
    }

    ~Shared() {
        if (archive) zip_discard(archive);
        if (fd >= 0) ::close(fd);
    }
    bool read_at(std::uint64_t offset, void* into, std::size_t n) const {
        if (offset > size || n > size - offset) return false;
        if (fd < 0) {
            std::memcpy(into, bytes.data() + offset, n);
            return true;
        }
        auto* p = static_cast<std::uint8_t*>(into);
        while (n > 0) {
            const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }
};

// zlib's state for raw deflate data, made once per reader and reset for each entry.
struct ZipArchive::Inflater {
    z_stream stream{};
    bool ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK;
    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

ZipArchive::ZipArchive(std::shared_ptr<Shared> shared) : shared_(std::move(shared)), entries_(shared_->entries) {}

Expected<std::unique_ptr<ZipArchive>> ZipArchive::open(std::vector<std::uint8_t> bytes) {
    auto shared = std::make_shared<Shared>();
    shared->bytes = std::move(bytes);
    shared->size = shared->bytes.size();
    return finish_open(std::move(shared));
}

Expected<std::unique_ptr<ZipArchive>> ZipArchive::open_file(const std::string& path) {
    auto shared = std::make_shared<Shared>();
    shared->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (shared->fd < 0 || ::fstat(shared->fd, &st) != 0) {
        return Error{error_text(ZIP_ER_OPEN)};
    }
    shared->path = path;
    shared->size = static_cast<std::uint64_t>(st.st_size);
    return finish_open(std::move(shared));
}

Expected<std::unique_ptr<ZipArchive>> ZipArchive::finish_open(std::shared_ptr<Shared> shared) {
    // An empty download, or an error page, is no archive (the directory's reader says why).
    if (shared->size < shortest_archive) return Error{error_text(ZIP_ER_NOZIP)};
    Shared& s = *shared;
    auto directory = read_zip_directory(
        [&](std::uint64_t offset, void* into, std::size_t n) { return s.read_at(offset, into, n); }, s.size);
    if (!directory) return Error{directory.error()};
    s.entries = *std::move(directory);
    return std::unique_ptr<ZipArchive>(new ZipArchive(std::move(shared)));
}

std::unique_ptr<ZipArchive> ZipArchive::share() const { return std::unique_ptr<ZipArchive>(new ZipArchive(shared_)); }

void ZipArchive::limit_output(std::uint64_t max_bytes) { shared_->output_left.store(max_bytes); }

// The file an entry is written to, opened only once the entry is known to be readable.
struct ZipArchive::Target {
    Files& files;
    std::string path;
    std::unique_ptr<FileWriter> writer;
    ZipResult open() {
        writer = files.open_write(path);
        if (!writer) return {ZipStatus::write_failed, "cannot open " + path + " for writing"};
        return {};
    }
};

// Where an entry read by us stands between two pieces: its target, the output so far, the archive's bytes
// still to read and the running CRC.
struct ZipArchive::Progress {
    std::size_t index;
    Target target;
    std::uint64_t total = 0;
    std::uint64_t offset = 0;
    std::uint64_t left = 0;
    uLong crc = 0;
    bool deflated = false;
    bool ended = false;
};

ZipArchive::~ZipArchive() { drop_progress(); }

ZipResult ZipArchive::write_entry(std::size_t index, const std::string& path, Files& files) {
    for (;;)
        if (auto result = write_entry_part(index, path, files, UINT64_MAX)) return *result;
}

std::optional<ZipResult> ZipArchive::write_entry_part(std::size_t index, const std::string& path, Files& files,
                                                      std::uint64_t max_bytes) {
    if (progress_ && (progress_->index != index || progress_->target.path != path)) drop_progress();
    if (index >= entries_.size()) {
        return ZipResult{ZipStatus::invalid_data, "no entry " + std::to_string(index) + " in the archive"};
    }
    if (!output_) output_ = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
    ZipResult result;
    if (!progress_) {
        if (!read_by_us(entries_.record(index))) {
            Target target{files, path, nullptr};
            result = write_with_libzip(index, target);
            if (!result.ok() && target.writer) {
                target.writer.reset();
                files.remove_file(path);
            }
            return result;
        }
        progress_ = std::make_unique<Progress>(Progress{index, Target{files, path, nullptr}});
        if (result = start_ours(*progress_); !result.ok()) {
            drop_progress();
            return result;
        }
    }
    auto done = continue_ours(*progress_, max_bytes);
    if (!done) return std::nullopt;
    if (done->ok()) progress_.reset();
    else drop_progress();
    return done;
}

void ZipArchive::drop_progress() {
    if (!progress_) return;
    if (progress_->target.writer) {
        // A half-written file must not be mistaken later for a good one.
        progress_->target.writer.reset();
        progress_->target.files.remove_file(progress_->target.path);
    }
    progress_.reset();
}

ZipResult ZipArchive::take_output(std::size_t index, const std::uint8_t* data, std::size_t size,
                                  std::uint64_t& total, Target& target) {
    const ZipEntry entry = entries_[index];
    total += size;
    // Never trust the declared size to bound the output: stop within a chunk of going past it.
    if (total > entry.size) {
        return {ZipStatus::invalid_data,
                std::string(entry.name) + ": data longer than the declared " + std::to_string(entry.size) + " bytes"};
    }
    // Other readers draw on the same limit from other threads: take the piece's share only if it is there.
    std::uint64_t left = shared_->output_left.load();
    do {
        if (size > left)
            return {ZipStatus::invalid_data, std::string(entry.name) + ": the archive unpacks to more than its limit"};
    } while (!shared_->output_left.compare_exchange_weak(left, left - size));
    if (!target.writer->write(data, size)) return {ZipStatus::write_failed, "writing " + target.path + " failed"};
    return {};
}

ZipResult ZipArchive::finish_output(std::size_t index, std::uint64_t total, Target& target) {
    const ZipEntry entry = entries_[index];
    if (total < entry.size) {
        return {ZipStatus::invalid_data,
                std::string(entry.name) + ": data shorter than the declared " + std::to_string(entry.size) + " bytes"};
    }
    if (!target.writer->close()) return {ZipStatus::write_failed, "closing " + target.path + " failed"};
    return {};
}

// Stored or deflated data, read straight from the archive and checked as libzip checks it: the declared
// size, the end of the deflate stream, the CRC.
ZipResult ZipArchive::start_ours(Progress& p) {
    const ZipRecord& at = entries_.record(p.index);
    p.deflated = at.method == 8;
    if (p.deflated) {
        if (!inflater_) inflater_ = std::make_unique<Inflater>();
        if (!inflater_->ready || inflateReset(&inflater_->stream) != Z_OK)
            return {ZipStatus::invalid_data, error_text(ZIP_ER_ZLIB)};
    }
    if (ZipResult opened = p.target.open(); !opened.ok()) return opened;
    if (!input_) input_ = std::make_unique_for_overwrite<std::uint8_t[]>(input_size);
    p.offset = at.data_offset;
    p.left = at.compressed_size;
    p.crc = crc32(0, nullptr, 0);
    p.ended = !p.deflated;  // a deflate stream says where it ends
    return {};
}

// Goes on until the entry is done (its result) or `max_bytes` more output is written (nothing: more
// remains). A piece ends between two reads of the archive, where zlib keeps all it needs.
std::optional<ZipResult> ZipArchive::continue_ours(Progress& p, std::uint64_t max_bytes) {
    const std::size_t index = p.index;
    const ZipRecord& at = entries_.record(index);
    const std::uint64_t from = p.total;
    while (p.left > 0 && !(p.deflated && p.ended)) {
        if (p.total - from >= max_bytes) return std::nullopt;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(p.left, input_size));
        if (!shared_->read_at(p.offset, input_.get(), n)) return ZipResult{ZipStatus::invalid_data, error_text(ZIP_ER_READ)};
        p.offset += n;
        p.left -= n;
        if (!p.deflated) {
            p.crc = crc32_z(p.crc, input_.get(), n);
            if (ZipResult r = take_output(index, input_.get(), n, p.total, p.target); !r.ok()) return r;
            continue;
        }
        z_stream& z = inflater_->stream;
        z.next_in = input_.get();
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = output_.get();
            z.avail_out = static_cast<uInt>(chunk_size);
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END)
                return ZipResult{ZipStatus::invalid_data, error_text(ZIP_ER_COMPRESSED_DATA)};
            const std::size_t produced = chunk_size - z.avail_out;
            p.crc = crc32_z(p.crc, output_.get(), produced);
            if (ZipResult r = take_output(index, output_.get(), produced, p.total, p.target); !r.ok()) return r;
            p.ended = rc == Z_STREAM_END;
        } while (!p.ended && (z.avail_in > 0 || z.avail_out == 0));
    }
    if (!p.ended) return ZipResult{ZipStatus::invalid_data, error_text(ZIP_ER_COMPRESSED_DATA)};
    if (p.total == entries_[index].size && p.crc != at.crc) return ZipResult{ZipStatus::invalid_data, error_text(ZIP_ER_CRC)};
    return finish_output(index, p.total, p.target);
}

// The rare entry only libzip can read, through the one handle kept for such entries.
ZipResult ZipArchive::write_with_libzip(std::size_t index, Target& target) {
    std::lock_guard lock(shared_->libzip_mutex);
    zip_t* archive = shared_->libzip();
    if (!archive) return {ZipStatus::invalid_data, shared_->libzip_error};
    // Opened before the target is touched, so an entry libzip cannot read leaves an existing file alone.
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) return {ZipStatus::invalid_data, zip_error_strerror(zip_get_error(archive))};
    if (ZipResult opened = target.open(); !opened.ok()) return opened;

    std::uint64_t total = 0;
    while (true) {
        const zip_int64_t n = zip_fread(file.get(), output_.get(), chunk_size);
        if (n < 0) return {ZipStatus::invalid_data, zip_error_strerror(zip_file_get_error(file.get()))};
        if (n == 0) break;
        if (ZipResult r = take_output(index, output_.get(), static_cast<std::size_t>(n), total, target); !r.ok())
            return r;
    }
    if (total < entries_[index].size) return finish_output(index, total, target);  // the shortfall, named
    const int close_error = zip_fclose(file.release());
    if (close_error != 0) return {ZipStatus::invalid_data, error_text(close_error)};
    return finish_output(index, total, target);
}

}  // namespace qm
