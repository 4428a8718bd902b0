#include "content/package_unpacker.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "content/package_checks.h"
#include "content/package_store.h"
#include "platform/core/log.h"
#include "platform/core/worker.h"
#include "platform/fs/files.h"
#include "platform/zip/zip_archive.h"

using namespace qm;

namespace {

// Inflating and writing 1,500 files is what the install waits for; a few threads share it out, more would
// mostly contend for the disk and hold more buffers.
constexpr std::size_t most_threads = 4;

std::size_t thread_count(const Files& files, const ZipDirectory& entries) {
    if (!files.shared_by_threads() || entries_depend_on_order(entries)) return 1;
    return std::max<std::size_t>(1, std::min({most_threads, usable_cpus(), entries.size()}));
}

}  // namespace

PackageUnpacker::PackageUnpacker(Files& files, std::string archive, std::string game, double max_bytes,
                                 MainQueue& main, BackgroundWork* work, EntryGate before_entry)
    : files_(files), archive_(std::move(archive)), game_(std::move(game)), max_bytes_(max_bytes),
      before_entry_(std::move(before_entry)), main_(main.sender()), worker_("unpack", work) {
    worker_.post([this](std::stop_token) { run(); });
}

PackageUnpacker::~PackageUnpacker() {
    stop_ = true;
    worker_.stop();
}

float PackageUnpacker::progress() const {
    const double written = static_cast<double>(written_.load(std::memory_order_relaxed));
    return static_cast<float>(std::min(1.0, written / static_cast<double>(declared_.load(std::memory_order_relaxed))));
}

void PackageUnpacker::run() {
    if constexpr (!Worker::threaded) {
        // One thread for the page and the unpacking: an entry a task, so that frames come between them.
        if (!prepare(sliced_archive_)) return finish(false);
        return worker_.post([this](std::stop_token) { unpack_next_entry(); });
    }
    finish(unpack());
}

// A slice's share of a large entry: written and checked in a few milliseconds, so that no task of the page
// runs long however large the file.
constexpr std::uint64_t sliced_piece_bytes = 2 << 20;

void PackageUnpacker::unpack_next_entry() {
    if (sliced_entry_ == none) {
        const std::size_t i = next_entry();
        if (i == none) {
            sliced_archive_.reset();
            return finish(conclude());
        }
        if (auto early = begin_entry(*sliced_archive_, i)) {
            if (!early->error.empty() || early->refuses_package) fail_at(i, std::move(early->error), early->refuses_package);
        } else {
            sliced_entry_ = i;
        }
        return worker_.post([this](std::stop_token) { unpack_next_entry(); });
    }
    const std::size_t i = sliced_entry_;
    const std::string target = path_join(staging(), sliced_archive_->entries()[i].name);
    // A stop drops this worker's tasks, so none runs after it; the half-written file goes with the reader.
    if (auto result = sliced_archive_->write_entry_part(i, target, files_, sliced_piece_bytes)) {
        sliced_entry_ = none;
        EntryOutcome entry = end_entry(*sliced_archive_, i, target, *result);
        if (!entry.error.empty() || entry.refuses_package) fail_at(i, std::move(entry.error), entry.refuses_package);
    }
    worker_.post([this](std::stop_token) { unpack_next_entry(); });
}

void PackageUnpacker::finish(bool success) {
    outcome_.success = success;
    // Unpacked or not, the archive has served (a bad one is fetched anew); removing a large file is no work
    // for a frame. A stop keeps it, as a kill would.
    if (!outcome_.abandoned) files_.remove_file(archive_);
    main_.post([this] { done_ = true; });  // the outcome is the main thread's from here
}

bool PackageUnpacker::prepare(std::unique_ptr<ZipArchive>& archive) {
    auto opened = ZipArchive::open_file(archive_);
    if (!opened) {
        outcome_.errors.push_back("Error extracting zip file: " + opened.error());
        return false;
    }
    archive = *std::move(opened);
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

    const ZipDirectory& entries = archive->entries();
    declared_.store(std::max<std::uint64_t>(declared_total(entries), 1), std::memory_order_relaxed);
    entry_count_ = entries.size();
    return true;
}

bool PackageUnpacker::unpack() {
    std::unique_ptr<ZipArchive> archive;
    if (!prepare(archive)) return false;
    {
        // Each helper reads through a reader of its own that shares the archive's directory. A thread the
        // system will not give leaves its share to the others.
        std::vector<std::unique_ptr<Worker>> helpers;
        const std::size_t threads = thread_count(files_, archive->entries());
        try {
            while (helpers.size() + 1 < threads) {
                auto helper = std::make_unique<Worker>("qm-unpack");
                helper->post([this, reader = std::shared_ptr<ZipArchive>(archive->share())](std::stop_token) {
                    unpack_entries(*reader);
                });
                helpers.push_back(std::move(helper));
            }
        } catch (const std::system_error&) {
        }
        unpack_entries(*archive);
        for (const auto& helper : helpers) helper->wait_idle();
    }
    archive.reset();
    return conclude();
}

