// quillmoor-content under a crowd, from the outside: hundreds of open push streams and clients that send half
// a header and stall leave room for a player's request; a body far larger than the server's limit is
// refused without being read into memory; slow readers of a large file cost the server no memory for it.
// The bounds on time are liveness bounds for a loaded machine, not speed goals (bench/content measures those).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "browser/content_server.h"
#include "support/temp_dir.h"
#include "tools/raw_http.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t mib = 1 << 20;

struct Crowd : ::testing::Test {
    void SetUp() override {
        raise_descriptor_limit();
        write_file(root / "remote-config.json", R"({"First_Zip": "{{base}}/packages/Game1.zip"})");
        // A large package that takes no room on disk: sparse, read as zeros.
        std::ofstream(root / "big.bin").close();
        fs::resize_file(root / "big.bin", 200 * mib);
        secret_file = write_push_secret(root.path());
        server = std::make_unique<ContentServer>(root.path(), root / "port",
                                                 std::vector<std::string>{"--secret-file", secret_file});
        ASSERT_TRUE(server->up());
        auth = "Authorization: Bearer " + read_push_secret(secret_file) + "\r\n";
    }
    std::vector<std::unique_ptr<RawConnection>> open(int count, const std::string& request) {
        std::vector<std::unique_ptr<RawConnection>> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(std::make_unique<RawConnection>(server->port()));
            EXPECT_TRUE(out.back()->open() && out.back()->send(request)) << i;
        }
        return out;
    }

    TempDir root;
    std::string secret_file, auth;
    std::unique_ptr<ContentServer> server;
};

TEST_F(Crowd, StreamsAndStalledClientsLeaveRoomForAPlayer) {
    auto streams = open(200, "GET /push/app-crowd/events HTTP/1.1\r\nHost: x\r\n\r\n");
    for (auto& s : streams) ASSERT_TRUE(s->read_until(": connected", 30000)) << "every stream is open";
    auto stalled = open(100, "GET /remote-config.json HTTP/1.1\r\nHost: x\r\nUser-Ag");
    auto stalled_bodies = open(10, "POST /push/app-crowd HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n" + auth + "\r\nhalf");
    auto readers = open(20, "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n");  // and never read

    const auto asked = Clock::now();
    const RawAnswer player =
        raw_request(server->port(), "GET /remote-config.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 20000);
    const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_EQ(player.status, 200);
    EXPECT_EQ(player.body, R"({"First_Zip": ")" + server->base() + R"(/packages/Game1.zip"})");
    EXPECT_LT(seconds, 5.0) << "a player is answered while the crowd waits (the usual time is milliseconds)";

    // Every stream is still there and hears a message.
    const std::string message = "POST /push/app-crowd HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 5\r\n" +
                                auth + "\r\nhello";
    EXPECT_EQ(raw_request(server->port(), message).body, R"({"delivered_to":200})");
    for (auto& s : streams) EXPECT_TRUE(s->read_until("data: hello\n", 30000));

    // A client that never finishes its header, or its body, is let go after the time-out (10 s each).
    const auto until = Clock::now() + std::chrono::seconds(60);
    for (auto& s : stalled_bodies) stalled.push_back(std::move(s));
    for (auto& s : stalled) {
        while (!s->closed() && Clock::now() < until) s->read_some(200);
        EXPECT_TRUE(s->closed());
    }
}

TEST_F(Crowd, AHugeBodyIsRefusedUnreadAndSlowReadersOfALargeFileCostNoMemory) {
    ASSERT_EQ(raw_request(server->port(), "GET /remote-config.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").status,
              200);
    const long idle = resident_kib(server->pid());
    ASSERT_GT(idle, 0);
    const std::string mebibyte(mib, 'x');
    char chunk_head[32];
    std::snprintf(chunk_head, sizeof chunk_head, "%llx\r\n", static_cast<unsigned long long>(mib));
    const std::string chunk = chunk_head + mebibyte + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        const std::string& piece;  // sent up to 200 MiB after the head
        int status;
    } cases[] = {
        {"a push of 200 MiB by its length", "POST /push/app-a HTTP/1.1\r\nHost: x\r\nContent-Length: 209715200\r\n" + auth,
         mebibyte, 413},
        {"a chunked push past the limit", "POST /push/app-a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n" + auth,
         chunk, 413},
        {"200 MiB to a path that takes no body", "POST /packages/none HTTP/1.1\r\nHost: x\r\nContent-Length: 209715200\r\n",
         mebibyte, 405},
        {"200 MiB of a push without the secret", "POST /push/app-a HTTP/1.1\r\nHost: x\r\nContent-Length: 209715200\r\n",
         mebibyte, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection client(server->port());
        ASSERT_TRUE(client.send(c.head + "\r\n" + c.piece));
        ASSERT_TRUE(client.read_until("\r\n\r\n", 20000)) << client.seen;
        EXPECT_EQ(client.seen.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << client.seen;
        EXPECT_NE(client.seen.find("Connection: close\r\n"), std::string::npos);
        // The rest, for as long as the server takes it: it reads and drops it, then closes.
        for (std::uint64_t sent = mib; sent < 200 * mib && client.send(c.piece, 5000); sent += mib) {
        }
        EXPECT_LT(resident_kib(server->pid()) - idle, 16 * 1024) << "KiB more than idle";
    }

    // Twenty slow readers of a 200 MiB file, each taking a little now and then.
    auto readers = open(20, "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
    std::vector<std::size_t> taken(readers.size());
    for (int round = 0; round < 20; ++round)
        for (std::size_t i = 0; i < readers.size(); ++i) taken[i] += readers[i]->read_some(50, 64 * 1024).size();
    for (std::size_t i = 0; i < readers.size(); ++i) {
        EXPECT_FALSE(readers[i]->closed());
        EXPECT_GT(taken[i], 0u) << "reader " << i << " is being sent the file";
    }
    const long with_readers = resident_kib(server->pid());
    EXPECT_LT(with_readers - idle, 16 * 1024) << "KiB more than idle with twenty readers of a 200 MiB file";
#ifndef __SANITIZE_ADDRESS__  // whose own bookkeeping is most of a sanitized server's memory
    EXPECT_LT(with_readers, 64 * 1024) << "KiB with twenty readers of a 200 MiB file";
#endif
}

}  // namespace
}  // namespace qm::test
