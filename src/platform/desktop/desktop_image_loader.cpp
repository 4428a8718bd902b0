/*
 * Gives the shared picture downloader the desktop's decoder and cache folder.
 */
#include "platform/desktop/desktop_image_loader.h"

namespace qm {

DesktopImageLoader::DesktopImageLoader(Http& http, std::string cache_folder)
    : ImageDownloader(http, decode_picture, ImageDownloaderOptions{std::move(cache_folder)}) {}

}  // namespace qm
