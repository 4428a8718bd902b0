// How the content server answers for a file of its folder, as a static host or a CDN in front of one would:
// the folder's cache rules (its "cache-rules.txt", one "PATH  Cache-Control" a line, the first match winning;
// without the file everything is revalidated), a strong ETag and Last-Modified, 304 for a matching
// If-None-Match (or, without one, If-Modified-Since), and byte ranges (byte_ranges.h; honoured only while
// If-Range still names this body). Files go out from disk in pieces; nothing of them is held in memory. A
// file kept compressed beside itself goes out in the coding the client takes (content_coding.h), with its
// own tag and "Vary: Accept-Encoding".
#pragma once

#include <filesystem>
#include <functional>
#include <string>

struct Request;
struct Response;

// The Cache-Control that the rules of `root` give `path` (from the folder's top, "/packages/Game1.zip").
std::string cache_control_for(const std::filesystem::path& root, const std::string& path);

// Answers `req` with `file` (`path` from the folder's top). `rewrite`, when given, makes the body from the
// file's content (the configuration with the server's own address filled in), and `variant` tells such
// bodies apart from others made from the same file: it goes into the ETag.
void answer_file(const Request& req, Response& res, const std::filesystem::path& root, const std::string& path,
                 const std::filesystem::path& file, const std::string& content_type, const std::string& variant = {},
                 const std::function<std::string(std::string)>& rewrite = {});
