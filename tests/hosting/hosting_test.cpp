// The hub against a production web server: Debian's nginx serving the folder the packaging tool writes for
// static hosts, with the project's nginx rules. Nothing here goes through our own content server, except the
// test that holds it to answering as nginx does.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>
#include <set>

#include "browser/content_server.h"
#include "e2e/sim_harness.h"
#include "hosting/nginx_server.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The two cache rules the tests expect: the long one for packages and pictures, whose names change
// with their content, and the short one for the configuration and the pages, which keep their
// names.
const std::string forever = "public, max-age=31536000, immutable";
const std::string short_lived = "public, max-age=60, must-revalidate";
constexpr std::size_t mib = 1 << 20;

// For paths put on a shell command line. A quote inside the text is not escaped, so the path must
// hold none.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The fixed seed gives the same bytes on each run. Random bytes hardly compress, so a package made
// from them stays about as large as its input, which the interrupted downloads depend on.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xff);
    return out;
}

// The packaging tool's static-host folder, served by nginx at the address it was written for.
class HostedSite {
public:
    // `page`: a page folder to put in as web/ (the tool's --web).
    explicit HostedSite(const std::string& page = "") : nginx(root.path()) {
        if (!nginx.up()) return;
        const auto built = run_command(std::string(QM_NODE) + " " + tool() + " --out " + quoted(root.path()) +
                                       " --site --base " + nginx.base() + (page.empty() ? "" : " --web " + quoted(page)));
        built_ = built.status == 0;
        EXPECT_TRUE(built_) << built.err;
    }
    bool ready() const { return nginx.up() && built_; }

    // Read from disk at each call, so it shows what the last publish() or write_config() left
    // there.
    json config() const { return json::parse(read_file(root / "remote-config.json")); }
    void write_config(const json& doc) { write_file(root / "remote-config.json", doc.dump(2)); }
    // The package the configuration names for game n, as a path of the site ("/packages/Game3-v1-….zip").
    std::string package_path(int n) const {
        const std::string link = config()["First_Zip"]["Game" + std::to_string(n)]["Zip_Link"];
        // The link is absolute and begins with the server's base; cutting off that many characters
        // leaves the path, which serves both for requests and for finding the file under root.
        return link.substr(nginx.base().size());
    }
    // Publishes a game folder holding one file of `big` as level n's next version, with the tool's --wrap.
    void publish(int n, const std::string& big) {
        TempDir game;
        write_file(game / "index.html", "<!doctype html><title>Big</title>");
        fs::create_directories(game / "Build");
        write_file(game / "Build/big.bin", big);
        const auto wrapped = run_command(std::string(QM_NODE) + " " + tool() + " --out " + quoted(root.path()) +
                                         " --wrap " + quoted(game.path()) + " --level " + std::to_string(n) +
                                         " --name Big");
        // A failed assertion here leaves publish() but not the calling test, which goes on with
        // the old package.
        ASSERT_EQ(wrapped.status, 0) << wrapped.err;
    }
    // The hub's script lines that point it at this site.
    std::string settings() const {
        return "online\nsetting remote_config_url " + nginx.base() + "/remote-config.json\nsetting content_base_url " +
               nginx.base() + "\nsetting spreadsheet_url " + nginx.base() + "\n";
    }

    // Keep root declared before nginx: the server is built from root's path, and in destruction it
    // goes before the folder it serves.
    TempDir root;
    NginxServer nginx;

private:
    static std::string tool() { return quoted(std::string(QM_SOURCE_DIR) + "/games/tools/package.mjs"); }
    bool built_ = false;
};

// Runs the hub until the package walk has ended (the slider hidden with an outcome shown); the lines printed.
std::vector<std::string> run_walk(SimHarness& sim) {
    std::vector<std::string> lines;
    // At most 240 steps of half a second, so 120 seconds of waiting. A hidden slider does not end
    // the loop by itself; there must be an alert text as well.
    for (int i = 0; i < 240; ++i) {
        auto more = sim.run("wait 0.5");
        lines.insert(lines.end(), more.begin(), more.end());
        const json s = sim.state();
        if (!s["visible"]["downloadSlider"].get<bool>() && !s["downloader"]["alert_text"].get<std::string>().empty())
            return lines;
    }
    // This failure is not fatal, so the caller still gets the lines gathered so far and can report
    // on them.
    ADD_FAILURE() << "the walk did not end";
    return lines;
}

