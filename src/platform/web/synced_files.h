// The data folder of the browser runner lives in the page's IndexedDB: the files are worked on in memory and
// written back by the runner after each crash-safe write (a save, a record, an installed package's swap),
// so that what such a write promised survives a reload.
#pragma once

#include <atomic>

#include "platform/fs/files.h"

namespace qm {

class SyncedFiles : public DiskFiles {
public:
    bool write_atomic(const std::string& path, const std::vector<std::uint8_t>& bytes) override {
        bool ok = DiskFiles::write_atomic(path, bytes);
        changed_ = true;
        return ok;
    }
    bool rename(const std::string& from, const std::string& to) override {
        bool ok = DiskFiles::rename(from, to);
        changed_ = true;
        return ok;
    }
    bool remove_tree(const std::string& path) override {
        bool ok = DiskFiles::remove_tree(path);
        changed_ = true;
        return ok;
    }
    // Whether a crash-safe write happened since the last call.
    bool take_changed() { return changed_.exchange(false); }

private:
    std::atomic<bool> changed_{false};
};

}  // namespace qm
