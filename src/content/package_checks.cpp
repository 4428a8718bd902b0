#include "content/package_checks.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/core/log.h"
#include "platform/zip/zip_archive.h"

using namespace qm;

namespace {

// Deflate cannot do much better than about 1030:1, so a package claiming more is built to exhaust the disk.
constexpr double absurd_ratio = 1000;
// A total of exactly 1048576 bytes is still exempt from the ratio test.
constexpr std::uint64_t ratio_checked_above = 1024 * 1024;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Subtracting from the maximum keeps the test itself from wrapping, as a + b could.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Appends the place an entry names, as the file system reads it: empty and "." steps dropped, no trailing
// "/".
void append_place_of(std::string_view name, std::string& places) {
    bool first = true;
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t slash = name.find('/', at);
        if (slash == std::string_view::npos) slash = name.size();
        const std::string_view step = name.substr(at, slash - at);
        if (!step.empty() && step != ".") {
            if (!first) places += '/';
            places += step;
            first = false;
        }
        at = slash + 1;
    }
}

}  // namespace

std::uint64_t declared_total(const ZipDirectory& entries) {
    std::uint64_t total = 0;
    for (const ZipEntry e : entries) total = saturating_add(total, e.size);
    return total;
}

std::optional<std::string> oversized(const ZipDirectory& entries, double max_bytes) {
    std::uint64_t compressed = 0;
    for (const ZipEntry e : entries) compressed = saturating_add(compressed, e.compressed_size);
    const std::uint64_t total = declared_total(entries);
    if (static_cast<double>(total) > max_bytes)
        return concat("the package declares ", total, " bytes, more than the limit of ", max_bytes);
    if (total > ratio_checked_above && static_cast<double>(total) > absurd_ratio * static_cast<double>(compressed))
        return concat("the package declares ", total, " bytes from ", compressed,
                      " compressed: not a plausible package");
    return std::nullopt;
}

std::optional<std::string> unsafe_entry(const ZipEntry& entry) {
    const std::string name(entry.name);
    if (entry.is_symlink) return "symbolic link entry " + name;
    if (name.find('\\') != std::string::npos) return "entry name with a backslash: " + name;
    if (!name.empty() && name.front() == '/') return "absolute entry name: " + name;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return "entry name with a drive letter: " + name;
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t slash = name.find('/', at);
        if (slash == std::string::npos) slash = name.size();
        if (name.compare(at, slash - at, "..") == 0) return "entry name climbs out of the game folder: " + name;
        at = slash + 1;
    }
    return std::nullopt;
}

bool entries_depend_on_order(const ZipDirectory& entries) {
    // Every entry's place in one buffer, sorted: a few bytes an entry however many there are.
    struct Place {
        std::size_t offset, length;
        bool file;
    };
    std::string buffer;
    std::vector<Place> places;
    places.reserve(entries.size());
    for (const ZipEntry e : entries) {
        const std::size_t offset = buffer.size();
        append_place_of(e.name, buffer);
        places.push_back({offset, buffer.size() - offset, !e.name.ends_with('/')});
    }
    auto text = [&](const Place& p) { return std::string_view(buffer).substr(p.offset, p.length); };
    std::sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
        const auto ta = text(a), tb = text(b);
        return ta != tb ? ta < tb : a.file > b.file;  // of one place, a file first
    });
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const bool same = i > 0 && text(places[i]) == text(places[i - 1]);
        if (same && places[i - 1].file) return true;  // two entries of one place, a file among them
        distinct += same ? 0 : 1;
    }
    auto is_file = [&](std::string_view place) {
        const auto it = std::lower_bound(places.begin(), places.end(), place,
                                         [&](const Place& p, std::string_view t) { return text(p) < t; });
        return it != places.end() && text(*it) == place && it->file;
    };
    if (distinct > 1 && is_file("")) return true;  // a file standing for the game folder itself
    for (const Place& p : places) {
        const std::string_view place = text(p);
        for (std::size_t slash = place.find('/'); slash != std::string_view::npos; slash = place.find('/', slash + 1))
            if (is_file(place.substr(0, slash))) return true;
    }
    return false;
}
