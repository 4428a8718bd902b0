// ZIP archives built in memory with libzip, for tests that need an archive body to open, serve or damage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

struct ZipEntryData {
    std::string name;  // a folder entry ends in "/" and has no data
    std::string data;
    bool store = false;    // stored as is instead of deflated, so its bytes can be found and damaged
    bool symlink = false;  // marked as a Unix symbolic link whose target is `data`
};

// The archive's bytes; entries in the order given (at least one: libzip writes nothing for none). Fails the
// running test (and returns {}) on a libzip error.
std::vector<std::uint8_t> make_zip(const std::vector<ZipEntryData>& entries);

// `size` pseudo-random bytes (the same for the same seed): data that does not compress.
std::string noise(std::size_t size, std::uint32_t seed = 7);

// Offset of the first occurrence of `needle` in `bytes`, or std::string::npos.
std::size_t find_bytes(const std::vector<std::uint8_t>& bytes, const std::string& needle, std::size_t from = 0);

}  // namespace qm::test
