// The page bridge in a real browser: the hub opens a game page in WebKitGTK, the page's messages reach the
// hub through the message scheme, and the hub's calls reach the page's six functions, with the page staying
// loaded throughout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/global.h"
#include "browser_hub.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "webhost/web_view.h"

namespace qm::test {
namespace {

std::string test_page() {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/tests/browser/page/index.html");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> without(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& c : calls)
        if (c.rfind(prefix, 0) != 0) out.push_back(c);
    return out;
}

class PageBridge : public ::testing::Test {
protected:
    void SetUp() override {
        if (!browser_available()) GTEST_SKIP() << "no display (DISPLAY / WAYLAND_DISPLAY) to open a web view on";
    }

    // The hub, online, with a catalogue whose first game is the test page served from here.
    void start_hub_with_served_page() {
        server.serve("/pages/Game1/index.html", test_page(), "text/html");
        nlohmann::json games = {{"Game1", {{"Game_Name", "Bridge"}, {"Icon_Link", "v1"},
                                           {"Game_Link", server.url("/pages/Game1/index.html")}}}};
        server.serve("/remote-config.json", nlohmann::json{{"Games_Json", games.dump()}}.dump(), "application/json");
        start_hub({data.path(), Reachability::via_local_area,
                   {{"remote_config_url", server.url("/remote-config.json")},
                    {"content_base_url", server.url("")}}});
    }

    void start_hub(HubOptions options) {
        hub = std::make_unique<BrowserHub>(std::move(options));
        ASSERT_TRUE(hub->pump_until([&] { return BrowserHub::shown(hub->global().Levels); }))
            << "the level screen never showed";
    }

    // Opens level 1 and waits until its page has the coin call of its first load.
    void open_game() {
        ASSERT_TRUE(hub->press_level(1));
        ASSERT_TRUE(hub->pump_until([&] { return !calls().empty(); })) << "the page never received a call";
        token = page_token();
    }

    std::vector<std::string> calls() {
        auto text = hub->js("JSON.stringify(window.calls || [])", 2000);
        if (!text) return {};
        auto parsed = nlohmann::json::parse(*text, nullptr, false);
        std::vector<std::string> out;
        if (parsed.is_array())
            for (auto& c : parsed) out.push_back(c.is_string() ? c.get<std::string>() : c.dump());
        return out;
    }
    std::string page_token() { return hub->js("String(window.token)").value_or("<none>"); }

    // Sends a message from the page and waits until the hub has acted on it (the frame after it was caught),
    // then until the page has run whatever the hub sent back.
    void send(const std::string& raw_tail) {
        const auto caught = hub->webviews().messages_caught();
        ASSERT_TRUE(hub->js("send_raw(" + nlohmann::json(raw_tail).dump() + "); 'ok'"));
        ASSERT_TRUE(hub->pump_until([&] { return hub->webviews().messages_caught() > caught; }))
            << "the hub never caught " << raw_tail;
        settle();
    }
    // A few frames of the hub, then a round trip through the page, which runs after every statement sent
    // before it.
    void settle() {
        const auto frame = hub->world().time().frame;
        hub->pump_until([&] { return hub->world().time().frame >= frame + 3; }, 5000);
        hub->js("0");
    }
    // The calls of the page since `from`, focus calls left out (a window manager may move focus any time).
    std::vector<std::string> calls_since(std::size_t from) {
        auto all = calls();
        std::vector<std::string> tail(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
        return without(tail, "pause_status(");
    }

    GtkWidget* view_widget() {
        WebKitBackend* b = hub->webviews().current();
        return b ? GTK_WIDGET(b->view()) : nullptr;
    }

    int views_in_window() {
        int n = 0;
        for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(hub->window().overlay())); c;
             c = gtk_widget_get_next_sibling(c))
            n += WEBKIT_IS_WEB_VIEW(c) ? 1 : 0;
        return n;
    }

