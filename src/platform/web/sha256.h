// SHA-256 for the web build, which has no OpenSSL: the same streaming use as the native digest (update as
// bytes arrive, lowercase hex at the end).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qm::web {

class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    // The digest of everything given so far, as 64 lowercase hex digits; the object starts over afterwards.
    std::string final_hex();

private:
    void block(const std::uint8_t* p);
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_bytes_ = 0;
};

}  // namespace qm::web
