// The hub's own controls over a running game in the real window: the top layer above the web view (the
// pointer reaches it only on its controls), the home control for a page that knows nothing of the hub, the
// card for a page that failed to load, and the keyboard focus given back to the page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/global.h"
#include "browser_hub.h"
#include "platform/core/log.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "platform/ui/transform.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// A game page that defines none of the bridge functions and never sends a message.
const char* bare_page = R"(<!doctype html><html><head><meta charset="utf-8"><title>bare</title></head>
<body style="margin:0;background:#203040;color:#fff;font:40px sans-serif">
<p id="keys">no key yet</p>
<script>
  window.keys = [];
  document.addEventListener('keydown', function (e) { keys.push(e.key); });
</script></body></html>)";

class GameControls : public ::testing::Test {
protected:
    void SetUp() override {
        if (!browser_available()) GTEST_SKIP() << "no display (DISPLAY / WAYLAND_DISPLAY) to open a web view on";
        previous_sink_ = set_log_sink([this](LogLevel level, std::string_view line) {
            std::lock_guard lock(log_mutex_);
            log_.push_back((level == LogLevel::error ? "error: " : "log: ") + std::string(line));
        });
    }
    void TearDown() override {
        hub.reset();
        if (previous_sink_) set_log_sink(std::move(previous_sink_));
    }

    // The hub, online, with a catalogue whose first game's page is `address`.
    void start_hub(const std::string& address, const std::string& data_dir = "") {
        nlohmann::json games = {{"Game1", {{"Game_Name", "Controls"}, {"Icon_Link", "v1"}, {"Game_Link", address}}}};
        server.serve("/remote-config.json", nlohmann::json{{"Games_Json", games.dump()}}.dump(), "application/json");
        hub = std::make_unique<BrowserHub>(HubOptions{data_dir.empty() ? data.path() : data_dir,
                                                      Reachability::via_local_area,
                                                      {{"remote_config_url", server.url("/remote-config.json")},
                                                       {"content_base_url", server.url("")}}});
        ASSERT_TRUE(hub->pump_until([&] { return BrowserHub::shown(hub->global().Levels); }))
            << "the level screen never showed";
    }

    GameObject* object(const std::string& path) { return hub->world().scene_root()->find(path); }
    bool shown(const std::string& path) {
        GameObject* o = object(path);
        return o && o->active_in_hierarchy();
    }

    // The centre of a scene object in window pixels, as the renderer places it.
    std::pair<double, double> pixel_of(const std::string& path) {
        GameObject* o = object(path);
        EXPECT_TRUE(o) << path;
        if (!o) return {-1, -1};
        Affine m = camera_transform(hub->window().width(), hub->window().height()) * world_transform(*o);
        double x = o->local_rect().center().x, y = o->local_rect().center().y;
        m.apply(x, y);
        return {x, y};
    }
    // The widget GTK hands a pointer event at the pixel to.
    GtkWidget* picked(std::pair<double, double> at) {
        return gtk_widget_pick(GTK_WIDGET(hub->window().overlay()), at.first, at.second, GTK_PICK_DEFAULT);
    }
    GtkWidget* page_widget() {
        WebKitBackend* b = hub->webviews().current();
        return b ? GTK_WIDGET(b->view()) : nullptr;
    }
    bool on_page(GtkWidget* w) {
        GtkWidget* page = page_widget();
        return page && w && (w == page || gtk_widget_is_ancestor(w, page));
    }
    // A click on the control at `path`: GTK must route it to the top layer, whose click gesture then ends
    // there (the release is played to the layer's own gesture, which presses what lies under the point).
    void click_top_layer(const std::string& path) {
        auto at = pixel_of(path);
        GtkWidget* layer = hub->window().top_layer().widget();
        ASSERT_EQ(picked(at), layer) << path << " is not reachable by the pointer";
        GListModel* controllers = gtk_widget_observe_controllers(layer);
        GtkGesture* click = nullptr;
        for (guint i = 0; i < g_list_model_get_n_items(controllers) && !click; ++i) {
            auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
            if (GTK_IS_GESTURE_CLICK(c)) click = GTK_GESTURE(c);
            g_object_unref(c);
        }
        g_object_unref(controllers);
        ASSERT_TRUE(click) << "the top layer has no click gesture";
        g_signal_emit_by_name(click, "released", 1, at.first, at.second);
    }

