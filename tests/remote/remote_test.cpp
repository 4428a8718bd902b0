// The catalogue built from the remote configuration, and the offline and failure paths.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <thread>

#include "e2e/sim_harness.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

using json = nlohmann::json;

// Gives each test its own local server, which lives as long as the test. The harness is passed in
// by the caller rather than held here, so that a test can apply settings before the start, inspect
// the state afterwards, or run several hubs against the same server.
class RemoteTest : public ::testing::Test {
protected:
    // Starts the hub online against `doc` served as the configuration and runs until game_start.
    std::vector<std::string> start_with(const std::string& body, SimHarness& sim) {
        // The answer is registered before the script runs, since the script itself starts the hub.
        // Its lines run in order, so the hub is online and knows the address by the time it
        // reaches `start`; the half second leaves room for the fetch and for game_start after it.
        server.serve("/config.json", body, "application/json");
        return sim.run("online\nsetting remote_config_url " + server.url("/config.json") + "\nstart\nwait 0.5");
    }

    TestServer server;
};

TEST_F(RemoteTest, RowsAreLookedUpByNumberNotByMemberName) {
    json doc = {{"Games_Json",
                 {{"Game1", {{"Game_Name", "One"}, {"Icon_Link", "v1"}, {"Game_Link", "http://x/1"}}},
                  {"Game2", {{"Game_Name", "Two"}, {"Icon_Link", "v2"}, {"Game_Link", "http://x/2"}}},
                  {"Game7", {{"Game_Name", "Seven"}, {"Icon_Link", "v7"}, {"Game_Link", "http://x/7"}}}}},
                {"First_Zip", {{"Game1", {{"Version", 3}, {"Zip_Link", "http://z/1.zip"}}},
                               {"Game2", {{"Version", "4"}, {"Zip_Link", "http://z/2.zip"}}}}},
                {"Second_Zip", {{"Game1", {{"Zip_Link", "http://y/1.zip"}}}}},
                {"update_version", 1.5},
                {"must_update_version", 1.2}};
    SimHarness sim;
    auto lines = start_with(doc.dump(), sim);
    auto s = sim.state();
    json games = s["games_arr"];
    // Slot 0 holds the number 1 and row n sits at index n, so three members of Games_Json give
    // four entries. The member count sets how many rows there are, while each row is looked up as
    // "Game" plus its number: Game7 therefore adds a third row but its values are not used.
    ASSERT_EQ(games.size(), 4u);
    EXPECT_EQ(games[0], 1);
    // A version comes out as text whether the document holds the number 3 or the text "4".
    // Second_Zip has no Version for Game1, and it has no Game2 at all; both leave empty texts, so
    // a row keeps its eight elements.
    EXPECT_EQ(games[1], json({"1", "One", "v1", "http://x/1", "3", "http://z/1.zip", "http://y/1.zip", ""}));
    EXPECT_EQ(games[2], json({"2", "Two", "v2", "http://x/2", "4", "http://z/2.zip", "", ""}));
    EXPECT_EQ(games[3], json({"3", "", "", "", "", "", "", ""})) << "Game3 is looked up, not Game7";
    // The tolerance accepts a value that has passed through single precision, where 1.2 differs
    // from the double 1.2 by about 5e-8.
    EXPECT_NEAR(s["update_version"].get<double>(), 1.5, 1e-6);
    EXPECT_NEAR(s["must_update_version"].get<double>(), 1.2, 1e-6);
    EXPECT_TRUE(s["visible"]["Game_Downloader"].get<bool>()) << "online, the downloader starts";
    EXPECT_TRUE(s["visible"]["Levels"].get<bool>());
    EXPECT_FALSE(s["visible"]["Loader"].get<bool>());
}

TEST_F(RemoteTest, AbsentFirstZipLeavesVersionAndAddressEmpty) {
    json doc = {{"Games_Json", {{"Game1", {{"Game_Name", "One"}, {"Icon_Link", "v1"}, {"Game_Link", "l1"}}}}}};
    SimHarness sim;
    start_with(doc.dump(), sim);
    EXPECT_EQ(sim.state()["games_arr"][1], json({"1", "One", "v1", "l1", "", "", "", ""}));
}

