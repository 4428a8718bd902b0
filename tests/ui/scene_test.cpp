// The hub's own scene file, loaded with only the user-interface types (the hub's types are skipped with a
// warning each): the names and shapes the hub's code relies on, the offline texts, the sounds, and screens
// drawn to PNG. Set QM_UI_SNAPSHOT_DIR to keep the pictures.
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/scene/scene_loader.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/renderer.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/transform.h"
#include "platform/ui/text.h"
#include "support/temp_dir.h"
#include "ui_fixture.h"

namespace qm::test {
namespace {

// The fixture loads the real scene file into the test's world afresh for each test, collecting the
// loader's warnings on the way, and the tests then find objects by their path below the scene
// root. Some tests only check names, types and starting state; others switch panels on and off,
// draw the whole scene and compare single pixels or hit tests. The layout is 1600 x 720 with its
// middle at pixel (800, 360), so at that window size one layout unit is one pixel and pixel y
// grows downwards. Panels overlap in the order of the canvas's children, which is why that order
// is pinned here and why a test must restore each panel it showed before it measures the next.
const std::string assets = std::string(QM_SOURCE_DIR) + "/assets";

// Shared state for the tests below. A fatal failure in SetUp skips the test body, so a body can
// rely on root and canvas being set.
class SceneFileTest : public UiTest {
protected:
    void SetUp() override {
        settings = *Settings::from_file(assets + "/settings.json");
        // The sink goes in before the load so that the loader's own warnings are caught. The
        // lambda holds this fixture's address, so it must not outlive the test.
        old_sink_ = set_log_sink([this](LogLevel level, std::string_view line) {
            if (level == LogLevel::warning) warnings.emplace_back(line);
        });
        auto loaded = load_scene_file(world, assets + "/scene.json", settings);
        ASSERT_TRUE(loaded) << loaded.error();
        report = *loaded;
        root = world.scene_root();
        canvas = root->find("Canvas");
        ASSERT_NE(canvas, nullptr);
    }
    // Google Test calls this even when SetUp failed, so the sink that writes into this fixture's
    // warnings is taken out in that case too.
    void TearDown() override { set_log_sink(old_sink_); }

    // Paths start below the root, as in "Canvas/Levels". A missing object is recorded as a failure
    // and the root stands in for it, so that callers can chain calls on the result without a null
    // check.
    GameObject& at(const std::string& path) {
        GameObject* o = root->find(path);
        if (!o) ADD_FAILURE() << "no object at " << path;
        return o ? *o : *root;
    }
    template <class T>
    T* component(const std::string& path) {
        // Returns null, after recording the failure, if the component is missing. When the object
        // itself is missing the search runs on the root, so one wrong path can report twice.
        T* c = at(path).get_component<T>();
        EXPECT_NE(c, nullptr) << path << " lacks its component";
        return c;
    }
    std::string snapshot_dir() {
        // The environment variable wins; without it the pictures go to the fixture's own temporary
        // directory.
        if (const char* d = std::getenv("QM_UI_SNAPSHOT_DIR")) return d;
        return temp_.path();
    }
    // The level screen as the hub shows it once the catalogue is ready.
    void show_levels() {
        // The loading screen starts active and comes after the level screen in the drawing order,
        // so it would cover everything if it stayed on.
        at("Canvas/Loader").set_active(false);
        at("Canvas/Levels").set_active(true);
        // The "More games" strip is a sibling of the level screen, not a child, so it has to be
        // switched on separately.
        at("Canvas/More_Games_mc").set_active(true);
    }

