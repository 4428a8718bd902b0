// Unpacking a downloaded package into its game folder: files that come out wrong, hostile archives, and the
// installed game surviving every failed or interrupted update.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "app/global.h"
#include "content/downloader_hub.h"
#include "e2e/sim_harness.h"
#include "platform/ui/text.h"
#include "support/limited_files.h"

namespace qm::test {
namespace {

namespace stdfs = std::filesystem;

// Runs whole downloads against a test server and checks what the game folder holds afterwards. A
// test builds an archive in memory, serves it under one or two addresses, starts a hub on a fresh
// data folder and lets its walk run to the end; then it compares the error lines, the alert, the
// recorded version and the files on disk. Disk failures come from Files substitutes handed to
// start_hub by pointer, so they are declared before the hub and outlive it. Broken archives are
// made by patching the finished bytes.
std::string pattern(std::size_t size) { return noise(size, 7); }

// A disk that fills up when the file `fills_on` is first opened (with `room` bytes left), and has room again
// from the moment `frees_on` is opened, as if someone else had freed space meanwhile.
class FillingFiles : public LimitedFiles {
public:
    FillingFiles(std::string fills_on, std::uint64_t room, std::string frees_on)
        : fills_on_(std::move(fills_on)), room_(room), frees_on_(std::move(frees_on)) {}

    // The budget changes before the call is passed on, so the file that triggers the change is
    // already opened under the new budget. filled_ lets the disk fill up once per object: a second
    // attempt at the same file no longer takes the first branch and keeps the room that frees_on
    // has given back.
    std::unique_ptr<FileWriter> open_write(const std::string& path) override {
        // Recorded before the base class is asked, so a refused open is in the list too.
        opened.push_back(path);
        if (!filled_ && path.ends_with(fills_on_)) {
            filled_ = true;
            set_budget(room_);
        } else if (path.ends_with(frees_on_)) {
            set_budget(std::numeric_limits<std::uint64_t>::max());
        }
        return LimitedFiles::open_write(path);
    }

