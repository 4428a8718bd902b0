// The push session every runner shares, over a transport that records what it is asked: what a stream's
// bytes or a platform's whole messages become (shown, held back, dropped for their size), when a lost stream
// is opened again and naming which id, and what the service reports at which level.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/push/push_session.h"

namespace qm {
namespace {

// Drives one PushSession through scripted turns and compares what it did with what was expected.
// Two fakes stand on either side of the session: one answers its permission questions, the other
// records the opens, retry delays and notifications it asks for. No socket or timer runs, so the
// test itself plays the stream and the clock by calling the session directly. A step table covers
// the stream's turns, and separate tests cover the size limit, a missing id and a report raised
// inside a report. Log lines are caught by swapping the global sink, which has to be put back
// before the vector it fills goes away.
struct Allowed : Permissions {
    bool granted = true;
    // Answers yes for one exact permission name only, so a session asking about another one would
    // show nothing and fail the cases that expect a notification. A test flips `granted` between
    // steps, so the answer has to be fetched anew for each message.
    bool is_granted(const std::string& name) const override {
        return granted && name == "android.permission.POST_NOTIFICATIONS";
    }
    void ask(const std::string&) override {}
};

struct Recorder : PushTransport {
    std::vector<std::string> opened;  // the last id each stream was opened with ("-" for none)
    std::vector<double> retries;
    std::vector<std::string> shown;
    bool can_show = true;
    // Set after construction, because the session takes the transport by reference and so has to
    // be built second.
    PushSession* session = nullptr;  // set: a failing notify reports through it, as the desktop's does

