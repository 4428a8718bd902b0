#include "static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_ranges.h"
#include "content_coding.h"
#include "http_server.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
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

// The compressed copy of `file` that the request's Accept-Encoding (every such field of it, read as one
// list) takes, and whether the file has any, which makes the answer vary with that header.
struct EncodedCopy {
    ContentCoding coding = ContentCoding::identity;
    fs::path file;
    bool varies = false;
};

EncodedCopy encoded_copy(const Request& req, const fs::path& root, const fs::path& file) {
    EncodedCopy out;
    const fs::path gzip = kept_copy(root, file, ContentCoding::gzip), br = kept_copy(root, file, ContentCoding::br);
    out.varies = !gzip.empty() || !br.empty();
    if (!out.varies) return out;
    std::string accept;
    bool present = false;
    for (const auto& [name, value] : req.headers) {
        if (name != "accept-encoding") continue;
        accept += (present ? "," : "") + value;
        present = true;
    }
    out.coding = choose_coding(present, accept, {.gzip = !gzip.empty(), .br = !br.empty()});
    if (out.coding != ContentCoding::identity) out.file = out.coding == ContentCoding::gzip ? gzip : br;
    return out;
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

void answer_file(const Request& req, Response& res, const fs::path& root, const std::string& path,
                 const fs::path& file, const std::string& content_type, const std::string& variant,
                 const std::function<std::string(std::string)>& rewrite) {
    const bool in_memory = static_cast<bool>(rewrite);
    // A body made from the file has no copies: they were compressed from the file as it is on disk.
    const EncodedCopy encoded = in_memory ? EncodedCopy{} : encoded_copy(req, root, file);
    const int fd = ::open((encoded.coding == ContentCoding::identity ? file : encoded.file).c_str(),
                          O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        res.text(404, "not found");
        return;
    }
    std::string body;
    if (in_memory) {
        // Files made into something else are small (the configuration, the page's shell): read whole.
        char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) body.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        body = rewrite(std::move(body));
    }
    const std::uint64_t size = in_memory ? body.size() : static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t modified_ns = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ull +
                                      static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    // Strong: the body is a function of the file's state (and the variant), which changes with every write.
    // An encoded answer's tag names its coding as well: it is another body, which no range of the plain one
    // may be spliced onto.
    const std::string coding = coding_name(encoded.coding);
    const std::string etag = "\"" + hex(modified_ns) + "-" + hex(size) +
                             (variant.empty() ? "" : "-" + hex(std::hash<std::string>{}(variant))) +
                             (coding.empty() ? "" : "-" + coding) + "\"";
    const std::string last_modified = http_date(info.st_mtim.tv_sec);
    res.set_header("Cache-Control", cache_control_for(root, path));
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", last_modified);
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("Content-Type", content_type);
    if (!coding.empty()) res.set_header("Content-Encoding", coding);
    // Every answer for a file kept compressed says that what it is depends on the client's codings, so that
    // a shared cache hands the encoded body only to those that can read it.
    if (encoded.varies) res.set_header("Vary", "Accept-Encoding");
    auto send_part = [&](std::uint64_t first, std::uint64_t length) {
        if (in_memory) {
            res.body = body.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(length));
        } else {
            res.file = fd;
            res.file_offset = first;
            res.file_length = length;
        }
    };

    const bool not_modified = req.has_header("if-none-match")
                                  ? none_match_hits(req.header("if-none-match"), etag)
                                  : req.header("if-modified-since") == last_modified;
    RangeAnswer range;
    if (!not_modified && req.method == "GET" && req.has_header("range")) {
        const std::string if_range = req.header("if-range");
        // An entity tag must match strongly, a date exactly; anything else sends the whole current body.
        if (!req.has_header("if-range") || if_range == etag || if_range == last_modified)
            range = answer_range(req.header("range"), size);
    }
    if (not_modified || range.kind == RangeAnswer::unsatisfiable) {
        if (!in_memory) ::close(fd);
        res.status = not_modified ? 304 : 416;
        if (!not_modified) res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    if (range.kind == RangeAnswer::partial) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                            "/" + std::to_string(size));
        send_part(range.first, range.last - range.first + 1);
        return;
    }
    send_part(0, size);
}