    SceneLoadReport report;
    std::vector<std::string> warnings;
    GameObject* root = nullptr;
    GameObject* canvas = nullptr;
    Renderer renderer{assets};

private:
    LogSink old_sink_;
    TempDir temp_;
};

// The set drops duplicates, so equal sizes prove that the report lists each unknown type once,
// however many objects use it.
TEST_F(SceneFileTest, HubTypesAreSkippedWithOneWarningEach) {
    std::set<std::string> skipped(report.unknown_types.begin(), report.unknown_types.end());
    EXPECT_EQ(skipped.size(), report.unknown_types.size());
    // The named types must all be among the skipped ones; a further unknown type would not fail
    // this loop.
    for (const char* type : {"Global", "AudioManager", "AdsManager", "Remote", "My_Ads", "MyOne",
                             "AndroidPermissionHandler", "PermissionDemo", "Level_Script", "Menu_Script", "GameDownloader", "WebView"})
        EXPECT_TRUE(skipped.count(type)) << type;
    // The count covers all warnings of the load, so a warning about anything else in the scene
    // fails here too.
    EXPECT_EQ(warnings.size(), report.unknown_types.size());
    EXPECT_EQ(root->name, "Quillmoor");
    // At this scale the 1600 x 720 layout measures 16 x 7.2 world units.
    EXPECT_EQ(root->local_scale, (Vec3{0.01f, 0.01f, 0})) << "the 1600 x 720 fitting until Global sets its own";
}

// Comparing the whole list checks names, order and visibility together, and also fails on an extra
// or missing panel. A later child is drawn over an earlier one, so moving an entry changes what
// covers what.
TEST_F(SceneFileTest, CanvasHoldsThePanelsInDrawingOrderWithTheirStartingVisibility) {
    std::vector<std::pair<std::string, bool>> expected = {
        {"Background", true},      {"Webview_Container", true}, {"Black_mc", false},
        {"Levels", false},         {"More_Games_mc", false},  {"Game_Downloader", false},
        {"Game_Complete_Menu", false}, {"Host_Menu", false},  {"Update_mc", false},
        {"Update_must_mc", false}, {"Loader", true},           {"Internet_Alert", false},
        {"Rv_Ad_Alert", false}, {"Open_Alert", false},    {"Exit_mc", false},        {"Permissions_mc", false}};
    std::vector<std::pair<std::string, bool>> actual;
    for (auto& c : canvas->children()) actual.emplace_back(c->name, c->active_self());
    EXPECT_EQ(actual, expected);
    ASSERT_TRUE(canvas->rect);
    EXPECT_EQ(canvas->rect->size, (Vec2{1600, 720}));
    EXPECT_EQ(component<Image>("Canvas/Black_mc")->color, (Color{0, 0, 0, 1}));
    EXPECT_EQ(component<Animation>("Canvas/Internet_Alert")->clip, "alert");
    EXPECT_EQ(component<Animation>("Canvas/Rv_Ad_Alert")->clip, "alert");
    // Only this phrase is fixed; the rest of the message may be reworded.
    EXPECT_NE(component<Text>("Canvas/Internet_Alert/Text")->text->find("No internet connection"), std::string::npos);
    // The web view panel is a template, not a child in the list above. It is kept inactive, so a
    // copy has to be activated after it is instantiated.
    GameObject* prefab = world.find_template("Webview_mc");
    ASSERT_NE(prefab, nullptr);
    EXPECT_FALSE(prefab->active_self());
    EXPECT_NE(prefab->get_component<Image>(), nullptr);
}

TEST_F(SceneFileTest, LevelStripHoldsTwentyFiveButtonsAndScrollsEveryOneIntoView) {
    auto* strip = component<ScrollView>("Canvas/Levels/Strip");
    ASSERT_TRUE(strip && strip->content && strip->viewport);
    EXPECT_TRUE(strip->horizontal);
    GameObject& content = *strip->content;
    const float cw = content.rect->size.x, sw = strip->viewport->rect->size.x;
    // The difference of the two widths is the divisor in the scroll arithmetic below, so the strip
    // must be wider than its viewport.
    EXPECT_GT(cw, sw);
    for (int n = 1; n <= 25; ++n) {
        const std::string game = "Game" + std::to_string(n);
        SCOPED_TRACE(game);
        GameObject* b = content.child(game);
        // Fatal, because the lines below dereference the button.
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b->get_component<Button>(), nullptr);
        EXPECT_EQ(b->find("Game_num")->get_component<Text>()->text, std::to_string(n));
        EXPECT_FALSE(b->find("complete")->active_self());
        EXPECT_NE(b->find("complete")->get_component<Image>(), nullptr);
        EXPECT_NE(b->find("last")->get_component<Image>(), nullptr);

        // The level screen's own arithmetic: centre on the button, clamp, then 5 % further left. The button
        // must still be wholly inside the viewport, also at both ends of the strip.
        const float tx = b->local_position->x, tw = b->rect->size.x;
        // For example, with a viewport of 1000, content of 3000 and a 200 wide button at 1400,
        // this gives (1400 - 400) / 2000 = 0.5 and the strip is set to 0.45. If the content's
        // origin is its left end and the viewport's is its middle, the content then sits at -500 -
        // 900 = -1400 and the button spans -100 to 100.
        float v = std::clamp((tx - 0.5f * (sw - tw)) / (cw - sw), 0.0f, 1.0f);
        // The result is not clamped again: for a button at the left end v is 0 and the strip goes
        // to -0.05, which leaves a gap before the first button.
        strip->set_horizontal_normalized_position(v - 0.05f);
        float left_edge = content.local_position->x + tx - tw / 2;  // in viewport coordinates
        // The viewport's origin is its middle, so its edges lie half its width to either side.
        EXPECT_GE(left_edge, -sw / 2);
        EXPECT_LE(left_edge + tw, sw / 2);
    }
    // The three recent entries use the same child name for their number as the strip's buttons do.
    for (int k = 1; k <= 3; ++k)
        EXPECT_NE(at("Canvas/Levels/Recent/Game" + std::to_string(k) + "/Game_num").get_component<Text>(), nullptr);
}

TEST_F(SceneFileTest, NamedControlsSitWhereTheHubLooksForThem) {
    for (const char* panel : {"Canvas/Levels", "Canvas/Host_Menu"}) {
        for (const char* digit : {"1", "2", "3"})
            EXPECT_NE(at(std::string(panel) + "/Music/" + digit).get_component<Image>(), nullptr);
        // Picture 1 starts shown and picture 2 hidden on both panels; the starting state of
        // picture 3 is not checked.
        EXPECT_TRUE(at(std::string(panel) + "/Music/1").active_self());
        EXPECT_FALSE(at(std::string(panel) + "/Music/2").active_self());
        EXPECT_NE(component<Button>(std::string(panel) + "/Music"), nullptr);
    }
    for (const char* name : {"Host_Home_btn", "Walkthrough", "Walkthrough_Ad", "Close_btn"})
        EXPECT_NE(component<Button>(std::string("Canvas/Host_Menu/") + name), nullptr);
    EXPECT_NE(component<Text>("Canvas/Game_Complete_Menu/Game_num/text"), nullptr);
    EXPECT_NE(component<Button>("Canvas/Game_Complete_Menu/Next_Level"), nullptr);
    EXPECT_NE(component<Button>("Canvas/Game_Complete_Menu/Host_Home_btn"), nullptr);
    // Six icons, to match the six rows of the offline "More games" text checked further down.
    for (int k = 1; k <= 6; ++k)
        EXPECT_NE(component<Image>("Canvas/More_Games_mc/App" + std::to_string(k) + "/Icon"), nullptr);
    EXPECT_NE(component<Slider>("Canvas/Game_Downloader/downloadSlider"), nullptr);
    EXPECT_NE(component<Text>("Canvas/Game_Downloader/Alert"), nullptr);
    EXPECT_NE(component<Text>("Canvas/Game_Downloader/Status"), nullptr);
    for (const char* b : {"Canvas/Exit_mc/Yes_btn", "Canvas/Exit_mc/No_btn", "Canvas/Update_mc/Update_btn",
                          "Canvas/Update_mc/Later_btn", "Canvas/Update_must_mc/Update_btn"})
        EXPECT_NE(component<Button>(b), nullptr);
}

TEST_F(SceneFileTest, GoingHomeFromAGameShowsTheLevelScreenOverTheCoverAndTheGamePanel) {
    // The home control shows the level screen and leaves the black cover and the game's panel up.
    show_levels();
    // The copy goes into the container that comes before both the black cover and the level screen
    // in the canvas, so it should end up underneath them.
    GameObject& panel = world.instantiate(*world.find_template("Webview_mc"), &at("Canvas/Webview_Container"));
    panel.set_active(true);
    at("Canvas/Black_mc").set_active(true);
    GameObject& game4 = at("Canvas/Levels/Strip/Viewport/Content/Game4");
    // The point (0, 0) is the button's own origin. The product of the two transforms takes it to
    // world units and then to window pixels, changing x and y in place.
    double x = 0, y = 0;
    (camera_transform(1600, 720) * world_transform(game4)).apply(x, y);
    Canvas shot(1600, 720);
    renderer.draw(world, shot.cr(), 1600, 720);
    Color face = game4.get_component<Image>()->color;
    // Packs the face colour as 0xRRGGBB to compare with the canvas. Adding 0.5 rounds to the
    // nearest byte: 0.5 * 255 + 0.5 = 128, where plain truncation would give 127.
    unsigned expected = static_cast<unsigned>(face.r * 255 + 0.5f) << 16 |
                        static_cast<unsigned>(face.g * 255 + 0.5f) << 8 | static_cast<unsigned>(face.b * 255 + 0.5f);
    // A spot of the button's face clear of its number.
    unsigned seen = shot.rgb(static_cast<int>(x) - 80, static_cast<int>(y) + 40);
    // Each channel is compared alone with a slack of 2, so that rounding while drawing does not
    // fail the test but a cover lying over the button does.
    EXPECT_NEAR(static_cast<int>(seen >> 16 & 0xff), static_cast<int>(expected >> 16 & 0xff), 2);
    EXPECT_NEAR(static_cast<int>(seen >> 8 & 0xff), static_cast<int>(expected >> 8 & 0xff), 2);
    EXPECT_NEAR(static_cast<int>(seen & 0xff), static_cast<int>(expected & 0xff), 2);
    // Drawing and pressing must agree: the button seen at this point also has to be the one that
    // takes the click, although the game's panel is active beneath it.
    EXPECT_EQ(renderer.hit_test(world, x, y, 1600, 720), &game4);
}

TEST_F(SceneFileTest, CloseControlsHideTheirOwnPanel) {
    // Bindings to the hub's types are dropped in this build; those to Visibility are live.
    at("Canvas/Update_mc").set_active(true);
    // The click is raised on the button directly, without a hit test, so only the binding is
    // tested here and not whether the button can be reached.
    component<Button>("Canvas/Update_mc/Later_btn")->click();
    EXPECT_FALSE(at("Canvas/Update_mc").active_self());
    at("Canvas/Game_Complete_Menu").set_active(true);
    component<Button>("Canvas/Game_Complete_Menu/Next_Level")->click();
    EXPECT_FALSE(at("Canvas/Game_Complete_Menu").active_self());
    // The first click hid the panel, so it is shown again; otherwise the second button would pass
    // without doing anything.
    at("Canvas/Game_Complete_Menu").set_active(true);
    component<Button>("Canvas/Game_Complete_Menu/Host_Home_btn")->click();
    EXPECT_FALSE(at("Canvas/Game_Complete_Menu").active_self());
}

TEST_F(SceneFileTest, OfflineTextsHaveTheCatalogueShapeWithTheContentAddressFilledIn) {
    // A text that is not valid JSON makes parse throw, which fails the test.
    auto games = nlohmann::json::parse(component<Text>("Remote_Data/Games_Json")->text.get());
    ASSERT_EQ(games.size(), 25u);
    for (int n = 1; n <= 25; ++n) {
        // The lookup throws on a missing key. Together with the size check this leaves room for
        // exactly the keys Game1 to Game25.
        const auto& g = games.at("Game" + std::to_string(n));
        EXPECT_TRUE(g.at("Game_Name").is_string());
        EXPECT_TRUE(g.at("Icon_Link").is_string());
        EXPECT_EQ(g.at("Game_Link"), "http://127.0.0.1:8765/pages/Game" + std::to_string(n) + "/index.html");
    }
    auto more = nlohmann::json::parse(component<Text>("Remote_Data/Moregames_Json")->text.get());
    ASSERT_EQ(more.size(), 6u);
    for (int k = 1; k <= 6; ++k) {
        const auto& row = more.at("Game" + std::to_string(k));
        // Fatal, because indexing a constant JSON array past its end is undefined.
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row[1], "http://127.0.0.1:8765/icons/app" + std::to_string(k) + ".png");
        EXPECT_EQ(row[2], "http://127.0.0.1:8765/apps/app" + std::to_string(k) + ".html");
    }
    // The texts only carry data and must not be drawn. As the lookups above show, they can be read
    // while inactive.
    EXPECT_FALSE(at("Remote_Data/Games_Json").active_self());
    EXPECT_FALSE(at("Remote_Data/Moregames_Json").active_self());
}

