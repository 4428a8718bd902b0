// The promoted apps and the ad-network override feed, as outside checks see them through the headless hub:
// the six slot icons downloaded for real, the links, the spreadsheet cell that takes rewarded ads back to
// ad network A, the feed's key kept out of every output, and the content server's sheet.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "content/my_ads.h"
#include "e2e/sim_harness.h"
#include "platform/settings/settings.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"
#include "support/test_server.h"
#ifdef QM_CONTENT_SERVER
#include "browser/content_server.h"
#endif

namespace qm::test {
namespace {

using json = nlohmann::json;

// The id is part of sheet_path, so the sheet handler runs only for a request that names the id the
// scripts set. The key is not in the path; it is read from the query.
const std::string sheet_id = "QmSheetTest00000000000000000000000000000042";
const std::string sheet_key = "QmTestKey-5ecret-0000000000000000000042";
const std::string sheet_path = "/v4/spreadsheets/" + sheet_id;

// Holds the answers of a route until opened, so a test decides which of two responses arrives first.
class Gate {
public:
    // The flag is set under the mutex, so a waiter cannot test it, find it false and then miss the
    // notification. The inner block ends the lock before notify_all, so a woken thread can take
    // the mutex at once. A gate stays open once opened.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Returns at once when the gate is already open, so open() may come before or after. After ten
    // seconds it returns anyway, so a test that stops before opening the gate does not hold a
    // server thread for good.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The service's answer with `cell` as the entered text of the rewarded format's cell (row 2, column C).
std::string sheet_body(const std::string& cell) {
    auto value = [](const std::string& text) { return json{{"userEnteredValue", {{"stringValue", text}}}}; };
    // nlohmann reads braces as an object only when every element is a pair that starts with a
    // string. The three cells are objects themselves, so `values` becomes an array.
    json rows = json::array({json{{"values", {value("format"), value("banner"), value("rewarded")}}},
                             json{{"values", {value("network"), value("neta"), value(cell)}}}});
    // The extra brace levels make `sheets` and `data` one-element arrays. The rewarded cell is
    // therefore at sheets[0].data[0].rowData[1].values[2], the path that the tests below use to
    // edit it.
    return json{{"spreadsheetId", sheet_id}, {"sheets", {{{"data", {{{"rowData", rows}}}}}}}}.dump();
}

// Handlers run on the server's threads while the test body runs the hub, so the received_ lists
// are touched only under `mutex`. `printed` belongs to the test's own thread and needs no lock.
class PromotionFeedTest : public ::testing::Test {
protected:
    // The settings that point the hub at the test server, then `start`.
    std::string start_script() const {
        // The settings come before `start` because the hub refuses a `setting` after it, as the
        // key test checks. The spreadsheet address is the bare server root; the hub itself adds
        // the path with the id.
        return "online\nsetting remote_config_url " + server.url("/config.json") + "\nsetting spreadsheet_url " +
               server.url("") + "\nsetting spreadsheet_id " + sheet_id + "\nsetting spreadsheet_api_key " +
               sheet_key + "\nstart\n";
    }
    void serve_config(const json& doc) { server.serve("/config.json", doc.dump(), "application/json"); }
    // Serves `body` with `status` for the sheet, after `gate` opens when there is one.
    void serve_sheet(std::string body, int status = 200, std::shared_ptr<Gate> gate = nullptr) {
        // The handler outlives this call, so it copies the body and shares ownership of the gate.
        // The query is recorded before the wait, so a request shows up in the lists even while its
        // answer is held.
        server.handle(sheet_path, [this, body, status, gate](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                received_keys.push_back(req.get_param_value("key"));
                received_grid.push_back(req.get_param_value("includeGridData"));
            }
            if (gate) gate->wait();
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    // Frames until `done` holds for the state (bounded); the lines printed meanwhile are kept.
    json run_until(SimHarness& sim, const std::function<bool(const json&)>& done, int max_frames = 300) {
        // The condition is tested before the first frame, so a state that already fits costs no
        // frames. When the frames run out the failure does not stop the test: the caller goes on
        // with the last state. Output of the `dump` behind state() is not added to `printed`.
        json s = sim.state();
        for (int i = 0; i < max_frames && !done(s); ++i) {
            auto lines = sim.run("frames 1");
            printed.insert(printed.end(), lines.begin(), lines.end());
            s = sim.state();
        }
        EXPECT_TRUE(done(s)) << "the hub never got there";
        return s;
    }
    // Arrival is judged by the length of the kept text, so an empty body never counts as arrived
    // here.
    static bool feed_arrived(const json& s) { return s["feed"]["myadjson_text_length"].get<std::size_t>() > 0; }
    // Tests whose configuration has no Moregames_Json wait on this too, so they rely on the array
    // being filled in that case as well.
    static bool config_arrived(const json& s) { return s["more_games_arr"].size() > 0; }

    TestServer server;
    std::mutex mutex;
    std::vector<std::string> received_keys, received_grid;
    std::vector<std::string> printed;
};

TEST_F(PromotionFeedTest, EachSlotShowsItsDownloadedIconOrKeepsItsOwnPicture) {
    server.serve("/icons/1.png", solid_png(32, 32, 0x2ec4b6ff), "image/png");
    server.serve("/icons/5.jpg", solid_jpeg(32, 32, 200, 80, 40), "image/jpeg");
    // Held until server.release() below, which lets the test see the other slots filled while this
    // one is still waiting.
    server.stall("/icons/6.png", solid_png(32, 32, 0xffc857ff), 20);  // arrives last
    server.answer_status("/icons/4.png", 404);
    struct Slot {
        const char* what;
        json entry;
        std::string requested;  // the address of its `image: load`, "-" for none at all
        std::string shown;      // what the slot shows in the end
    };
    const std::string own = "shape:play";
    const Slot slots[] = {
        {"an icon",
         {"One", server.url("/icons/1.png"), "http://apps/1"},
         server.url("/icons/1.png"),
         server.url("/icons/1.png")},
        {"a two-element row", {"Two"}, "", own},
        {"a placeholder address", {"Three", "http://x/Icon_Link/3.png", "http://apps/3"}, "-", own},
        {"a missing icon", {"Four", server.url("/icons/4.png"), "http://apps/4"}, server.url("/icons/4.png"), own},
        {"a JPEG icon",
         {"Five", server.url("/icons/5.jpg"), "http://apps/5"},
         server.url("/icons/5.jpg"),
         server.url("/icons/5.jpg")},
        {"a late icon",
         {"Six", server.url("/icons/6.png"), "http://apps/6"},
         server.url("/icons/6.png"),
         server.url("/icons/6.png")},
    };
    json apps = json::object();
    // Entry i is stored under Game(i+1) and is expected back at icons[i]: slots[4], the JPEG, goes
    // out as Game5 and is read from icons[4].
    for (int i = 0; i < 6; ++i) apps["Game" + std::to_string(i + 1)] = slots[i].entry;
    serve_config({{"Moregames_Json", apps}});
    serve_sheet(sheet_body(""));

    SimHarness sim;
    printed = sim.run(start_script());
    // Only slots 1 and 5 are awaited. Slots 2, 3 and 4 keep their own picture to the end, so
    // waiting for them to change would use up the frames and fail.
    json s = run_until(sim, [](const json& st) {
        auto icons = st["promotion"]["icons"];
        return icons[0] != "shape:play" && icons[4] != "shape:play";
    });
    EXPECT_EQ(s["promotion"]["icons"][5], own) << "the held icon has not arrived; the others did not wait for it";
    server.release();
    s = run_until(sim, [&](const json& st) { return st["promotion"]["icons"][5] != own; });

    for (int i = 0; i < 6; ++i) {
        const Slot& slot = slots[i];
        SCOPED_TRACE(slot.what);
        EXPECT_EQ(s["promotion"]["icons"][i], slot.shown);
        // The placeholder slot has no line of its own to look for; the counts after the loop cover
        // it.
        if (slot.requested == "-") continue;
        EXPECT_TRUE(SimHarness::contains(printed, "image: load " + slot.requested));
        // Both sides are booleans, so one check serves two outcomes: a slot with an address must
        // have its GET line, and a slot without one must not.
        EXPECT_EQ(SimHarness::contains(printed, "http: GET " + slot.requested), !slot.requested.empty())
            << "an empty address starts no request";
    }
    // Six slots less the placeholder give five load lines, the two-element row's among them. The
    // count also shows that no slot was asked for twice.
    EXPECT_EQ(SimHarness::with_prefix(printed, "image: load").size(), 5u) << "slot 3 was never requested";
    EXPECT_EQ(SimHarness::with_prefix(printed, "image: load http://x/").size(), 0u);
    EXPECT_EQ(SimHarness::with_prefix(printed, "http: GET http://x/").size(), 0u);
    EXPECT_EQ(SimHarness::with_prefix(printed, "warning: image: cannot load " + server.url("/icons/4.png")).size(),
              1u);
}

TEST_F(PromotionFeedTest, TheSixIconsAreDownloadedAgainAtEveryStart) {
    json apps = json::object();
    for (int n = 1; n <= 6; ++n) {
        const std::string path = "/icons/" + std::to_string(n) + ".png";
        server.handle(path, [](const httplib::Request&, httplib::Response& res) {
            // An unchanged ETag gives a client grounds to reuse an earlier copy. The handler still
            // sends the full picture each time, and the hit counts show whether the hub asked
            // again.
            res.set_header("ETag", "\"same\"");
            res.set_content(solid_png(8, 8, 0x3a8fa6ff), "image/png");
        });
        apps["Game" + std::to_string(n)] = {"App", server.url(path), "http://apps/" + std::to_string(n)};
    }
    serve_config({{"Moregames_Json", apps}});
    serve_sheet(sheet_body(""));
    // Both starts share this data folder, so anything the first hub stored is there for the
    // second. Each hub is destroyed at the end of its round, before the next one opens the folder.
    TempDir data;
    for (int start = 1; start <= 2; ++start) {
        SimHarness sim(data.path());
        sim.run(start_script());
        json s = run_until(sim, [](const json& st) {
            for (const auto& icon : st["promotion"]["icons"])
                if (icon == "shape:play") return false;
            return true;
        });
        for (int n = 1; n <= 6; ++n) {
            EXPECT_EQ(s["promotion"]["icons"][n - 1], server.url("/icons/" + std::to_string(n) + ".png"));
            // Hits add up over both rounds: each icon stands at 1 after the first start and at 2
            // after the second. A copy reused without asking would leave it at 1.
            EXPECT_EQ(server.hits("/icons/" + std::to_string(n) + ".png"), start) << "icon " << n;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(data / "cache/images")) << "promotion icons are never cached";
}

TEST_F(PromotionFeedTest, LinksOpenTheirAddressesUnchanged) {
    json apps = json::object();
    // The icon address holds the same Icon_Link text as the placeholder slot in the first test,
    // which is not requested, so no icon routes are needed here.
    for (int n = 1; n <= 6; ++n)
        apps["Game" + std::to_string(n)] = {
            "App" + std::to_string(n), "http://x/Icon_Link",
            "https://apps.example/" + std::to_string(n) + "?ref=hub&n=" + std::to_string(n)};
    serve_config({{"Moregames_Json", apps}});
    serve_sheet(sheet_body(""));
    SimHarness sim;
    // The half second lets the configuration arrive before the links are called. The lines printed
    // meanwhile are dropped, so each case sees only the output of its own command.
    sim.run(start_script() + "wait 0.5");
    struct Case {
        const char* command;
        std::vector<std::string> lines;
    };
    // The space in `a b` shows that the address runs to the end of the command line and is not
    // encoded. Number 9 is outside the six apps: it gives a log line and opens nothing, and the
    // command still succeeds.
    const Case cases[] = {
        {"call moregames_link 3",
         {"log: https://apps.example/3?ref=hub&n=3", "open: https://apps.example/3?ref=hub&n=3"}},
        {"call update_link", {"open: https://store.example/store/apps/details?id=com.quillmoor.hub"}},
        {"call link_open https://site.example/a b?c=d", {"open: https://site.example/a b?c=d"}},
        {"call moregames_link 9", {"log: moregames_link: no promoted app 9"}},
    };
    for (const Case& c : cases) {
        auto lines = sim.run(c.command);
        // The whole list is compared, so an extra line fails the case just as a missing one does.
        EXPECT_EQ(lines, c.lines) << c.command;
    }
}

TEST_F(PromotionFeedTest, TheLaterOfFeedAndConfigurationDecidesTheRewardedNetwork) {
    struct Case {
        const char* what;
        const char* main_rv_ad;
        const char* cell;
        bool feed_first;
        bool rewarded_on_b;
    };
    // In the first row the configuration picks B, then the cell containing `neta` takes rewarded
    // ads off it: false. The second row swaps the arrivals, so the configuration has the last
    // word: true. A cell without the exact keyword leaves the configured choice alone, whichever
    // network that is.
    const Case cases[] = {
        {"B chosen, the feed's A arrives after", "netb", "use neta now", false, false},
        {"B chosen, the feed's A arrives before", "netb", "use neta now", true, true},
        {"B chosen, the feed names no A", "netb", "netb", false, true},
        {"A chosen, the feed never selects B", "neta", "netb", false, false},
        {"the keyword is case-sensitive", "netb", "NETA", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer fresh;  // a server per case: each holds its own answer
        auto config_gate = std::make_shared<Gate>(), sheet_gate = std::make_shared<Gate>();
        // Main_Bta_Ad is `netb` in all cases, so the last check can show that a feed which changes
        // the rewarded flag leaves this one as it was.
        const std::string config = json{{"Main_RV_Ad", c.main_rv_ad}, {"Main_Bta_Ad", "netb"}}.dump();
        fresh.handle("/config.json", [config, config_gate](const httplib::Request&, httplib::Response& res) {
            config_gate->wait();
            res.set_content(config, "application/json");
        });
        const std::string body = sheet_body(c.cell);
        fresh.handle(sheet_path, [body, sheet_gate](const httplib::Request&, httplib::Response& res) {
            sheet_gate->wait();
            res.set_content(body, "application/json");
        });
        SimHarness sim;
        // Both answers are held while these two frames run, so the hub has started with neither
        // document when the first gate opens.
        sim.run("online\nsetting remote_config_url " + fresh.url("/config.json") + "\nsetting spreadsheet_url " +
                fresh.url("") + "\nsetting spreadsheet_id " + sheet_id + "\nsetting spreadsheet_api_key " +
                sheet_key + "\nstart\nframes 2");
        (c.feed_first ? sheet_gate : config_gate)->open();
        // The second gate opens only once the first answer shows in the state. Opening both
        // together would leave the order to thread timing, and the first two rows could swap
        // results.
        run_until(sim, c.feed_first ? feed_arrived : config_arrived);
        (c.feed_first ? config_gate : sheet_gate)->open();
        json s = run_until(sim, [](const json& st) { return feed_arrived(st) && config_arrived(st); });
        EXPECT_EQ(s["ads"]["main_RV_netb"].get<bool>(), c.rewarded_on_b);
        EXPECT_TRUE(s["ads"]["main_bta_netb"].get<bool>()) << "the feed touches no other flag";
    }
}

TEST_F(PromotionFeedTest, BodiesWithoutTheCellChangeNothing) {
    json no_cell = json::parse(sheet_body("neta"));
    // Removing index 2 leaves the second row with columns A and B only, so a reader has to check
    // the row's length before it takes column C.
    no_cell["sheets"][0]["data"][0]["rowData"][1]["values"].erase(2);
    json number_cell = json::parse(sheet_body(""));
    // The whole entered value is replaced, so the cell holds a number and has no stringValue
    // member.
    number_cell["sheets"][0]["data"][0]["rowData"][1]["values"][2]["userEnteredValue"] = {{"numberValue", 7}};
    json neta_elsewhere = json::parse(sheet_body(""));
    // The keyword goes into column C of the heading row, one row above the cell that counts.
    neta_elsewhere["sheets"][0]["data"][0]["rowData"][0]["values"][2]["userEnteredValue"] = {
        {"stringValue", "neta"}};
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    // Several bodies contain `neta` somewhere other than the cell: in an error message, in the
    // heading row, in a bare array, in text that is not JSON. Searching the whole body for the
    // keyword would switch the network in these cases.
    const Case cases[] = {
        {"an error body", R"({"error":{"code":403,"message":"The caller does not have permission neta"}})", 403},
        {"an empty cell", sheet_body(""), 200},
        {"a row without column C", no_cell.dump(), 200},
        {"a number in the cell", number_cell.dump(), 200},
        {"the keyword in another row", neta_elsewhere.dump(), 200},
        {"no sheets", R"({"sheets":[]})", 200},
        {"a bare array", R"([{"sheets":"neta"}])", 200},
        {"not JSON", "neta <html>", 200},
        {"an empty body", "", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto gate = std::make_shared<Gate>();
        serve_config({{"Main_RV_Ad", "netb"}});
        serve_sheet(c.body, c.status, gate);
        SimHarness sim;
        sim.run(start_script());
        // The configuration is in place before the sheet's answer is let go. This is the order in
        // which a matching cell would win, so an unchanged flag shows that the body itself had no
        // effect.
        run_until(sim, config_arrived);
        gate->open();
        json s = run_until(
            sim, [&](const json& st) { return c.body.empty() ? server.hits(sheet_path) > 0 : feed_arrived(st); });
        // Three more frames run before the state is read again, so a change made shortly after the
        // arrival would be noticed too.
        sim.run("frames 3");
        s = sim.state();
        // The text is kept whether or not it is usable, even with status 403: `neta <html>` gives
        // a length of 11.
        EXPECT_EQ(s["feed"]["myadjson_text_length"], c.body.size()) << "the body is kept as it came";
        EXPECT_TRUE(s["ads"]["main_RV_netb"].get<bool>());
    }

    // No answer at all: nothing is kept and nothing changes.
    serve_config({{"Main_RV_Ad", "netb"}});
    SimHarness sim;
    // Nothing listens on the closed port, so the connection fails and no body exists to keep. The
    // configuration still comes from the test server and picks B, which must survive.
    auto lines = sim.run("online\nsetting remote_config_url " + server.url("/config.json") +
                         "\nsetting spreadsheet_url http://127.0.0.1:" + std::to_string(closed_loopback_port()) +
                         "\nstart\nwait 0.5");
    json s = sim.state();
    EXPECT_EQ(s["feed"]["myadjson_text_length"], 0);
    EXPECT_TRUE(s["ads"]["main_RV_netb"].get<bool>());
    EXPECT_EQ(SimHarness::with_prefix(lines, "log: spreadsheet: no answer").size(), 1u);
}

TEST_F(PromotionFeedTest, TheKeyTravelsOnlyInTheRequestAndNeverInAnyOutput) {
    server.serve("/icons/1.png", solid_png(8, 8, 0x2ec4b6ff), "image/png");
    // The key is also planted in an icon address. That address is printed on the load and GET
    // lines, so masking only the sheet request would not be enough to pass.
    serve_config(
        {{"Main_RV_Ad", "netb"},
         {"Moregames_Json", {{"Game1", {"One", server.url("/icons/1.png?key=" + sheet_key), "http://a/1"}}}}});
    serve_sheet(sheet_body("neta"));
    SimHarness sim;
    // `dump` adds the state line to the collected output, so the kept feed and settings it may
    // show are searched for the key as well.
    std::vector<std::string> all = sim.run(start_script() + "wait 0.5\ndump");
    {
        std::lock_guard lock(mutex);
        // Comparing the whole list checks two things at once: the key was right, and the sheet was
        // asked for exactly once.
        ASSERT_EQ(received_keys, std::vector<std::string>{sheet_key}) << "the service got the key";
        EXPECT_EQ(received_grid, std::vector<std::string>{"true"});
    }
    EXPECT_EQ(SimHarness::with_prefix(all, "http: GET " + server.url("/v4/")),
              std::vector<std::string>{"http: GET " + server.url(sheet_path)})
        << "one request, named without its query";
    EXPECT_GT(sim.state()["feed"]["myadjson_text_length"].get<std::size_t>(), 0u) << "the sheet was read";

    // A script that writes the key where the hub refuses it: the error line masks it too.
    const std::string error = sim.run_expecting_error("setting spreadsheet_api_key " + sheet_key);
    EXPECT_NE(error.find("belongs before"), std::string::npos) << error;
    all.push_back(error);
    for (const auto& line : all) EXPECT_EQ(line.find(sheet_key), std::string::npos) << line;
}

#ifdef QM_CONTENT_SERVER
// The content server's sheet, as a person trying the override by hand uses it: the rewarded cell reads the
// first line of "sheet-network.txt" while that file is in the content folder, else "neta".
TEST(FeedCell, TheCellIsItsFirstMemberAsWritten) {
    auto body = [](const std::string& entered) {
        using ordered = nlohmann::ordered_json;  // keeps the cell's members as written
        // Plain nlohmann::json sorts members by name, which would turn both inputs below into the
        // same text and hide the difference under test.
        ordered doc = ordered::parse(sheet_body(""));
        doc["sheets"][0]["data"][0]["rowData"][1]["values"][2]["userEnteredValue"] = ordered::parse(entered);
        return doc.dump();
    };
    // A name-ordered reader would take boolValue first and read "false".
    EXPECT_EQ(My_Ads::rewarded_cell(body(R"({"stringValue":"NETA","boolValue":false})")), "NETA");
    // With boolValue written first the boolean is taken, and it comes back as the text `false`.
    EXPECT_EQ(My_Ads::rewarded_cell(body(R"({"boolValue":false,"stringValue":"NETA"})")), "false");
}

TEST(ContentServerSheet, TheRewardedCellFollowsTheFileInTheContentFolder) {
    TempDir root;
    ContentServer server(root.path(), root / "port", {"--settings", project_settings()});
    ASSERT_TRUE(server.up());
    // Read from the same file that the server was given, so the id and key in the request match
    // what the server expects.
    Settings settings = *Settings::from_file(project_settings());
    httplib::Client client(server.base());
    const std::string path = "/v4/spreadsheets/" + settings.get("spreadsheet_id") +
                             "?includeGridData=true&key=" + settings.get("spreadsheet_api_key");
    // Fetches the sheet anew on every call, so each edit of the file must show without a restart.
    // A failed request gives `no sheet`, which equals none of the expected values.
    auto cell = [&] {
        auto res = client.Get(path);
        return res && res->status == 200 ? My_Ads::rewarded_cell(res->body) : std::string("no sheet");
    };
    EXPECT_EQ(cell(), "neta");
    // The line ends before the carriage return: `netb\r\nignored\n` gives `netb`. The next file
    // shows that a line is kept whole, with its comma and spaces.
    write_file(root / "sheet-network.txt", "netb\r\nignored\n");
    EXPECT_EQ(cell(), "netb");
    write_file(root / "sheet-network.txt", "neta, then netb\n");
    EXPECT_EQ(cell(), "neta, then netb");
    std::filesystem::remove(root / "sheet-network.txt");
    EXPECT_EQ(cell(), "neta");
    auto wrong_key = client.Get("/v4/spreadsheets/" + settings.get("spreadsheet_id") + "?key=other");
    // The result is empty when no response came, so it must be checked before the status is read
    // through it.
    ASSERT_TRUE(wrong_key);
    EXPECT_EQ(wrong_key->status, 403);
}
#endif

}  // namespace
}  // namespace qm::test
