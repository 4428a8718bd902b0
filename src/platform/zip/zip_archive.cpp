// ZipArchive over libzip, reading straight from the downloaded bytes or the downloaded file (no copy).
#include "platform/zip/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <unordered_set>

#include "platform/zip/zip_layout.h"


namespace qm {
namespace {

// Big enough to keep libzip's per-call overhead small, small enough that a large entry never sits in memory.
constexpr std::size_t chunk_size = 1024 * 1024;
// An end-of-central-directory record alone is this long; anything shorter cannot be an archive.
constexpr std::size_t shortest_archive = 22;

std::string error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool is_unix_symlink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The name and sizes of entry `index`, or false.
bool stat_entry(zip_t* archive, zip_uint64_t index, zip_stat_t& stat) {
    zip_stat_init(&stat);
    const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
    return zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & needed) == needed;
}

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

struct ZipArchive::Impl {
    std::vector<std::uint8_t> bytes;  // libzip reads from this storage; it must outlive the archive handle
    int fd = -1;                      // or from this file
    std::string path;                 // the file's name, to open it again
    std::uint64_t size = 0;
    zip_t* archive = nullptr;
    ~Impl() {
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

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::~ZipArchive() = default;

std::unique_ptr<ZipArchive> ZipArchive::open(std::vector<std::uint8_t> bytes, std::string& error) {
    // libzip treats an empty source as a new, empty archive; a download that came back empty is not one.
    if (bytes.size() < shortest_archive) {
        error = error_text(ZIP_ER_NOZIP);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);

    zip_error_t zerror;
    zip_error_init(&zerror);
    zip_source_t* source = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &zerror);
    if (!source) {
        error = zip_error_strerror(&zerror);
        zip_error_fini(&zerror);
        return nullptr;
    }
    // No ZIP_CHECKCONS: it refuses what zip writes to a pipe (data descriptors after local headers that
    // hold the length but no CRC). Sizes are read from the central directory and checked while unpacking.
    impl->archive = zip_open_from_source(source, ZIP_RDONLY, &zerror);
    if (!impl->archive) {
        error = zip_error_strerror(&zerror);
        zip_error_fini(&zerror);
        zip_source_free(source);
        return nullptr;
    }
    zip_error_fini(&zerror);
    impl->size = impl->bytes.size();
    return finish_open(std::move(impl), error);
}

std::unique_ptr<ZipArchive> ZipArchive::open_file(const std::string& path, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (impl->fd < 0 || ::fstat(impl->fd, &st) != 0) {
        error = error_text(ZIP_ER_OPEN);
        return nullptr;
    }
    impl->size = static_cast<std::uint64_t>(st.st_size);
    if (impl->size < shortest_archive) {
        error = error_text(ZIP_ER_NOZIP);
        return nullptr;
    }
    int code = 0;
    impl->archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!impl->archive) {
        error = error_text(code);
        return nullptr;
    }
    return finish_open(std::move(impl), error);
}

std::unique_ptr<ZipArchive> ZipArchive::finish_open(std::unique_ptr<Impl> impl, std::string& error) {
    if (auto problem = zip_layout_problem(
            [&](std::uint64_t offset, void* into, std::size_t n) { return impl->read_at(offset, into, n); },
            impl->size)) {
        error = *problem;
        return nullptr;
    }

    const zip_int64_t count = zip_get_num_entries(impl->archive, 0);
    std::unordered_set<std::string> names;
    std::vector<ZipEntry> entries;
    entries.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (!stat_entry(impl->archive, index, stat)) {
            error = zip_error_strerror(zip_get_error(impl->archive));
            return nullptr;
        }
        if (!names.insert(stat.name).second) {
            error = std::string("two entries named ") + stat.name;
            return nullptr;
        }
        entries.push_back({stat.name, stat.size, stat.comp_size, is_unix_symlink(impl->archive, index)});
    }

    auto archive = std::unique_ptr<ZipArchive>(new ZipArchive(std::move(impl)));
    archive->entries_ = std::move(entries);
    return archive;
}

std::unique_ptr<ZipArchive> ZipArchive::open_again(std::string& error) const {
    if (impl_->path.empty()) {
        error = "the archive was not opened from a file";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    int code = 0;
    impl->archive = zip_open(impl_->path.c_str(), ZIP_RDONLY, &code);
    if (!impl->archive) {
        error = error_text(code);
        return nullptr;
    }
    // Every check was made on the entries this handle read: the new one must read the very same.
    bool same = zip_get_num_entries(impl->archive, 0) == static_cast<zip_int64_t>(entries_.size());
    for (std::size_t i = 0; same && i < entries_.size(); ++i) {
        zip_stat_t stat;
        same = stat_entry(impl->archive, i, stat) && entries_[i].name == stat.name &&
               entries_[i].size == stat.size && entries_[i].compressed_size == stat.comp_size;
    }
    if (!same) {
        error = "the archive changed since it was opened";
        return nullptr;
    }
    auto again = std::unique_ptr<ZipArchive>(new ZipArchive(std::move(impl)));
    again->entries_ = entries_;
    again->output_left_ = output_left_;
    return again;
}

ZipResult ZipArchive::write_entry(std::size_t index, const std::string& path, Files& files) {
    if (index >= entries_.size()) {
        return {ZipStatus::invalid_data, "no entry " + std::to_string(index) + " in the archive"};
    }
    const ZipEntry& entry = entries_[index];

    // Opened before the target is touched, so an entry libzip cannot read leaves an existing file alone.
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(impl_->archive, index, 0));
    if (!file) return {ZipStatus::invalid_data, zip_error_strerror(zip_get_error(impl_->archive))};

    auto writer = files.open_write(path);
    if (!writer) return {ZipStatus::write_failed, "cannot open " + path + " for writing"};

    // A half-written file must not be mistaken later for a good one.
    auto fail = [&](ZipStatus status, std::string message) {
        writer.reset();
        files.remove_file(path);
        return ZipResult{status, std::move(message)};
    };

    if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
    std::uint64_t total = 0;
    while (true) {
        const zip_int64_t n = zip_fread(file.get(), buffer_.get(), chunk_size);
        if (n < 0) return fail(ZipStatus::invalid_data, zip_error_strerror(zip_file_get_error(file.get())));
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        // Never trust the declared size to bound the output: stop within a chunk of going past it.
        if (total > entry.size) {
            return fail(ZipStatus::invalid_data, entry.name + ": data longer than the declared " +
                                                     std::to_string(entry.size) + " bytes");
        }
        // Other handles draw on the same limit from other threads: take the chunk's share only if it is there.
        std::uint64_t left = output_left_->load();
        do {
            if (static_cast<std::uint64_t>(n) > left) {
                return fail(ZipStatus::invalid_data, entry.name + ": the archive unpacks to more than its limit");
            }
        } while (!output_left_->compare_exchange_weak(left, left - static_cast<std::uint64_t>(n)));
        if (!writer->write(buffer_.get(), static_cast<std::size_t>(n))) {
            return fail(ZipStatus::write_failed, "writing " + path + " failed");
        }
    }
    if (total < entry.size) {
        return fail(ZipStatus::invalid_data, entry.name + ": data shorter than the declared " +
                                                 std::to_string(entry.size) + " bytes");
    }
    const int close_error = zip_fclose(file.release());
    if (close_error != 0) return fail(ZipStatus::invalid_data, error_text(close_error));
    if (!writer->close()) return fail(ZipStatus::write_failed, "closing " + path + " failed");
    return {};
}

}  // namespace qm