std::size_t file_size_or_zero(const std::string& path) {
    // The error_code form does not throw, so a download that has not created its file yet counts
    // as 0 bytes and can be polled.
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

// Starts the hub and stops it (as a player closing the app) once game n's package is at least `bytes` on disk.
void interrupt_download(const HostedSite& site, const std::string& data, int n, std::size_t bytes) {
    // The hub lives as long as this local object. Returning stops it, while the partial file stays
    // in the caller's data folder for the next hub to find.
    SimHarness sim(data);
    sim.run(site.settings() + "start");
    const std::string partial = data + "/Game" + std::to_string(n) + ".download";
    // One frame at a time, so that the hub stops soon after the threshold is passed. The callers
    // slow the server down first; otherwise the whole package could arrive between two looks.
    for (int i = 0; i < 600 && file_size_or_zero(partial) < bytes; ++i) sim.run("frames 1");
    ASSERT_GE(file_size_or_zero(partial), bytes) << "the download did not get that far";
}

// Asks with HEAD, which brings no body but does appear in the access log, so tests that count
// downloads filter for GET. An empty result means either no answer or no such header.
std::string header_of(const std::string& base, const std::string& path, const char* name) {
    httplib::Client client(base);
    auto res = client.Head(path);
    return res ? res->get_header_value(name) : std::string();
}

TEST(HostingHeaders, NginxAndTheContentServerAnswerAlike) {
    HostedSite site;
    ASSERT_TRUE(site.ready()) << site.nginx.errors();
    ContentServer ours(site.root.path(), site.root / "port");
    ASSERT_TRUE(ours.up());
    const std::string package = site.package_path(3);
    const std::string body = read_file(site.root.path() + package);
    const std::string icon =
        site.config()["Moregames_Json"]["Game1"][1].get<std::string>().substr(site.nginx.base().size());

    for (const std::string& base : {site.nginx.base(), ours.base()}) {
        SCOPED_TRACE(base);
        httplib::Client client(base);
        auto plain = client.Get(package);
        ASSERT_TRUE(plain);
        const std::string etag = plain->get_header_value("ETag");
        const std::string modified = plain->get_header_value("Last-Modified");
        EXPECT_EQ(etag.front(), '"') << "a strong ETag, which a download can resume against: " << etag;
        EXPECT_FALSE(modified.empty());
        EXPECT_EQ(plain->get_header_value("Accept-Ranges"), "bytes");
        const std::size_t size = body.size();
        struct Case {
            const char* what;
            std::string path;
            httplib::Headers ask;
            int status;
            std::string cache_control;
            std::string body;  // checked when the answer has one
            std::string content_range;
        } cases[] = {
            {"a package", package, {}, 200, forever, body, ""},
            {"a picture", icon, {}, 200, forever, read_file(site.root.path() + icon), ""},
            {"the configuration", "/remote-config.json", {}, 200, short_lived, read_file(site.root / "remote-config.json"), ""},
            {"a page", "/pages/Game1/index.html", {}, 200, short_lived, read_file(site.root / "pages/Game1/index.html"), ""},
            {"If-None-Match", package, {{"If-None-Match", etag}}, 304, forever, "", ""},
            {"If-None-Match, another tag", package, {{"If-None-Match", "\"other\""}}, 200, forever, body, ""},
            {"If-Modified-Since", package, {{"If-Modified-Since", modified}}, 304, forever, "", ""},
            {"the rest, If-Range by tag", package, {{"Range", "bytes=100-"}, {"If-Range", etag}}, 206, forever,
             body.substr(100), "bytes 100-" + std::to_string(size - 1) + "/" + std::to_string(size)},
            {"the rest, If-Range by date", package, {{"Range", "bytes=100-"}, {"If-Range", modified}}, 206, forever,
             body.substr(100), "bytes 100-" + std::to_string(size - 1) + "/" + std::to_string(size)},
            {"the last bytes", package, {{"Range", "bytes=-10"}}, 206, forever, body.substr(size - 10),
             "bytes " + std::to_string(size - 10) + "-" + std::to_string(size - 1) + "/" + std::to_string(size)},
            {"If-Range naming another body", package, {{"Range", "bytes=100-"}, {"If-Range", "\"other\""}}, 200,
             forever, body, ""},
            {"a range beyond the end", package, {{"Range", "bytes=" + std::to_string(size) + "-"}}, 416, "", "",
             "bytes */" + std::to_string(size)},
        };
        if (base == site.nginx.base()) {
            // Compressed, a page would carry a weak ETag only (gzip weakens it), which nothing can resume on or
            // compare strongly; the host's own gzip (on in Debian's nginx.conf) stays off for the site.
            auto page = client.Get("/pages/Game1/index.html", {{"Accept-Encoding", "gzip"}});
            ASSERT_TRUE(page);
            EXPECT_EQ(page->get_header_value("Content-Encoding"), "");
            EXPECT_EQ(page->get_header_value("ETag").substr(0, 1), "\"") << page->get_header_value("ETag");
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto res = client.Get(c.path, c.ask);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.status);
            if (!c.cache_control.empty()) {
                EXPECT_EQ(res->get_header_value("Cache-Control"), c.cache_control);
            }
            if (c.status == 200 || c.status == 206) {
                EXPECT_TRUE(res->body == c.body) << res->body.size();
            }
            EXPECT_EQ(res->get_header_value("Content-Range"), c.content_range);
            if (c.status == 304) {
                EXPECT_EQ(res->get_header_value("ETag"), etag);
            }
        }
    }
}

