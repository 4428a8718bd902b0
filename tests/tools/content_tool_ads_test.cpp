// The content server's house ads from a folder with a broken file: the request it concerns is answered as
// no fill (404), with one line of the server's log naming the file, and the server goes on serving.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "browser/content_server.h"
#include "platform/net/http.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ContentToolAds, AMalformedHouseAdFileIsNoFillWithOneLineNamingIt) {
    struct Case {
        const char* what;
        const char* file;  // under the ads folder
        std::string text;
        const char* route;  // what is asked for
    } cases[] = {
        {"a placement of the wrong type", "a/rewarded.json", R"({"placement": 5, "format": "rewarded"})",
         "/ads/a/placement?id=Rewarded_Android"},
        {"seconds of the wrong type", "a/rewarded.json",
         R"({"placement": "Rewarded_Android", "seconds": "five"})", "/ads/a/placement?id=Rewarded_Android"},
        {"not JSON", "b/rewarded.json", "{\"unit\": ", "/ads/b/unit?id=qm-unit/rewarded-0001"},
        {"creatives not a list", "creatives.json", R"({"name": "x"})", "/ads/b/unit?id=qm-unit/rewarded-0001"},
        {"a creative of the wrong type", "creatives.json", R"([{"name": ["x"]}])",
         "/ads/a/placement?id=Rewarded_Android"},
    };
    std::unique_ptr<Http> http;
    auto get = [&](const std::string& address) {
        auto r = http->get(address);
        for (int i = 0; i < 500 && !r->done(); ++i) {
            http->wait_for_progress(10);
            http->pump(0.01);
        }
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        const fs::path ads = fs::path(temp.path()) / "ads";
        fs::copy(QM_SOURCE_DIR "/content/ads", ads, fs::copy_options::recursive);
        std::ofstream(ads / c.file, std::ios::trunc) << c.text;
        ContentServer server(temp.path(), temp / "port", {"--ads", ads.string()});
        ASSERT_TRUE(server.up());
        http = make_curl_http({});
        auto broken = get(server.base() + c.route);
        ASSERT_TRUE(broken->done());
        EXPECT_EQ(broken->status(), 404);
        EXPECT_EQ(broken->text(), R"({"error":"no fill"})");
        // The server goes on: network B's banner unit (a file of its own) still serves, or says why not.
        auto other = get(server.base() + "/ads/b/unit?id=qm-unit/banner-0001");
        EXPECT_EQ(other->status(), std::string(c.file) == "creatives.json" ? 404 : 200);
        broken.reset();
        other.reset();
        http.reset();  // its kept-alive connections would hold the server's stop
        server.stop();
        const std::string log = read_all(temp / "port.log");
        const std::string named = "quillmoor-content: house ads: " + (ads / c.file).string() + ": ";
        std::size_t lines = 0;
        for (std::size_t at = log.find(named); at != std::string::npos; at = log.find(named, at + 1)) ++lines;
        EXPECT_EQ(lines, std::string(c.file) == "creatives.json" ? 2u : 1u) << log;
        EXPECT_NE(log.find("; answered as no fill\n"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace qm::test