    std::vector<std::string> opened;

private:
    std::string fills_on_;
    std::uint64_t room_;
    std::string frees_on_;
    bool filled_ = false;
};

// Index of the first path from `from` on that ends with `suffix`, or -1. Searching again from the
// last hit plus one finds the next attempt at the same file.
long position(const std::vector<std::string>& list, const std::string& suffix, long from = 0) {
    for (long i = from; i < static_cast<long>(list.size()); ++i)
        if (list[static_cast<std::size_t>(i)].ends_with(suffix)) return i;
    return -1;
}

// Offsets inside the two copies of an entry's header, for archives damaged on purpose.
constexpr std::size_t local_name_offset = 30;
// A four-byte field that lies 8 bytes before the name (30 - 22).
constexpr std::size_t local_size_offset = 22;
constexpr std::size_t central_name_offset = 46;
// Here the size lies 22 bytes before the name (46 - 24).
constexpr std::size_t central_size_offset = 24;

// Zip numbers are little-endian: byte i takes bits 8*i and up, so 10 becomes 0a 00 00 00 and 600
// << 20 (0x25800000) becomes 00 00 80 25. The caller must leave four bytes at `at`; nothing is
// checked here.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Declares another uncompressed size for entry `name`: in the central directory, and in the local header too.
std::function<void(std::vector<std::uint8_t>&)> declare_size(std::string name, std::uint32_t size, bool local) {
    // The patch runs after declare_size has returned, so it holds its own copies of the arguments.
    return [name = std::move(name), size, local](std::vector<std::uint8_t>& bytes) {
        // The local headers precede the central directory, so the first hit is the name in the
        // local header and the second the one in the directory. This needs a name that occurs
        // nowhere else in the archive, neither in file data nor inside another entry's name.
        const std::size_t first = find_bytes(bytes, name);
        const std::size_t second = find_bytes(bytes, name, first + 1);
        // A fatal assertion leaves just this lambda; the calling test goes on with the bytes
        // unpatched.
        ASSERT_NE(second, std::string::npos);
        // Stepping back from the name by its offset gives the start of the header, and the size
        // field is counted from there.
        if (local) put_u32(bytes, first - local_name_offset + local_size_offset, size);
        put_u32(bytes, second - central_name_offset + central_size_offset, size);
    };
}

// big.bin needs 5000 bytes and finds 1000, so the first address fails; opening after.js then lifts
// the limit. Both addresses serve the same entries, so the second one succeeds purely because the
// disk has room again.
TEST_F(DownloaderTest, AFileThatComesOutShortFailsTheUnpackingWhileLaterEntriesAreStillWritten) {
    const std::string data = new_data_folder();
    auto entries = package("full");
    entries.push_back({"Build/big.bin", pattern(5000)});
    entries.push_back({"Build/after.js", "after"});
    entries.push_back({"Build/last.txt", "last"});
    const std::string first = serve_zip("/full.zip", entries);
    const std::string second = serve_zip("/again.zip", entries);
    FillingFiles files(".staging/Build/big.bin", 1000, ".staging/Build/after.js");
    auto hub = start_hub(data, {{"1", first, second, ""}}, 1, &files);
    ASSERT_TRUE(hub->run_walk());

    // Comparing the full list also shows that the walk ended with the second address: going on to
    // the empty third one would have added an error line.
    EXPECT_EQ(hub->lines_starting("error: "),
              (std::vector<std::string>{"error: Error extracting file: Build/big.bin",
                                        "error: Error extracting files. Please try again."}));
    EXPECT_TRUE(SimHarness::index_of(hub->lines(), "log: 1st Game_Second_Zip_url..." + second) >
                SimHarness::index_of(hub->lines(), "error: Error extracting files. Please try again."));
    // The first attempt went on past the short file: the entries after it were opened (and, no line for
    // them, came out whole) before the second attempt began.
    const long big = position(files.opened, "/Build/big.bin");
    // Starts behind the first hit; without the + 1 it would find the same open again.
    const long big_again = position(files.opened, "/Build/big.bin", big + 1);
    ASSERT_GE(big, 0);
    EXPECT_GT(position(files.opened, "/Build/after.js", big), big);
    // If there had been no second attempt, big_again would be -1 and this comparison would fail.
    EXPECT_LT(position(files.opened, "/Build/last.txt", big), big_again);
    // The failure text of the first address is still shown although the second one installed the
    // game; a game installed at the first address ends with "Resource Completed", as in the next
    // test.
    EXPECT_EQ(hub->downloader().alert_text->text, "Error extracting1");
    EXPECT_EQ(Global::current_game_version[1], 1);
    // The full 5000 bytes, not the 1000 that fitted the first time.
    EXPECT_EQ(stdfs::file_size(data + "/Game1/Build/big.bin"), 5000u);
    EXPECT_EQ(read_file(data + "/Game1/Build/last.txt"), "last");
}

// The archive has no entries ending in a slash, so the folders can be known from the file names
// alone. level.bin needs three levels at once: Build, media and deep.
TEST_F(DownloaderTest, AnArchiveWithoutFolderEntriesInstallsWithItsFoldersMadeAsNeeded) {
    const std::string data = new_data_folder();
    const std::string url = serve_zip("/no-folders.zip", {{"index.html", "<html>flat"},
                                                          {"Build/game.js", "js flat"},
                                                          {"Build/media/deep/level.bin", pattern(3000)},
                                                          {"TemplateData/style.css", "css"}});
    auto hub = start_hub(data, {{"1", url, "", ""}}, 1);
    ASSERT_TRUE(hub->run_walk());

    // The message after << is evaluated only when the expectation fails, which is when the list
    // has an element; front() on an empty list would be undefined.
    EXPECT_TRUE(hub->lines_starting("error: ").empty()) << hub->lines_starting("error: ").front();
    EXPECT_EQ(hub->downloader().alert_text->text, "Resource Completed");
    EXPECT_EQ(Global::current_game_version[1], 1);
    // One request: the package installed at once and was not fetched again.
    EXPECT_EQ(server.hits("/no-folders.zip"), 1);
    EXPECT_EQ(read_file(data + "/Game1/Build/game.js"), "js flat");
    // Compares with a second call of pattern, which must give the same bytes for the same size.
    EXPECT_EQ(read_file(data + "/Game1/Build/media/deep/level.bin"), pattern(3000));
    EXPECT_EQ(read_file(data + "/Game1/TemplateData/style.css"), "css");
}

// "Build" is written as a plain file, so Build/game.js has no folder to go into. after.txt follows
// to show that the entries behind a failed one bring no error line of their own, while the package
// as a whole still counts as failed.
TEST_F(DownloaderTest, AFileStandingWhereAFolderIsNeededFailsThatEntryOnly) {
    const std::string data = new_data_folder();
    const std::string url = serve_zip("/file-in-the-way.zip", {{"index.html", "<html>x"},
                                                               {"Build", "a file, not a folder"},
                                                               {"Build/game.js", "js"},
                                                               {"after.txt", "after"}});
    auto hub = start_hub(data, {{"1", url, "", ""}}, 1);
    ASSERT_TRUE(hub->run_walk());

    const auto errors = hub->lines_starting("error: ");
    // Fatal, because the next lines index into the list. More than two lines are fine: the empty
    // second and third addresses add theirs.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], "error: Error extracting file: Build/game.js");
    EXPECT_EQ(errors[1], "error: Error extracting files. Please try again.");
    EXPECT_EQ(Global::current_game_version[1], 0);
    EXPECT_FALSE(stdfs::exists(data + "/Game1.staging"));
}

// The real disk, but the write of "Build/held.js" waits until "Build/bad.bin" has failed (its target removed
// a second time: once for the link, once for the broken file) and is then refused, as are those of
// "Build/later...".
class HoldingFiles : public DiskFiles {
public:
    // Counted after the removal has been carried out, so a waiter that sees the count knows the
    // file is gone. A removal that finds nothing counts as well, which is why the one made for the
    // link is included.
    bool remove_file(const std::string& path) override {
        const bool removed = DiskFiles::remove_file(path);
        if (path.ends_with(".staging/Build/bad.bin")) ++bad_removals;
        return removed;
    }
    std::unique_ptr<FileWriter> open_write(const std::string& path) override {
        // Searched for in the middle of the path because a number and ".js" follow. Returning null
        // is how an open is refused.
        if (path.find(".staging/Build/later") != std::string::npos) return nullptr;
        if (!path.ends_with(".staging/Build/held.js")) return DiskFiles::open_write(path);
        // Blocks the thread that unpacks held.js, so bad.bin can fail meanwhile only on another
        // thread. If the wait runs out the result is false, and the test reports that instead of
        // hanging.
        bad_failed_first = TestServer::wait_until([&] { return bad_removals >= 2; });
        return nullptr;
    }