// The page in the site folder goes out as its compressed copies, from nginx and from our server alike: the
// copy the client's codings take, byte for byte, with a strong tag of its own and Vary; the plain file to a
// client that takes neither. No answer asks for cross-origin isolation: the page runs without it.
TEST(HostingHeaders, ThePageGoesOutAsItsCompressedCopiesFromEitherServer) {
    TempDir page;
    std::string code;
    for (int i = 0; i < 3000; ++i) code += "function step" + std::to_string(i % 40) + "() { return " + std::to_string(i) + "; }\n";
    write_file(page / "index.html", "<!doctype html><title>Quillmoor</title><script>var Module = { qmSettings: {} };"
                                    "</script>\n<!--qm-settings-->\n<script src=\"quillmoor-web.js\"></script>\n");
    write_file(page / "quillmoor-web.js", code);
    write_file(page / "quillmoor-web.wasm", code + code);
    HostedSite site(page.path());
    ASSERT_TRUE(site.ready()) << site.nginx.errors();
    ContentServer ours(site.root.path(), site.root / "port");
    ASSERT_TRUE(ours.up());
    const std::string web = site.root / "web";
    ASSERT_NE(read_file(web + "/index.html").find(site.nginx.base() + "/remote-config.json"), std::string::npos);

    struct Case {
        const char* what;
        std::string path, accept, coding, file;
    } cases[] = {
        {"what browsers send", "/web/quillmoor-web.wasm", "gzip, deflate, br", "br", "quillmoor-web.wasm.br"},
        {"brotli not taken", "/web/quillmoor-web.wasm", "gzip, deflate", "gzip", "quillmoor-web.wasm.gz"},
        {"brotli refused", "/web/quillmoor-web.wasm", "br;q=0, gzip", "gzip", "quillmoor-web.wasm.gz"},
        {"both refused", "/web/quillmoor-web.wasm", "gzip;q=0, br;q=0", "", "quillmoor-web.wasm"},
        {"no coding", "/web/quillmoor-web.wasm", "identity", "", "quillmoor-web.wasm"},
        {"the code", "/web/quillmoor-web.js", "gzip, deflate, br", "br", "quillmoor-web.js.br"},
        {"the shell, by its folder", "/web/", "gzip", "gzip", "index.html.gz"},
    };
    for (const std::string& base : {site.nginx.base(), ours.base()}) {
        SCOPED_TRACE(base);
        httplib::Client client(base);
        client.set_decompress(false);
        std::set<std::string> wasm_tags;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto res = client.Get(c.path, {{"Accept-Encoding", c.accept}});
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->get_header_value("Content-Encoding"), c.coding);
            EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding");
            EXPECT_TRUE(res->body == read_file(web + "/" + c.file)) << res->body.size() << " bytes";
            const std::string etag = res->get_header_value("ETag");
            EXPECT_EQ(etag.substr(0, 1), "\"") << "a strong tag: " << etag;
            if (c.path.ends_with(".wasm")) {
                wasm_tags.insert(etag);
                EXPECT_EQ(res->get_header_value("Content-Type"), "application/wasm");
            }
            EXPECT_FALSE(res->has_header("Cross-Origin-Embedder-Policy"));
            EXPECT_FALSE(res->has_header("Cross-Origin-Opener-Policy"));
            auto again = client.Get(c.path, {{"Accept-Encoding", c.accept}, {"If-None-Match", etag}});
            ASSERT_TRUE(again);
            EXPECT_EQ(again->status, 304);
        }
        EXPECT_EQ(wasm_tags.size(), 3u) << "a tag for each coding";
    }
}

