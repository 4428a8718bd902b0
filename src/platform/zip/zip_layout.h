// Where each entry's bytes lie in an archive, read from its central directory and local headers: what
// libzip does not check. Entries whose data share or overlap bytes (one block unpacked again and again) or
// lie past the end are malformed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/expected.h"

namespace qm {

// Reads `size` bytes at `offset` into `into`; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, void* into, std::size_t size)>;

// Where one entry's data lies and how it is stored, from its directory record and local header.
struct ZipLocation {
    std::uint64_t data_offset = 0;      // the first byte after the local header
    std::uint64_t compressed_size = 0;
    std::uint16_t method = 0;           // 0 stored, 8 deflated, ...
    std::uint16_t flags = 0;            // bit 0: encrypted
    std::uint32_t crc = 0;
};

// Checks the layout of an archive of `archive_size` bytes: the error says why it is malformed. When it is
// not, `locations` (if given) holds every entry's, in directory order.
Expected<void> check_zip_layout(const ReadAt& read_at, std::uint64_t archive_size,
                                std::vector<ZipLocation>* locations = nullptr);

}  // namespace qm
