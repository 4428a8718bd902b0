// The console's ring: bounded, plain lines pushed out before warnings and errors, the drop count true, the
// levels and order as written, and never a secret or a query string in what it holds.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console/console_log.h"
#include "platform/net/redact.h"

namespace qm::test {
namespace {

std::string levels_of(const ConsoleLog& log) {
    std::string out;
    for (const auto& l : log.lines()) out += l.level == LogLevel::log ? 'l' : l.level == LogLevel::warning ? 'w' : 'e';
    return out;
}

LogLevel level_of(char c) { return c == 'l' ? LogLevel::log : c == 'w' ? LogLevel::warning : LogLevel::error; }

TEST(ConsoleLog, HoldsTheNewestLinesWithinItsBoundsAndCountsWhatItDrops) {
    // A ring of 6 lines, at most 3 plain and at most 4 warnings and errors (so 2 stay for plain lines).
    // l = log, w = warning, e = error, in the order written.
    struct Case {
        const char* written;
        const char* held;
        std::uint64_t dropped;
    } cases[] = {
        {"", "", 0},
        {"lll", "lll", 0},
        {"lllll", "lll", 2},              // plain lines push out plain lines only
        {"wewewe", "wewe", 2},            // as warnings and errors do, once they hold their share
        {"wewewel", "wewel", 2},
        {"wlwlwl", "wlwlwl", 0},
        {"wlwlwlll", "wwwlll", 2},        // a plain line never pushes out a warning
        {"lllwwwe", "llwwwe", 1},         // full: a warning or error pushes out the oldest plain line ...
        {"llleeeeee", "lleeee", 3},       // ... down to the plain lines' own share
        {"weeeeellllllll", "eeeell", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        ConsoleLog log({6, 3, 4});
        for (const char* p = c.written; *p; ++p) log.add(0, level_of(*p), std::string(1, *p));
        EXPECT_EQ(levels_of(log), c.held);
        EXPECT_EQ(log.dropped(), c.dropped);
        EXPECT_EQ(log.size() + log.dropped(), std::string(c.written).size());
    }
}

TEST(ConsoleLog, KeepsTimesTextsAndArrivalOrderAcrossBothKindsOfLine) {
    ConsoleLog log;
    log.add(0.5, LogLevel::log, "first");
    log.add(1.25, LogLevel::error, "second");
    log.add(2, LogLevel::warning, "third");
    log.add(3, LogLevel::log, "fourth");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    const char* texts[] = {"first", "second", "third", "fourth"};
    const LogLevel levels[] = {LogLevel::log, LogLevel::error, LogLevel::warning, LogLevel::log};
    const double times[] = {0.5, 1.25, 2, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].text, texts[i]);
        EXPECT_EQ(lines[i].level, levels[i]);
        EXPECT_EQ(lines[i].t, times[i]);
    }
    auto after = log.lines_after(lines[1].seq);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].text, "third");
}

TEST(ConsoleLog, NeverHoldsASecretOrAQueryString) {
    const std::string key = "QmConsoleTestKey-424242";
    add_secret(key);
    ConsoleLog log;
    log.add(0, LogLevel::error, "GET http://127.0.0.1:8765/sheet?id=7&key=" + key + " failed");
    log.add(0, LogLevel::log, "the key is " + key);
    log.add(0, LogLevel::warning, "https://host.example/a/b#frag and http://x.example/?q=1");
    // A secret right at the cut of an over-long line leaves no part of itself behind.
    log.add(0, LogLevel::log, std::string(ConsoleLog::max_text_bytes - 5, 'x') + key);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("QmConsoleTestKey"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("Key-4242"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find('?'), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find('#'), std::string::npos) << line.text;
        EXPECT_LE(line.text.size(), ConsoleLog::max_text_bytes + 3);
    }
    EXPECT_EQ(log.lines()[0].text, "GET http://127.0.0.1:8765/sheet failed");
    EXPECT_EQ(log.lines()[1].text, "the key is [redacted]");
    clear_secrets();
}

TEST(ConsoleLog, CutsOverLongLinesOnACharacterBoundary) {
    ConsoleLog log;
    std::string text = "a";
    while (text.size() < ConsoleLog::max_text_bytes + 10) text += "\xc3\xa9";  // é, two bytes each
    log.add(0, LogLevel::log, text);
    const std::string held = log.lines()[0].text;
    EXPECT_LT(held.size(), text.size());
    ASSERT_TRUE(held.ends_with("\u2026"));
    std::string body = held.substr(0, held.size() - std::string("\u2026").size());
    EXPECT_EQ(body.size() % 2, 1u) << "the 'a' and whole two-byte characters only";
}

TEST(ConsoleLog, LinesFromManyThreadsAreAllCountedHeldOrDropped) {
    ConsoleLog log({100, 60, 80});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 1000; ++i) log.add(i, i % 3 == 0 ? LogLevel::warning : LogLevel::log, "line");
            (void)t;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(log.size(), 100u);
    EXPECT_EQ(log.size() + log.dropped(), 4000u);
    EXPECT_EQ(log.last_seq(), 4000u);
    auto lines = log.lines();
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LT(lines[i - 1].seq, lines[i].seq);
}

}  // namespace
}  // namespace qm::test