// A content tree of the older layout (no cache rules, names that do not change with the content): every file
// is revalidated, a rewritten file is a new tag, and the house-ad answers follow the folder's rules.
TEST(ContentServerFiles, WithoutRulesEverythingIsRevalidatedAndARewrittenFileIsANewTag) {
    TempDir root;
    fs::create_directories(root / "packages");
    write_file(root / "packages/Game1.zip", "version one");
    // The server puts its own address in place of {{base}} when it answers, as the comparison with
    // ours.base() below shows.
    write_file(root / "remote-config.json", R"({"First_Zip": "{{base}}/packages/Game1.zip"})");
    ContentServer ours(root.path(), root / "port");
    ASSERT_TRUE(ours.up());
    httplib::Client client(ours.base());

    auto first = client.Get("/packages/Game1.zip");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache");
    const std::string etag = first->get_header_value("ETag");
    // The new text has 12 bytes and the old one 11, so the two differ in length even if both were
    // written within the same second.
    write_file(root / "packages/Game1.zip", "version two!");
    // The old tag is sent in two roles. As If-None-Match it no longer matches, so 304 is wrong; as
    // If-Range it no longer matches either, so the range must be ignored and the whole body sent.
    auto second = client.Get("/packages/Game1.zip", {{"If-None-Match", etag}, {"Range", "bytes=3-"}, {"If-Range", etag}});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200) << "neither current nor a range of the old body";
    EXPECT_EQ(second->body, "version two!");
    EXPECT_NE(second->get_header_value("ETag"), etag);

    auto config = client.Get("/remote-config.json");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->body, R"({"First_Zip": ")" + ours.base() + R"(/packages/Game1.zip"})");
    // The tag must hold for the text with the address filled in, and stay the same between two
    // requests, or the document could not be revalidated.
    auto again = client.Get("/remote-config.json", {{"If-None-Match", config->get_header_value("ETag")}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);

    // No such page was written under root, so the answer comes from the server itself, yet its
    // cache header must still follow the folder's rules.
    auto ad_page = client.Get("/ads/pages/promo.html");
    ASSERT_TRUE(ad_page);
    EXPECT_EQ(ad_page->get_header_value("Cache-Control"), "no-cache");
    // Written while the server runs, so the next request must already obey it. The ads page
    // matches both lines and gets the first; the package matches only the catch-all and gets
    // no-store.
    write_file(root / "cache-rules.txt", "# rules\n/ads/*   public, max-age=60, must-revalidate\n*  no-store\n");
    ad_page = client.Get("/ads/pages/promo.html");
    ASSERT_TRUE(ad_page);
    EXPECT_EQ(ad_page->get_header_value("Cache-Control"), short_lived);
    EXPECT_EQ(client.Get("/packages/Game1.zip")->get_header_value("Cache-Control"), "no-store");
}

