// The desktop window as a player meets it: the hub's loading screen is its first picture, a still screen is
// not drawn again and again (the window sleeps: no frame runs while the hub is at rest) while a change is
// drawn at once, a key or a due timer wakes it, and full screen is one action away (F11 and the window's
// menu run it), and its size and maximised state are kept for the next start.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/global.h"
#include "browser_hub.h"
#include "platform/desktop/window_memory.h"
#include "platform/ui/text.h"
#include "support/temp_dir.h"

#include <fstream>

namespace qm::test {
namespace {

TEST(DesktopWindow, TheLoadingScreenIsTheFirstPictureAndAStillScreenIsNotRedrawn) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    TempDir temp;
    BrowserHub hub({temp.path(), Reachability::not_reachable, {}});
    Global& g = hub.global();
    ASSERT_TRUE(hub.pump_until([&] { return hub.window().pictures_drawn() > 0; }));
    EXPECT_TRUE(BrowserHub::shown(g.Loader)) << "the first picture shows the loading screen";

    ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(g.Levels); }));
    hub.pump_for(1500);  // the loader's fade and the offline alert end
    const long before = hub.window().pictures_drawn();
    const std::int64_t frames = g.world().time().frame;
    hub.pump_for(1000);
    EXPECT_LE(hub.window().pictures_drawn() - before, 1) << "a second of the still level screen";
    EXPECT_LE(g.world().time().frame - frames, 2) << "the hub at rest runs no frames";
    EXPECT_TRUE(hub.window().asleep());

    GameObject* title = g.Levels->find("Title");
    ASSERT_NE(title, nullptr);
    title->get_component<Text>()->text = "Quillmoor!";
    const long still = hub.window().pictures_drawn();
    EXPECT_TRUE(hub.pump_until([&] { return hub.window().pictures_drawn() > still; }, 1000)) << "a changed text";
    hub.pump_for(1000);  // at rest again
    title->get_component<Text>()->text = "Quillmoor";
    const long again = hub.window().pictures_drawn();
    EXPECT_TRUE(hub.pump_until([&] { return hub.window().pictures_drawn() > again; }, 1000)) << "and again";
}

TEST(DesktopWindow, AHubAtRestWakesForAKeyAndForADueTimer) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    TempDir temp;
    BrowserHub hub({temp.path(), Reachability::not_reachable, {}});
    Global& g = hub.global();
    ASSERT_TRUE(hub.pump_until([&] { return BrowserHub::shown(g.Levels); }, 30000));
    ASSERT_TRUE(hub.pump_until([&] { return hub.window().asleep(); }, 10000)) << "the level screen comes to rest";
    hub.pump_for(300);
    ASSERT_TRUE(hub.window().asleep());

    // Only the window's own wake-ups from here: a key as GTK hands it over asks whether to leave at once.
    const std::int64_t frames = g.world().time().frame;
    ASSERT_FALSE(BrowserHub::shown(g.Exit_mc));
    hub.window().input().key_pressed(GDK_KEY_Escape, GdkModifierType{});
    EXPECT_TRUE(hub.pump_until([&] { return BrowserHub::shown(g.Exit_mc); }, 2000, false));
    EXPECT_GT(g.world().time().frame, frames);

    // A delayed call made in a frame is the window's next frame, with nothing else to wake it; meanwhile the
    // window waits on a timer, not on the display.
    ASSERT_TRUE(hub.pump_until([&] { return hub.window().asleep(); }, 10000, false));
    g.invoke("exit_no_fun", 0.5);
    hub.window().wake();  // the call above stands for a hook's, made in a frame
    const std::int64_t waking = g.world().time().frame;
    EXPECT_TRUE(hub.pump_until([&] { return !BrowserHub::shown(g.Exit_mc); }, 5000, false)) << "the call ran";
    EXPECT_LE(g.world().time().frame - waking, 6) << "half a second at the display's pace would be 30 frames";
    EXPECT_TRUE(hub.pump_until([&] { return hub.window().asleep(); }, 5000, false));
}

TEST(DesktopWindow, FullScreenIsAnActionOfTheWindow) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    TempDir temp;
    BrowserHub hub({temp.path(), Reachability::not_reachable, {}});
    GtkWidget* window = GTK_WIDGET(hub.window().window());
    EXPECT_TRUE(gtk_widget_activate_action(window, "hub.fullscreen", nullptr));
    // A window manager may take its time or refuse (a bare virtual display has none): ask to leave again.
    hub.pump_for(200);
    if (gtk_window_is_fullscreen(GTK_WINDOW(window))) {
        EXPECT_TRUE(gtk_widget_activate_action(window, "hub.fullscreen", nullptr));
        EXPECT_TRUE(hub.pump_until([&] { return !gtk_window_is_fullscreen(GTK_WINDOW(window)); }, 3000));
    }
}

TEST(DesktopWindow, ItsSizeAndMaximisedStateAreKeptForTheNextStart) {
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    TempDir temp;
    EXPECT_FALSE(read_window_place(temp.path())) << "a first start opens at the usual size";

    GtkWindow* played = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(played, 1000, 560);  // as the player's resizing leaves it
    keep_window_place(temp.path(), played);
    gtk_window_destroy(played);
    auto place = read_window_place(temp.path());
    ASSERT_TRUE(place);
    EXPECT_EQ(place->width, 1000);
    EXPECT_EQ(place->height, 560);
    EXPECT_FALSE(place->maximized);
    GtkWindow* next = GTK_WINDOW(gtk_window_new());
    apply_window_place(next, *place);
    int w = 0, h = 0;
    gtk_window_get_default_size(next, &w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 560);
    gtk_window_destroy(next);

    struct Case {
        const char* file;
        bool read;
    } cases[] = {
        {R"({"width": 1280, "height": 700, "maximized": true})", true},
        {"{not json", false},
        {R"({"width": 5, "height": 700})", false},
        {R"({"width": 1280})", false},
        {R"({"width": "1280", "height": 700})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::ofstream(temp / "window.json") << c.file;
        auto read = read_window_place(temp.path());
        ASSERT_EQ(read.has_value(), c.read);
        if (read) {
            EXPECT_TRUE(read->maximized);
        }
    }
}

}  // namespace
}  // namespace qm::test
