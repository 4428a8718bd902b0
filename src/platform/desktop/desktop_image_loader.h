// Picture downloads for the desktop: the shared downloader (the hub's HTTP service, pumped once per frame;
// finished downloads collected in the world's event step) with gdk-pixbuf decoding (pixbuf_decoder), and a
// disk cache in `cache_folder` for requests that ask for one.
#pragma once

#include <string>

#include "platform/desktop/pixbuf_decoder.h"
#include "platform/image/image_downloader.h"

namespace qm {

class DesktopImageLoader : public ImageDownloader {
public:
    explicit DesktopImageLoader(Http& http, std::string cache_folder = "");
};

}  // namespace qm
