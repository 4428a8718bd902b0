/*
 * Tests the real-disk file layer in a temporary folder made anew for each test. Many results are
 * checked with helpers that go round DiskFiles (read_file, names_in, lstat), so a wrong answer
 * from the layer cannot confirm itself. Failures that a healthy disk would not give on request
 * come from LimitedFiles, which refuses chosen paths or runs out of bytes.
 */
#include "platform/fs/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <set>

#include "support/limited_files.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

using test::read_file;
using test::write_file;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Lists direct entries only, dot files included, so a temporary file left beside the target shows
// up without the test knowing its name.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Uses lstat, so a symbolic link would be described itself, not its target. On failure the test is
// marked failed but goes on with a zeroed struct.
struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

class DiskFilesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    DiskFiles files;
};

TEST_F(DiskFilesTest, WriteAtomicReplacesTheFileAndLeavesNothingElse) {
    const std::string target = dir / "save.json";
    write_file(target, "old");
    ASSERT_TRUE(files.write_atomic(target, bytes_of("new content")));
    EXPECT_EQ(read_file(target), "new content");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"save.json"});
}

TEST_F(DiskFilesTest, WriteAtomicKeepsTheOldFileWhenTheRenameIsRefused) {
    test::LimitedFiles limited;
    // Refusing only the rename lets the temporary file be written first, so the test reaches the
    // clean-up after a late failure.
    limited.refuse_rename(test::path_contains("save.json"));
    const std::string target = dir / "save.json";
    write_file(target, "old");

    EXPECT_FALSE(limited.write_atomic(target, bytes_of("new")));
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"save.json"}) << "the temporary file must be removed";
}

TEST_F(DiskFilesTest, WriteAtomicFailureOnTheRealDiskLeavesNoTemporaryFile) {
    // A folder in the way makes the real rename fail (a file cannot replace a folder).
    const std::string target = dir / "taken";
    ASSERT_TRUE(files.create_folders(target));
    write_file(target + "/inside", "keep");

    EXPECT_FALSE(files.write_atomic(target, bytes_of("new")));
    EXPECT_EQ(read_file(target + "/inside"), "keep");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"taken"});
}

TEST_F(DiskFilesTest, WriteAtomicIntoAMissingFolderFails) {
    EXPECT_FALSE(files.write_atomic(dir / "missing/save.json", bytes_of("x")));
    EXPECT_FALSE(files.exists(dir / "missing"));
}

TEST_F(DiskFilesTest, WriteAtomicOfNothingMakesAnEmptyFile) {
    const std::string target = dir / "empty";
    write_file(target, "old");
    // The file held three bytes before, so a length of 0 shows a real replacement and not a write
    // skipped for want of data.
    ASSERT_TRUE(files.write_atomic(target, {}));
    EXPECT_EQ(files.length(target), 0);
}

TEST_F(DiskFilesTest, LengthIsMinusOneForAnythingButAFile) {
    write_file(dir / "five", "12345");
    write_file(dir / "zero", "");
    files.create_folders(dir / "folder");
    // Zero is a valid length, so a missing file and a folder need a value outside the range of
    // sizes.
    EXPECT_EQ(files.length(dir / "five"), 5);
    EXPECT_EQ(files.length(dir / "zero"), 0);
    EXPECT_EQ(files.length(dir / "absent"), -1);
    EXPECT_EQ(files.length(dir / "folder"), -1);
}

TEST_F(DiskFilesTest, ExistenceQuestionsTellFilesFromFolders) {
    write_file(dir / "file", "x");
    files.create_folders(dir / "a/b/c");
    EXPECT_TRUE(files.folder_exists(dir / "a/b/c"));
    EXPECT_TRUE(files.exists(dir / "file"));
    EXPECT_TRUE(files.file_exists(dir / "file"));
    EXPECT_FALSE(files.folder_exists(dir / "file"));
    EXPECT_FALSE(files.file_exists(dir / "a"));
    EXPECT_FALSE(files.exists(dir / "nothing"));
    EXPECT_FALSE(files.create_folders(dir / "file/sub")) << "a file is in the way";
}

TEST_F(DiskFilesTest, RemoveFileLeavesFoldersAlone) {
    files.create_folders(dir / "folder");
    write_file(dir / "file", "x");
    // This folder is empty, and std::filesystem::remove would delete it; remove_file has to
    // refuse.
    EXPECT_FALSE(files.remove_file(dir / "folder"));
    EXPECT_TRUE(files.folder_exists(dir / "folder"));
    EXPECT_TRUE(files.remove_file(dir / "file"));
    EXPECT_FALSE(files.exists(dir / "file"));
    // A file that is already absent counts as removed.
    EXPECT_TRUE(files.remove_file(dir / "never-was"));
}

