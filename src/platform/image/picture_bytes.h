// What both picture decoders (the native one and the web build's) read of the bytes before decoding: the
// signatures, the header's sizes and the check that keeps a few header bytes from taking gigabytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image/picture_decoder.h"

namespace qm::picture_bytes {

inline void set_why(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

inline std::uint32_t big_endian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline bool is_png(const std::vector<std::uint8_t>& b) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), signature, 8) == 0;
}

inline bool is_jpeg(const std::vector<std::uint8_t>& b) {
    return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

inline bool side_ok(std::uint32_t side) { return side > 0 && side <= static_cast<std::uint32_t>(max_picture_side); }

}  // namespace qm::picture_bytes
