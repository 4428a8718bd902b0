/*
 * Replays traced file-system steps on an in-memory tree and writes out the states a power cut
 * could leave. Each node keeps its live state beside that of its last sync: steps change the live
 * one, and sync steps copy it to the other. cuts() lists what may be lost at this moment, and
 * materialise() builds one such state on disk. A Cut holds positions in the current list of
 * unsynced folders, so it has to be used before the next apply().
 */
#include "fs/power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace stdfs = std::filesystem;

// Drops the root slash, "." and the empty part a trailing slash gives: "/a/b/" yields a and b.
// ".." would be kept, so callers normalise first.
std::vector<std::string> parts_of(const std::string& relative) {
    std::vector<std::string> parts;
    for (const auto& p : stdfs::path(relative)) {
        const std::string s = p.string();
        if (!s.empty() && s != "." && s != "/") parts.push_back(s);
    }
    return parts;
}

}  // namespace

PowerCutDisk::PowerCutDisk(const std::string& root) : root_(stdfs::path(root).lexically_normal().string()) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    // The root has to be the first node made, as find(), create_folder and the walks start at
    // index 0.
    make(true);
    load(0, root_);
}

// Nodes are never removed, so an index stays valid. A reference may not: push_back can move the
// nodes, so look a node up again after make().
std::size_t PowerCutDisk::make(bool folder) {
    nodes_.push_back(Node{});
    nodes_.back().folder = folder;
    return nodes_.size() - 1;
}

void PowerCutDisk::load(std::size_t folder, const std::string& path) {
    for (const auto& entry : stdfs::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        // Asks about the entry itself, so a link to a folder is not walked into.
        const bool is_folder = entry.symlink_status().type() == stdfs::file_type::directory;
        const std::size_t id = make(is_folder);
        if (is_folder) {
            load(id, entry.path().string());
        } else {
            const std::string content = read_file(entry.path().string());
            nodes_[id].data = nodes_[id].synced = std::vector<std::uint8_t>(content.begin(), content.end());
        }
        nodes_[folder].names[name] = nodes_[folder].synced_names[name] = id;
    }
}

// apply() relies on three outcomes. The path exists: its node comes back. Only the last part is
// missing: the result is none, but parent and name say where it would go. An earlier part is
// missing or is a file: none, and parent stays as the caller set it.
std::size_t PowerCutDisk::find(const std::string& path, std::size_t* parent, std::string* name) const {
    const std::string normal = stdfs::path(path).lexically_normal().string();
    // The character after the root must be a slash, or "/tmp/ab" would pass as lying under
    // "/tmp/a".
    if (normal.compare(0, root_.size(), root_) != 0 || (normal.size() > root_.size() && normal[root_.size()] != '/'))
        return none;
    const std::vector<std::string> parts = parts_of(normal.substr(root_.size()));
    std::size_t at = 0, holder = none;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        holder = at;
        if (name) *name = parts[i];
        if (at == none || !nodes_[at].folder) return none;
        const auto it = nodes_[at].names.find(parts[i]);
        at = it == nodes_[at].names.end() ? none : it->second;
        if (at == none && i + 1 < parts.size()) return none;
    }
    if (parent) *parent = holder;
    return at;
}

void PowerCutDisk::apply(const FsStep& step) {
    std::size_t parent = none;
    std::string name;
    const std::size_t at = find(step.path, &parent, &name);
    switch (step.kind) {
        case FsStep::Kind::create_file:
            if (at != none) {
                // Truncation touches only the live bytes, so until the next sync a cut can bring
                // the old content back.
                nodes_[at].data.clear();
            } else if (parent != none) {
                const std::size_t id = make(false);
                nodes_[parent].names[name] = id;
            }
            break;
        case FsStep::Kind::write:
            if (at != none) nodes_[at].data.insert(nodes_[at].data.end(), step.bytes.begin(), step.bytes.end());
            break;
        case FsStep::Kind::sync_file:
            if (at != none) nodes_[at].synced = nodes_[at].data;
            break;
        case FsStep::Kind::create_folder: {
            const std::string normal = stdfs::path(step.path).lexically_normal().string();
            if (normal.compare(0, root_.size(), root_) != 0) break;
            // Walks from the root and makes each missing folder on the way; find() gives up at the
            // first gap.
            std::size_t folder = 0;
            for (const std::string& part : parts_of(normal.substr(root_.size()))) {
                auto it = nodes_[folder].names.find(part);
                if (it == nodes_[folder].names.end()) {
                    const std::size_t id = make(true);
                    it = nodes_[folder].names.emplace(part, id).first;
                }
                folder = it->second;
            }
            break;
        }
        case FsStep::Kind::remove:
            // Only the name goes. The node stays, since synced names or another hard link may
            // still lead to it.
            if (at != none) nodes_[parent].names.erase(name);
            break;
        case FsStep::Kind::rename:
        case FsStep::Kind::link: {
            std::size_t to_parent = none;
            std::string to_name;
            find(step.to, &to_parent, &to_name);
            if (at == none || to_parent == none) break;
            // Erasing before inserting keeps the entry when both paths are the same. A file
            // replaced here stays in synced_names if it was there at the last sync, so a cut can
            // show it again.
            if (step.kind == FsStep::Kind::rename) nodes_[parent].names.erase(name);
            nodes_[to_parent].names[to_name] = at;
            break;
        }
        case FsStep::Kind::sync_folder:
            // Covers the names directly in this folder, neither the files' content nor the names
            // in subfolders.
            if (at != none) nodes_[at].synced_names = nodes_[at].names;
            break;
        case FsStep::Kind::sync_tree:
            if (at != none) sync_below(at);
            break;
    }
}

