/*
 * Puts a byte budget and path refusals in front of the real disk operations. Writers from
 * open_write and calls to write_atomic charge the same shared budget, so files written side by
 * side use it up together. Refusals are checked before the disk is touched.
 */
#include "support/limited_files.h"

#include <algorithm>

namespace qm::test {
namespace {

class LimitedWriter : public FileWriter {
public:
    LimitedWriter(std::unique_ptr<FileWriter> inner, std::shared_ptr<LimitedFiles::Budget> budget)
        : inner_(std::move(inner)), budget_(std::move(budget)) {}

    bool write(const void* data, std::size_t size) override {
        // With 10 bytes left, a write of 16 stores 10, leaves 0 and returns false. If the inner
        // writer fails, nothing is charged.
        const auto fits = static_cast<std::size_t>(std::min<std::uint64_t>(size, budget_->left));
        if (fits > 0 && !inner_->write(data, fits)) return false;
        budget_->left -= fits;
        budget_->written += fits;
        return fits == size;
    }

    bool close() override { return inner_->close(); }

private:
    std::unique_ptr<FileWriter> inner_;
    std::shared_ptr<LimitedFiles::Budget> budget_;
};

}  // namespace

LimitedFiles::LimitedFiles(std::uint64_t budget) : budget_(std::make_shared<Budget>(Budget{budget})) {}

void LimitedFiles::set_budget(std::uint64_t bytes) { budget_->left = bytes; }
std::uint64_t LimitedFiles::bytes_left() const { return budget_->left; }
std::uint64_t LimitedFiles::bytes_written() const { return budget_->written; }
void LimitedFiles::refuse_open_write(PathMatch match) { refuse_open_ = std::move(match); }
void LimitedFiles::refuse_rename(PathMatch match) { refuse_rename_ = std::move(match); }

std::unique_ptr<FileWriter> LimitedFiles::open_write(const std::string& path) {
    // An unset matcher is tested first because calling an empty std::function throws.
    if (refuse_open_ && refuse_open_(path)) return nullptr;
    auto inner = DiskFiles::open_write(path);
    if (!inner) return nullptr;
    return std::make_unique<LimitedWriter>(std::move(inner), budget_);
}

bool LimitedFiles::rename(const std::string& from, const std::string& to) {
    if (refuse_rename_ && (refuse_rename_(from) || refuse_rename_(to))) return false;
    return DiskFiles::rename(from, to);
}

// Unlike a streamed write, this one stores everything or nothing: with 10 bytes left, 16 bytes
// fail and the budget stays at 10.
bool LimitedFiles::write_atomic(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (refuse_open_ && refuse_open_(path)) return false;
    // The temporary file would fill the disk and be removed again: nothing changes but the failure.
    if (bytes.size() > budget_->left) return false;
    // Charged after success, so a refused final rename costs no budget.
    if (!DiskFiles::write_atomic(path, bytes)) return false;
    budget_->left -= bytes.size();
    budget_->written += bytes.size();
    return true;
}

PathMatch path_contains(std::string part) {
    return [part = std::move(part)](const std::string& path) { return path.find(part) != std::string::npos; };
}

}  // namespace qm::test
