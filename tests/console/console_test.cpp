// The debug console in the running hub, read the way a check reads it: the sim's `console on|off` and the
// `console` member of its `state:` line, plus the panel's rows, its filter, "copy all" and its scrolling.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <thread>

#include <cairo.h>

#include "console/console.h"
#include "e2e/sim_harness.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/headless/headless_clipboard.h"
#include "platform/net/redact.h"
#include "platform/settings/settings.h"
#include "platform/ui/renderer.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"

namespace qm::test {
namespace {

using nlohmann::json;

// The state lists lines oldest first, so front() is the oldest text held and back() the newest.
std::vector<std::string> texts(const json& console) {
    std::vector<std::string> out;
    for (const auto& line : console["lines"]) out.push_back(line["text"]);
    return out;
}

// Each test gets a sim of its own and calls start() itself before it uses the console, the world
// or the panel.
class ConsoleTest : public testing::Test {
protected:
    // Allowed whatever the build says (that default has a test of its own).
    void start() { sim.run("offline\nsetting console_allowed true\nstart\nwait 3.2"); }
    // Each call takes a new copy of the state, so a value kept from an earlier call does not
    // change when more lines arrive.
    json console() { return sim.state()["console"]; }
    World& world() { return *sim.sim().runtime()->world; }
    Console& panel() { return *Console::of(world()); }

    // The texts of the rows on screen, from the bottom up.
    std::vector<std::string> rows_bottom_up() {
        GameObject* content = world().scene_root()->find("Overlay/Console/Lines/Content");
        std::vector<std::pair<float, std::string>> rows;
        // The content can also hold inactive rows, which are not on screen and would add texts
        // nobody sees.
        for (auto& row : content->children())
            if (row->active_self())
                rows.emplace_back(row->local_position->y, row->find("Message")->get_component<Text>()->text);
        // Pairs sort by y first, and y grows upwards, so the lowest row, the newest line, comes
        // first.
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto& [y, text] : rows) out.push_back(text);
        return out;
    }