TEST_F(RemoteTest, NetworkFlagsTestTheKeywordCaseSensitively) {
    struct Case {
        const char* rv;
        const char* bta;
        bool rv_b, bta_b;
    } cases[] = {{"use netb please", "neta", true, false}, {"NETB", "netb", false, true}, {"", "", false, false}};
    // The keyword may stand anywhere in the text, so "use netb please" sets the flag, while "NETB"
    // doesn't because of its case. The two flags are independent: the second row has one false and
    // the other true.
    for (const Case& c : cases) {
        json doc = {{"Main_RV_Ad", c.rv}, {"Main_Bta_Ad", c.bta}};
        SimHarness sim;
        // Set in a run of its own before `start_with`, on the same harness, so the keyword is
        // already in place when the configuration is read.
        sim.run("setting network_b_keyword netb");
        start_with(doc.dump(), sim);
        auto ads = sim.state()["ads"];
        EXPECT_EQ(ads["main_RV_netb"].get<bool>(), c.rv_b) << c.rv;
        EXPECT_EQ(ads["main_bta_netb"].get<bool>(), c.bta_b) << c.bta;
    }
}

TEST_F(RemoteTest, PromotionRowsStopAtNullAndAnAbsentAppGivesItsNumberOnly) {
    // Braced lists whose elements aren't all pairs starting with a text become JSON arrays, so
    // each app here is an array, while Moregames_Json itself becomes an object.
    json doc = {{"Moregames_Json",
                 {{"Game1", {"Alpha", "http://i/1.png", nullptr, "never"}},
                  {"Game2", {"Beta", "http://i/2.png", "http://a/2"}},
                  {"Other", {"x"}}}}};
    SimHarness sim;
    auto lines = start_with(doc.dump(), sim);
    EXPECT_TRUE(SimHarness::contains(lines, "log: break...1"));
    json more = sim.state()["more_games_arr"];
    ASSERT_EQ(more.size(), 4u);
    // Row 1 holds its number and the two elements before the null. The text "never" after the null
    // is dropped, and the log line checked above names the row that was cut.
    EXPECT_EQ(more[1], json({"1", "Alpha", "http://i/1.png"}));
    EXPECT_EQ(more[2], json({"2", "Beta", "http://i/2.png", "http://a/2"}));
    // "Other" counts as the third member, so a third row exists, but no Game3 is found to fill it.
    EXPECT_EQ(more[3], json({"3"}));
}

