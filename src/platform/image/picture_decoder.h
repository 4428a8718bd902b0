// Turns downloaded bytes into a Picture: PNG through cairo, JPEG through libjpeg. The decoder of the headless
// runner (the desktop decodes with gdk-pixbuf); both hand the downloader the same premultiplied pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/picture_header.h"

namespace qm {

struct Picture;

// A decoded picture (never null), or why the bytes were refused.
using DecodedPicture = Expected<std::shared_ptr<Picture>>;

// Refuses bytes that are not a picture the decoder reads, or one of more than `max_pixels`. A decoder reads
// the header first (read_picture_header) and takes no pixel memory for a picture it refuses; what it decoded
// must have the size the header declared.
using PictureDecoder = std::function<DecodedPicture(const std::vector<std::uint8_t>& bytes, std::uint64_t max_pixels)>;

// PNG or JPEG, told apart by their signatures.
DecodedPicture decode_png_or_jpeg(const std::vector<std::uint8_t>& bytes,
                                  std::uint64_t max_pixels = default_max_icon_pixels);

// Whether a JPEG's scans hold the whole picture its header declares. Reads every scan at an eighth of the
// size (little memory, little time), for a decoder that cannot tell a picture cut short itself.
Expected<void> jpeg_data_whole(const std::vector<std::uint8_t>& bytes);

}  // namespace qm
