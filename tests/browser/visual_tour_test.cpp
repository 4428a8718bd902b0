// The project's visual check: plays through the hub's screens in a real window and writes a PNG of each —
// level select, the downloader panel, the keyboard's focus ring on the level screen and in the host menu, a
// running game, the debug console over both and over the host menu, the host menu, the exit
// dialog, the completion menu, the update prompt, the update prompts and the exit dialog over the download
// bar, the card of a game that did not load, the promotion strip with the icons it downloaded, the
// Permissions panel and the permission dialog — at the layout's own shape and at two others, into
// $QM_VISUAL_DIR/WxH (scripts/visual-check), or a temporary folder. A person looks at them.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/global.h"
#include "console/console.h"
#include "browser_hub.h"
#include "content_server.h"
#include "platform/desktop/desktop_permissions.h"
#include "platform/ui/button.h"
#include "platform/fs/files.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Every promotion slot shows a picture it downloaded.
bool promotion_icons_loaded(Global& g) {
    int loaded = 0;
    for (auto& slot : g.android_promotion_arr) {
        GameObject* icon = slot ? slot->find("Icon") : nullptr;
        Image* image = icon ? icon->get_component<Image>() : nullptr;
        if (image && image->picture && !image->picture->origin.empty()) ++loaded;
    }
    return loaded == 6;
}

// Cuts the rectangle (x, y, w, h) out of one PNG into another.
bool crop_png(const std::string& from, const std::string& to, int x, int y, int w, int h) {
    cairo_surface_t* whole = cairo_image_surface_create_from_png(from.c_str());
    cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(part);
    cairo_set_source_surface(cr, whole, -x, -y);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_status(whole) == CAIRO_STATUS_SUCCESS &&
                    cairo_surface_write_to_png(part, to.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(part);
    cairo_surface_destroy(whole);
    return ok;
}

// A window of its own (the permission dialog) as it stands, into a PNG file.
bool write_window_png(GtkWindow* window, const std::string& path) {
    GtkWidget* widget = GTK_WIDGET(window);
    const int w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
    GskRenderer* gsk = gtk_native_get_renderer(GTK_NATIVE(window));
    if (w <= 0 || h <= 0 || !gsk) return false;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    bool ok = false;
    if (node) {
        GdkTexture* texture = gsk_renderer_render_texture(gsk, node, nullptr);
        ok = texture && gdk_texture_save_to_png(texture, path.c_str());
        if (texture) g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return ok;
}

// The share of a picture's pixels that are pure black.
double black_share(const std::string& png) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    long black = 0;
    for (int y = 0; data && y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xffffff) == 0) ++black;
    cairo_surface_destroy(s);
    return w > 0 && h > 0 ? static_cast<double>(black) / (static_cast<double>(w) * h) : 1;
}

// At the layout's own shape and at others (a taller 16:10 screen, a 4:3 window, where the bands around the
// layout must show the hub's background rather than a bare colour, and a phone held upright, which has an
// arrangement of its own).
class VisualTour : public ::testing::TestWithParam<std::pair<int, int>> {};

