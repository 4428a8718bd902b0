// ZIP archives written byte by byte, for the archives no ZIP library will make: entries that share their data
// (an overlap bomb), repeated names, sizes declared falsely, highly compressed runs of zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::test {

struct RawEntry {
    RawEntry(std::string name_, std::string data_, bool deflate_ = true, std::optional<std::uint32_t> declared = {},
             int shares = -1)
        : name(std::move(name_)), data(std::move(data_)), deflate(deflate_), declared_size(declared),
          shares_data_of(shares) {}

    std::string name;
    std::string data;                            // the uncompressed content
    bool deflate;
    std::optional<std::uint32_t> declared_size;  // instead of data.size() (in both headers)
    int shares_data_of;  // >= 0: no data of its own; the directory points at that entry's local header
};

std::vector<std::uint8_t> raw_zip(const std::vector<RawEntry>& entries);

}  // namespace qm::test
