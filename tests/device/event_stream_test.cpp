// The push stream's reader: the same events whatever pieces the bytes come in, every line ending the
// format allows, data lines joined, comments and unknown fields passed over.
#include <gtest/gtest.h>

#include "platform/push/event_stream.h"

namespace qm {
namespace {

// Feeds a parser one byte stream cut into pieces of a given size and compares the finished events,
// each flattened to type#id:data. One parser serves the whole stream, because a line or an event
// may be spread over many feeds and its state must carry over. A piece must not be zero, or the
// loop would not advance. The later test gives the parser a size cap and checks the count of
// dropped events along with those that come through.
std::vector<std::string> read_in_pieces(const std::string& stream, std::size_t piece) {
    EventStreamParser parser;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        for (const StreamEvent& e : parser.feed(std::string_view(stream).substr(at, piece)))
            out.push_back(e.type + "#" + e.id + ":" + e.data);
    return out;
}

// One space after the colon belongs to the format and is removed, so "data:  three" yields "
// three" with its second space kept. An event that names no type comes out as "message".
TEST(EventStream, SameEventsWhateverThePiecesAndLineEndings) {
    struct Case {
        const char* what;
        std::string stream;
        std::vector<std::string> events;
    } cases[] = {
        {"one event", "data: hello\n\n", {"message#:hello"}},
        {"comments and keep-alives", ": connected\n\n: keep-alive\n\ndata: x\n\n", {"message#:x"}},
        {"lines joined", "id: 4\ndata: one\ndata:two\ndata:  three\n\n", {"message#4:one\ntwo\n three"}},
        {"CRLF and CR", "data: a\r\n\r\ndata: b\r\rdata: c\n\n", {"message#:a", "message#:b", "message#:c"}},
        {"no data, no event", "id: 1\n\nevent: ping\n\n", {}},
        {"type resets, id carries", "event: notice\nid: 7\ndata: a\n\ndata: b\n\n", {"notice#7:a", "message#7:b"}},
        {"unfinished event waits", "data: late\n", {}},
        {"field without colon", "data\n\n", {"message#:"}},
        {"unknown fields", "retry: 10\nfoo: bar\ndata: z\n\n", {"message#:z"}},
    };
    // The whole stream first, then pieces of one to three bytes, so that cuts fall inside field
    // names, between a CR and its LF, and between the two line ends that close an event.
    for (const Case& c : cases)
        for (std::size_t piece : {c.stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}})
            EXPECT_EQ(read_in_pieces(c.stream, piece), c.events) << c.what << " in pieces of " << piece;
}

// An event past its cap, by many short lines or by one long one, is dropped and counted while the next
// event comes through whole; what the parser holds meanwhile stays within the cap.
TEST(EventStream, AnEventPastItsCapIsDroppedAndTheStreamGoesOn) {
    // The cap covers the joined data, newlines included: 1000 bytes pass, while an empty second
    // data line adds one newline, makes 1001 and loses the event.
    constexpr std::size_t cap = 1000;
    std::string many_lines, one_line = "data: " + std::string(cap * 50, 'y') + "\n";
    // Ten of these lines join to 10 * 99 + 9 = 999 bytes, so the eleventh takes the event past the
    // cap though each line is far below it.
    for (int i = 0; i < 100; ++i) many_lines += "data: " + std::string(99, 'x') + "\n";
    struct Case {
        const char* what;
        std::string stream;
        std::vector<std::string> events;
        std::size_t dropped;
    } cases[] = {
        {"at the cap", "data: " + std::string(cap, 'z') + "\n\n", {"message#:" + std::string(cap, 'z')}, 0},
        {"one byte past it", "data: " + std::string(cap, 'z') + "\ndata:\n\ndata: next\n\n", {"message#:next"}, 1},
        {"many short lines", many_lines + "\ndata: next\n\n", {"message#:next"}, 1},
        {"one endless line", one_line + "\ndata: next\n\n", {"message#:next"}, 1},
        {"two in a row", one_line + "\n" + many_lines + "\nid: 3\ndata: next\n\n", {"message#3:next"}, 2},
    };
    {
        EventStreamParser parser(cap);
        EXPECT_TRUE(parser.feed("data: " + std::string(cap * 3, 'y')).empty());
        EXPECT_EQ(parser.dropped_events(), 1u) << "a line past the cap is dropped before it ends";
    }
    for (const Case& c : cases)
        for (std::size_t piece : {c.stream.size(), std::size_t{7}, std::size_t{1000}}) {
            // The count of dropped events adds up over a parser's life, as the "two in a row" case
            // shows, so each run needs a fresh one.
            EventStreamParser parser(cap);
            std::vector<std::string> got;
            for (std::size_t at = 0; at < c.stream.size(); at += piece)
                for (const StreamEvent& e : parser.feed(std::string_view(c.stream).substr(at, piece)))
                    got.push_back(e.type + "#" + e.id + ":" + e.data);
            EXPECT_EQ(got, c.events) << c.what << " in pieces of " << piece;
            // The endless line takes over 7,000 feeds at 7 bytes each and must still count as one
            // dropped event.
            EXPECT_EQ(parser.dropped_events(), c.dropped) << c.what << " in pieces of " << piece;
        }
}

// What a reconnect sends back as Last-Event-ID: the id of the last event that ended, never one still being
// read (its event would be skipped by the replay), and one of an event dropped for its size (it was read).
TEST(EventStream, TheLastEventIdIsThatOfTheLastEventThatEnded) {
    struct Case {
        const char* what;
        std::string stream;
        std::string last_id;
    } cases[] = {
        {"none named", "data: a\n\n", ""},
        {"the last of two", "id: 1\ndata: a\n\nid: 2\ndata: b\n\n", "2"},
        {"not one still open", "id: 1\ndata: a\n\nid: 2\ndata: b\n", "1"},
        {"an id alone ends as an event", "id: 5\n\n", "5"},
        {"carried over", "id: 3\ndata: a\n\ndata: b\n\n", "3"},
        {"a dropped event's", "id: 8\ndata: " + std::string(2000, 'x') + "\n\n", "8"},
    };
    for (const Case& c : cases)
        for (std::size_t piece : {c.stream.size(), std::size_t{1}}) {
            EventStreamParser parser(1000);
            for (std::size_t at = 0; at < c.stream.size(); at += piece) parser.feed(std::string_view(c.stream).substr(at, piece));
            EXPECT_EQ(parser.last_event_id(), c.last_id) << c.what << " in pieces of " << piece;
        }
}

}  // namespace
}  // namespace qm
