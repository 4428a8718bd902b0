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

// Null (and the reason in `why`) when the bytes are not a picture the decoder reads, or one of more than
// `max_pixels`. A decoder reads the header first (read_picture_header) and takes no pixel memory for a
// picture it refuses; what it decoded must have the size the header declared.
using PictureDecoder = std::function<std::shared_ptr<Picture>(const std::vector<std::uint8_t>& bytes,
                                                              std::uint64_t max_pixels, std::string* why)>;

// PNG or JPEG, told apart by their signatures.
std::shared_ptr<Picture> decode_png_or_jpeg(const std::vector<std::uint8_t>& bytes,
                                            std::uint64_t max_pixels = default_max_icon_pixels,
                                            std::string* why = nullptr);

// Empty when a JPEG's scans hold the whole picture its header declares; else why not. Reads every scan at an
// eighth of the size (little memory, little time), for a decoder that cannot tell a picture cut short itself.
std::string jpeg_data_refusal(const std::vector<std::uint8_t>& bytes);

}  // namespace qm
