// The push stream's reader: the same events whatever pieces the bytes come in, every line ending the
// format allows, data lines joined, comments and unknown fields passed over.
#include <gtest/gtest.h>

#include "platform/push/event_stream.h"

namespace qm {
namespace {

std::vector<std::string> read_in_pieces(const std::string& stream, std::size_t piece) {
    EventStreamParser parser;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        for (const StreamEvent& e : parser.feed(std::string_view(stream).substr(at, piece)))
            out.push_back(e.type + "#" + e.id + ":" + e.data);
    return out;
}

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
    for (const Case& c : cases)
        for (std::size_t piece : {c.stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}})
            EXPECT_EQ(read_in_pieces(c.stream, piece), c.events) << c.what << " in pieces of " << piece;
}

TEST(EventStream, AnEndlessLineIsCutOffAtTheBound) {
    EventStreamParser parser;
    std::string huge(EventStreamParser::max_line * 2, 'x');
    EXPECT_TRUE(parser.feed("data: " + huge).empty());
    auto events = parser.feed("\n\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data.size(), EventStreamParser::max_line - 6);
}

}  // namespace
}  // namespace qm
