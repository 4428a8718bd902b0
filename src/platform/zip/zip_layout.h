// Where each entry's bytes lie in an archive, read from its central directory and local headers: what
// libzip does not check. Entries whose data share or overlap bytes (one block unpacked again and again) or
// lie past the end are malformed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qm {

// Reads `size` bytes at `offset` into `into`; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, void* into, std::size_t size)>;

// Why the archive of `archive_size` bytes is malformed, or nothing.
std::optional<std::string> zip_layout_problem(const ReadAt& read_at, std::uint64_t archive_size);

}  // namespace qm
