// What a PNG or JPEG file says about itself before any pixel is decoded: its format, the size its header
// declares, and whether its data runs to the format's end marker. Both runners' decoders read it first, so a
// few bytes from a server can never make the hub take pixel memory it would then refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/expected.h"

namespace qm {

enum class PictureFormat { unknown, png, jpeg };

struct PictureHeader {
    PictureFormat format = PictureFormat::unknown;
    std::uint32_t width = 0;   // as declared (0: no size found)
    std::uint32_t height = 0;
    bool complete = false;     // the data reaches IEND (PNG) or the end of image after the last scan (JPEG)
    std::uint64_t pixels() const { return std::uint64_t{width} * height; }
};

// Told apart by their signatures; for other bytes the format is unknown.
PictureHeader read_picture_header(const std::vector<std::uint8_t>& bytes);

// Default budgets of decoded pixels: one picture (an icon slot) and every downloaded picture the hub holds.
constexpr std::uint64_t default_max_icon_pixels = 4ull << 20;
constexpr std::uint64_t default_max_picture_pixels = 8ull << 20;
// Neither decoder takes a side longer than this, whatever the budget.
constexpr std::uint32_t max_picture_side = 8192;

// Empty when the header is one a decoder may go on with under `max_pixels`; else why it is refused.
std::string picture_header_refusal(const PictureHeader& header, std::uint64_t max_pixels);
// Both steps, as a decoder starts: the header of `bytes` when it may go on, else the refusal.
Expected<PictureHeader> accepted_picture_header(const std::vector<std::uint8_t>& bytes, std::uint64_t max_pixels);

}  // namespace qm