TEST(Hosting, TheHubInstallsAllTwentyFiveGamesFromNginxAndPlaysOne) {
    HostedSite site;
    ASSERT_TRUE(site.ready()) << site.nginx.errors();
    // Built without a data folder from the test, unlike the hubs in the tests below that share one
    // between runs.
    SimHarness sim;
    auto lines = sim.run(site.settings() + "start");
    auto walk = run_walk(sim);
    lines.insert(lines.end(), walk.begin(), walk.end());
    EXPECT_EQ(SimHarness::with_prefix(lines, "error:"), std::vector<std::string>{});

    json s = sim.state();
    EXPECT_EQ(s["downloader"]["alert_text"], "Resource Completed");
    for (int n = 1; n <= 25; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(s["current_game_version"][n], 1);
        EXPECT_TRUE(fs::is_directory(sim.data_dir() + "/Game" + std::to_string(n) + "/Build"));
        // The log is searched by the package's path. One entry of any method rules out both a
        // retry and a separate HEAD, and the sent size below shows that the file came whole.
        const auto asks = site.nginx.access_log(site.package_path(n));
        ASSERT_EQ(asks.size(), 1u) << "each package once";
        EXPECT_EQ(asks[0].status, 200);
        EXPECT_EQ(asks[0].sent, static_cast<long long>(fs::file_size(site.root.path() + site.package_path(n))));
    }
    // The icon names count from 1 and the list from 0: k = 1 reads icons[0], whose address must
    // begin with /icons/app1- on this site.
    for (int k = 1; k <= 6; ++k) {
        const std::string icon = s["promotion"]["icons"][k - 1];
        ASSERT_EQ(icon.rfind(site.nginx.base() + "/icons/app" + std::to_string(k) + "-", 0), 0u) << icon;
        const auto asks = site.nginx.access_log(icon.substr(site.nginx.base().size()));
        ASSERT_FALSE(asks.empty());
        EXPECT_EQ(asks[0].status, 200);
    }

    // The address that is loaded lies in the data folder, which shows that the page comes from the
    // unpacked game and not from the server.
    lines = sim.run("level 3\nframes 3");  // played from the unpacked package
    EXPECT_TRUE(SimHarness::contains(lines, "webview: load " + sim.data_dir() + "/Game3/index.html"));
}

// The override sheet as a document of the site (README "Hosting the games"): the hub's request, query and
// all, is answered by the file at its path, as JSON with the short rule, and the hub keeps what it read.
TEST(Hosting, TheOverrideSheetIsADocumentOfTheSite) {
    HostedSite site;
    ASSERT_TRUE(site.ready()) << site.nginx.errors();
    const std::string id =
        json::parse(read_file(std::string(QM_SOURCE_DIR) + "/assets/settings.json"))["spreadsheet_id"];
    const std::string sheet =
        R"({"sheets":[{"data":[{"rowData":[{"values":[{},{},{"userEnteredValue":{"stringValue":"rewarded"}}]},)"
        R"({"values":[{},{},{"userEnteredValue":{"stringValue":"neta"}}]}]}]}]})";
    fs::create_directories(site.root / "v4/spreadsheets");
    write_file(site.root / ("v4/spreadsheets/" + id), sheet);

    SimHarness sim;
    sim.run(site.settings() + "start");
    for (int i = 0; i < 60 && sim.state()["feed"]["myadjson_text_length"] != sheet.size(); ++i) sim.run("wait 0.5");
    EXPECT_EQ(sim.state()["feed"]["myadjson_text_length"], sheet.size());
    const auto asks = site.nginx.access_log("/v4/spreadsheets/" + id);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].status, 200);
    httplib::Client client(site.nginx.base());
    auto answer = client.Get("/v4/spreadsheets/" + id + "?includeGridData=true&key=any");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(answer->get_header_value("Cache-Control"), short_lived);
}