    SimHarness sim;
};

TEST_F(ConsoleTest, CollectsOnlyWhileEnabledFromTheMomentItIsEnabled) {
    start();
    json off = console();
    EXPECT_EQ(off["enabled"], false);
    EXPECT_TRUE(off["lines"].empty()) << "the start-up's lines came before the console was enabled";
    EXPECT_EQ(off["dropped"], 0);

    sim.run("console on\nframes 1");
    // This must be the first line held, so enabling the console and running a frame may add no
    // line of their own.
    debug_log("while on");
    sim.run("level 1\nframes 2");  // the hub's own lines: "game...1", "Play_game", ...
    json on = console();
    EXPECT_EQ(on["enabled"], true);
    auto held = texts(on);
    ASSERT_GE(held.size(), 3u);
    EXPECT_EQ(held[0], "while on");
    EXPECT_NE(std::find(held.begin(), held.end(), "game...1"), held.end());
    // A start-up line, written before the console was enabled, must not turn up later.
    EXPECT_EQ(std::find(held.begin(), held.end(), "sound_val1"), held.end());
    // start() waits 3.2 seconds before the console is enabled, so a clock that began at enabling
    // would give a time near 0.
    EXPECT_GT(on["lines"][0]["t"].get<double>(), 3.2) << "time since start, not since enabling";

    sim.run("console off");
    // Both a direct error and the hub's own lines from going back are written while the console is
    // off, and neither may be collected.
    debug_error("while off");
    sim.run("back\nframes 5");
    json after = console();
    EXPECT_EQ(after["enabled"], false);
    EXPECT_EQ(texts(after), held) << "nothing collected while disabled; what was held stays";

    sim.run("console on");
    debug_warning("on again");
    EXPECT_EQ(texts(console()).back(), "on again");
}

TEST_F(ConsoleTest, KeepsEachLevelAsWrittenAndAllowsItOnlyWhereTheSettingOrTheBuildSays) {
    start();
    sim.run("console on");
    debug_log("plain");
    debug_warning("careful");
    debug_error("broken");
    json c = console();
    ASSERT_EQ(c["lines"].size(), 3u);
    EXPECT_EQ(c["lines"][0]["level"], "log");
    EXPECT_EQ(c["lines"][1]["level"], "warning");
    EXPECT_EQ(c["lines"][2]["level"], "error");
    EXPECT_EQ(c["lines"][2]["text"], "broken");

    // The result says whether the key was taken, not whether the console is now shown: it is true
    // for hiding and for showing alike.
    EXPECT_TRUE(toggle_console_key(world())) << "the key hides it";
    EXPECT_FALSE(console_enabled(world()));
    EXPECT_TRUE(toggle_console_key(world())) << "and shows it again";
    EXPECT_TRUE(console_enabled(world()));

    // With the setting off, both ways in are refused: the command leaves one warning, and the key
    // returns false so that the caller can pass it on.
    SimHarness refused;
    auto lines = refused.run("offline\nsetting console_allowed false\nstart\nconsole on\nframes 1");
    EXPECT_EQ(refused.state()["console"]["enabled"], false);
    EXPECT_EQ(SimHarness::with_prefix(lines, "warning: Console: not enabled").size(), 1u);
    EXPECT_FALSE(toggle_console_key(*refused.sim().runtime()->world)) << "the key goes on to the page";
    EXPECT_EQ(refused.state()["console"]["enabled"], false);
    SimHarness allowed;
    allowed.run("offline\nsetting console_allowed yes\nstart\nconsole on");
    EXPECT_EQ(allowed.state()["console"]["enabled"], true);
}

TEST(ConsoleAllowed, TheSettingSaysYesOrNoAndAnythingElseLeavesItToTheBuild) {
    // Empty settings give the build's own answer. The table compares with this value, so the test
    // holds for a build of either kind.
    const bool build = console_allowed(Settings{});
    struct Case {
        const char* value;
        // Case does not matter ("On", "TRUE"). An empty or unknown value counts as no answer and
        // falls back to the build, not to false.
        bool allowed;
    } cases[] = {{"true", true}, {"1", true}, {"yes", true}, {"On", true}, {"TRUE", true}, {"false", false},
                 {"0", false},   {"no", false}, {"off", false}, {"", build},   {"maybe", build}};
    for (const auto& c : cases) {
        Settings settings;
        settings.set("console_allowed", c.value);
        EXPECT_EQ(console_allowed(settings), c.allowed) << '"' << c.value << '"';
    }
    Settings project = *Settings::from_file(project_settings());
    EXPECT_EQ(console_allowed(project), build) << "the project's settings leave it to the build";
}

TEST_F(ConsoleTest, TheRingIsBoundedWarningsOutlivePlainLinesAndTheDropCountIsShown) {
    start();
    sim.run("console on");
    for (int i = 0; i < 3; ++i) debug_warning(concat("warning ", i));
    for (int i = 0; i < 1000; ++i) debug_log(concat("line ", i));
    sim.run("frames 1");
    json c = console();
    auto held = texts(c);
    EXPECT_EQ(held.size(), 243u);  // the 240 newest plain lines and every warning
    EXPECT_EQ(c["dropped"], 760);
    EXPECT_EQ(held.front(), "warning 0");
    EXPECT_EQ(held.back(), "line 999");
    auto* dropped = world().scene_root()->find("Overlay/Console/Header/Dropped")->get_component<Text>();
    EXPECT_EQ(dropped->text, "760 dropped");
}

TEST_F(ConsoleTest, LinesFromAWorkerThreadArriveStampedWithTheLastFramesTime) {
    start();
    sim.run("console on\nframes 1");
    // Taken before the worker starts. No frame runs while it writes, so all 50 lines must carry
    // this time, although they are read only after another frame.
    const double frame_time = world().time().unscaled_time;
    std::thread worker([] {
        for (int i = 0; i < 50; ++i) debug_warning(concat("worker ", i));
    });
    // Joining first makes sure that all 50 lines are written before the next frame and the count.
    worker.join();
    sim.run("frames 1");
    json lines = console()["lines"];
    ASSERT_EQ(lines.size(), 50u);
    for (const auto& line : lines) {
        EXPECT_EQ(line["level"], "warning");
        // The state gives times in whole milliseconds, so the expected value is rounded the same
        // way: 3.21678 becomes 3.217.
        EXPECT_DOUBLE_EQ(line["t"].get<double>(), std::round(frame_time * 1000) / 1000);
    }
    EXPECT_EQ(lines[49]["text"], "worker 49");
}

TEST_F(ConsoleTest, NoKeyOrQueryStringEverReachesALineTheStateOrTheClipboard) {
    start();
    sim.run("console on");
    // The test does not register this key as a secret, so the running hub has to know it already
    // for the redaction to work.
    const std::string key = "QmLocalKey-0000000000000000000000000000";  // the settings' own spreadsheet key
    debug_error("sheet failed: http://127.0.0.1:8765/v4/sheets/x?key=" + key + "&range=A1");
    debug_log("key " + key);
    debug_warning("redirect to https://cdn.example/pack.zip?sig=abc123#part");
    sim.run("call Console.Copy_all");
    // The whole console member is searched as one string, so a leak in any of its fields is found,
    // not only one in a line's text.
    const std::string dump = sim.state()["console"].dump();
    auto* clipboard = static_cast<HeadlessClipboard*>(sim.sim().runtime()->services.clipboard);
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(clipboard->copies(), 1);
    for (const std::string& out : {dump, clipboard->text()}) {
        EXPECT_EQ(out.find(key), std::string::npos) << out;
        EXPECT_EQ(out.find("?"), std::string::npos) << out;
        EXPECT_EQ(out.find("sig=abc123"), std::string::npos) << out;
        // The address itself has to survive, so dropping the whole line would not pass as
        // redaction.
        EXPECT_NE(out.find("http://127.0.0.1:8765/v4/sheets/x"), std::string::npos) << out;
    }
    // A copied line has its level, a colon and the text, then a line break right where the query
    // string was cut off.
    EXPECT_NE(clipboard->text().find(" error: sheet failed: http://127.0.0.1:8765/v4/sheets/x\n"), std::string::npos);
}

TEST_F(ConsoleTest, ThePanelShowsTheNewestAtTheBottomFiltersByLevelAndScrollsBack) {
    start();
    Renderer renderer;
    // The same point is tested before and after the console opens, which proves that it is the
    // panel that takes the click away from the button.
    EXPECT_NE(renderer.hit_test(world(), 1066, 340, 1600, 720), nullptr) << "level 4's button, before";
    sim.run("console on");
    // Every tenth line is a warning: 9, 19 and so on up to 79, so 8 of the 80 lines.
    for (int i = 0; i < 80; ++i) (i % 10 == 9 ? debug_warning : debug_log)(concat("line ", i));
    sim.run("frames 1");
    auto rows = rows_bottom_up();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "line 79");
    EXPECT_LT(rows.size(), 40u) << "only the rows in view are made";

