// Reading a ZIP archive that sits in memory, entry by entry, in archive order.
#pragma once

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
    static std::unique_ptr<ZipArchive> open(std::vector<std::uint8_t> bytes, std::string& error);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::vector<ZipEntry>& entries() const { return entries_; }
    // Writes entry `index` to `path` through `files`, replacing an existing file, streaming in chunks.
    // Data that comes out longer than the declared size, or fails its checksum, is invalid data.
    ZipResult write_entry(std::size_t index, const std::string& path, Files& files);

private:
    struct Impl;
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::vector<ZipEntry> entries_;
};

}  // namespace qm
