// An archive's directory, read from its central directory and local headers: every entry's name, sizes and
// where its data lies. Kept compactly, as a package may hold hundreds of thousands of entries: the names in
// one buffer, one fixed-size record an entry. Entries whose data share or overlap bytes (one block unpacked
// again and again), lie past the end, or share a name are malformed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/expected.h"

namespace qm {

// One entry as its readers see it; the name points into the directory it came from.
struct ZipEntry {
    std::string_view name;          // full name as stored, "/" between folders; a folder entry ends in "/"
    std::uint64_t size = 0;         // declared uncompressed length
    std::uint64_t compressed_size = 0;
    bool is_symlink = false;        // a Unix symbolic-link entry (never written by the hub)
};

// Where one entry's data lies and how it is stored, from its directory record and local header.
struct ZipRecord {
    std::uint64_t data_offset = 0;  // the first byte after the local header
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t name_offset = 0;  // into the directory's names
    std::uint16_t name_length = 0;
    std::uint16_t method = 0;       // 0 stored, 8 deflated, ...
    std::uint16_t flags = 0;        // bit 0: encrypted
    bool symlink = false;
};

class ZipDirectory {
public:
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    const ZipRecord& record(std::size_t i) const { return records_[i]; }
    ZipEntry operator[](std::size_t i) const {
        const ZipRecord& r = records_[i];
        return {std::string_view(names_).substr(r.name_offset, r.name_length), r.size, r.compressed_size, r.symlink};
    }

    class iterator {
    public:
        using value_type = ZipEntry;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const ZipDirectory* d, std::size_t i) : d_(d), i_(i) {}
        ZipEntry operator*() const { return (*d_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        const ZipDirectory* d_ = nullptr;
        std::size_t i_ = 0;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, records_.size()}; }

    // Bytes the directory holds (its records and names), as a reader's memory is judged by.
    std::size_t held_bytes() const { return records_.capacity() * sizeof(ZipRecord) + names_.capacity(); }

private:
    friend Expected<ZipDirectory> read_zip_directory(const std::function<bool(std::uint64_t, void*, std::size_t)>&,
                                                     std::uint64_t);
    std::vector<ZipRecord> records_;
    std::string names_;
};

// Reads `size` bytes at `offset` into `into`; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, void* into, std::size_t size)>;

// Reads and checks the directory of an archive of `archive_size` bytes: the error says why it is malformed.
// Names not marked as UTF-8 that are not UTF-8 are read as the format's old code page and kept as UTF-8.
Expected<ZipDirectory> read_zip_directory(const ReadAt& read_at, std::uint64_t archive_size);

}  // namespace qm