    // Atomic because one unpacking thread counts while another one polls.
    std::atomic<int> bad_removals{0};
    std::atomic<bool> bad_failed_first{false};
};

// held.js comes before bad.bin in the archive but is made to fail after it, so the lines can be in
// archive order only if they are sorted rather than logged as they happen. The 40 later files keep
// other threads busy behind the refused entry.
TEST_F(DownloaderTest, AnEntryRefusedOnOneThreadEndsTheUnpackingWithTheLinesInArchiveOrderAndTheOldGameStays) {
    // With a single thread held.js would wait for a failure that cannot come until it returns.
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread: entries go one by one";
    const std::string data = new_data_folder();
    const std::string game = data + "/Game1";
    install_on_disk(game, "v1");
    auto entries = package("v2");
    entries.push_back({"Build/held.js", "held"});
    entries.push_back({"Build/before.js", "before"});
    entries.push_back({"Build/bad.bin", pattern(300 * 1024)});
    for (int i = 0; i < 40; ++i) entries.push_back({"Build/later" + std::to_string(i) + ".js", pattern(2000)});
    std::vector<std::uint8_t> bytes = make_zip(entries);
    // Both headers declare 10 bytes, so they agree with each other and it is the 300 KiB of data
    // that contradicts them.
    declare_size("Build/bad.bin", 10, true)(bytes);
    const std::string url = serve_bytes("/threads.zip", bytes);
    HoldingFiles files;
    auto hub = start_hub(data, {{"2", url, "", ""}}, 1, &files);
    // Version 1 recorded against version 2 offered makes this an update; with equal versions
    // nothing is fetched, as the leftovers test shows.
    Global::current_game_version[1] = 1;
    ASSERT_TRUE(hub->run_walk());

    EXPECT_TRUE(files.bad_failed_first) << "the broken entry failed on another thread while held.js waited";
    const auto errors = hub->lines_starting("error: ");
    // At least three, since the empty addresses that follow add lines of their own.
    ASSERT_GE(errors.size(), 3u);
    EXPECT_EQ(errors[0], "error: Error extracting file: Build/held.js") << "an earlier entry's line comes first";
    EXPECT_EQ(errors[1], "error: Error extracting zip file: Build/bad.bin: data longer than the declared 10 bytes");
    EXPECT_EQ(errors[2], "error: Error extracting files. Please try again.");
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& line) { return line.find("later") != std::string::npos; }),
              0)
        << "entries after the refused one that other threads had begun have no line";
    EXPECT_EQ(Global::current_game_version[1], 1);
    EXPECT_EQ(read_file(game + "/index.html"), "<html>v1");
    EXPECT_EQ(read_file(game + "/Build/game.js"), "js v1");
    EXPECT_EQ(read_file(game + "/Build/old.dat"), "old v1");
    // Nothing refuses before.js, so it may have been written to the staging folder; it must still
    // not reach the installed game.
    EXPECT_FALSE(stdfs::exists(game + "/Build/before.js"));
    EXPECT_FALSE(stdfs::exists(game + ".staging"));
    EXPECT_FALSE(stdfs::exists(data + "/Game1.download"));
}

