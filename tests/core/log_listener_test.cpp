// Listeners of the debug log see every line beside the runner's sink, from any thread, and stop seeing them
// the moment they are removed.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"

namespace qm::test {
namespace {

// Checks how the debug log fans out. The fixture swaps in a sink that records level and text
// pairs, keeps the sink it replaced and puts it back on tear-down, while each test adds and
// removes listeners of its own. The sink takes a mutex because the last test logs from several
// threads; the record is read without it only in tests where a single thread logs.
struct Recorded {
    LogLevel level;
    std::string line;
    bool operator==(const Recorded&) const = default;
};

class LogListenerTest : public testing::Test {
protected:
    void SetUp() override {
        old_sink_ = set_log_sink([this](LogLevel level, std::string_view line) {
            std::lock_guard lock(mutex_);
            // A string_view owns nothing, so the record keeps its own copy of the text to outlive
            // the call.
            sink_.push_back({level, std::string(line)});
        });
    }
    // The recording sink captures this, so it has to be replaced before the fixture is destroyed.
    void TearDown() override { set_log_sink(old_sink_); }

    std::mutex mutex_;
    std::vector<Recorded> sink_;
    LogSink old_sink_;
};

TEST_F(LogListenerTest, AListenerSeesLinesWithTheirLevelsWhileTheSinkKeepsItsOwn) {
    std::vector<Recorded> heard;
    debug_log("before");
    LogListenerId id = add_log_listener([&](LogLevel l, std::string_view s) { heard.push_back({l, std::string(s)}); });
    debug_log("one");
    debug_warning("two");
    debug_error("three");
    remove_log_listener(id);
    debug_log("after");
    EXPECT_EQ(heard, (std::vector<Recorded>{{LogLevel::log, "one"}, {LogLevel::warning, "two"}, {LogLevel::error, "three"}}));
    // Five lines are "before", the three the listener heard, and "after".
    EXPECT_EQ(sink_.size(), 5u) << "the runner's sink still gets every line";
}

TEST_F(LogListenerTest, ALineLoggedFromInsideAListenerReachesTheSinkOnly) {
    int calls = 0;
    LogListenerId id = add_log_listener([&](LogLevel, std::string_view s) {
        ++calls;
        // Logging on "outer" alone bounds the recursion: if "inner" did reach the listener, calls
        // would end at 2 and not loop for ever.
        if (s == "outer") debug_warning("inner");
    });
    debug_log("outer");
    remove_log_listener(id);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sink_, (std::vector<Recorded>{{LogLevel::log, "outer"}, {LogLevel::warning, "inner"}}));
}

TEST_F(LogListenerTest, LinesFromOtherThreadsArriveWhileListenersComeAndGo) {
    std::atomic<int> kept{0};
    LogListenerId steady = add_log_listener([&](LogLevel, std::string_view) { ++kept; });
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) debug_log("worker line");
        });
    std::thread churn([&] {
        while (!stop) {
            // A fresh heap counter each round, freed at the end of it, so a late call would touch
            // freed memory and not a local still alive.
            auto counter = std::make_unique<int>(0);
            LogListenerId id = add_log_listener([c = counter.get()](LogLevel, std::string_view) { ++*c; });
            remove_log_listener(id);  // after this returns the listener is never called: its state may go
        }
    });
    for (auto& w : writers) w.join();
    // Set after the writers are joined, so listeners come and go for as long as lines are being
    // logged.
    stop = true;
    churn.join();
    remove_log_listener(steady);
    // 4 threads of 500 lines each, none lost while the other listener was added and removed.
    EXPECT_EQ(kept.load(), 2000);
}

// A runner replaces the sink while workers log (the sim at its start and end, tests around a case). Each sink
// here counts into state of its own that is freed as soon as the replacement returns: a line must reach
// exactly one sink, and no line may reach a sink after it was replaced.
TEST_F(LogListenerTest, TheSinkIsReplacedWhileOtherThreadsWriteThroughIt) {
    constexpr int writers_count = 4;
    constexpr int lines_each = 2000;
    auto counting_sink = [](std::atomic<int>* counter) {
        return [counter](LogLevel, std::string_view) { counter->fetch_add(1, std::memory_order_relaxed); };
    };
    auto counter = std::make_unique<std::atomic<int>>(0);
    LogSink fixture_sink = set_log_sink(counting_sink(counter.get()));
    std::atomic<int> writers_left{writers_count};
    std::vector<std::thread> writers;
    for (int t = 0; t < writers_count; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < lines_each; ++i) debug_log("worker line");
            --writers_left;
        });
    int counted = 0;
    int swaps = 0;
    while (writers_left.load() > 0 || swaps < 50) {
        auto next = std::make_unique<std::atomic<int>>(0);
        set_log_sink(counting_sink(next.get()));
        counted += counter->load();
        counter = std::move(next);  // the replaced sink's state goes here
        ++swaps;
    }
    for (auto& w : writers) w.join();
    set_log_sink(std::move(fixture_sink));
    counted += counter->load();
    EXPECT_EQ(counted, writers_count * lines_each);
}

}  // namespace
}  // namespace qm::test
