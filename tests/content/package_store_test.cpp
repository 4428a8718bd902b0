// What a start makes of the trees an interrupted update left: the sealed tree wins, the only whole copy is
// never removed, and nothing of the update stays behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "content/package_store.h"
#include "platform/fs/files.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace stdfs = std::filesystem;

enum class Tree { none, whole, sealed };

void lay(const std::string& folder, Tree tree, const std::string& tag) {
    if (tree == Tree::none) return;
    stdfs::create_directories(folder + "/Build");
    write_file(folder + "/index.html", tag);
    if (tree == Tree::sealed) write_file(folder + "/" + install_marker, "whole\n");
}

TEST(RecoverLeftovers, TheSealedTreeStaysAndTheInstalledOneComesBackOtherwise) {
    struct Case {
        const char* what;
        Tree game, old, staging;
        const char* expected;  // what Game1/index.html holds afterwards
    } cases[] = {
        {"moved aside, the new tree not yet in", Tree::none, Tree::sealed, Tree::sealed, "old"},
        {"moved aside before anything was sealed", Tree::none, Tree::whole, Tree::none, "old"},
        {"swapped in, sealed", Tree::sealed, Tree::whole, Tree::none, "new"},
        {"swapped in over a sealed install", Tree::sealed, Tree::sealed, Tree::none, "new"},
        // A power cut that kept the swap but not the tree's last write: the seal is missing.
        {"swapped in, its seal lost", Tree::whole, Tree::sealed, Tree::none, "old"},
        // Trees of a hub from before seals, whose renames alone decided.
        {"swapped in by an older hub", Tree::whole, Tree::whole, Tree::none, "new"},
        {"unpacking", Tree::sealed, Tree::none, Tree::whole, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        const std::string game = data / "Game1";
        lay(game, c.game, "new");
        lay(game + ".old", c.old, "old");
        lay(game + ".staging", c.staging, "staging");
        DiskFiles files;
        recover_all_leftovers(files, data.path());
        EXPECT_EQ(read_file(game + "/index.html"), c.expected);
        EXPECT_TRUE(stdfs::is_directory(game + "/Build"));
        EXPECT_FALSE(stdfs::exists(game + ".old"));
        EXPECT_FALSE(stdfs::exists(game + ".staging"));
    }
}

}  // namespace
}  // namespace qm::test