    TempDir data;
    TestServer server;
    std::unique_ptr<BrowserHub> hub;
    std::string token;
};

TEST_F(PageBridge, MessagesAndCallsGoBothWaysWhileThePageStaysLoaded) {
    start_hub_with_served_page();
    open_game();
    EXPECT_EQ(calls(), (std::vector<std::string>{"coin_update_call(50)"}));
    GtkWidget* widget = view_widget();
    ASSERT_TRUE(widget);
    EXPECT_TRUE(gtk_widget_get_visible(widget));
    EXPECT_EQ(gtk_widget_get_parent(widget), GTK_WIDGET(hub->window().overlay()));

    // The page is ready: the effects call, then the music call.
    std::size_t seen = calls().size();
    send("Quillmoor_1?name=game_init");
    EXPECT_EQ(calls_since(seen), (std::vector<std::string>{"game_vfx_control(1)", "game_music_control(1)"}));

    // The path is compared exactly: in lower case the message is caught and dropped.
    seen = calls().size();
    send("quillmoor_1?name=game_init");
    send("Quillmoor_1?name=no_such_message");
    EXPECT_TRUE(calls_since(seen).empty());
    EXPECT_FALSE(BrowserHub::shown(hub->global().Host_Menu));

    // The page's home button: the host menu shows and the view collapses, still loaded.
    send("Quillmoor_1?name=Home_btn");
    EXPECT_TRUE(BrowserHub::shown(hub->global().Host_Menu));
    EXPECT_EQ(Global::GlobalwebView->frame(), (WebFrame{0, 0, 0, 0}));
    EXPECT_FALSE(gtk_widget_get_visible(widget));
    EXPECT_EQ(page_token(), token);

    // Closing the menu brings the game back and tells the page.
    seen = calls().size();
    hub->global().menu_close_fun();
    settle();
    EXPECT_EQ(calls_since(seen), (std::vector<std::string>{"back_to_game()"}));
    EXPECT_FALSE(BrowserHub::shown(hub->global().Host_Menu));
    EXPECT_TRUE(gtk_widget_get_visible(widget));
    int w = -1, h = -1;
    gtk_widget_get_size_request(widget, &w, &h);
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 720);
    // A window resized since start: the hub's screen frame is scaled to the window's pixels.
    hub->webviews().set_scale(0.5, 0.75);
    gtk_widget_get_size_request(widget, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 540);
    hub->webviews().set_scale(1, 1);

    // Focus and pause reach the page.
    seen = calls().size();
    hub->world().send_application_focus(false);
    hub->world().send_application_focus(true);
    hub->world().send_application_pause(true);
    hub->world().send_application_pause(false);
    settle();
    auto all = calls();
    std::vector<std::string> focus(all.begin() + static_cast<long>(seen), all.end());
    EXPECT_EQ(focus, (std::vector<std::string>{"pause_status(0)", "pause_status(1)", "pause_status(0)",
                                               "pause_status(1)"}));

    // Nothing of this reloaded the page: one document, one coin call.
    EXPECT_EQ(page_token(), token);
    all = calls();
    EXPECT_EQ(std::count(all.begin(), all.end(), "coin_update_call(50)"), 1);

    // The game's end completes the level and takes the view away.
    const auto caught = hub->webviews().messages_caught();
    ASSERT_TRUE(hub->js("send('game_end'); 'ok'"));
    ASSERT_TRUE(hub->pump_until([&] { return hub->webviews().messages_caught() > caught; }));
    ASSERT_TRUE(hub->pump_until([&] { return hub->webviews().live_count() == 0; }));
    EXPECT_TRUE(BrowserHub::shown(hub->global().Game_Complete_Menu));
    EXPECT_FALSE(Global::webview_exists());
    EXPECT_EQ(hub->webviews().current(), nullptr);
    EXPECT_EQ(views_in_window(), 0) << "only the hub's drawing is left in the window";
}

TEST_F(PageBridge, EveryLoadEndsWithTheCoinCallAndThePageMayCloseItself) {
    start_hub_with_served_page();
    open_game();
    Global::Coins = 73;
    auto* host = hub->world().find_component<WebView>();
    ASSERT_TRUE(host);
    host->Restart();
    ASSERT_TRUE(hub->pump_until([&] { return page_token() != token && !calls().empty(); }))
        << "the reload never finished";
    EXPECT_EQ(calls(), (std::vector<std::string>{"coin_update_call(73)"}));

    // A page with no history of its own may close itself; the hub lets it, and the view goes.
    ASSERT_TRUE(hub->js("window.close(); 'ok'"));
    ASSERT_TRUE(hub->pump_until([&] { return hub->webviews().live_count() == 0; })) << "the view never closed";
    EXPECT_FALSE(Global::webview_exists());
    EXPECT_EQ(views_in_window(), 0) << "only the hub's drawing is left in the window";
}

TEST_F(PageBridge, AnUnpackedGameLoadsFromTheDataFolderThroughItsFolder) {
    // A folder name that means something in an address: the path must stay a path.
    const std::string folder = data / "saved games #1?";
    std::filesystem::create_directories(folder + "/Game1/Build");
    write_file(folder + "/Game1/index.html", test_page());
    write_file(folder + "/Game1/Build/probe.txt", "beside the page");
    server.answer_status("/remote-config.json", 404);
    start_hub({folder, Reachability::via_local_area,
               {{"remote_config_url", server.url("/remote-config.json")}, {"content_base_url", server.url("")}}});
    open_game();
    EXPECT_EQ(calls(), (std::vector<std::string>{"coin_update_call(50)"}));
    EXPECT_EQ(server.hits("/pages/Game1/index.html"), 0) << "the remote page must not be asked for";
    // Served from the game's folder (found under a data folder whose name means something in an address),
    // so the page reads the files beside it.
    EXPECT_EQ(hub->js("location.href"), "qmgame://game1/index.html");
    EXPECT_EQ(hub->js("read_beside('Build/probe.txt')"), "read:beside the page");
}

}  // namespace
}  // namespace qm::test