    // The page has the keyboard: GTK's focus is in the view, and the document knows it.
    bool page_has_focus() {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(hub->window().window()));
        return on_page(focus) && hub->js("String(document.hasFocus())", 2000).value_or("") == "true";
    }

    std::vector<std::string> errors() {
        std::lock_guard lock(log_mutex_);
        std::vector<std::string> out;
        for (auto& l : log_)
            if (l.rfind("error: Page failed to load", 0) == 0) out.push_back(l);
        return out;
    }

    TempDir data;
    TestServer server;
    std::unique_ptr<BrowserHub> hub;
    LogSink previous_sink_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
};

constexpr const char* home_control = "Overlay/Game_Controls/Game_Home_btn";
constexpr const char* card = "Overlay/Game_Controls/Load_Failed_mc";

TEST_F(GameControls, TheHomeControlLeavesAPageThatKnowsNothingOfTheHub) {
    server.serve("/pages/bare.html", bare_page, "text/html");
    start_hub(server.url("/pages/bare.html"));
    ASSERT_TRUE(hub->press_level(1));
    ASSERT_TRUE(hub->pump_until([&] { return hub->js("document.readyState", 1000).value_or("") == "complete"; }));
    ASSERT_TRUE(hub->pump_until([&] { return shown(home_control); })) << "no home control over the game";
    EXPECT_EQ(hub->js("typeof coin_update_call"), "undefined");

    // Above the page, the control takes the pointer; everywhere else the page does.
    EXPECT_TRUE(on_page(picked({800, 360}))) << "the middle of the screen must reach the page";
    EXPECT_TRUE(on_page(picked({1560, 40})));

    click_top_layer(home_control);
    ASSERT_TRUE(hub->pump_until([&] { return !shown(home_control); })) << "the control stays over the menu";
    EXPECT_TRUE(BrowserHub::shown(hub->global().Host_Menu));
    EXPECT_EQ(Global::GlobalwebView->frame(), (WebFrame{0, 0, 0, 0})) << "the host menu collapses the game";

    // The host menu's own home control takes the player to the level screen.
    GameObject* menu_home = hub->global().Host_Menu->find("Host_Home_btn");
    ASSERT_TRUE(menu_home);
    menu_home->get_component<Button>()->click();
    ASSERT_TRUE(hub->pump_until([&] { return hub->webviews().live_count() == 0; }));
    EXPECT_TRUE(BrowserHub::shown(hub->global().Levels));
    EXPECT_FALSE(shown(home_control));
    EXPECT_NE(picked(pixel_of(home_control)), hub->window().top_layer().widget())
        << "a hidden control must not take the pointer";
}

