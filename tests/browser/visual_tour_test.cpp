// The project's visual check: plays through the hub's screens in a real window and writes a PNG of each —
// level select, the downloader panel, a running game, the host menu, the exit dialog, the completion menu and
// the update prompt — into $QM_VISUAL_DIR (scripts/visual-check), or a temporary folder. A person looks at them.
#include <gtest/gtest.h>


#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "app/global.h"
#include "browser_hub.h"
#include "content_server.h"
#include "platform/fs/files.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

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

// At the layout's own shape and at two others (a taller 16:10 screen, a 4:3 window), where the bands around
// the layout must show the hub's background rather than a bare colour.
class VisualTour : public ::testing::TestWithParam<std::pair<int, int>> {};

INSTANTIATE_TEST_SUITE_P(Sizes, VisualTour,
                         ::testing::Values(std::pair{1600, 720}, std::pair{1280, 800}, std::pair{800, 600}),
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
    std::filesystem::create_directories(out);
    ContentServer server(QM_TEST_CONTENT, temp / "port");
    ASSERT_TRUE(server.up());
    const std::string data = temp / "data";
    std::filesystem::create_directories(data);
    BrowserHub hub({data, Reachability::via_local_area,
                    {{"remote_config_url", server.base() + "/remote-config.json"},
                     {"content_base_url", server.base()}},
                    width,
                    height});
    Global& g = hub.global();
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
    shot("1-levels-and-downloader");

    ASSERT_TRUE(hub.press_level(1));
    ASSERT_TRUE(hub.pump_until([&] { return hub.js("typeof window.__qm_solve", 2000).value_or("") == "function"; }));
    shot("2-game");

    g.menu_btn_clicked();
    shot("3-host-menu");
    g.menu_close_fun();

    g.exit_webview_hide_fun();
    g.Exit_mc->set_active(true);
    shot("4-exit-dialog");
    g.exit_no_fun();

    hub.js("window.__qm_solve(20); 'started'");
    ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(g.Game_Complete_Menu); }, 30000));
    shot("5-completion-menu");

    g.Game_Complete_Menu->set_active(false);
    Global::update_version = 99;
    g.app_version_checker();
    shot("6-update-prompt");
    EXPECT_EQ(written, 6);
}

}  // namespace
}  // namespace qm::test
