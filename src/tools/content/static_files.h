// How the content server answers for a file of its folder, as a static host or a CDN in front of one would:
// the folder's cache rules (its "cache-rules.txt", one "PATH  Cache-Control" a line, the first match winning;
// without the file everything is revalidated), a strong ETag and Last-Modified, 304 for a matching
// If-None-Match (or, without one, If-Modified-Since), and one byte range (Range, honoured only while If-Range
// still names this body).
#pragma once

#include <filesystem>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// The Cache-Control that the rules of `root` give `path` (from the folder's top, "/packages/Game1.zip").
std::string cache_control_for(const std::filesystem::path& root, const std::string& path);

// Answers `req` with `body`, the content of `file` (`path` from the folder's top). `variant` tells apart
// bodies made from the same file in different ways (the configuration with the server's own address filled
// in): it goes into the ETag.
void answer_file(const httplib::Request& req, httplib::Response& res, const std::filesystem::path& root,
                 const std::string& path, const std::filesystem::path& file, std::string body,
                 const std::string& content_type, const std::string& variant);
