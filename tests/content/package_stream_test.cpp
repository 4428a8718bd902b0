// How a package gets onto the disk: streamed to a file beside the game folder, continued after a lost
// connection, checked against its digest, capped, and unpacked on a thread of its own that a stop can cut
// short without harming the installed game.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <filesystem>

#include "app/global.h"
#include "content/downloader_hub.h"
#include "content/package_unpacker.h"
#include "e2e/sim_harness.h"
#include "platform/net/body_file.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"

namespace qm::test {
namespace {

namespace stdfs = std::filesystem;

// Follows a package from the server to the disk: the partial file beside the game folder, the
// request that continues it, the digest and size checks, and the unpacking. The hub does its work
// while frames are run, by run_walk to the end or by frames() a few at a time. The later tests
// hook before_unpacking_entry, which the unpacking side calls with an entry's index; returning
// false stops the unpacking there and blocking holds it. What the hook shares with a test that is
// still running frames is atomic.
std::string pattern(std::size_t size) { return noise(size, 5); }

std::string digest_of(const std::vector<std::uint8_t>& bytes) { return sha256_hex(bytes.data(), bytes.size()); }

// The first start gets half of the body and must keep it; the second one, on the same data folder,
// asks for the rest only.
TEST_F(DownloaderTest, ADownloadCutShortIsContinuedWithARangeByTheNextStart) {
    const std::string data = new_data_folder();
    auto entries = package("v1");
    entries.push_back({"Build/media.bin", pattern(600000), true});
    const auto bytes = make_zip(entries);
    const std::string body(bytes.begin(), bytes.end());
    server.serve_droppable("/big.zip", body, "\"pkg-1\"", 1, body.size() / 2);
    const std::string url = server.url("/big.zip");

    auto hub = start_hub(data, {{"1", url, "", ""}}, 1);
    ASSERT_TRUE(hub->run_walk());
    // One line for the broken connection and one for each of the two empty addresses.
    EXPECT_EQ(hub->lines_starting("error: Error downloading game zip file: ").size(), 3u);
    EXPECT_EQ(Global::current_game_version[1], 0);
    EXPECT_EQ(stdfs::file_size(data + "/Game1.download"), body.size() / 2) << "what arrived is kept";
    // The first hub is gone before the second one opens the same data folder.
    hub.reset();

    hub = start_hub(data, {{"1", url, "", ""}}, 1);
    ASSERT_TRUE(hub->run_walk());
    const auto asks = server.ranges("/big.zip");
    ASSERT_EQ(asks.size(), 2u);
    // Bytes are counted from zero, so with N bytes on disk the first missing one has offset N and
    // the open-ended range starts there.
    EXPECT_EQ(asks[1].first, "bytes=" + std::to_string(body.size() / 2) + "-");
    // The tag of the first answer goes along, so that the two halves come from the same package.
    EXPECT_EQ(asks[1].second, "\"pkg-1\"");
    EXPECT_TRUE(hub->lines_starting("error: ").empty());
    EXPECT_EQ(hub->downloader().alert_text->text, "Resource Completed");
    EXPECT_EQ(Global::current_game_version[1], 1);
    // A plain comparison, since EXPECT_EQ would print both 600000-byte strings on a failure.
    EXPECT_TRUE(read_file(data + "/Game1/Build/media.bin") == pattern(600000));
    EXPECT_FALSE(stdfs::exists(data + "/Game1.download")) << "the archive goes once it is unpacked";
    EXPECT_FALSE(stdfs::exists(data + "/Game1.download.resume"));
}

// The configuration carries one digest for all addresses of the game. The first address serves a
// valid zip with other content, so the digest is the one thing that gives it away, and the second
// address then installs.
TEST_F(DownloaderTest, APackageWhoseDigestDiffersIsInvalidDataAndTheNextAddressIsTried) {
    const auto good = make_zip(package("good"));
    const auto other = make_zip(package("tampered"));
    struct Case {
        const char* what;
        std::string digest;
    } cases[] = {{"lowercase", digest_of(good)}, {"uppercase, as some tools print it", ""}};
    // The assignment yields the string itself, so the loop turns the stored digest into uppercase
    // in place.
    for (char& c : (cases[1].digest = digest_of(good))) c = static_cast<char>(std::toupper(c));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = new_data_folder();
        const std::string id = std::to_string(&c - cases);
        const std::string first = serve_bytes("/tampered" + id + ".zip", other);
        const std::string second = serve_bytes("/good" + id + ".zip", good);
        auto hub = start_hub(data, {{"1", first, second, "", c.digest}}, 1);
        ASSERT_TRUE(hub->run_walk());

        // The message shows the expected digest in lowercase in both cases, although the second
        // one was configured in uppercase.
        EXPECT_EQ(hub->lines_starting("error: "),
                  (std::vector<std::string>{"error: Error extracting zip file: the package's SHA-256 is " +
                                                digest_of(other) + ", not " + digest_of(good),
                                            "error: Error extracting files. Please try again."}));
        EXPECT_EQ(hub->downloader().alert_text->text, "Error extracting1");
        EXPECT_EQ(Global::current_game_version[1], 1);
        EXPECT_EQ(read_file(data + "/Game1/index.html"), "<html>good");
    }
}

// The 20000-byte file breaks the limit of 10000. The line is a download error and not an
// extraction error, so the package was turned away before unpacking; the small package passes
// under the same limit.
TEST_F(DownloaderTest, APackageLargerThanTheLimitIsRefusedAsItArrives) {
    const std::string data = new_data_folder();
    auto entries = package("big");
    entries.push_back({"Build/media.bin", pattern(20000), true});
    const std::string first = serve_zip("/over.zip", entries);
    const std::string second = serve_zip("/small.zip", package("small"));
    auto hub = start_hub(data, {{"1", first, second, ""}}, 1, nullptr, {{"max_package_bytes", "10000"}});
    ASSERT_TRUE(hub->run_walk());

    EXPECT_EQ(hub->lines_starting("error: "),
              (std::vector<std::string>{"error: Error downloading game zip file: body larger than the limit of "
                                        "10000 bytes"}));
    EXPECT_EQ(Global::current_game_version[1], 1);
    EXPECT_EQ(read_file(data + "/Game1/index.html"), "<html>small");
}

// The hook stops the unpacking at index 2, which leaves a staging folder with the page in it, as a
// killed process would. A second hub then has to clear that folder.
TEST_F(DownloaderTest, AStopWhileUnpackingLeavesTheOldGamePlayableAndTheNextStartPutsItRight) {
    const std::string data = new_data_folder();
    const std::string game = data + "/Game1";
    install_on_disk(game, "v1");
    auto entries = package("v2");
    entries.push_back({"Build/more.js", "more v2"});
    const std::string url = serve_zip("/v2.zip", entries);
    std::atomic<int> reached{0};
    auto hub = start_hub(data, {{"2", url, "", ""}}, 1);
    hub->downloader().before_unpacking_entry = [&](std::size_t index) {
        reached = static_cast<int>(index);
        return index < 2;  // the page and the folder are written, then the process "dies"
    };
    Global::current_game_version[1] = 1;
    // A fixed number of frames instead of run_walk, because this walk is not meant to complete.
    hub->frames(200);

    EXPECT_EQ(reached, 2);
    EXPECT_EQ(read_file(game + "/index.html"), "<html>v1") << "the installed game is untouched";
    EXPECT_EQ(read_file(game + "/Build/game.js"), "js v1");
    EXPECT_EQ(read_file(game + ".staging/index.html"), "<html>v2") << "the update was under way";
    EXPECT_EQ(Global::current_game_version[1], 1);
    EXPECT_FALSE(SimHarness::contains(hub->lines(), "log: Game1...Download Completed"));
    hub.reset();

    // The next start is offline (no configuration, none kept), so the downloader never runs; the leftovers
    // go anyway.
    stdfs::remove(data + "/remote-config.cache.json");
    // Built directly instead of through start_hub, which would supply a configuration.
    auto offline = std::make_unique<DownloaderHub>(data, server.url("/no-config.json"));
    offline->start(1);
    offline->frames(5);
    // Removed by the start itself, since no walk takes place here.
    EXPECT_FALSE(stdfs::exists(game + ".staging"));
    EXPECT_EQ(read_file(game + "/index.html"), "<html>v1");
    EXPECT_TRUE(stdfs::is_directory(game + "/Build"));
}

// The hook lets entry n through once `allowed` is at least n, so the test decides how far the
// unpacking gets while it runs frames and reads the slider.
TEST_F(DownloaderTest, FramesGoOnWhileAPackageUnpacksAndTheSliderFillsTheGamesLastPart) {
    const std::string data = new_data_folder();
    auto entries = package("v1");
    for (int i = 0; i < 8; ++i) entries.push_back({"Build/part" + std::to_string(i) + ".js", pattern(1000)});
    const std::string url = serve_zip("/parts.zip", entries);
    std::atomic<std::size_t> allowed{0};
    std::atomic<std::size_t> waiting_at{0};
    auto hub = start_hub(data, {{"1", url, "", ""}}, 2);
    hub->downloader().before_unpacking_entry = [&](std::size_t index) {
        // Published before the wait, so the test can see which entry is being held.
        waiting_at = index;
        while (index > allowed) std::this_thread::yield();
        return true;
    };
    // Off while the hook may hold the unpacking, and on again before the walk is run to its end.
    hub->waits_for_background = false;
    GameDownloader& d = hub->downloader();
    // Frames, each a little apart, until the thread has come to the entry (bounded by TestServer's wait).
    auto frames_until = [&](std::size_t index) {
        // Each poll runs one frame, because the download that leads up to the unpacking advances
        // with the frames.
        return TestServer::wait_until([&] {
            hub->frames(1);
            return waiting_at >= index;
        });
    };
    frames_until(1);
    // Entry 0 passed with `allowed` at 0 and entry 1 is held, so no higher index can have come.
    ASSERT_EQ(waiting_at, 1u);
    // The unpacking thread is held: the routine keeps coming back once per frame and the hub keeps running.
    hub->frames(3);
    const float held = d.downloadSlider->value;
    // With two games each has half of the slider. The download fills the first 90 percent of that
    // half, up to 0.45, and the unpacking the rest up to 0.5.
    EXPECT_GE(held, (1 - 0.1f) / 2);
    EXPECT_LT(held, 0.5f);
    EXPECT_EQ(Global::current_game_version[1], 0);
    // Lets entries 1 to 5 through; entry 6 is held again, so the game's half cannot fill up yet.
    allowed = 5;
    frames_until(5);
    // Entries handed to other threads before entry 5 may still be being written: frames until they are.
    EXPECT_TRUE(TestServer::wait_until([&] {
        hub->frames(1);
        return d.downloadSlider->value > held;
    })) << "it fills as entries are written";
    EXPECT_LT(d.downloadSlider->value, 0.5f);
    // Higher than any index, so the hook stops holding. Without it run_walk would wait for an
    // entry that is never let through.
    allowed = entries.size();
    hub->waits_for_background = true;
    ASSERT_TRUE(hub->run_walk());
    EXPECT_EQ(Global::current_game_version[1], 1);
}

// Restores the calling thread's CPUs however a test ends.
struct AffinityGuard {
    cpu_set_t saved;
    // The 0 means the calling thread, so the guard has to be created and destroyed on the same
    // one.
    AffinityGuard() { sched_getaffinity(0, sizeof saved, &saved); }
    ~AffinityGuard() { sched_setaffinity(0, sizeof saved, &saved); }
};

TEST_F(DownloaderTest, AHubPinnedToOneCpuUnpacksOnOneThread) {
    // Declared first and therefore destroyed last, after the hub.
    AffinityGuard guard;
    cpu_set_t one;
    CPU_ZERO(&one);
    // The CPU the thread is on at this moment is certain to be one it may use; a fixed number
    // might not be.
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the threads the hub makes from here inherit it

    const std::string data = new_data_folder();
    auto entries = package("v1");
    for (int i = 0; i < 16; ++i) entries.push_back({"Build/part" + std::to_string(i) + ".js", pattern(1000)});
    const std::string url = serve_zip("/parts.zip", entries);
    auto hub = start_hub(data, {{"1", url, "", ""}}, 1);
    std::set<std::thread::id> threads;  // the gate is never called by two threads at once
    hub->downloader().before_unpacking_entry = [&](std::size_t) {
        threads.insert(std::this_thread::get_id());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // room for any other thread to come
        return true;
    };
    ASSERT_TRUE(hub->run_walk());
    EXPECT_EQ(Global::current_game_version[1], 1);
    // Exactly one also rules out that the hook was not called at all.
    EXPECT_EQ(threads.size(), 1u);
}

}  // namespace
}  // namespace qm::test
