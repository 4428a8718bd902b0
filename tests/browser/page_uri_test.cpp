// What the desktop web view loads for an address the hub hands it: a plain file path becomes a file:// URI
// whose characters cannot change what the path names; an address with a scheme goes through untouched.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/desktop/webkit_webview.h"

namespace qm::test {
namespace {

TEST(PageUri, FilePathsBecomeFileUrisAndAddressesStayAsTheyAre) {
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string address, uri;
    };
    for (const Case& c : {
             Case{"/data/Game1/index.html", "file:///data/Game1/index.html"},
             Case{"/tmp/saved games #1?/Game1/index.html", "file:///tmp/saved%20games%20%231%3F/Game1/index.html"},
             Case{"/tmp/100%/Game1/index.html", "file:///tmp/100%25/Game1/index.html"},
             Case{"/data/x/../Game2/index.html", "file:///data/Game2/index.html"},
             Case{"Game1/index.html", "file://" + cwd + "/Game1/index.html"},
             Case{"http://127.0.0.1:8765/pages/Game1/index.html?a=1#top",
                  "http://127.0.0.1:8765/pages/Game1/index.html?a=1#top"},
             Case{"https://games.example/Game1/", "https://games.example/Game1/"},
             Case{"file:///already/a/uri.html", "file:///already/a/uri.html"},
             Case{"about:blank", "about:blank"},
             Case{"", ""},
         }) {
        EXPECT_EQ(page_uri_of(c.address), c.uri) << c.address;
    }
}

}  // namespace
}  // namespace qm::test