INSTANTIATE_TEST_SUITE_P(Sizes, VisualTour,
                         ::testing::Values(std::pair{1600, 720}, std::pair{1280, 800}, std::pair{800, 600},
                                           std::pair{390, 844}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

TEST_P(VisualTour, EveryScreenIsWrittenAsAPicture) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    const auto [width, height] = GetParam();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    TempDir temp;
    const char* env = std::getenv("QM_VISUAL_DIR");
    const std::string out = (env && *env ? std::string(env) : temp / "shots") + "/" + size;
    // The pictures that do not depend on the window's shape are taken at the layout's own size only.
    const bool own_shape = width == 1600 && height == 720;
    std::filesystem::create_directories(out);
    ContentServer server(QM_TEST_CONTENT, temp / "port");
    ASSERT_TRUE(server.up());
    const std::string data = temp / "data";
    std::filesystem::create_directories(data);
    // Notifications were allowed at an earlier start, so no dialog comes up over the first screens.
    std::ofstream(data + "/permissions.json") << R"({"android.permission.POST_NOTIFICATIONS": true})";
    std::unique_ptr<DesktopPermissions> permissions;
    BrowserHub hub({data, Reachability::via_local_area,
                    {{"remote_config_url", server.base() + "/remote-config.json"},
                     {"content_base_url", server.base()},
                     {"console_allowed", "true"}},
                    width,
                    height},
                   [&](Services& s, DesktopWindow& w, Runtime&) {
                       permissions = std::make_unique<DesktopPermissions>(w.window(), data);
                       s.permissions = permissions.get();
                   });
    Global& g = hub.global();
    set_console_enabled(hub.world(), true);  // collects the start-up's lines for the console's pictures
    int written = 0;
    auto shot = [&](const std::string& name) {
        hub.pump_for(400);  // let fades and the page settle
        const std::string path = out + "/" + name + ".png";
        EXPECT_EQ(hub.window().width(), width) << name;
        EXPECT_EQ(hub.window().height(), height) << name;
        // A busy machine's web process may paint its page late: until then the black cover shows through (and
        // a picture taken while the page's first frame arrives can fail).
        bool written_ok = false, drawn = false;
        for (int i = 0; i < 40 && !drawn; ++i) {
            if (i) hub.pump_for(250);
            written_ok = hub.window().write_png(path);
            drawn = written_ok && black_share(path) < 0.5;
        }
        EXPECT_TRUE(written_ok) << name;
        EXPECT_TRUE(drawn) << name << " is mostly the bare black cover";
        DiskFiles files;
        EXPECT_GT(files.length(path), 10000) << name << " looks empty";
        ++written;
    };

    ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(g.Levels); }));
    ASSERT_TRUE(hub.pump_until([&] { return Global::current_game_version[25] >= 1; }, 30000));
    set_console_enabled(hub.world(), false);
    shot("1-levels-and-downloader");
    set_console_enabled(hub.world(), true);
    shot("1b-console-over-levels");
    set_console_enabled(hub.world(), false);
    // The keys as the window's key handler passes them on: the first shows the ring, the next move it.
    auto keys = [&](std::initializer_list<NavKey> list) {
        for (NavKey k : list) {
            hub.window().input().press_nav(k);
            hub.pump_for(60);
        }
    };
    keys({NavKey::right, NavKey::right, NavKey::right});
    shot("1c-focus-ring-on-levels");

    // The promotion strip (730 x 160 layout units at (405, -192) from the centre of a 1600 x 720 window),
    // with a margin, once its six icons have arrived.
    if (own_shape) {
        ASSERT_TRUE(hub.pump_until([&] { return promotion_icons_loaded(g); }));
        hub.pump_for(200);
        const std::string window_picture = temp / "strip-window.png";
        ASSERT_TRUE(hub.window().write_png(window_picture));
        const std::string strip = out + "/10-promotion-strip.png";
        ASSERT_TRUE(crop_png(window_picture, strip, 832, 464, 746, 176));
        EXPECT_GT(DiskFiles().length(strip), 5000) << "the strip looks empty";
        ++written;
    }

    ASSERT_TRUE(hub.press_level(1));
    ASSERT_TRUE(hub.pump_until([&] { return hub.js("typeof window.__qm_solve", 2000).value_or("") == "function"; }));
    shot("2-game");
    set_console_enabled(hub.world(), true);
    shot("2b-console-over-game");
    set_console_enabled(hub.world(), false);

    g.menu_btn_clicked();
    shot("3-host-menu");
    keys({NavKey::right, NavKey::right, NavKey::right});
    shot("3b-focus-ring-in-host-menu");
    set_console_enabled(hub.world(), true);
    shot("3c-console-over-host-menu");
    set_console_enabled(hub.world(), false);
    g.menu_close_fun();

    g.exit_webview_hide_fun();
    g.Exit_mc->set_active(true);
    shot("4-exit-dialog");
    g.exit_no_fun();

    hub.js("window.__qm_solve(20); 'started'");
    ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(g.Game_Complete_Menu); }, 30000));
    shot("5-completion-menu");

    // Home from the completion menu, as its button does: the level screen with its download bar.
    GameObject* home = g.Game_Complete_Menu->find("Host_Home_btn");
    ASSERT_TRUE(home && home->get_component<Button>());
    home->get_component<Button>()->click();
    ASSERT_TRUE(BrowserHub::shown(g.Levels));
    Global::update_version = 99;
    g.app_version_checker();
    shot("6-update-prompt");

    // The dialogs over the level screen while its download bar shows.
    g.Update_mc->set_active(false);
    GameObject* bar = g.Canvas->find("Game_Downloader");
    ASSERT_TRUE(bar && bar->active_in_hierarchy());
    g.Update_must_mc->set_active(true);
    shot("7-update-required-over-downloader");
    g.Update_must_mc->set_active(false);
    g.Exit_mc->set_active(true);
    shot("8-exit-dialog-over-downloader");
    g.exit_no_fun();

    if (own_shape) {
        auto press = [&](const std::string& path) {
            GameObject* o = hub.world().scene_root()->find(path);
            ASSERT_TRUE(o && o->get_component<Button>()) << path;
            o->get_component<Button>()->click();
        };
        press("Canvas/Levels/Permissions_btn");
        press("Canvas/Permissions_mc/Camera_btn");
        ASSERT_TRUE(hub.pump_until([&] { return permissions->dialog() != nullptr; }));
        hub.pump_for(400);
        const std::string dialog_path = out + "/12-permission-dialog.png";
        EXPECT_TRUE(write_window_png(permissions->dialog(), dialog_path));
        EXPECT_GT(DiskFiles().length(dialog_path), 3000) << "the dialog looks empty";
        ASSERT_TRUE(permissions->press(true));
        ASSERT_TRUE(hub.pump_until([&] { return !g.isPaused; }));
        shot("11-permissions-panel");
        press("Canvas/Permissions_mc/Close_btn");
    }

    // A game whose page cannot be reached: its package is gone and its server does not answer.
    std::filesystem::remove_all(data + "/Game2");
    std::get<CatalogueRow>(Global::games_arr[2])[3] =
        "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/pages/Game2/index.html";
    ASSERT_TRUE(hub.press_level(2));
    GameObject* card = hub.world().scene_root()->find("Overlay/Game_Controls/Load_Failed_mc");
    ASSERT_TRUE(hub.pump_until([&] { return card && card->active_in_hierarchy(); }));
    shot("9-load-failed");
    EXPECT_EQ(written, own_shape ? 16 : 14);
}

}  // namespace
}  // namespace qm::test
