#include "platform/image/image_cache.h"

#include <nlohmann/json.hpp>

#include "platform/fs/files.h"
#include "platform/net/http.h"

namespace qm {
namespace {

// A stable name for an address (FNV-1a, 64 bits): the same on every run and every build.
std::string key_of(const std::string& address) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : address) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::string key(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) key[static_cast<std::size_t>(i)] = digits[hash & 0xf];
    return key;
}


std::string text_member(const nlohmann::json& doc, const char* name) {
    auto it = doc.find(name);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

ImageCache::ImageCache(Files& files, std::string folder) : files_(files), folder_(std::move(folder)) {}

std::string ImageCache::path_of(const std::string& address, const char* suffix) const {
    return path_join(folder_, key_of(address) + suffix);
}

std::optional<CachedImage> ImageCache::find(const std::string& address) {
    auto meta = files_.read_all(path_of(address, ".json"));
    if (!meta) return std::nullopt;
    auto doc = nlohmann::json::parse(meta->begin(), meta->end(), nullptr, false);
    // The address is kept beside its entry: two addresses with the same name never serve each other.
    if (!doc.is_object() || text_member(doc, "address") != address) return std::nullopt;
    auto bytes = files_.read_all(path_of(address, ".data"));
    if (!bytes) return std::nullopt;
    CachedImage entry{std::move(*bytes), text_member(doc, "etag"), text_member(doc, "last_modified")};
    if (!header_value_safe(entry.etag)) entry.etag.clear();
    if (!header_value_safe(entry.last_modified)) entry.last_modified.clear();
    return entry;
}

void ImageCache::store(const std::string& address, const CachedImage& entry) {
    if (!files_.create_folders(folder_)) return;
    // The data first: an entry whose description is there always has its bytes.
    if (!files_.write_atomic(path_of(address, ".data"), entry.bytes)) return;
    nlohmann::json doc = {{"address", address}, {"etag", entry.etag}, {"last_modified", entry.last_modified}};
    const std::string text = doc.dump();
    files_.write_atomic(path_of(address, ".json"), std::vector<std::uint8_t>(text.begin(), text.end()));
}

void ImageCache::forget(const std::string& address) {
    files_.remove_file(path_of(address, ".json"));
    files_.remove_file(path_of(address, ".data"));
}

}  // namespace qm
