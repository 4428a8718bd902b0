// Turns downloaded bytes into a Picture: PNG through cairo, JPEG through libjpeg. The decoder of the headless
// runner (the desktop decodes with gdk-pixbuf); both hand the downloader the same premultiplied pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

struct Picture;

// Null (and the reason in `why`) when the bytes are not a picture the decoder reads.
using PictureDecoder =
    std::function<std::shared_ptr<const Picture>(const std::vector<std::uint8_t>& bytes, std::string* why)>;

// PNG or JPEG, told apart by their signatures. Pictures wider or taller than `max_picture_side` are refused
// before any pixel memory is taken: a few header bytes must not make the hub allocate gigabytes.
std::shared_ptr<const Picture> decode_png_or_jpeg(const std::vector<std::uint8_t>& bytes, std::string* why = nullptr);

constexpr int max_picture_side = 8192;

}  // namespace qm