// Works on the scene's JSON itself, because the loader skips the AudioManager type in this build
// and leaves no component to ask.
TEST_F(SceneFileTest, SoundEntriesNamePlayableClips) {
    std::ifstream in(assets + "/scene.json");
    auto doc = nlohmann::json::parse(in);
    // Indexing a missing key here yields null rather than an error. The loop would then run zero
    // times, and the count of three after it catches that.
    const auto& sounds = doc["root"]["components"]["AudioManager"]["sounds"];
    // Keyed by name, so two entries with the same name would share one slot.
    std::map<std::string, double> seconds;
    for (const auto& s : sounds) {
        std::ifstream wav(assets + "/" + s["clip"].get<std::string>(), std::ios::binary);
        ASSERT_TRUE(wav) << s["clip"];
        std::string bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
        // Keeps the fixed offsets read below (0, 8 and 28) within the file.
        ASSERT_GT(bytes.size(), 44u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(8, 4), "WAVE");
        // Reads a little-endian 32-bit number: the bytes 44 AC 00 00 give 0x44 + 0xAC * 256 =
        // 44100. The inner cast to unsigned char stops bytes of 0x80 and above from being
        // sign-extended into the higher bits.
        auto u32 = [&](std::size_t at) {
            return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3])) << 24;
        };
        // The data chunk is searched for, as other chunks may stand before it. Its size follows
        // the four letters and the samples follow the size.
        std::size_t data = bytes.find("data");
        ASSERT_NE(data, std::string::npos);
        // With the format chunk first, as in a plain WAV file, the bytes per second stand at
        // offset 28.
        unsigned byte_rate = u32(28);
        // Length in seconds is data bytes over bytes per second: 352800 / 88200 = 4.
        seconds[s["name"]] = static_cast<double>(u32(data + 4)) / byte_rate;
        // The samples must run exactly to the end of the file, which catches both a cut-off file
        // and anything appended. With the chunk at 36 and 1000 bytes of samples the file is 1044
        // bytes long.
        EXPECT_EQ(data + 8 + u32(data + 4), bytes.size());
    }
    ASSERT_EQ(seconds.size(), 3u);
    EXPECT_NEAR(seconds["Bg_snd"], 8, 0.5);
    EXPECT_LT(seconds["click"], 0.3);
    EXPECT_LT(seconds["close"], 0.5);
    // This goes by position, not by name: the first entry in the list is the one that has to loop.
    EXPECT_TRUE(sounds[0]["loop"].get<bool>());
}

