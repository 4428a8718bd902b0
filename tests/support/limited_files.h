// A real disk that can be made to fill up or refuse, for tests of what the code above it does then.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "platform/fs/files.h"

namespace qm::test {

using PathMatch = std::function<bool(const std::string& path)>;

// Everything goes to the real disk (DiskFiles). Writes through open_write and write_atomic draw on one byte
// budget: the write that crosses it stores what still fits and fails, so the file comes out short, as on a
// full disk. Freed space is never given back. Writers may outlive this object.
class LimitedFiles : public DiskFiles {
public:
    explicit LimitedFiles(std::uint64_t budget = std::numeric_limits<std::uint64_t>::max());

    void set_budget(std::uint64_t bytes);
    std::uint64_t bytes_left() const;
    std::uint64_t bytes_written() const;
    // open_write (and write_atomic) of a matching path fails as if permission were denied.
    void refuse_open_write(PathMatch match);
    // rename fails when either side matches; write_atomic's final rename is included, so it keeps the old file.
    void refuse_rename(PathMatch match);

    std::unique_ptr<FileWriter> open_write(const std::string& path) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool write_atomic(const std::string& path, const std::vector<std::uint8_t>& bytes) override;
    // The budget is drawn on unguarded, and the tests built on it mean the order in which files are written.
    bool shared_by_threads() const override { return false; }

    struct Budget {
        std::uint64_t left;
        std::uint64_t written = 0;
    };

private:
    std::shared_ptr<Budget> budget_;
    PathMatch refuse_open_;
    PathMatch refuse_rename_;
};

// Matches every path that contains `part`.
PathMatch path_contains(std::string part);

}  // namespace qm::test
