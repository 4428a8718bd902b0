// Picture downloads for the desktop: the shared downloader (the hub's HTTP service, pumped once per frame;
// finished downloads collected in the world's event step) with gdk-pixbuf decoding, and a disk cache in
// `cache_folder` for requests that ask for one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/image_downloader.h"

namespace qm {

class DesktopImageLoader : public ImageDownloader {
public:
    explicit DesktopImageLoader(Http& http, std::string cache_folder = "");
};

// Decodes a PNG, JPEG, GIF, ... held in memory; null when the bytes are not a picture gdk-pixbuf can read.
std::shared_ptr<const Picture> decode_picture(const std::vector<std::uint8_t>& bytes, std::string* why = nullptr);

}  // namespace qm