// What a screen shows at a pixel: the picture of the whole scene.
unsigned pixel(Renderer& renderer, World& world, int x, int y) {
    // Each call draws the scene again on a new canvas, so it shows the panels as they are switched
    // at that moment and nothing from an earlier call.
    Canvas c(1600, 720);
    renderer.draw(world, c.cr(), 1600, 720);
    return c.rgb(x, y);
}

// The plain sum of the three channels, from 0 to 765; 0x102030 gives 16 + 32 + 48 = 96.
unsigned brightness(unsigned rgb) { return (rgb >> 16 & 0xff) + (rgb >> 8 & 0xff) + (rgb & 0xff); }

TEST_F(SceneFileTest, DialogsAndTheLoadingScreensCoverTheLevelScreensStripAndBar) {
    show_levels();
    at("Canvas/Game_Downloader").set_active(true);
    // Offsets from the layout's middle: the bar is probed at (280, 678) and the strip at (1560,
    // 600).
    const int bar_x = 800 - 560 + 40, bar_y = 360 + 318;  // inside the bar, left of its status line
    const int strip_x = 800 + 405 + 355, strip_y = 360 + 192 + 48;  // inside the "More games" strip, clear of dialogs
    const unsigned bar = pixel(renderer, world, bar_x, bar_y);
    const unsigned strip = pixel(renderer, world, strip_x, strip_y);
    // If the bar looked like the screen behind it, the comparisons below could pass without a bar.
    // The pixel at the same x and half height is the reference.
    ASSERT_NE(bar, pixel(renderer, world, bar_x, 360)) << "the bar must show on the level screen";

    // Every dialog's backdrop dims the bar and the strip like the rest of the level screen.
    for (const char* dialog : {"Game_Complete_Menu", "Host_Menu", "Update_mc", "Update_must_mc", "Exit_mc"}) {
        SCOPED_TRACE(dialog);
        at(std::string("Canvas/") + dialog).set_active(true);
        // The sum of channels has to fall by more than 30, so rounding alone cannot count as
        // dimming.
        EXPECT_LT(brightness(pixel(renderer, world, bar_x, bar_y)) + 30, brightness(bar));
        EXPECT_LT(brightness(pixel(renderer, world, strip_x, strip_y)) + 30, brightness(strip));
        // Switched off again so that each backdrop is measured alone and not on top of the last
        // one.
        at(std::string("Canvas/") + dialog).set_active(false);
    }

    // Without the level screen (the loading screen at start, a game's own loading panel) neither is drawn
    // nor pressed, though both stay active.
    GameObject& app1 = at("Canvas/More_Games_mc/App1");
    double x = 0, y = 0;
    (camera_transform(1600, 720) * world_transform(app1)).apply(x, y);
    // Shows that the app can be pressed while the level screen is up; without this the later check
    // that it cannot would prove little.
    EXPECT_EQ(renderer.hit_test(world, x, y, 1600, 720), &app1);
    at("Canvas/Levels").set_active(false);
    // Taken while the strip and the bar are still active. They are compared below with pictures
    // taken after both are switched off, and equal pixels mean that neither was drawn.
    const unsigned bare_bar = pixel(renderer, world, bar_x, bar_y), bare_strip = pixel(renderer, world, strip_x, strip_y);
    at("Canvas/More_Games_mc").set_active(false);
    at("Canvas/Game_Downloader").set_active(false);
    EXPECT_EQ(bare_bar, pixel(renderer, world, bar_x, bar_y));
    EXPECT_EQ(bare_strip, pixel(renderer, world, strip_x, strip_y));
    // Both are made active again, so that the hit test below fails to find the app because of the
    // hidden level screen and not because of the app's own panel.
    at("Canvas/More_Games_mc").set_active(true);
    at("Canvas/Game_Downloader").set_active(true);
    EXPECT_NE(renderer.hit_test(world, x, y, 1600, 720), &app1);
    at("Canvas/Loader").set_active(true);
    // Both points lie at the same x on the loading screen, so a difference would mean that the bar
    // shows through.
    EXPECT_EQ(pixel(renderer, world, bar_x, bar_y), pixel(renderer, world, bar_x, 360 + 250))
        << "the loading screen shows its own colour where the bar would be";

    // The walk's status line goes with its progress bar once the walk ends.
    at("Canvas/Loader").set_active(false);
    show_levels();
    component<Text>("Canvas/Game_Downloader/Status")->text = "Game25 Resource Downloading...";
    // The row at y 678 is scanned from x 328 to 527, where the status line stands. The pixel at x
    // 308, just left of it, gives the colour of that row without text.
    const int status_x = 800 - 532 + 60, status_y = 360 + 318;
    Canvas during(1600, 720);
    renderer.draw(world, during.cr(), 1600, 720);
    // Only the slider is hidden. The status line has to disappear from the picture by itself,
    // while its own text stays as it was.
    at("Canvas/Game_Downloader/downloadSlider").set_active(false);
    Canvas after(1600, 720);
    renderer.draw(world, after.cr(), 1600, 720);
    bool text_during = false, text_after = false;
    for (int dx = 0; dx < 200; ++dx) {
        // One differing pixel in the row is enough to show that text is there, and all 200 must
        // match the reference to show that it is gone.
        text_during |= during.rgb(status_x + dx, status_y) != during.rgb(status_x - 20, status_y);
        text_after |= after.rgb(status_x + dx, status_y) != after.rgb(status_x - 20, status_y);
    }
    EXPECT_TRUE(text_during);
    EXPECT_FALSE(text_after) << "the last \"Downloading...\" line stays after the walk";
    EXPECT_EQ(component<Text>("Canvas/Game_Downloader/Status")->text, "Game25 Resource Downloading...");
}