    // Scrolled up, older lines come into view and stay there while new ones arrive.
    ScrollView& scroll = *panel().scroll_view();
    EXPECT_EQ(renderer.scroll_view_at(world(), 1066, 340, 1600, 720), &scroll) << "the wheel and drags find it";
    EXPECT_EQ(renderer.hit_test(world(), 1066, 340, 1600, 720), nullptr) << "the screen beneath takes no click";
    // A negative drag moves towards older lines, a positive one back to the newest.
    scroll.drag_by(0, -600);
    sim.run("frames 1");
    auto scrolled = rows_bottom_up();
    ASSERT_FALSE(scrolled.empty());
    EXPECT_NE(scrolled.front(), "line 79");
    // The new line joins at the bottom, out of view. The rows must stay exactly the same, or text
    // would slide away while someone reads it.
    debug_log("newer");
    sim.run("frames 1");
    EXPECT_EQ(rows_bottom_up(), scrolled);
    // Far more than the distance scrolled, so the view has to stop at the newest line and not run
    // past it.
    scroll.drag_by(0, 10000);
    sim.run("frames 1");
    EXPECT_EQ(rows_bottom_up().front(), "newer");

    sim.run("call Console.Toggle_log\nframes 1");
    EXPECT_FALSE(panel().shows(LogLevel::log));
    auto warnings = rows_bottom_up();
    ASSERT_EQ(warnings.size(), 8u);
    EXPECT_EQ(warnings.front(), "line 79");
    EXPECT_EQ(warnings.back(), "line 9");
    // All 80 numbered lines and "newer" are still held.
    EXPECT_EQ(texts(console()).size(), 81u) << "the filter changes the view, not what is held";
}

TEST_F(ConsoleTest, ASnapshotDrawsThePanelOverTheLevelScreen) {
    start();
    TempDir dir;
    const std::string path = dir / "console.png";
    sim.run("console on\nframes 1");
    debug_error("something broke");
    sim.run("frames 1\nsnapshot " + path);
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    // Cairo returns a surface even when it cannot read the file and reports the failure in its
    // status, so this comes before any use of the pixels.
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // Rows may be padded, so a row starts at y * stride bytes, not at y * width * 4.
    const int width = cairo_image_surface_get_width(png), stride = cairo_image_surface_get_stride(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    auto pixel = [&](int x, int y) {
        const auto* p = reinterpret_cast<const std::uint32_t*>(data + y * stride) + x;
        // A pixel is one 32-bit number with red in bits 16 to 23, green in 8 to 15 and blue in 0
        // to 7: 0xffc83c3c gives 200, 60, 60, which counts as red below.
        return std::array<int, 3>{static_cast<int>(*p >> 16 & 0xff), static_cast<int>(*p >> 8 & 0xff),
                                  static_cast<int>(*p & 0xff)};
    };
    ASSERT_EQ(width, 1600);
    auto backdrop = pixel(1400, 600);  // inside the panel, away from any text
    // The brightest of the three channels is below 45, so all of them are dark.
    EXPECT_LT(std::max({backdrop[0], backdrop[1], backdrop[2]}), 45) << "the dark translucent panel";
    bool red_level = false;  // the error's level, in its colour, on the newest (bottom) row
    // Letters cover only part of the row and their edges are blended, so the area is searched
    // until one clearly red pixel is found.
    for (int y = 660; y < 700 && !red_level; ++y)
        for (int x = 100; x < 260 && !red_level; ++x) {
            auto c = pixel(x, y);
            red_level = c[0] > 180 && c[1] < 140 && c[2] < 140;
        }
    EXPECT_TRUE(red_level);
    cairo_surface_destroy(png);
}

}  // namespace
}  // namespace qm::test
