// What the desktop web view loads for an address the hub hands it: a plain file path becomes a file:// URI
// whose characters cannot change what the path names; an address with a scheme goes through untouched; an
// installed game's page becomes its folder's address, and a request of that address names a file inside
// the folder or nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/desktop/game_folder_scheme.h"
#include "platform/desktop/webkit_webview.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

// Four functions are tested, mostly from tables of inputs and expected results. page_uri_of and
// folder_page_of get paths that need not exist, so their tests compare text alone. file_in_folder
// is run against a real temporary folder with links in it, since its answer depends on what is on
// disk. mime_type_of looks at a name only. The tests share no state and can run in any order.
TEST(PageUri, FilePathsBecomeFileUrisAndAddressesStayAsTheyAre) {
    // The relative case resolves against the working directory, so its expected URI is built at
    // run time. The directory goes in unescaped, so that case holds where its path needs no
    // percent-encoding.
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string address, uri;
    };
    // In the second case the space, # and ? must come out as %20, %23 and %3F: left bare, # would
    // start a fragment and ? a query, and the path would end early. The http address keeps its own
    // ? and # because there they already have that meaning.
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

TEST(PageUri, AGamesPageIsServedFromTheFolderThatHoldsIt) {
    struct Case {
        std::string address, folder, uri;
    };
    // The host is the folder's name in lower case, so Game12 gives game12, and a name with no
    // letters or digits, such as --, falls back to game. The folder stays a plain path while the
    // file name in the URI is percent-encoded.
    for (const Case& c : {
             Case{"/data/Game3/index.html", "/data/Game3", "qmgame://game3/index.html"},
             Case{"/tmp/saved games #1?/Game12/index.html", "/tmp/saved games #1?/Game12", "qmgame://game12/index.html"},
             Case{"/data/x/../Game2/./index.html", "/data/Game2", "qmgame://game2/index.html"},
             Case{"file:///data/Game4/index.html", "/data/Game4", "qmgame://game4/index.html"},
             Case{"/data/Game5/a page#1?.html", "/data/Game5", "qmgame://game5/a%20page%231%3F.html"},
             Case{"/data/--/index.html", "/data/--", "qmgame://game/index.html"},
         }) {
        // The assertion leaves the test on an empty result, before page is dereferenced below.
        auto page = folder_page_of(c.address);
        ASSERT_TRUE(page) << c.address;
        EXPECT_EQ(page->folder, c.folder) << c.address;
        EXPECT_EQ(page->uri, c.uri) << c.address;
    }
    // No folder page comes from an empty address, from another scheme, or from a path ending in a
    // slash, which names no file.
    for (const char* address : {"", "http://127.0.0.1/Game1/index.html", "about:blank", "/data/Game1/"})
        EXPECT_FALSE(folder_page_of(address)) << address;
}

TEST(PageUri, ARequestNamesAFileInsideTheFolderOrNothing) {
    TempDir temp;
    const std::string game = temp / "Game1";
    std::filesystem::create_directories(game + "/Build/sub dir");
    write_file(game + "/index.html", "page");
    write_file(game + "/Build/sub dir/a b.txt", "spaced");
    // The save file really exists beside the game folder, so a refused path to it is refused for
    // where it lies and not because nothing is there.
    write_file(temp / "Quillmoor.txt", "save");
    std::filesystem::create_directories(temp / "Game10");
    write_file(temp / "Game10/x.txt", "another game's");
    std::filesystem::create_symlink("index.html", game + "/inside");
    std::filesystem::create_symlink("../Quillmoor.txt", game + "/save");
    std::filesystem::create_symlink("/etc/passwd", game + "/passwd");
    // Through this link /up/Quillmoor.txt leaves the folder without any dots in the request, so
    // only resolving links can show it.
    std::filesystem::create_symlink(temp.path(), game + "/up");
    // A folder whose name starts like this one's: outside, though its path shares the prefix.
    std::filesystem::create_symlink("../Game10/x.txt", game + "/sibling");
    std::error_code ec;
    // Expected paths start from the folder with its links resolved, so they still match if the
    // temporary directory itself lies behind a link.
    const std::string real = std::filesystem::canonical(game, ec).string();
    struct Case {
        std::string path, file;  // empty: refused
    };
    // Escapes are decoded before the path is judged: %20 finds the name with a space, and %2e%2e
    // climbs no further than plain dots do. A link that stays inside is followed to its target. A
    // folder, a missing file and a path without its leading slash are refused too.
    for (const Case& c : {
             Case{"/index.html", real + "/index.html"},
             Case{"/Build/sub%20dir/a%20b.txt", real + "/Build/sub dir/a b.txt"},
             Case{"//Build//sub%20dir/a%20b.txt", real + "/Build/sub dir/a b.txt"},
             Case{"/inside", real + "/index.html"},
             Case{"/../Quillmoor.txt", ""},
             Case{"/Build/../../Quillmoor.txt", ""},
             Case{"/%2e%2e/Quillmoor.txt", ""},
             Case{"/..%2fQuillmoor.txt", ""},
             Case{"/Build%2f..%2f..%2fQuillmoor.txt", ""},
             Case{"/index.html%00.png", ""},
             Case{"/save", ""},
             Case{"/passwd", ""},
             Case{"/up/Quillmoor.txt", ""},
             Case{"/sibling", ""},
             Case{"/Build", ""},
             Case{"/", ""},
             Case{"", ""},
             Case{"index.html", ""},
             Case{"/missing.txt", ""},
         }) {
        // On a mismatch value_or puts the unexpected path or the refusal's reason into the failure
        // message.
        Expected<std::string> file = file_in_folder(game, c.path);
        if (c.file.empty())
            EXPECT_FALSE(file) << c.path << " gave " << file.value_or("");
        else
            EXPECT_EQ(file.value_or("refused: " + file.error()), c.file) << c.path;
    }
    // Refused, not served from a folder that is gone.
    std::filesystem::remove_all(game);
    // The same request succeeded in the table above, so only the folder's removal can account for
    // the refusal.
    EXPECT_FALSE(file_in_folder(game, "/index.html"));
}

TEST(PageUri, FilesGetTheTypesPagesExpect) {
    // The list's type is spelled out because nested braces give auto nothing to deduce from. The
    // m.MJS entry shows that letter case is ignored, and noextension shows the fallback type.
    for (auto [name, type] : std::initializer_list<std::pair<const char*, const char*>>{
             {"index.html", "text/html"},           {"Build/level.js", "text/javascript"},
             {"Build/runtime.css", "text/css"},     {"m.MJS", "text/javascript"},
             {"data.json", "application/json"},     {"game.wasm", "application/wasm"},
             {"icon.png", "image/png"},             {"a.jpeg", "image/jpeg"},
             {"b.svg", "image/svg+xml"},            {"music.mp3", "audio/mpeg"},
             {"fx.ogg", "audio/ogg"},               {"fx.wav", "audio/wav"},
             {"font.woff2", "font/woff2"},          {"noextension", "application/octet-stream"},
         })
        EXPECT_EQ(mime_type_of(name), type) << name;
    // The only dot here belongs to the folder, so the extension has to be looked for in the last
    // part of the path.
    EXPECT_NE(mime_type_of("dir.js/blob"), "text/javascript") << "a folder's name is no file's type";
}

}  // namespace
}  // namespace qm::test
