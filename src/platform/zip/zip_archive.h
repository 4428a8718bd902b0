// Reading a ZIP archive, from memory or from a file, entry by entry. The directory is read and checked once
// (zip_layout.h); readers for other threads share it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/expected.h"
#include "platform/fs/files.h"
#include "platform/zip/zip_layout.h"

namespace qm {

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
    // Opens the archive over `bytes` (taken over, not copied). On malformed data the error says why (see
    // read_zip_directory).
    static Expected<std::unique_ptr<ZipArchive>> open(std::vector<std::uint8_t> bytes);
    // The same over the archive file at `path`, read as needed (never whole in memory).
    static Expected<std::unique_ptr<ZipArchive>> open_file(const std::string& path);
    // Another reader of the same archive, for another thread: it shares the entries, the index of where
    // their data lies (both read once, at open) and the output limit, and holds only buffers of its own.
    std::unique_ptr<ZipArchive> share() const;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const ZipDirectory& entries() const { return entries_; }
    // Writes entry `index` to `path` through `files`, replacing an existing file, streaming in chunks.
    // Data that comes out longer than the declared size, or fails its checksum, is invalid data.
    ZipResult write_entry(std::size_t index, const std::string& path, Files& files);
    // The same a piece at a time, for a caller that gives its thread back between pieces: each call writes
    // about `max_bytes` more output (a read of the archive past it at most) and gives the entry's result
    // once it is done, nothing while more remains. One entry at a time per reader: a call for another entry,
    // or the reader's end, drops an unfinished one and its file.
    std::optional<ZipResult> write_entry_part(std::size_t index, const std::string& path, Files& files,
                                              std::uint64_t max_bytes);
    // Bytes all writes together may produce, through this reader and those it shares with, counted as they
    // are written; past it, a write is invalid data.
    void limit_output(std::uint64_t max_bytes);

private:
    struct Shared;
    struct Inflater;
    explicit ZipArchive(std::shared_ptr<Shared> shared);
    static Expected<std::unique_ptr<ZipArchive>> finish_open(std::shared_ptr<Shared> shared);
    struct Target;
    struct Progress;
    ZipResult start_ours(Progress& progress);
    std::optional<ZipResult> continue_ours(Progress& progress, std::uint64_t max_bytes);
    void drop_progress();
    ZipResult write_with_libzip(std::size_t index, Target& target);
    // Checks a piece of entry `index`'s output against the declared size and the output limit, then writes it.
    ZipResult take_output(std::size_t index, const std::uint8_t* data, std::size_t size, std::uint64_t& total,
                          Target& target);
    ZipResult finish_output(std::size_t index, std::uint64_t total, Target& target);

    std::shared_ptr<Shared> shared_;
    const ZipDirectory& entries_;
    // This reader's own: one input and one output buffer for every entry, never cleared, and zlib's state.
    std::unique_ptr<std::uint8_t[]> input_;
    std::unique_ptr<std::uint8_t[]> output_;
    std::unique_ptr<Inflater> inflater_;
    std::unique_ptr<Progress> progress_;  // the entry written in pieces, between two of them
};

}  // namespace qm
