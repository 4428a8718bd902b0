// Reading a ZIP archive, from memory or from a file, entry by entry, in archive order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/files.h"

namespace qm {

struct ZipEntry {
    std::string name;               // full name as stored, "/" between folders; a folder entry ends in "/"
    std::uint64_t size = 0;         // declared uncompressed length
    std::uint64_t compressed_size = 0;
    bool is_symlink = false;        // a Unix symbolic-link entry (never written by the hub)
};

enum class ZipStatus {
    ok,
    invalid_data,  // the archive's bytes are malformed (bad header, bad CRC, data longer than declared, ...)
    write_failed,  // the file layer refused (disk full, no permission, missing folder)
};

struct ZipResult {
    ZipStatus status = ZipStatus::ok;
    std::string message;  // the reader's message for invalid data, the file layer's for write failures
    bool ok() const { return status == ZipStatus::ok; }
};

class ZipArchive {
public:
    // Opens the archive over `bytes` (taken over, not copied). On malformed data returns nullptr and sets
    // `error` to the reader's message.
    // Besides what the reader refuses, entries that share or overlap their data and two entries of one name
    // are malformed.
    static std::unique_ptr<ZipArchive> open(std::vector<std::uint8_t> bytes, std::string& error);
    // The same over the archive file at `path`, read as needed (never whole in memory).
    static std::unique_ptr<ZipArchive> open_file(const std::string& path, std::string& error);
    // Another handle on the file this one was opened from (with open_file), for another thread: one libzip
    // handle must not be used by two threads at once. It shares this handle's checked entries and its output
    // limit. nullptr, with `error` set, when the file cannot be opened again or no longer reads the same.
    std::unique_ptr<ZipArchive> open_again(std::string& error) const;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::vector<ZipEntry>& entries() const { return entries_; }
    // Writes entry `index` to `path` through `files`, replacing an existing file, streaming in chunks.
    // Data that comes out longer than the declared size, or fails its checksum, is invalid data.
    ZipResult write_entry(std::size_t index, const std::string& path, Files& files);
    // Bytes all writes together may produce, through this handle and those opened again from it, counted as
    // they are written; past it, a write is invalid data.
    void limit_output(std::uint64_t max_bytes) { output_left_->store(max_bytes); }

private:
    struct Impl;
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    static std::unique_ptr<ZipArchive> finish_open(std::unique_ptr<Impl> impl, std::string& error);
    std::unique_ptr<Impl> impl_;
    std::vector<ZipEntry> entries_;
    std::unique_ptr<std::uint8_t[]> buffer_;  // one read buffer for every entry, never cleared
    std::shared_ptr<std::atomic<std::uint64_t>> output_left_ =
        std::make_shared<std::atomic<std::uint64_t>>(UINT64_MAX);
};

}  // namespace qm
