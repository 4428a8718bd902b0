// What a package's directory alone tells the unpacker: whether it may be unpacked at all, whether one entry
// may be written, and whether its entries may be written in any order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm {
struct ZipEntry;
class ZipDirectory;
}

// The sum of the declared sizes, saturating.
std::uint64_t declared_total(const qm::ZipDirectory& entries);
// Why the package as a whole must not be unpacked, judged from the sizes its directory declares (the ZIP
// layer makes sure no entry's data comes out longer than declared).
std::optional<std::string> oversized(const qm::ZipDirectory& entries, double max_bytes);
// Why an entry must not be written: anything that could land outside the game folder, on this platform or
// on one that reads "\" or "C:" as path syntax, and links, which could point anywhere.
std::optional<std::string> unsafe_entry(const qm::ZipEntry& entry);
// Whether what comes of one entry may depend on another having been written first: two names for one place
// ("a/b" and "a//b" or "./a/b") with a file among them, or a file where another entry needs a folder.
// Such an archive is unpacked in archive order, as it always was.
bool entries_depend_on_order(const qm::ZipDirectory& entries);
