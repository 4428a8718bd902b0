#include "static_files.h"

#include <httplib.h>
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// What a folder without rules gets: nothing in it is named after its content, so every use revalidates.
constexpr const char* revalidate_always = "no-cache";

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool rule_matches(std::string_view pattern, std::string_view path) {
    if (pattern == "*") return true;
    if (pattern.ends_with("/*")) return path.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == path;
}

std::string hex(std::uint64_t value) {
    char buffer[17];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
    return std::string(buffer, end);
}

std::string http_date(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[40];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return std::string(buffer, n);
}

// Any of the listed tags names `etag` (the weak comparison If-None-Match uses).
bool none_match_hits(std::string_view list, const std::string& etag) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view tag = trim(list.substr(0, comma));
        if (tag == "*") return true;
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == etag) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

struct Span {
    std::uint64_t first = 0, last = 0;  // inclusive
};

// One range of "bytes=A-B", "bytes=A-" or "bytes=-N" over `size` bytes. Empty when the header is not one
// range (several ranges are answered with the whole body, as the standard allows); `unsatisfiable` when it
// lies outside the body.
std::optional<Span> one_range(std::string_view header, std::uint64_t size, bool& unsatisfiable) {
    unsatisfiable = false;
    header = trim(header);
    if (!header.starts_with("bytes=")) return std::nullopt;
    std::string_view range_text = trim(header.substr(6));
    if (range_text.find(',') != std::string_view::npos) return std::nullopt;
    const auto dash = range_text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view s, std::uint64_t& out) {
        s = trim(s);
        const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
    };
    std::uint64_t a = 0, b = 0;
    const std::string_view left = trim(range_text.substr(0, dash)), right = trim(range_text.substr(dash + 1));
    if (left.empty()) {  // the last N bytes
        if (!number(right, b)) return std::nullopt;
        if (b == 0 || size == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        return Span{b >= size ? 0 : size - b, size - 1};
    }
    if (!number(left, a) || (!right.empty() && (!number(right, b) || b < a))) return std::nullopt;
    if (a >= size) {
        unsatisfiable = true;
        return std::nullopt;
    }
    return Span{a, right.empty() || b >= size ? size - 1 : b};
}

}  // namespace

std::string cache_control_for(const fs::path& root, const std::string& path) {
    std::ifstream in(root / "cache-rules.txt");
    std::string line;
    while (in && std::getline(in, line)) {
        const std::string_view text = trim(line);
        if (text.empty() || text[0] == '#') continue;
        const auto space = text.find_first_of(" \t");
        if (space == std::string_view::npos) continue;
        if (rule_matches(text.substr(0, space), path)) return std::string(trim(text.substr(space)));
    }
    return revalidate_always;
}

void answer_file(const httplib::Request& req, httplib::Response& res, const fs::path& root, const std::string& path,
                 const fs::path& file, std::string body, const std::string& content_type, const std::string& variant) {
    // httplib cuts ranges out of every answer by itself, If-Range or not; this answer does its own.
    const_cast<httplib::Request&>(req).ranges.clear();

    struct stat info {};
    const bool known = ::stat(file.c_str(), &info) == 0;
    const std::uint64_t modified_ns = known ? static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ull +
                                                  static_cast<std::uint64_t>(info.st_mtim.tv_nsec)
                                            : 0;
    // Strong: the body is a function of the file's state (and the variant), which changes with every write.
    const std::string etag = "\"" + hex(modified_ns) + "-" + hex(body.size()) +
                             (variant.empty() ? "" : "-" + hex(std::hash<std::string>{}(variant))) + "\"";
    const std::string last_modified = http_date(known ? info.st_mtim.tv_sec : 0);
    res.set_header("Cache-Control", cache_control_for(root, path));
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", last_modified);
    res.set_header("Accept-Ranges", "bytes");

    const bool not_modified = req.has_header("If-None-Match")
                                  ? none_match_hits(req.get_header_value("If-None-Match"), etag)
                                  : req.get_header_value("If-Modified-Since") == last_modified;
    if (not_modified) {
        res.status = 304;
        return;
    }

    bool unsatisfiable = false;
    std::optional<Span> span;
    if (req.has_header("Range")) {
        const std::string if_range = req.get_header_value("If-Range");
        // An entity tag must match strongly, a date exactly; anything else sends the whole current body.
        const bool current = if_range.empty() || if_range == etag || if_range == last_modified;
        if (current) span = one_range(req.get_header_value("Range"), body.size(), unsatisfiable);
    }
    if (unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
        return;
    }
    if (span) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(span->first) + "-" + std::to_string(span->last) +
                                            "/" + std::to_string(body.size()));
        body = body.substr(span->first, span->last - span->first + 1);
    }
    res.set_content(std::move(body), content_type);
}