// Each hostile entry stands between two harmless ones, and one bad entry must reject the whole
// archive, page included. The size limit is broken by 6000 bytes against 5000. The ratio case
// declares 600 << 20 = 629145600 bytes for 2000 real ones, about 314573 to 1, and changes the
// central directory alone.
TEST_F(DownloaderTest, HostileArchivesAreInvalidDataAndNothingLandsOutsideTheGameFolder) {
    using Patch = std::function<void(std::vector<std::uint8_t>&)>;
    struct Case {
        const char* what;
        std::vector<ZipEntryData> hostile;  // after a harmless page
        std::string reason;            // part of the message
        // Empty unless a case damages its archive, hence the test before the call below; calling
        // an empty std::function throws.
        Patch patch = {};
        DownloaderHub::SettingList settings = {};
    } cases[] = {
        {"a parent-folder step", {{"../evil.txt", "x"}}, "climbs out of the game folder: ../evil.txt"},
        {"steps out from inside a folder", {{"Build/", ""}, {"Build/../../evil.txt", "x"}}, "climbs out"},
        {"an absolute name", {{"/tmp/evil.txt", "x"}}, "absolute entry name: /tmp/evil.txt"},
        {"a backslash", {{"..\\evil.txt", "x"}}, "backslash"},
        {"a drive letter", {{"C:evil.txt", "x"}}, "drive letter"},
        {"a symbolic link", {{"evil.txt", "../../evil.txt", false, true}}, "symbolic link entry evil.txt"},
        {"data longer than declared", {{"evil.txt", pattern(300 * 1024)}}, "longer",
         declare_size("evil.txt", 10, true)},
        {"more than max_package_bytes", {{"evil.txt", std::string(6000, 'a')}}, "more than the limit of 5000", {},
         {{"max_package_bytes", "5000"}}},
        {"an absurd compression ratio", {{"evil.txt", pattern(2000)}}, "not a plausible package",
         declare_size("evil.txt", 600u << 20, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = new_data_folder();
        std::vector<ZipEntryData> entries{{"index.html", "<html>"}};
        entries.insert(entries.end(), c.hostile.begin(), c.hostile.end());
        entries.push_back({"after.txt", "after"});
        std::vector<std::uint8_t> bytes = make_zip(entries);
        if (c.patch) c.patch(bytes);
        // The position of the case in the array gives each archive its own address on the shared
        // server.
        const std::string url = serve_bytes("/hostile" + std::to_string(&c - cases) + ".zip", bytes);
        auto hub = start_hub(data, {{"1", url, "", ""}}, 1, nullptr, c.settings);
        ASSERT_TRUE(hub->run_walk());

        const auto errors = hub->lines_starting("error: ");
        ASSERT_EQ(errors.size(), 4u);  // this archive, then the two empty addresses
        // rfind with position 0 looks at the start only, so this asks whether the line begins with
        // the text.
        EXPECT_EQ(errors[0].rfind("error: Error extracting zip file: ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        EXPECT_EQ(errors[1], "error: Error extracting files. Please try again.");
        EXPECT_EQ(hub->downloader().alert_text->text, "Error extracting1");
        EXPECT_EQ(Global::current_game_version[1], 0);
        // An escaped file would lie outside Game1, where the two checks below cannot see it.
        EXPECT_TRUE(files_named("evil.txt").empty());
        // is_empty throws for a missing folder, so this also requires that Game1 exists.
        EXPECT_TRUE(stdfs::is_empty(data + "/Game1")) << "nothing of the archive is kept";
        EXPECT_FALSE(stdfs::exists(data + "/Game1.staging"));
    }
}

// Game1 starts as a v1 tree and is offered v2, under failures at different stages: in the archive,
// on the disk, and at either of the two renames that swap the folders. In the failing cases the
// result must be the complete v1 tree, not a mixture.
TEST_F(DownloaderTest, AnUpdateReplacesTheInstalledGameOnlyOnceItUnpackedCompletely) {
    struct Case {
        const char* what;
        std::vector<ZipEntryData> extra;  // after the new page and Build/game.js
        // A factory, so that a case gets a fresh disk whose budget and refusals nobody has used
        // up.
        std::function<std::unique_ptr<Files>()> files;
        bool updated;
    };
    auto disk = [] { return std::make_unique<DiskFiles>(); };
    // The swap first moves Game1 to Game1.old and then Game1.staging to Game1. Refusing ".old"
    // stops it before anything has moved; refusing ".staging" stops it when Game1 is already
    // aside, so the old folder has to be brought back.
    auto refuse_rename = [](const char* part) {
        // Holds the bare pointer, which is fine for the string literals passed below. The return
        // type is spelled out because the local is a pointer to LimitedFiles and has to convert to
        // one to Files.
        return [part]() -> std::unique_ptr<Files> {
            auto files = std::make_unique<LimitedFiles>();
            files->refuse_rename(path_contains(part));
            return files;
        };
    };
    const Case cases[] = {
        {"complete: new files in, older ones kept", {}, disk, true},
        {"an entry that climbs out, after the page was rewritten", {{"../evil.txt", "x"}}, disk, false},
        {"the disk fills on the last file",
         {{"Build/big.bin", pattern(5000)}},
         [] { return std::make_unique<FillingFiles>("/Build/big.bin", 10, "never"); },
         false},
        {"the new folder cannot be moved into place", {}, refuse_rename(".staging"), false},
        {"the installed folder cannot be moved aside", {}, refuse_rename(".old"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = new_data_folder();
        const std::string game = data + "/Game1";
        install_on_disk(game, "v1");
        auto entries = package("v2");
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        const std::string url = serve_zip("/update" + std::to_string(&c - cases) + ".zip", entries);
        auto files = c.files();
        auto hub = start_hub(data, {{"2", url, "", ""}}, 1, files.get());
        Global::current_game_version[1] = 1;
        ASSERT_TRUE(hub->run_walk());

        const std::string tag = c.updated ? "v2" : "v1";
        EXPECT_TRUE(stdfs::is_directory(game + "/Build")) << "still playable";
        // In the failing cases the v2 page may already have been unpacked, but into the staging
        // folder, so the installed page still reads v1.
        EXPECT_EQ(read_file(game + "/index.html"), "<html>" + tag);
        EXPECT_EQ(read_file(game + "/Build/game.js"), "js " + tag);
        // The v2 package has no old.dat, so after a successful swap the file must have been
        // carried over from the v1 tree.
        EXPECT_EQ(read_file(game + "/Build/old.dat"), "old v1") << "files the archive lacks stay";
        EXPECT_EQ(Global::current_game_version[1], c.updated ? 2 : 1);
        EXPECT_EQ(SimHarness::contains(hub->lines(), "error: Error extracting files. Please try again."), !c.updated);
        EXPECT_FALSE(stdfs::exists(game + ".staging"));
        // Gone either way: removed after a completed swap, moved back after a failed one.
        EXPECT_FALSE(stdfs::exists(game + ".old"));
        EXPECT_TRUE(files_named("evil.txt").empty());
        hub.reset();
    }
}

// Lays out the folders as a stop at different moments would leave them, then starts a hub. Without
// Game1 the tree in .old returns, even if a staging tree lies ready; with Game1 in place the other
// two are dropped. The tags only tell the trees apart: the recorded version is 1 in each case.
TEST_F(DownloaderTest, LeftoversOfAnInterruptedUpdateArePutRightBeforeTheGameIsExamined) {
    struct Case {
        const char* what;
        const char* game;     // tag of the tree in Game1, or nullptr
        const char* old;      // in Game1.old
        const char* staging;  // in Game1.staging
        const char* result;   // tag in Game1 afterwards
    } cases[] = {
        {"stopped between the two renames", nullptr, "v1", "v2", "v1"},
        {"stopped after the swap", "v2", "v1", nullptr, "v2"},
        {"stopped while unpacking", "v1", nullptr, "v2", "v1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = new_data_folder();
        const std::string game = data + "/Game1";
        if (c.game) install_on_disk(game, c.game);
        if (c.old) install_on_disk(game + ".old", c.old);
        if (c.staging) install_on_disk(game + ".staging", c.staging);
        // Nothing is served under this address; it is there so that a request for it would be
        // counted.
        const std::string path = "/never" + std::to_string(&c - cases) + ".zip";
        auto hub = start_hub(data, {{"1", server.url(path), "", ""}}, 1);
        Global::current_game_version[1] = 1;
        ASSERT_TRUE(hub->run_walk());

        EXPECT_EQ(server.hits(path), 0) << "the installed game is current";
        EXPECT_EQ(read_file(game + "/index.html"), std::string("<html>") + c.result);
        EXPECT_FALSE(stdfs::exists(game + ".staging"));
        EXPECT_FALSE(stdfs::exists(game + ".old"));
        // The text for a game that was already current, unlike "Resource Completed" after an
        // installation.
        EXPECT_EQ(hub->downloader().alert_text->text, "Resource Downloaded");
    }
}

}  // namespace
}  // namespace qm::test