TEST_F(DiskFilesTest, RemoveTreeDoesNotFollowLinksOutOfTheTree) {
    files.create_folders(dir / "outside");
    write_file(dir / "outside/precious", "keep");
    files.create_folders(dir / "tree/sub");
    write_file(dir / "tree/sub/file", "x");
    // The link sits inside the tree but points beside it. Removal has to delete the link itself;
    // descending through it would delete the precious file.
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/link").c_str()), 0);

    EXPECT_TRUE(files.remove_tree(dir / "tree"));
    EXPECT_FALSE(files.exists(dir / "tree"));
    EXPECT_EQ(read_file(dir / "outside/precious"), "keep");
}

TEST_F(DiskFilesTest, RenameReplacesAnExistingFile) {
    write_file(dir / "a", "from a");
    write_file(dir / "b", "from b");
    EXPECT_TRUE(files.rename(dir / "a", dir / "b"));
    EXPECT_EQ(read_file(dir / "b"), "from a");
    EXPECT_FALSE(files.exists(dir / "a"));
    EXPECT_FALSE(files.rename(dir / "a", dir / "c"));
}

TEST_F(DiskFilesTest, OpenWriteTruncatesAndReadAllReadsBack) {
    const std::string target = dir / "out.bin";
    write_file(target, "a much longer old content");
    auto writer = files.open_write(target);
    ASSERT_TRUE(writer);
    // Successive writes append. Had the open not truncated, the file would read "abcdch longer old
    // content" instead of "abcd".
    EXPECT_TRUE(writer->write("ab", 2));
    EXPECT_TRUE(writer->write("cd", 2));
    EXPECT_TRUE(writer->close());
    EXPECT_EQ(files.read_all(target), bytes_of("abcd"));

    EXPECT_FALSE(files.read_all(dir / "absent").has_value());
    EXPECT_FALSE(files.read_all(dir.path()).has_value()) << "a folder is not a file";
    EXPECT_EQ(files.open_write(dir / "missing/out.bin"), nullptr);
}

class LinkTreeTest : public DiskFilesTest {
protected:
    void SetUp() override {
        files.create_folders(dir / "game/img/deep");
        files.create_folders(dir / "game/empty");
        write_file(dir / "game/index.html", "<html>");
        write_file(dir / "game/img/deep/a.png", "png");
        files.create_folders(dir / "elsewhere");
        write_file(dir / "elsewhere/secret", "s");
    }
};

TEST_F(LinkTreeTest, SharesInodesAndRecreatesFolders) {
    ASSERT_TRUE(files.link_tree(dir / "game", dir / "stage"));
    for (const std::string relative : {"index.html", "img/deep/a.png"}) {
        const auto source = stat_of(dir / "game/" + relative);
        const auto copy = stat_of(dir / "stage/" + relative);
        // Equal inode numbers mean one shared file, as both trees lie under the same temporary
        // folder. The link count of 2 is the source name plus the staged name; a copy would show
        // 1.
        EXPECT_EQ(source.st_ino, copy.st_ino) << relative;
        EXPECT_EQ(copy.st_nlink, 2u) << relative;
    }
    // An empty folder holds no file that would bring it along, and folders cannot be hard-linked,
    // so it has to be created for itself.
    EXPECT_TRUE(files.folder_exists(dir / "stage/empty"));
}

TEST_F(LinkTreeTest, SkipsSymbolicLinksWithoutFollowingThem) {
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "game/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "elsewhere/secret").c_str(), (dir / "game/filelink").c_str()), 0);
    ASSERT_TRUE(files.link_tree(dir / "game", dir / "stage"));
    EXPECT_FALSE(files.exists(dir / "stage/dirlink"));
    EXPECT_FALSE(files.exists(dir / "stage/filelink"));
    // A count of 1 shows that no hard link to the secret was made by resolving the link first.
    EXPECT_EQ(stat_of(dir / "elsewhere/secret").st_nlink, 1u);
}

TEST_F(LinkTreeTest, FailsWhenTheSourceIsNoFolderOrATargetFileExists) {
    EXPECT_FALSE(files.link_tree(dir / "absent", dir / "stage"));
    EXPECT_FALSE(files.link_tree(dir / "game/index.html", dir / "stage"));

    files.create_folders(dir / "stage");
    write_file(dir / "stage/index.html", "already here");
    // A target name already taken is an error, not an overwrite. Nothing is asserted about entries
    // that may have been linked before the clash.
    EXPECT_FALSE(files.link_tree(dir / "game", dir / "stage"));
    EXPECT_EQ(read_file(dir / "stage/index.html"), "already here");
}