TEST_F(GameControls, APageThatFailsToLoadGetsACardAndBackToLevelsWorks) {
    struct Case {
        const char* name;
        std::string address;
        std::string says;
    };
    server.answer_status("/pages/gone.html", 404, "<h1>gone</h1>");
    const int closed = closed_loopback_port();
    std::filesystem::create_directories(data / "unpacked/Game1/Build");  // a package without its page
    const std::vector<Case> cases = {
        {"unreachable", "http://127.0.0.1:" + std::to_string(closed) + "/pages/Game1/index.html?key=s3cret",
         "(127.0.0.1:" + std::to_string(closed) + ") could not be reached"},
        {"error status", server.url("/pages/gone.html"), "answered with an error: 404 Not Found"},
        {"missing file", "http://127.0.0.1:1/never-asked.html", "missing from this computer (Game1/index.html)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t errors_before = errors().size();
        start_hub(c.address, c.name == std::string("missing file") ? data / "unpacked" : "");
        ASSERT_TRUE(hub->press_level(1));
        ASSERT_TRUE(hub->pump_until([&] { return shown(card); })) << "no card for a page that did not load";
        EXPECT_FALSE(shown(home_control)) << "the card has its own way back";
        auto* text = object(std::string(card) + "/Body")->get_component<Text>();
        EXPECT_NE(text->text->find(c.says), std::string::npos) << text->text;
        EXPECT_EQ(text->text->find("s3cret"), std::string::npos) << "the query stays off the screen";
        // The page-finished of the failed load still happened: the black cover is up.
        EXPECT_TRUE(BrowserHub::shown(hub->global().Black_mc));
        hub->pump_for(300);
        auto logged = errors();
        ASSERT_EQ(logged.size(), errors_before + 1) << "one line a failed load";
        EXPECT_EQ(logged.back().find("s3cret"), std::string::npos) << logged.back();

        click_top_layer(std::string(card) + "/Host_Home_btn");
        ASSERT_TRUE(hub->pump_until([&] { return hub->webviews().live_count() == 0 && !shown(card); }));
        EXPECT_TRUE(BrowserHub::shown(hub->global().Levels));
        EXPECT_FALSE(BrowserHub::shown(hub->global().Host_Menu));
        hub.reset();
    }
}

TEST_F(GameControls, TryAgainLoadsThePageAgainAndTheCardGoesWhenItLoads) {
    server.answer_status("/pages/flaky.html", 503);
    start_hub(server.url("/pages/flaky.html"));
    ASSERT_TRUE(hub->press_level(1));
    ASSERT_TRUE(hub->pump_until([&] { return shown(card); }));
    EXPECT_NE(object(std::string(card) + "/Body")->get_component<Text>()->text->find("503"), std::string::npos);

    server.serve("/pages/flaky.html", bare_page, "text/html");
    click_top_layer(std::string(card) + "/Retry_btn");
    ASSERT_TRUE(hub->pump_until([&] { return !shown(card) && shown(home_control); }))
        << "the card stays after the page loaded";
    EXPECT_EQ(hub->js("document.title"), "bare");
    EXPECT_EQ(server.hits("/pages/flaky.html"), 2);
    EXPECT_EQ(errors().size(), 1u);
    hub.reset();

    // A load that failed before anything arrived (the package's page was missing) is loaded again.
    const std::string folder = data / "unpacked";
    std::filesystem::create_directories(folder + "/Game1/Build");
    start_hub(server.url("/pages/never-asked.html"), folder);
    ASSERT_TRUE(hub->press_level(1));
    ASSERT_TRUE(hub->pump_until([&] { return shown(card); }));
    write_file(folder + "/Game1/index.html", bare_page);
    click_top_layer(std::string(card) + "/Retry_btn");
    ASSERT_TRUE(hub->pump_until([&] { return !shown(card) && shown(home_control); }))
        << "the page that is there now never loaded";
    EXPECT_EQ(hub->js("document.title"), "bare");
    EXPECT_EQ(errors().size(), 2u);
}

TEST_F(GameControls, ThePageHasTheKeyboardWheneverTheGameIsShownAgain) {
    server.serve("/pages/bare.html", bare_page, "text/html");
    start_hub(server.url("/pages/bare.html"));
    ASSERT_TRUE(hub->press_level(1));
    ASSERT_TRUE(hub->pump_until([&] { return hub->js("document.readyState", 1000).value_or("") == "complete"; }));
    EXPECT_TRUE(hub->pump_until([&] { return page_has_focus(); }, 5000)) << "no focus after opening the game";

    // The exit dialog takes the game away; its "No" brings it back with the keyboard.
    hub->window().input().press_back();
    ASSERT_TRUE(hub->pump_until([&] { return BrowserHub::shown(hub->global().Exit_mc); }));
    EXPECT_FALSE(on_page(gtk_root_get_focus(GTK_ROOT(hub->window().window()))));
    GameObject* no = hub->global().Exit_mc->find("No_btn");
    ASSERT_TRUE(no);
    no->get_component<Button>()->click();
    EXPECT_TRUE(hub->pump_until([&] { return page_has_focus(); }, 5000)) << "no focus after the exit dialog's No";

    // And so does closing the host menu.
    hub->global().menu_btn_clicked();
    hub->pump_for(100);
    hub->global().menu_close_fun();
    EXPECT_TRUE(hub->pump_until([&] { return page_has_focus(); }, 5000)) << "no focus after the host menu";
}

}  // namespace
}  // namespace qm::test
