// The staging copy of an installed game (DiskFiles::link_tree) on the file system it runs on: natively
// hard links, in the web build's in-memory file system (which has none) copies. Either way the copy holds
// the same files, and replacing one in the copy leaves the original as it was. Exit status 1 on a fault.
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/fs/files.h"

int main() {
    qm::DiskFiles files;
    const std::string root = "/tmp/qm-fs-check-" + std::to_string(::getpid());
    const auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    bool ok = files.create_folders(root + "/game/Build") && files.write_atomic(root + "/game/index.html", bytes("page")) &&
              files.write_atomic(root + "/game/Build/level.js", bytes("level"));
    ok = ok && files.link_tree(root + "/game", root + "/staging");
    const auto copied = files.read_all(root + "/staging/Build/level.js");
    ok = ok && copied && *copied == bytes("level");
    ok = ok && files.write_atomic(root + "/staging/index.html", bytes("new page"));
    const auto original = files.read_all(root + "/game/index.html");
    ok = ok && original && *original == bytes("page");
    files.remove_tree(root);
    std::printf(ok ? "fs: the staging copy holds\n" : "fs: the staging copy is wrong\n");
    return ok ? 0 : 1;
}
