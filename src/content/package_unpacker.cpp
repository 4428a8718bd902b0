#include "content/package_unpacker.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <optional>

#include "platform/core/background.h"
#include "platform/core/log.h"
#include "platform/fs/files.h"
#include "platform/zip/zip_archive.h"

using namespace qm;

namespace {

// Deflate cannot do much better than about 1030:1, so a package claiming more is built to exhaust the disk.
constexpr double absurd_ratio = 1000;
constexpr std::uint64_t ratio_checked_above = 1024 * 1024;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t declared_total(const std::vector<ZipEntry>& entries) {
    std::uint64_t total = 0;
    for (const ZipEntry& e : entries) total = saturating_add(total, e.size);
    return total;
}

// Why the package as a whole must not be unpacked, judged from the sizes its directory declares (the ZIP
// layer makes sure no entry's data comes out longer than declared).
std::optional<std::string> oversized(const std::vector<ZipEntry>& entries, double max_bytes) {
    std::uint64_t compressed = 0;
    for (const ZipEntry& e : entries) compressed = saturating_add(compressed, e.compressed_size);
    const std::uint64_t total = declared_total(entries);
    if (static_cast<double>(total) > max_bytes)
        return concat("the package declares ", total, " bytes, more than the limit of ", max_bytes);
    if (total > ratio_checked_above && static_cast<double>(total) > absurd_ratio * static_cast<double>(compressed))
        return concat("the package declares ", total, " bytes from ", compressed,
                      " compressed: not a plausible package");
    return std::nullopt;
}

// Why an entry must not be written: anything that could land outside the game folder, on this platform or
// on one that reads "\" or "C:" as path syntax, and links, which could point anywhere.
std::optional<std::string> unsafe_entry(const ZipEntry& entry) {
    const std::string& name = entry.name;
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

}  // namespace

PackageUnpacker::PackageUnpacker(Files& files, std::string archive, std::string game, double max_bytes,
                                 BackgroundWork* work)
    : files_(files), work_(work), archive_(std::move(archive)), game_(std::move(game)), max_bytes_(max_bytes) {
    if (work_) work_->begin();
    thread_ = std::thread([this] { run(); });
}

PackageUnpacker::~PackageUnpacker() {
    stop_ = true;
    thread_.join();
}

void PackageUnpacker::run() {
    outcome_.success = unpack();
    // Unpacked or not, the archive has served (a bad one is fetched anew); removing a large file is no work
    // for a frame. A stop keeps it, as a kill would.
    if (!outcome_.abandoned) files_.remove_file(archive_);
    done_.store(true, std::memory_order_release);
    if (work_) work_->end();
}

bool PackageUnpacker::unpack() {
    std::string error;
    std::unique_ptr<ZipArchive> archive = ZipArchive::open_file(archive_, error);
    if (!archive) {
        outcome_.errors.push_back("Error extracting zip file: " + error);
        return false;
    }
    if (auto why = oversized(archive->entries(), max_bytes_)) {
        outcome_.errors.push_back("Error extracting zip file: " + *why);
        return false;
    }
    archive->limit_output(static_cast<std::uint64_t>(max_bytes_));

    // Unpacked over hard links of the installed files, so that the result holds the older files the archive
    // does not contain, while the installed folder stays as it is until the swap.
    const std::string staging = this->staging();
    files_.remove_tree(staging);
    if (!files_.link_tree(game_, staging)) {
        outcome_.errors.push_back(concat("Error installing the package: ", staging, " cannot be prepared"));
        files_.remove_tree(staging);
        return false;
    }

    bool success = true;
    const std::vector<ZipEntry>& entries = archive->entries();
    const double total = static_cast<double>(std::max<std::uint64_t>(declared_total(entries), 1));
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (stop_ || (before_entry && !before_entry(i))) {
            outcome_.abandoned = true;
            return false;
        }
        const ZipEntry& entry = entries[i];
        if (auto why = unsafe_entry(entry)) {
            outcome_.errors.push_back("Error extracting zip file: " + *why);
            success = false;
            break;
        }
        const std::string target = path_join(staging, entry.name);
        if (entry.name.ends_with('/')) {
            if (!files_.create_folders(target)) {
                outcome_.errors.push_back("Error extracting file: " + entry.name);
                success = false;
            }
            continue;
        }
        // Many archives carry no folder entries at all: the folders a file needs are made here. The name has
        // passed the checks above, so they lie inside the staging folder.
        const std::size_t slash = entry.name.rfind('/');
        if (slash != std::string::npos && !files_.create_folders(path_join(staging, entry.name.substr(0, slash)))) {
            outcome_.errors.push_back("Error extracting file: " + entry.name);
            success = false;
            continue;
        }
        // The target may be a link to the installed file: writing through it would change the installed game.
        // Removing it first makes the write create a file of its own.
        if (!files_.remove_file(target)) {
            outcome_.errors.push_back("Error extracting file: " + entry.name);
            success = false;
            continue;
        }
        const ZipResult result = archive->write_entry(i, target, files_);
        if (result.status == ZipStatus::invalid_data) {
            outcome_.errors.push_back("Error extracting zip file: " + result.message);
            success = false;
            break;
        }
        if (!files_.file_exists(target) || files_.length(target) != static_cast<std::int64_t>(entry.size)) {
            outcome_.errors.push_back("Error extracting file: " + entry.name);
            success = false;
        }
        written = saturating_add(written, entry.size);
        progress_.store(static_cast<float>(static_cast<double>(written) / total), std::memory_order_relaxed);
    }
    archive.reset();
    if (!success) files_.remove_tree(staging);
    return success;
}
