// The body writer on its own: what it holds while the disk does not take its writes, and its digest.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/net/body_file.h"
#include "platform/net/sha256.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qm {
namespace {

// A pipe stands in for a disk that has stopped taking writes: the writer's write blocks once the pipe is
// full, until the test reads.
TEST(BodyFile, HoldsNoMoreThanItsBoundWhileTheDiskTakesNothingAndGoesOnOnceItDoes) {
    test::TempDir dir;
    const std::string path = dir / "slow.download";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    const std::string body = test::noise(4 * BodyFile::most_held_bytes, 5);
    constexpr std::size_t append_size = 16 * 1024;  // what a transfer hands over at a time
    std::size_t appended = 0;
    std::string received;
    auto drain = [&] {
        char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    };
    {
        BodyFile file(path, 0, true);
        while (appended < body.size()) {
            // The transfer asks before every append, as the real ones do; while busy the test is the disk.
            if (file.busy()) {
                // Nothing has been taken since busy: everything appended is held (the pipe's own buffer aside).
                ASSERT_LE(appended - received.size(), BodyFile::most_held_bytes + (1 << 20))
                    << "the writer held more than its bound while the disk lagged";
                drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const std::size_t n = std::min(append_size, body.size() - appended);
            file.append(body.data() + appended, n);
            appended += n;
        }
        file.finish();
        while (!file.finished()) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        drain();
        EXPECT_EQ(file.failure(), "");
        EXPECT_EQ(file.sha256(), sha256_hex(body.data(), body.size()));
    }
    ::close(reader);
    EXPECT_TRUE(received == body) << "the bytes arrived in order and whole";
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(sha256_hex(c.text.data(), c.text.size()), c.digest);
        Sha256 pieces;  // pieces that straddle the 64-byte blocks
        for (std::size_t at = 0; at < c.text.size(); at += 37) pieces.update(c.text.data() + at, std::min<std::size_t>(37, c.text.size() - at));
        EXPECT_EQ(pieces.final_hex(), c.digest);
        pieces.update(c.text.data(), c.text.size());
        EXPECT_EQ(pieces.final_hex(), c.digest) << "it starts over after a digest";
    }
}

}  // namespace
}  // namespace qm
