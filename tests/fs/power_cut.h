// What a power cut can leave of a folder, built from the trace of the changes made to it (FsStep). The model
// is the strict one: a file's content is durable only once it was synced, a name in a folder (created,
// renamed, linked, removed) only once that folder was synced. Everything there at the start is durable.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/fs/files.h"

namespace qm::test {

class PowerCutDisk {
public:
    // The tree under `root` as it is on the real disk now, all of it durable.
    explicit PowerCutDisk(const std::string& root);

    // Applies one traced step; steps outside the root, or on names the trace never made (files another
    // layer wrote directly), change nothing.
    void apply(const FsStep& step);

    // How the states of one moment differ: which folders keep only their synced names, and what becomes of
    // content written since the file's last sync (kept, dropped, or cut to half).
    enum class Content { kept, dropped, cut };
    struct Cut {
        std::vector<std::size_t> reverted_folders;  // indexes into unsynced_folders(); all of them for "strict"
        Content content = Content::kept;
        std::string describe(const PowerCutDisk& disk) const;
    };
    // The folders whose names changed since their last sync, by path under the root.
    std::vector<std::string> unsynced_folders() const;
    // Every cut worth trying now: every name kept, every folder reverted, each folder reverted alone; each
    // with the three fates of unsynced content.
    std::vector<Cut> cuts() const;
    // Writes the state the cut leaves into the empty folder `target`.
    void materialise(const Cut& cut, const std::string& target) const;

private:
    struct Node {
        bool folder = false;
        std::vector<std::uint8_t> data, synced;
        std::map<std::string, std::size_t> names, synced_names;
    };
    std::vector<Node> nodes_;  // nodes_[0] is the root
    std::string root_;

    void load(std::size_t folder, const std::string& path);
    // The node a path names now, or `none`; `parent` gets the folder that holds it and `name` its last part.
    std::size_t find(const std::string& path, std::size_t* parent = nullptr, std::string* name = nullptr) const;
    std::size_t make(bool folder);
    std::vector<std::size_t> unsynced_folder_nodes() const;
    void sync_below(std::size_t id);
    void write_out(std::size_t folder, const std::string& target, const Cut& cut,
                   const std::vector<std::size_t>& reverted) const;
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
};

}  // namespace qm::test