TEST(Hosting, TheConfigurationIsRevalidatedAndAChangeIsPickedUp) {
    HostedSite site;
    ASSERT_TRUE(site.ready()) << site.nginx.errors();
    // Shared by the three hubs of this test, so each one starts with the document and the games
    // that the one before it kept. The first is closed by its scope before the second opens.
    TempDir data;
    {
        SimHarness first(data.path());
        first.run(site.settings() + "start");
        run_walk(first);
    }
    const std::string etag = header_of(site.nginx.base(), "/remote-config.json", "ETag");
    // Marks the end of the first run in the log; entries from this index on belong to what
    // follows.
    const std::size_t packages_before = site.nginx.access_log().size();

    SimHarness second(data.path());
    auto lines = second.run(site.settings() + "start\nwait 1");
    auto asks = site.nginx.access_log("/remote-config.json");
    // header_of() left a HEAD entry for the same path, so only GET lines are kept before counting.
    std::vector<AccessLine> gets;
    for (const auto& a : asks)
        if (a.method == "GET") gets.push_back(a);
    // One request from each run so far: the first fetches the document, the second asks with the
    // kept tag and gets 304 with no body.
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].status, 200);
    EXPECT_EQ(gets[1].status, 304) << "revalidated, not fetched again";
    EXPECT_EQ(gets[1].if_none_match, etag);
    EXPECT_EQ(gets[1].sent, 0);
    EXPECT_TRUE(SimHarness::contains(lines, "log: remote configuration: not modified; the kept document is current"));
    EXPECT_EQ(SimHarness::with_prefix(lines, "error:"), std::vector<std::string>{});
    EXPECT_EQ(SimHarness::with_prefix(lines, "warning: remote configuration"), std::vector<std::string>{});
    json s = second.state();
    // Slot 0 is a placeholder, so 25 games make 26 entries and game n sits at index n.
    ASSERT_EQ(s["games_arr"].size(), 26u);
    EXPECT_EQ(s["games_arr"][1].size(), 8u) << "the kept online catalogue";
    run_walk(second);
    std::size_t package_gets = 0;
    for (std::size_t i = packages_before; i < site.nginx.access_log().size(); ++i)
        if (site.nginx.access_log()[i].path.rfind("/packages/", 0) == 0) ++package_gets;
    EXPECT_EQ(package_gets, 0u) << "every game is current";

    // The publisher ships a new version of game 2: a new document, fetched whole, names a new package.
    site.publish(2, "version two");
    SimHarness third(data.path());
    third.run(site.settings() + "start");
    run_walk(third);
    // The log covers the whole test, so the list is emptied and filled again. The count is the
    // total of three runs, and gets[2] is the third hub's request.
    gets.clear();
    for (const auto& a : site.nginx.access_log("/remote-config.json"))
        if (a.method == "GET") gets.push_back(a);
    ASSERT_EQ(gets.size(), 3u);
    EXPECT_EQ(gets[2].status, 200);
    s = third.state();
    EXPECT_EQ(s["games_arr"][2][1], "Big");
    // The first run installed version 1 and publish() offered the next, so the kept number must
    // have moved to 2.
    EXPECT_EQ(s["current_game_version"][2], 2);
    EXPECT_EQ(read_file(third.data_dir() + "/Game2/Build/big.bin"), "version two");
    // package_path() reads the configuration again and so names the new package, which must have
    // been asked for once.
    ASSERT_EQ(site.nginx.access_log(site.package_path(2)).size(), 1u);
}