bool PackageUnpacker::conclude() {
    const std::string staging = this->staging();
    // The lines come out as one thread going through the archive would have written them: for every entry
    // begun before the first that refused the package, and that one's last.
    const std::size_t end = refused_at_ == none ? next_ : refused_at_ + 1;
    bool success = true;
    std::sort(entry_errors_.begin(), entry_errors_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, error] : entry_errors_) {
        if (index >= end) break;
        outcome_.errors.push_back(std::move(error));
        success = false;
    }
    if (abandoned_ && refused_at_ == none) {
        outcome_.abandoned = true;
        return false;
    }
    if (success && !seal_staging(files_, staging)) {
        outcome_.errors.push_back(concat("Error installing the package: ", staging, " cannot be made durable"));
        success = false;
    }
    if (!success) files_.remove_tree(staging);
    return success;
}

void PackageUnpacker::unpack_entries(ZipArchive& archive) {
    for (std::size_t i = next_entry(); i != none; i = next_entry()) {
        EntryOutcome entry = unpack_entry(archive, i);
        if (!entry.error.empty() || entry.refuses_package) fail_at(i, std::move(entry.error), entry.refuses_package);
    }
}

// The entries go out in archive order, so a refusal or a stop ends the unpacking where one thread going
// through the archive would have ended it, whichever thread meets it.
std::size_t PackageUnpacker::next_entry() {
    std::lock_guard lock(order_);
    if (abandoned_ || refused_at_ != none || next_ >= entry_count_) return none;
    if (stop_ || (before_entry_ && !before_entry_(next_))) {
        abandoned_ = true;
        return none;
    }
    return next_++;
}

void PackageUnpacker::fail_at(std::size_t index, std::string error, bool refuses_package) {
    std::lock_guard lock(order_);
    if (!error.empty()) entry_errors_.emplace_back(index, std::move(error));
    if (refuses_package) refused_at_ = std::min(refused_at_, index);
}

PackageUnpacker::EntryOutcome PackageUnpacker::unpack_entry(ZipArchive& archive, std::size_t index) {
    if (auto early = begin_entry(archive, index)) return *early;
    const std::string target = path_join(staging(), archive.entries()[index].name);
    return end_entry(archive, index, target, archive.write_entry(index, target, files_));
}

// What comes before an entry's data: its checks, its folders, and the link to the installed file out of the
// way. An outcome when the entry ends there (a folder, or a failure), nothing when its data is to be written.
std::optional<PackageUnpacker::EntryOutcome> PackageUnpacker::begin_entry(ZipArchive& archive, std::size_t index) {
    const ZipEntry entry = archive.entries()[index];
    if (auto why = unsafe_entry(entry)) return EntryOutcome{"Error extracting zip file: " + *why, true};
    const std::string failed = concat("Error extracting file: ", entry.name);
    const std::string staging = this->staging();
    const std::string target = path_join(staging, entry.name);
    if (entry.name.ends_with('/')) return EntryOutcome{files_.create_folders(target) ? "" : failed};
    // Many archives carry no folder entries at all: the folders a file needs are made here. The name has
    // passed the checks above, so they lie inside the staging folder.
    const std::size_t slash = entry.name.rfind('/');
    if (slash != std::string_view::npos && !files_.create_folders(path_join(staging, entry.name.substr(0, slash))))
        return EntryOutcome{failed};
    // The target may be a link to the installed file: writing through it would change the installed game.
    // Removing it first makes the write create a file of its own.
    if (!files_.remove_file(target)) return EntryOutcome{failed};
    return std::nullopt;
}

PackageUnpacker::EntryOutcome PackageUnpacker::end_entry(ZipArchive& archive, std::size_t index,
                                                         const std::string& target, const ZipResult& result) {
    const ZipEntry entry = archive.entries()[index];
    if (result.status == ZipStatus::invalid_data) return {"Error extracting zip file: " + result.message, true};
    const bool whole = files_.file_exists(target) && files_.length(target) == static_cast<std::int64_t>(entry.size);
    written_.fetch_add(entry.size, std::memory_order_relaxed);
    return {whole ? "" : concat("Error extracting file: ", entry.name)};
}