void PowerCutDisk::sync_below(std::size_t id) {
    Node& node = nodes_[id];
    node.synced = node.data;
    node.synced_names = node.names;
    if (node.folder)
        for (const auto& entry : node.names) sync_below(entry.second);
}

// Ascending node order is what the positions in a Cut refer to; unsynced_folders() and
// materialise() both rely on it.
std::vector<std::size_t> PowerCutDisk::unsynced_folder_nodes() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].folder && nodes_[i].names != nodes_[i].synced_names) out.push_back(i);
    return out;
}

std::vector<std::string> PowerCutDisk::unsynced_folders() const {
    // Paths by the names a folder has now, or had when last synced.
    std::map<std::size_t, std::string> paths{{0, "."}};
    std::function<void(std::size_t, const std::string&)> walk = [&](std::size_t folder, const std::string& path) {
        // emplace succeeds once per folder, which ends the walk even where live and synced names
        // lead to the same one.
        for (const auto* names : {&nodes_[folder].names, &nodes_[folder].synced_names})
            for (const auto& [n, id] : *names)
                if (nodes_[id].folder && paths.emplace(id, path + "/" + n).second) walk(id, path + "/" + n);
    };
    walk(0, ".");
    std::vector<std::string> out;
    for (std::size_t id : unsynced_folder_nodes()) out.push_back(paths.count(id) ? paths[id] : "<unreachable>");
    return out;
}

// Gives 3 cuts with no unsynced folder, 6 with one and 12 with two (none, both, each alone, times
// three fates). With a single folder, "all" and "alone" are the same, so it is added once.
std::vector<PowerCutDisk::Cut> PowerCutDisk::cuts() const {
    const std::size_t folders = unsynced_folder_nodes().size();
    std::vector<std::vector<std::size_t>> reverts{{}};
    if (folders > 0) {
        std::vector<std::size_t> all(folders);
        for (std::size_t i = 0; i < folders; ++i) all[i] = i;
        reverts.push_back(all);
    }
    if (folders > 1)
        for (std::size_t i = 0; i < folders; ++i) reverts.push_back({i});
    std::vector<Cut> out;
    for (const auto& r : reverts)
        for (Content c : {Content::kept, Content::dropped, Content::cut}) out.push_back(Cut{r, c});
    return out;
}

std::string PowerCutDisk::Cut::describe(const PowerCutDisk& disk) const {
    const std::vector<std::string> names = disk.unsynced_folders();
    std::string text = content == Content::kept ? "unsynced content kept" : content == Content::dropped
                                                                              ? "unsynced content dropped"
                                                                              : "unsynced content cut in half";
    text += reverted_folders.empty() ? ", every name kept" : ", names reverted in";
    for (std::size_t i : reverted_folders) text += " " + names[i];
    return text;
}

void PowerCutDisk::materialise(const Cut& cut, const std::string& target) const {
    const std::vector<std::size_t> folders = unsynced_folder_nodes();
    std::vector<std::size_t> reverted;
    for (std::size_t i : cut.reverted_folders) reverted.push_back(folders[i]);
    write_out(0, target, cut, reverted);
}

void PowerCutDisk::write_out(std::size_t folder, const std::string& target, const Cut& cut,
                             const std::vector<std::size_t>& reverted) const {
    const Node& node = nodes_[folder];
    // Each folder is decided for itself: a reverted one may still hold a subfolder that shows its
    // live names.
    const bool revert = std::find(reverted.begin(), reverted.end(), folder) != reverted.end();
    for (const auto& [name, id] : revert ? node.synced_names : node.names) {
        const Node& child = nodes_[id];
        const std::string path = target + "/" + name;
        if (child.folder) {
            stdfs::create_directory(path);
            write_out(id, path, cut, reverted);
            continue;
        }
        std::vector<std::uint8_t> bytes = child.data;
        if (child.data != child.synced && cut.content != Content::kept) {
            // For a file never synced this is empty, so its name appears with zero bytes.
            bytes = child.synced;
            const bool appended = child.data.size() > child.synced.size() &&
                                  std::equal(child.synced.begin(), child.synced.end(), child.data.begin());
            if (cut.content == Content::cut) {
                // Appended content is cut in the new part only: synced "abcd" and live "abcdefgh"
                // give 4 + 4/2 = 6 bytes, "abcdef". If the synced bytes are no prefix, the cut
                // counts from the start: 8 live bytes leave the first 4.
                const std::size_t from = appended ? child.synced.size() : 0;
                const std::size_t kept = from + (child.data.size() - from) / 2;
                bytes.assign(child.data.begin(), child.data.begin() + static_cast<long>(kept));
            }
        }
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace qm::test