// Game1 is given in several wrong shapes and Game2 must still come out complete; the last case
// turns this round, with a good Game1 and a wrong Game2. A wrong shape costs a row its elements
// but not its number, so later rows keep their index.
TEST_F(RemoteTest, EachPromotionRowIsBuiltOnItsOwnWhateverGame1Holds) {
    const json game2 = {"Beta", "http://i/2.png", "http://a/2"};
    struct Case {
        const char* what;
        json apps;
        json rows;  // more_games_arr after slot 0
    };
    const json rest = {"2", "Beta", "http://i/2.png", "http://a/2"};
    const Case cases[] = {
        {"Game1 absent", {{"Game2", game2}, {"Game9", {"x"}}}, json::array({{"1"}, rest})},
        {"Game1 null", {{"Game1", nullptr}, {"Game2", game2}}, json::array({{"1"}, rest})},
        {"Game1 a text", {{"Game1", "Alpha"}, {"Game2", game2}}, json::array({{"1"}, rest})},
        {"Game1 an object", {{"Game1", {{"icon", "http://i/1.png"}}}, {"Game2", game2}}, json::array({{"1"}, rest})},
        {"Game2 a number", {{"Game1", {"Alpha"}}, {"Game2", 5}}, json::array({{"1", "Alpha"}, {"2"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimHarness sim;
        // The double braces make an object with one member. With a single pair the library would
        // build a two-element array instead.
        auto lines = start_with(json{{"Moregames_Json", c.apps}}.dump(), sim);
        // A wrong member shortens only its own row here. Games_Json is stricter: in a later test a
        // Game1 that is a text makes the whole value fall back to the built-in catalogue.
        EXPECT_TRUE(SimHarness::with_prefix(lines, "error: Moregames_Json").empty()) << "the remote value is used";
        EXPECT_TRUE(SimHarness::with_prefix(lines, "log: break...").empty()) << "no element is null";
        json more = sim.state()["more_games_arr"];
        ASSERT_FALSE(more.empty());
        EXPECT_EQ(more[0], 1);
        // The placeholder is removed from the local copy, so the rest can be compared with `rows`
        // in one step.
        more.erase(0);
        EXPECT_EQ(more, c.rows);
    }
}

TEST_F(RemoteTest, EmptyDocumentGivesOnlyThePlaceholders) {
    SimHarness sim;
    start_with("{}", sim);
    auto s = sim.state();
    // A catalogue missing from a document that was received is not replaced by the built-in one:
    // both arrays keep just their placeholder, and no error is needed to reach game_start.
    EXPECT_EQ(s["games_arr"], json::array({1}));
    EXPECT_EQ(s["more_games_arr"], json::array({1}));
    EXPECT_EQ(s["update_version"], 0);
    EXPECT_FALSE(s["ads"]["main_RV_netb"].get<bool>());
    EXPECT_TRUE(s["visible"]["Levels"].get<bool>()) << "game_start follows as usual";
}

// Needs no server, so it uses no fixture. The waits add up: 2.9 s shows nothing yet, 3.0 s brings
// the rows, and 3.1 s brings game_start, which hides the loader and shows the levels.
TEST(RemoteOffline, AlertThenBuiltInRowsAfterThreeSecondsThenGameStart) {
    SimHarness sim;
    auto first = sim.run("offline\nstart");
    EXPECT_TRUE(SimHarness::contains(first, "log: Error. Check internet connection!"));
    EXPECT_TRUE(SimHarness::contains(first, "anim: play Internet_Alert"));
    sim.run("wait 2.9");
    EXPECT_EQ(sim.state()["games_arr"].size(), 0u) << "nothing before 3 s";
    sim.run("wait 0.1");
    auto s = sim.state();
    // The sizes 26 and 7 mark the built-in catalogues, and later tests recognise the fallback by
    // them. Four elements in a row, against eight for a row built from a document, are the other
    // sign.
    ASSERT_EQ(s["games_arr"].size(), 26u);
    EXPECT_EQ(s["games_arr"][1].size(), 4u) << "offline rows have four elements";
    EXPECT_EQ(s["more_games_arr"].size(), 7u);
    EXPECT_TRUE(s["visible"]["Loader"].get<bool>()) << "game_start comes 0.1 s later";
    sim.run("wait 0.1");
    s = sim.state();
    EXPECT_FALSE(s["visible"]["Loader"].get<bool>());
    EXPECT_TRUE(s["visible"]["Levels"].get<bool>());
    EXPECT_FALSE(s["visible"]["Game_Downloader"].get<bool>()) << "the downloader stays inactive offline";
}

TEST_F(RemoteTest, ServerDownUsesTheCachedDocumentOrElseTheBuiltInCatalogue) {
    json doc = {{"Games_Json", {{"Game1", {{"Game_Name", "Cached"}, {"Icon_Link", "c"}, {"Game_Link", "l"}}}}}};
    SimHarness first;
    start_with(doc.dump(), first);

    // Same data folder, the server answers 500 now: the document of the first run serves.
    server.answer_status("/config.json", 500);
    // Built on the first harness's data folder, which is all that the two runs share. The name
    // "Cached" can thus only come from the document kept there, as the server now answers with an
    // error.
    SimHarness second(first.data_dir());
    second.run("online\nsetting remote_config_url " + server.url("/config.json") + "\nstart\nwait 0.5");
    EXPECT_EQ(second.state()["games_arr"][1][1], "Cached");

    // A fresh folder and no server at all: the built-in catalogue, with one error line.
    SimHarness third;
    // Nothing listens on this port, so the fetch fails on connecting rather than with an error
    // status; both kinds of failure must lead to a usable catalogue.
    auto lines = third.run("online\nsetting remote_config_url http://127.0.0.1:" +
                           std::to_string(closed_loopback_port()) + "/none\nstart\nwait 0.5");
    EXPECT_EQ(SimHarness::with_prefix(lines, "error: remote configuration").size(), 1u);
    auto s = third.state();
    ASSERT_EQ(s["games_arr"].size(), 26u);
    EXPECT_EQ(s["games_arr"][1].size(), 4u);
    EXPECT_TRUE(s["visible"]["Levels"].get<bool>());
}

TEST_F(RemoteTest, AServerThatTricklesIsGivenUpAtTheDeadlineWithOneErrorLine) {
    json doc = {{"Games_Json", {{"Game1", {{"Game_Name", "Kept"}, {"Icon_Link", "k"}, {"Game_Link", "l"}}}}}};
    server.serve("/slow.json", doc.dump(), "application/json");
    SimHarness earlier;
    // This run has to come before the handler is replaced: it is the one that receives the whole
    // document and leaves it in the data folder for the second case below.
    earlier.run("online\nsetting remote_config_url " + server.url("/slow.json") + "\nstart\nwait 0.5");

    // From now on one byte every half second: never silent long enough for the stall time-out, never done.
    server.handle("/slow.json", [](const httplib::Request&, httplib::Response& res) {
        // `sent` is the number of bytes already delivered. The answer opens with a brace and goes
        // on with spaces, so it is a valid beginning of a document that never gets its end.
        res.set_chunked_content_provider("application/json", [](std::size_t sent, httplib::DataSink& sink) {
            // Bounds the answer at 241 bytes, about two minutes: far beyond the 2 s deadline, yet
            // the handler can't run without end.
            if (sent > 240) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return sink.write(sent == 0 ? "{" : " ", 1);
        });
    });
    // The script stops at 1.9 s, just short of the deadline, and the later wait of 0.5 s goes on
    // to 2.4 s. The checks in between prove that the hub doesn't give up early or report an error
    // too soon.
    const std::string script = "online\nsetting remote_config_deadline 2\nsetting remote_config_url " +
                               server.url("/slow.json") + "\nstart\nwait 1.9";
    const std::string failed = "remote configuration: fetch of " + server.url("/slow.json") +
                               " failed (no complete answer within 2 s)";
    struct Case {
        std::string data;  // a data folder with the earlier run's document, or none
        std::string error_line;
        // 26 entries are the built-in catalogue; 2 are the placeholder and the single row of the
        // kept document.
        std::size_t rows;
    } cases[] = {{"", "error: remote configuration: the fetch failed and no earlier configuration is kept; "
                      "using the built-in catalogue", 26},
                 {earlier.data_dir(), "error: " + failed, 2}};
    for (const Case& c : cases) {
        SimHarness sim(c.data);
        auto lines = sim.run(script);
        EXPECT_TRUE(sim.state()["visible"]["Loader"].get<bool>()) << "still waiting before the deadline";
        EXPECT_TRUE(SimHarness::with_prefix(lines, "error:").empty());
        lines = sim.run("wait 0.5");
        EXPECT_EQ(SimHarness::with_prefix(lines, "error: remote configuration"),
                  std::vector<std::string>{c.error_line});
        // With a kept document the failed fetch is itself the error line. Without one it is
        // demoted to a warning, and the error line reports the built-in catalogue instead, so
        // there is one error either way.
        EXPECT_TRUE(SimHarness::contains(lines, "warning: " + failed) || c.error_line == "error: " + failed);
        auto s = sim.state();
        ASSERT_EQ(s["games_arr"].size(), c.rows) << "as on a failed fetch: the kept document, else the built-in one";
        EXPECT_TRUE(s["visible"]["Levels"].get<bool>());
        EXPECT_FALSE(s["visible"]["Loader"].get<bool>());
    }
}

TEST_F(RemoteTest, AValueThatIsNotACatalogueFallsBackToTheBuiltInOne) {
    for (const char* games : {R"("oops")", R"({"Game1": "not an object"})"}) {
        // The document as a whole is valid JSON; only its two values are unusable. The second is a
        // text whose content is a cut-off array. Each value is judged alone and must report its
        // own error once.
        std::string body = std::string(R"({"Games_Json": )") + games + R"(, "Moregames_Json": "[1, 2")" + "}";
        SimHarness sim;
        auto lines = start_with(body, sim);
        EXPECT_EQ(SimHarness::with_prefix(lines, "error: Games_Json").size(), 1u) << games;
        EXPECT_EQ(SimHarness::with_prefix(lines, "error: Moregames_Json").size(), 1u) << games;
        auto s = sim.state();
        EXPECT_EQ(s["games_arr"].size(), 26u) << games;
        EXPECT_EQ(s["more_games_arr"].size(), 7u) << games;
    }
}

// The kept document's validators go back with the next fetch; a 304 serves the kept document, and only one
// that reads back whole: a damaged copy is fetched again, and a 304 with nothing kept is a failed fetch.
TEST_F(RemoteTest, TheKeptDocumentIsRevalidatedByItsValidators) {
    json doc = {{"Games_Json", {{"Game1", {{"Game_Name", "Kept"}, {"Icon_Link", "k"}, {"Game_Link", "l"}}}}}};
    struct Case {
        const char* what;
        std::string etag, last_modified;
        bool damage_the_copy;
        std::string asked;  // the validator the second fetch carried
        int second_status;
    } cases[] = {
        {"an ETag", "\"v1\"", "", false, "If-None-Match: \"v1\"", 304},
        {"a date only", "", "Tue, 01 Dec 2026 10:00:00 GMT", false, "If-Modified-Since: Tue, 01 Dec 2026 10:00:00 GMT", 304},
        {"a damaged copy", "\"v1\"", "", true, "", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex mutex;
        std::vector<std::string> asked;
        // The handler runs on the server's thread, hence the mutex around `asked`. It refers to
        // locals of this round, so it must not serve a fetch after the round ends; the next round,
        // or the fixed status after the loop, replaces it first.
        server.handle("/config.json", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            std::string validator;
            if (req.has_header("If-None-Match")) validator = "If-None-Match: " + req.get_header_value("If-None-Match");
            if (req.has_header("If-Modified-Since"))
                validator = "If-Modified-Since: " + req.get_header_value("If-Modified-Since");
            asked.push_back(validator);
            if (!c.etag.empty()) res.set_header("ETag", c.etag);
            if (!c.last_modified.empty()) res.set_header("Last-Modified", c.last_modified);
            // The tests for empty texts matter because an absent header reads as an empty text.
            // Without them a case lacking an ETag would match a request lacking If-None-Match, and
            // the very first fetch would get a 304 with nothing kept.
            const bool current = (!c.etag.empty() && req.get_header_value("If-None-Match") == c.etag) ||
                                 (!c.last_modified.empty() && req.get_header_value("If-Modified-Since") == c.last_modified);
            if (current) res.status = 304;
            else res.set_content(doc.dump(), "application/json");
        });
        const std::string script = "online\nsetting remote_config_url " + server.url("/config.json") + "\nstart\nwait 0.5";
        SimHarness first;
        first.run(script);
        // Cuts the kept copy short between the runs. The second fetch must then carry no
        // validator, since a 304 would leave it with only the damaged copy; it gets the full
        // document again.
        if (c.damage_the_copy) write_file(first.data_dir() + "/remote-config.cache.json", "{\"Games_Js");
        SimHarness second(first.data_dir());
        auto lines = second.run(script);
        std::lock_guard lock(mutex);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0], "");
        EXPECT_EQ(asked[1], c.asked);
        // Compares two truths, so the log line must appear after a 304 and must be absent after a
        // 200.
        EXPECT_EQ(SimHarness::contains(lines, "log: remote configuration: not modified; the kept document is current"),
                  c.second_status == 304);
        EXPECT_TRUE(SimHarness::with_prefix(lines, "warning: remote configuration").empty());
        EXPECT_EQ(second.state()["games_arr"][1][1], "Kept");
    }

    // A 304 to a fetch that asked for none: nothing kept to serve, so it fails as any fetch does.
    server.answer_status("/config.json", 304);
    SimHarness fresh;
    auto lines = fresh.run("online\nsetting remote_config_url " + server.url("/config.json") + "\nstart\nwait 0.5");
    EXPECT_TRUE(SimHarness::contains(lines, "warning: remote configuration: fetch of " + server.url("/config.json") +
                                                " failed (304 Not Modified without a kept document)"));
    EXPECT_EQ(fresh.state()["games_arr"][1].size(), 4u) << "the built-in catalogue";
}

}  // namespace
}  // namespace qm::test