TEST(Hosting, AnInterruptedDownloadResumesWithRangeAndIfRangeAgainstNginxsETag) {
    HostedSite site;
    ASSERT_TRUE(site.ready()) << site.nginx.errors();
    // 3 MiB that hardly compress, cut off after 1 MiB, leave a good part still to fetch on the
    // second run.
    const std::string big = random_bytes(3 * mib, 1);
    site.publish(3, big);
    const std::string package = site.package_path(3);
    const std::string etag = header_of(site.nginx.base(), package, "ETag");
    const std::size_t size = fs::file_size(site.root.path() + package);

    TempDir data;
    // Slowed for the first run alone; the second hub downloads at full speed.
    site.nginx.slow_down(true);
    interrupt_download(site, data.path(), 3, mib);
    site.nginx.slow_down(false);
    // Measured after the first hub has stopped and before the next one starts. It may be more than
    // the 1 MiB asked for, so the expected range is built from this size.
    const std::size_t kept = file_size_or_zero(data / "Game3.download");

    SimHarness sim(data.path());
    auto lines = sim.run(site.settings() + "start");
    auto walk = run_walk(sim);
    lines.insert(lines.end(), walk.begin(), walk.end());
    EXPECT_EQ(SimHarness::with_prefix(lines, "error:"), std::vector<std::string>{});
    std::vector<AccessLine> gets;
    for (const auto& a : site.nginx.access_log(package))
        if (a.method == "GET") gets.push_back(a);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_TRUE(gets[0].range.empty());
    EXPECT_LT(gets[0].sent, static_cast<long long>(size)) << "cut short";
    // With 1,200,000 bytes kept out of 3,200,000, the second request must ask for "bytes=1200000-"
    // and receive 2,000,000 bytes. Positions start at 0, so the size kept is also the first byte
    // missing.
    EXPECT_EQ(gets[1].range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(gets[1].if_range, etag) << "nginx's own ETag, as it gave it";
    EXPECT_EQ(gets[1].status, 206);
    EXPECT_EQ(gets[1].sent, static_cast<long long>(size - kept)) << "only the rest";
    EXPECT_EQ(sim.state()["current_game_version"][3], 2);
    // Comparing the unpacked file byte for byte shows that the two parts were joined at the right
    // place.
    EXPECT_TRUE(read_file(data / "Game3/Build/big.bin") == big) << "the spliced package is the published one";
}

TEST(Hosting, APackageChangedUnderTheSameNameIsCaught) {
    // In both cases the tag no longer matches and the server sends the new body whole. They differ
    // in whether the configuration's digest accepts that body.
    struct Case {
        const char* what;
        bool config_follows;  // the configuration names the new body's digest (else it still names the old)
    } cases[] = {{"If-Range: the server sends the new body whole", true},
                 {"the digest: a body the configuration does not name is refused", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new site for each case, so its log, versions and packages start afresh.
        HostedSite site;
        ASSERT_TRUE(site.ready()) << site.nginx.errors();
        site.publish(3, random_bytes(3 * mib, 1));
        const std::string package = site.package_path(3);
        const std::string old_etag = header_of(site.nginx.base(), package, "ETag");
        // Kept before the second publish() changes the file, since the refused case needs the
        // digest of the first body.
        const json old_config = site.config();

        TempDir data;
        site.nginx.slow_down(true);
        interrupt_download(site, data.path(), 3, mib);
        site.nginx.slow_down(false);

        // Another body of another length goes up under the old name.
        const std::string other = random_bytes(3 * mib + 4096, 2);
        site.publish(3, other);
        const std::string new_package = site.package_path(3);
        // The rename replaces the old package, so the partial download's address now leads to the
        // other body.
        fs::rename(site.root.path() + new_package, site.root.path() + package);
        json config = c.config_follows ? site.config() : old_config;
        // The links in all three lists are set to the old name, so whichever list the hub takes,
        // it asks for the replaced file. The other fields, the digest among them, stay as in the
        // chosen document.
        for (const char* key : {"First_Zip", "Second_Zip", "Third_Zip"}) config[key]["Game3"]["Zip_Link"] = site.nginx.base() + package;
        site.write_config(config);
        // If the two tags were equal, the server would accept the If-Range and send a part of the
        // wrong body, and the checks below would test something else.
        ASSERT_NE(header_of(site.nginx.base(), package, "ETag"), old_etag);

        SimHarness sim(data.path());
        auto lines = sim.run(site.settings() + "start");
        auto walk = run_walk(sim);
        lines.insert(lines.end(), walk.begin(), walk.end());
        std::vector<AccessLine> gets;
        for (const auto& a : site.nginx.access_log(package))
            if (a.method == "GET") gets.push_back(a);
        // At least two and not exactly two, because in the refused case the hub goes on to the
        // other addresses, which name the same file.
        ASSERT_GE(gets.size(), 2u);
        EXPECT_FALSE(gets[1].range.empty());
        // The hub still sends the tag it got with the first part, which is how the server can tell
        // that the body has changed.
        EXPECT_EQ(gets[1].if_range, old_etag);
        EXPECT_EQ(gets[1].status, 200) << "If-Range no longer names the body: nginx sends it whole";
        const json s = sim.state();
        if (c.config_follows) {
            EXPECT_EQ(SimHarness::with_prefix(lines, "error:"), std::vector<std::string>{});
            // The site starts at version 1 and was published twice, so the accepted package is
            // version 3.
            EXPECT_EQ(s["current_game_version"][3], 3);
            EXPECT_TRUE(read_file(data / "Game3/Build/big.bin") == other);
        } else {
            EXPECT_EQ(SimHarness::with_prefix(lines, "error: Error extracting zip file: the package's SHA-256 is ").size(),
                      3u) << "each of the three addresses";
            // The first download was cut short and the second body refused, so no version of game
            // 3 was installed: the number stays 0 and no Build folder appears.
            EXPECT_EQ(s["current_game_version"][3], 0);
            EXPECT_FALSE(fs::exists(data / "Game3/Build"));
            EXPECT_EQ(s["current_game_version"][4], 1) << "the walk goes on";
        }
    }
}

}  // namespace
}  // namespace qm::test
