/*
 * Judges a package by the names and sizes of its ZIP entries, without reading their data or
 * touching the disk. The unpacker calls oversized before it prepares staging,
 * entries_depend_on_order to choose between one thread and several, and unsafe_entry before it
 * writes an entry. A returned text is the reason for refusal, nullopt means passed. No state is
 * kept between calls, so the unpacking threads can share these functions.
 */
#include "content/package_checks.h"

#include <cctype>
#include <limits>
#include <unordered_map>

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

// The place an entry names, as the file system reads it: empty and "." steps dropped, no trailing "/".
std::string place_of(const std::string& name) {
    std::string place;
    // "a/./b//" yields the steps "a", ".", "b" and two empty ones, so the place is "a/b". Both "."
    // and "" come out empty, meaning the game folder.
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t slash = name.find('/', at);
        if (slash == std::string::npos) slash = name.size();
        const std::size_t length = slash - at;
        if (length > 0 && name.compare(at, length, ".") != 0) {
            if (!place.empty()) place += '/';
            place.append(name, at, length);
        }
        at = slash + 1;
    }
    return place;
}

}  // namespace

std::uint64_t declared_total(const std::vector<ZipEntry>& entries) {
    std::uint64_t total = 0;
    for (const ZipEntry& e : entries) total = saturating_add(total, e.size);
    return total;
}

std::optional<std::string> oversized(const std::vector<ZipEntry>& entries, double max_bytes) {
    std::uint64_t compressed = 0;
    for (const ZipEntry& e : entries) compressed = saturating_add(compressed, e.compressed_size);
    const std::uint64_t total = declared_total(entries);
    if (static_cast<double>(total) > max_bytes)
        return concat("the package declares ", total, " bytes, more than the limit of ", max_bytes);
    // With 1500 bytes compressed the bound is 1500000, so a declared 2000000 is refused; from 2000
    // compressed it equals the bound and passes.
    if (total > ratio_checked_above && static_cast<double>(total) > absurd_ratio * static_cast<double>(compressed))
        return concat("the package declares ", total, " bytes from ", compressed,
                      " compressed: not a plausible package");
    return std::nullopt;
}

std::optional<std::string> unsafe_entry(const ZipEntry& entry) {
    const std::string& name = entry.name;
    if (entry.is_symlink) return "symbolic link entry " + name;
    if (name.find('\\') != std::string::npos) return "entry name with a backslash: " + name;
    if (!name.empty() && name.front() == '/') return "absolute entry name: " + name;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return "entry name with a drive letter: " + name;
    // Whole steps are compared: "a..b" passes, while "a/../b" is refused even though it would stay
    // inside.
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t slash = name.find('/', at);
        if (slash == std::string::npos) slash = name.size();
        if (name.compare(at, slash - at, "..") == 0) return "entry name climbs out of the game folder: " + name;
        at = slash + 1;
    }
    return std::nullopt;
}

bool entries_depend_on_order(const std::vector<ZipEntry>& entries) {
    std::unordered_map<std::string, bool> places;  // place -> whether a file entry names it
    for (const ZipEntry& e : entries) {
        const bool file = !e.name.ends_with('/');
        auto [it, fresh] = places.try_emplace(place_of(e.name), file);
        // Repeated folder entries such as "a/" and "a//" are harmless; a repeat counts once either
        // name is a file.
        if (!fresh && (file || it->second)) return true;
    }
    auto is_file = [&](const std::string& place) {
        const auto it = places.find(place);
        return it != places.end() && it->second;
    };
    if (places.size() > 1 && is_file("")) return true;  // a file standing for the game folder itself
    // For "a/b/c" this looks up "a" and "a/b". The empty place is never among these prefixes,
    // hence the separate test above.
    for (const auto& known : places) {
        const std::string& place = known.first;
        for (std::size_t slash = place.find('/'); slash != std::string::npos; slash = place.find('/', slash + 1))
            if (is_file(place.substr(0, slash))) return true;
    }
    return false;
}
