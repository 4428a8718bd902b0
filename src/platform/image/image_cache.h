// The downloader's disk cache: the bytes of a downloaded picture with the validators its server sent (ETag,
// Last-Modified), so the next request of the same address is a conditional GET that a 304 answers cheaply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class Files;

struct CachedImage {
    std::vector<std::uint8_t> bytes;
    std::string etag;
    std::string last_modified;
};

class ImageCache {
public:
    // Entries live in `folder` (created when the first one is stored), two files an address.
    ImageCache(Files& files, std::string folder);

    std::optional<CachedImage> find(const std::string& address);
    // Best effort: a cache that cannot be written only costs a download next time.
    void store(const std::string& address, const CachedImage& entry);
    void forget(const std::string& address);

private:
    std::string path_of(const std::string& address, const char* suffix) const;

    Files& files_;
    std::string folder_;
};

}  // namespace qm