TEST(PathJoin, PutsExactlyOneSlashBetweenPieces) {
    struct Case {
        const char* a;
        const char* b;
        const char* joined;
    };
    // An empty piece adds no slash: "" and "3" give "3", since "/3" would turn a relative path
    // into an absolute one. A lone "/" in front is kept, so "/" and "x" give "/x".
    const Case cases[] = {
        {"games", "3", "games/3"},       {"games/", "3", "games/3"},   {"games", "/3", "games/3"},
        {"games/", "/3", "games/3"},     {"", "3", "3"},               {"games", "", "games"},
        {"", "", ""},                    {"/", "x", "/x"},             {"a/b", "c/d.html", "a/b/c/d.html"},
        {"a", "../b", "a/../b"},  // no normalisation: callers that take names from outside check them
    };
    for (const auto& c : cases) EXPECT_EQ(path_join(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

TEST_F(DiskFilesTest, LimitedFilesCutsTheWriteThatCrossesTheBudget) {
    // With 5 bytes in all, "abc" leaves 2, so "defg" puts only "de" in the file and reports
    // failure, and "h" finds nothing left.
    test::LimitedFiles limited(5);
    const std::string target = dir / "part";
    auto writer = limited.open_write(target);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->write("abc", 3));
    EXPECT_FALSE(writer->write("defg", 4));
    EXPECT_FALSE(writer->write("h", 1));
    writer->close();
    EXPECT_EQ(read_file(target), "abcde");
    EXPECT_EQ(limited.bytes_left(), 0u);

    write_file(dir / "save", "old");
    // The budget is shared by the writes through this object and is spent by now, so the
    // replacement fails and the old content has to survive.
    EXPECT_FALSE(limited.write_atomic(dir / "save", bytes_of("new")));
    EXPECT_EQ(read_file(dir / "save"), "old");
}

TEST_F(DiskFilesTest, LimitedFilesRefusesMatchingOpens) {
    test::LimitedFiles limited;
    limited.refuse_open_write(test::path_contains("locked"));
    EXPECT_EQ(limited.open_write(dir / "locked.txt"), nullptr);
    EXPECT_FALSE(limited.exists(dir / "locked.txt"));
    EXPECT_NE(limited.open_write(dir / "free.txt"), nullptr);
}

// A pid that no process has now: a child that has exited and been waited for.
pid_t gone_pid() {
    const pid_t child = ::fork();
    // _exit ends the child without running exit handlers or flushing stdio buffers copied from the
    // parent, which could print test output twice.
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The pid is free only after the wait; until then the exited child is a zombie and its pid
    // still counts as existing.
    return child;
}

TEST_F(DiskFilesTest, StaleTemporariesOfATargetAreRemovedAndLiveWritersKept) {
    const std::string target = dir / "Quillmoor.txt";
    write_file(target, "save");
    // The number after "tmp-" is the writer's pid. A dead writer's file goes, and so does one with
    // this process's own pid. The parent's pid stands for another writer that still runs, whose
    // file stays unless it is old.
    const std::string dead = ".Quillmoor.txt.tmp-" + std::to_string(gone_pid()) + "-3-77";
    const std::string own = ".Quillmoor.txt.tmp-" + std::to_string(::getpid()) + "-0-1";
    const std::string live = ".Quillmoor.txt.tmp-" + std::to_string(::getppid()) + "-0-1";
    const std::string live_but_old = ".Quillmoor.txt.tmp-" + std::to_string(::getppid()) + "-1-1";
    const std::string unnamed = ".Quillmoor.txt.tmp-garbage";
    const std::string other = ".remote-config.cache.json.tmp-1-0-1";
    for (const auto& name : {dead, own, live, live_but_old, unnamed, other}) write_file(dir / name, "part");
    ASSERT_TRUE(files.create_folders(dir / ".Quillmoor.txt.tmp-folder"));
    // Has to follow write_file, which would make the time fresh again. At an hour old the file
    // goes although its pid is alive.
    std::filesystem::last_write_time(dir / live_but_old,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

    // The four are dead, own, live_but_old and unnamed, whose name has no pid to ask about.
    EXPECT_EQ(files.remove_stale_temporaries(target), 4);
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"Quillmoor.txt", live, other, ".Quillmoor.txt.tmp-folder"}))
        << "a writer that may still run keeps its file; another target's files and folders are not touched";
    EXPECT_EQ(read_file(target), "save");
    EXPECT_EQ(files.remove_stale_temporaries(dir / "missing/x.txt"), 0);
}

}  // namespace
}  // namespace qm