TEST_F(SceneFileTest, ScreensDrawAndTakeClicksWhereTheyShow) {
    const std::string dir = snapshot_dir();
    // The loading screen covers everything at start.
    ASSERT_TRUE(renderer.snapshot_png(world, dir + "/loader.png", 1600, 720));
    // The level buttons are hidden and the loading screen has nothing to press at its middle.
    EXPECT_EQ(renderer.hit_test(world, 800, 360, 1600, 720), nullptr);

    show_levels();
    auto* strip = component<ScrollView>("Canvas/Levels/Strip");
    // This is where the level arithmetic puts the strip for a button at the left end: 0 less the 5
    // %.
    strip->set_horizontal_normalized_position(-0.05f);
    at("Canvas/Levels/Strip/Viewport/Content/Game1/complete").set_active(true);
    at("Canvas/Levels/Strip/Viewport/Content/Game2/complete").set_active(true);
    at("Canvas/Levels/Strip/Viewport/Content/Game3/last").set_active(true);
    component<Text>("Canvas/Levels/Recent/Game1/Game_num")->text = "3";
    component<Text>("Canvas/Levels/Recent/Game2/Game_num")->text = "2";
    ASSERT_TRUE(renderer.snapshot_png(world, dir + "/levels.png", 1600, 720));
    // The matching position for the right end, 1 less the 5 %.
    strip->set_horizontal_normalized_position(0.95f);
    ASSERT_TRUE(renderer.snapshot_png(world, dir + "/levels-end.png", 1600, 720));
    // Back to the left end, because Game1 must be inside the viewport for the hit test below.
    strip->set_horizontal_normalized_position(-0.05f);

    // Game1's centre on screen, from its world position.
    GameObject& game1 = at("Canvas/Levels/Strip/Viewport/Content/Game1");
    double x = 0, y = 0;
    (camera_transform(1600, 720) * world_transform(game1)).apply(x, y);
    EXPECT_EQ(renderer.hit_test(world, x, y, 1600, 720), &game1);
    // One point answers both questions: a click there belongs to the button and a drag to the
    // strip around it.
    EXPECT_EQ(renderer.scroll_view_at(world, x, y, 1600, 720), strip);

    // 1920 x 1080: the root fits the layout's width; the bands above and below show the level screen's
    // background, not the bare clear colour, and a click there lands on no button.
    root->local_scale = {0.008f, 0.008f, 0};
    // Here 1600 units span 1920 pixels, 1.2 pixels each, so the layout is 864 pixels high and
    // leaves a band of 108 above and below. Rows 20 and 1060 lie in the bands and row 200 in the
    // layout.
    Canvas wide(1920, 1080);
    renderer.draw(world, wide.cr(), 1920, 1080);
    renderer.snapshot_png(world, dir + "/levels-1920x1080.png", 1920, 1080);
    auto is_clear = [&](unsigned rgb) {
        Color c = renderer.clear_color;
        // Compares a channel byte with a colour value from 0 to 1, allowing 1.5 steps for
        // rounding.
        auto near = [](unsigned byte, float v) { return std::abs(static_cast<float>(byte) - v * 255) <= 1.5f; };
        return near(rgb >> 16 & 0xff, c.r) && near(rgb >> 8 & 0xff, c.g) && near(rgb & 0xff, c.b);
    };
    const unsigned background = wide.rgb(960, 200);  // the level screen's own colour, inside the layout
    // If the level screen had the clear colour itself, finding its colour in the bands would prove
    // nothing.
    EXPECT_FALSE(is_clear(background));
    EXPECT_EQ(wide.rgb(960, 20), background);
    EXPECT_EQ(wide.rgb(960, 1060), background);
    EXPECT_EQ(renderer.hit_test(world, 960, 20, 1920, 1080), nullptr);
    // Set back because x and y were worked out at this scale, and the remaining pictures use 1600
    // x 720.
    root->local_scale = {0.01f, 0.01f, 0};

    // Dialogs over the level screen: their backdrop keeps the level buttons from being pressed.
    at("Canvas/Exit_mc").set_active(true);
    // The same point found Game1 before the dialog was shown. Null means that the backdrop stops
    // the click without being a button itself.
    EXPECT_EQ(renderer.hit_test(world, x, y, 1600, 720), nullptr);
    ASSERT_TRUE(renderer.snapshot_png(world, dir + "/exit.png", 1600, 720));
    at("Canvas/Exit_mc").set_active(false);
    for (const char* panel : {"Host_Menu", "Game_Complete_Menu", "Update_mc", "Update_must_mc"}) {
        at(std::string("Canvas/") + panel).set_active(true);
        if (std::string(panel) == "Game_Complete_Menu")
            component<Text>("Canvas/Game_Complete_Menu/Game_num/text")->text = "4";
        ASSERT_TRUE(renderer.snapshot_png(world, dir + "/" + panel + ".png", 1600, 720));
        at(std::string("Canvas/") + panel).set_active(false);
    }
    at("Canvas/Game_Downloader").set_active(true);
    component<Text>("Canvas/Game_Downloader/Status")->text = "Game3 Resource Downloading...48%";
    component<Slider>("Canvas/Game_Downloader/downloadSlider")->value = 0.1f;
    component<Text>("Canvas/Game_Downloader/Alert")->text = "Error downloading2";
    component<Text>("Canvas/Game_Downloader/Alert")->color = {1, 0, 0, 1};
    component<Animation>("Canvas/Rv_Ad_Alert")->play();
    // Half a second of frames gives the clip started above time to run before the picture is
    // taken.
    for (int i = 0; i < 30; ++i) world.frame(1.0 / 60);
    ASSERT_TRUE(renderer.snapshot_png(world, dir + "/downloader.png", 1600, 720));
}

}  // namespace
}  // namespace qm::test

namespace {
// Text drawing fills process-wide font caches; pango's go at the end, and fontconfig's own (which it never
// frees) are suppressed in tests/lsan.supp, so that the leak checker sees only ours.
class TextCaches : public ::testing::Environment {
public:
    // A global environment is torn down after the tests of the run, when no test can draw text any
    // more.
    void TearDown() override { qm::release_text_caches(); }
};
// Registered while static objects are set up, and so before the tests start. Google Test takes
// ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const text_caches = ::testing::AddGlobalTestEnvironment(new TextCaches);
}  // namespace