    void open(const std::string& address, const std::string& last_event_id) override {
        EXPECT_EQ(address, "http://h/push/app%201/events");
        opened.push_back(last_event_id.empty() ? "-" : last_event_id);
    }
    // Only records the delay. Nothing fires later; a `retry` step stands in for the timer running
    // out.
    void retry_after(double seconds) override { retries.push_back(seconds); }
    bool notify(const std::string& title, const std::string& body) override {
        if (!can_show) {
            // The report is made while the session is still inside its own call to notify, so with
            // alerts on it can come straight back here.
            if (session) session->report(PushLevel::warn, "push: nowhere to show " + body);
            return false;
        }
        shown.push_back(title + " | " + body);
        return true;
    }
};

// One thing happening to the session: `what` is bytes, opened, message (id, size, data), lost, retry, allow,
// deny.
struct Step {
    // The argument order is what, text, id, size, so {"message", "123456789", "1", 3} is nine
    // bytes of data under id 1 with a claimed size of 3.
    Step(std::string what, std::string text = {}, std::string id = {}, std::size_t size = 0)
        : what(std::move(what)), text(std::move(text)), id(std::move(id)), size(size) {}
    std::string what;
    std::string text;
    std::string id;
    std::size_t size;
};
Step bytes(std::string text) { return {"bytes", std::move(text)}; }
// `data` is copied rather than moved because data.size() is read later in the same braced list; a
// move would leave the size unreliable.
Step message(std::string id, std::string data) { return {"message", data, std::move(id), data.size()}; }
// Announces a size with no data behind it, so a drop can only come from the size: 9 against a cap
// of 8.
Step message_of(std::string id, std::size_t size) { return {"message", "", std::move(id), size}; }
Step lost(std::string why = "the stream ended") { return {"lost", std::move(why)}; }
const Step opened{"opened"}, retry{"retry"}, allow{"allow"}, deny{"deny"};

TEST(PushSession, WhatEachTurnOfTheStreamBecomes) {
    // Rows are filled by position, so a new field belongs at the end with a default. Rows that
    // stop early expect no message received, log at warn, raise no alerts and use a cap of 8
    // bytes.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> shown;
        std::vector<std::string> opened;  // last ids
        std::vector<double> retries;
        std::vector<std::string> lines;   // what was logged
        std::string last_id;
        // Counts messages read, shown or not: two for the row that denies the first and allows the
        // second. A message dropped for its size is not counted.
        int received = 0;
        PushLevel log = PushLevel::warn, alert = PushLevel::none;
        std::size_t cap = 8;
    } cases[] = {
        {"a message shown while allowed",
         {bytes("id: 1\ndata: hi\n\n")}, {"Quillmoor | hi"}, {"-"}, {}, {}, "1", 1},
        {"pieces of any size make the same message",
         {bytes("da"), bytes("ta: h"), bytes("i\r"), bytes("\n\r\n")}, {"Quillmoor | hi"}, {"-"}, {}, {}, "", 1},
        {"held back while not allowed, read all the same",
         {deny, bytes("id: 1\ndata: a\n\n"), allow, bytes("id: 2\ndata: b\n\n")},
         {"Quillmoor | b"}, {"-"}, {}, {}, "2", 2},
        {"only messages are shown",
         {bytes(": keep-alive\n\nevent: ping\ndata: p\n\ndata: m\n\n")}, {"Quillmoor | m"}, {"-"}, {}, {}, "", 1},
        {"past the cap: dropped with one line, its id read, the stream goes on",
         {bytes("id: 7\ndata: 123456789\n\n"), bytes("data: 12345678\n\n")}, {"Quillmoor | 12345678"}, {"-"}, {},
         {"push: dropped an event of more than 8 bytes from http://h/push/app%201/events; the stream goes on"},
         "7", 1},
        {"a long line past the cap is one drop, not one per piece",
         {bytes("data: " + std::string(100, 'x')), bytes(std::string(100, 'x')), bytes("\n\ndata: ok\n\n")},
         {"Quillmoor | ok"}, {"-"}, {},
         {"push: dropped an event of more than 8 bytes from http://h/push/app%201/events; the stream goes on"},
         "", 1},
        {"the delay doubles to its cap and starts over once a stream delivers",
         {lost(), retry, lost(), retry, lost(), retry, lost(), retry, bytes(": hello\n\n"), lost(), retry},
         {}, {"-", "-", "-", "-", "-", "-"}, {1, 2, 4, 4, 1},
         {"push: the stream ended; trying again in 1 s", "push: the stream ended; trying again in 2 s",
          "push: the stream ended; trying again in 4 s", "push: the stream ended; trying again in 4 s",
          "push: the stream ended; trying again in 1 s"}, ""},
        {"a stream that opened but brought nothing still starts the delays over",
         {lost(), retry, opened, lost()}, {}, {"-", "-"}, {1, 1},
         {"push: the stream ended; trying again in 1 s", "push: the stream ended; trying again in 1 s"}, ""},
        {"a reconnect names the last event read; one without an id keeps it",
         {bytes("id: a\ndata: x\n\n"), lost(), retry, bytes("data: y\n\n"), lost(), retry,
          bytes("id: b\ndata: z\n\n")},
         {"Quillmoor | x", "Quillmoor | y", "Quillmoor | z"}, {"-", "a", "a"}, {1, 1},
         {"push: the stream ended; trying again in 1 s", "push: the stream ended; trying again in 1 s"}, "b", 3},
        {"an id counts once its event has ended",
         {bytes("id: c\ndata: x"), lost(), retry}, {}, {"-", "-"}, {1},
         {"push: the stream ended; trying again in 1 s"}, ""},
        {"one loss per stream; what comes between a loss and its retry is not read",
         {lost(), lost(), bytes("id: 9\ndata: late\n\n"), message("9", "late"), opened, retry, retry},
         {}, {"-", "-"}, {1}, {"push: the stream ended; trying again in 1 s"}, ""},
        {"whole messages: the cap by their size, the id as the platform keeps it",
         {opened, message("5", "abc"), message_of("6", 9), message("6", "12345678"), message("", "again")},
         {"Quillmoor | abc", "Quillmoor | 12345678", "Quillmoor | again"}, {"-"}, {},
         {"push: dropped an event of more than 8 bytes from http://h/push/app%201/events; the stream goes on"},
         "6", 3},
        {"a message whose data is longer than its size said is dropped too",
         {{"message", "123456789", "1", 3}}, {}, {"-"}, {},
         {"push: dropped an event of more than 8 bytes from http://h/push/app%201/events; the stream goes on"},
         "1"},
        {"the listening line and held-back messages at the debug level",
         {deny, bytes("data: a\n\n")}, {}, {"-"}, {},
         {"push: listening on http://h/push/app%201/events", "push: a message arrived; notifications are not allowed"},
         "", 1, PushLevel::debug},
        {"nothing logged at level none", {lost()}, {}, {"-"}, {1}, {}, "", 0, PushLevel::none},
        {"a warning within the alert level is shown as well",
         {lost()}, {"Quillmoor push service | push: the stream ended; trying again in 1 s"}, {"-"}, {1},
         {"push: the stream ended; trying again in 1 s"}, "", 0, PushLevel::warn, PushLevel::warn},
        {"but not while notifications are not allowed",
         {deny, lost()}, {}, {"-"}, {1}, {"push: the stream ended; trying again in 1 s"}, "", 0, PushLevel::warn,
         PushLevel::warn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Allowed permissions;
        Recorder transport;
        // First delay 1, longest 4: losses in a row ask for 1, 2, 4 and 4 seconds, and a stream
        // that opens or delivers brings the next one back to 1.
        PushSession session(permissions, transport, {"http://h/", 1, 4, c.cap});
        session.set_log_level(c.log);
        session.set_alert_level(c.alert);
        std::vector<std::string> lines;
        // Installed before initialize, since the listening line at debug level is logged from
        // there. The lambda holds `lines` by reference.
        LogSink previous = set_log_sink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
        session.initialize("app 1");
        // A second open would show up both as an extra entry in `opened` and as a wrong address in
        // Recorder::open.
        session.initialize("another");  // changes nothing
        for (const Step& step : c.steps) {
            // The words are matched one by one with no fallback, so a step with a misspelt word
            // does nothing and raises no error.
            if (step.what == "bytes") session.bytes(step.text);
            if (step.what == "opened") session.opened();
            if (step.what == "message") session.message(step.id, step.size, step.text);
            if (step.what == "lost") session.lost(step.text);
            if (step.what == "retry") session.retry();
            if (step.what == "allow") permissions.granted = true;
            if (step.what == "deny") permissions.granted = false;
        }
        // Restored before the checks, and before `lines` leaves scope at the end of this pass; a
        // sink left in place would write into a destroyed vector.
        set_log_sink(std::move(previous));
        EXPECT_EQ(transport.shown, c.shown);
        EXPECT_EQ(transport.opened, c.opened);
        EXPECT_EQ(transport.retries, c.retries);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(session.last_event_id(), c.last_id);
        EXPECT_EQ(session.messages_received(), c.received);
        // Alerts reach the same notify under a longer title, so only entries with the plain
        // message title are counted; a shown warning leaves this number at 0.
        EXPECT_EQ(session.notifications_shown(),
                  std::count_if(c.shown.begin(), c.shown.end(), [](const std::string& s) { return s.starts_with("Quillmoor | "); }));
        EXPECT_EQ(session.connections_opened(), static_cast<int>(c.opened.size()));
    }
}

TEST(PushSession, TheCapIsTheLastByteTaken) {
    Allowed permissions;
    Recorder transport;
    PushSession session(permissions, transport, {"http://h", 1, 60, 64 * 1024});
    // The limit is inclusive: 65536 bytes are taken and 65537 are not, just as the table shows
    // "12345678" under a cap of 8.
    EXPECT_TRUE(session.takes(64 * 1024));
    EXPECT_FALSE(session.takes(64 * 1024 + 1));
    EXPECT_EQ(session.max_event_bytes(), 64 * 1024u);
}

TEST(PushSession, WithoutAnIdNothingOpensAndTheErrorIsLogged) {
    Allowed permissions;
    Recorder transport;
    PushSession session(permissions, transport, {"http://h"});
    std::vector<std::string> lines;
    LogSink previous = set_log_sink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    session.initialize("");
    // Without an id no stream was ever opened, so these three calls must leave no trace: no
    // message counted, no delay asked for, no second log line.
    session.bytes("data: x\n\n");
    session.lost("gone");
    session.retry();
    set_log_sink(std::move(previous));
    EXPECT_TRUE(transport.opened.empty());
    EXPECT_TRUE(transport.retries.empty());
    EXPECT_EQ(lines, std::vector<std::string>{"push: no application id; the push service stays off"});
    EXPECT_EQ(session.messages_received(), 0);
}

// A transport that cannot show and says so through the session, whose report would be shown in turn: the
// report that showing a report raises is logged, not shown again (it went round without end before).
TEST(PushSession, AReportRaisedWhileShowingOneIsLoggedOnly) {
    Allowed permissions;
    Recorder transport;
    transport.can_show = false;
    PushSession session(permissions, transport, {"http://h/"});
    transport.session = &session;
    // Puts a warn report within the alert level, so the transport's complaint is itself sent to
    // notify, which fails and complains again.
    session.set_alert_level(PushLevel::warn);
    std::vector<std::string> lines;
    LogSink previous = set_log_sink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    session.initialize("app 1");
    session.bytes("data: x\n\n");
    set_log_sink(std::move(previous));
    // Showing "x" fails and is reported, showing that report fails and is reported, and there it
    // stops. A third line would mean the nested report had been shown too.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "push: nowhere to show x",
                         "push: nowhere to show push: nowhere to show x"}));
    EXPECT_EQ(session.notifications_shown(), 0);
    // The message counts as received although notify returned false, while the shown count stays
    // at 0.
    EXPECT_EQ(session.messages_received(), 1);
}

}  // namespace
}  // namespace qm
