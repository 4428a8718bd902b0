// The level select screen: labels, marks, the recent strip and the scroll arithmetic.
#include <gtest/gtest.h>

#include "app/global.h"
#include "catalogue/level_script.h"
#include "e2e/sim_harness.h"
#include "platform/core/world.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"

namespace qm::test {
namespace {

using json = nlohmann::json;


// Hides and shows the level panel, so it rebuilds from the shared state.
void reshow(SimHarness& sim) {
    Global* g = sim.sim().runtime()->world->scene_root()->get_component<Global>();
    // Tests write Global's fields directly, so the panel shows the new values only after this. The
    // hide has to come first: showing a panel that is already active would be no change, and
    // nothing would be laid out again.
    g->Levels->set_active(false);
    g->Levels->set_active(true);
}

TEST(LevelScreen, FreshProgressShowsNumbersAndNoMarks) {
    SimHarness sim;
    sim.start_offline();
    json l = sim.state()["levels"];
    // Games count from 1 and the state's arrays from 0, so game n is read at n - 1 here and in the
    // tests below.
    for (int n = 1; n <= 25; ++n) EXPECT_EQ(l["labels"][n - 1], std::to_string(n));
    EXPECT_EQ(l["complete"], json(std::vector<bool>(25, false)));
    EXPECT_EQ(l["last"], json(std::vector<bool>(25, false)));
    EXPECT_EQ(l["recent"], json({"", "", ""}));
    EXPECT_EQ(l["last_click_num"], 1);
    // The wanted position is held within 0 to 1 and then 0.05 is taken off, so the start of the
    // strip reads as -0.05 and not 0.
    EXPECT_NEAR(l["scroll"].get<double>(), -0.05, 1e-6) << "button 1 sits at the start of the strip";
}

TEST(LevelScreen, MarksFollowProgressAndTheRecentList) {
    SimHarness sim;
    sim.start_offline();
    Global::recent_games_arr = IntList();
    for (int g : {3, 5, 7, 9}) Global::recent_games_arr.push_front(g);  // 9, 7, 5, 3
    // In game_locker, indexed by game number, 2 stands for a completed level and 1 for an opened
    // one. Game 9 is both completed and most recent, which shows that neither mark shuts out the
    // other.
    Global::game_locker[9] = 2;
    Global::game_locker[4] = 2;
    reshow(sim);
    json l = sim.state()["levels"];
    EXPECT_EQ(l["recent"], json({"9", "7", "5"})) << "only the first three";
    EXPECT_EQ(l["last_click_num"], 9);
    EXPECT_TRUE(l["last"][8].get<bool>()) << "the most recent game carries the mark even when completed";
    EXPECT_TRUE(l["complete"][8].get<bool>());
    EXPECT_TRUE(l["complete"][3].get<bool>());
    // Counting the marks proves that games 7, 5 and 3, also in the recent list, carry none.
    int marked = 0;
    for (auto& b : l["last"]) marked += b.get<bool>();
    EXPECT_EQ(marked, 1);

    // A completed level that drops back keeps its mark until a fresh layout.
    Global::game_locker[4] = 1;
    reshow(sim);
    EXPECT_TRUE(sim.state()["levels"]["complete"][3].get<bool>());

    // No recents: the current level carries the mark while it is opened (1).
    Global::recent_games_arr = IntList();
    Global::current_game_num = 6;
    Global::game_locker[6] = 1;
    reshow(sim);
    l = sim.state()["levels"];
    EXPECT_TRUE(l["last"][5].get<bool>());
    EXPECT_EQ(l["last_click_num"], 6);
    // Once game 6 is completed and the recent list is empty, no rule picks a level to mark.
    // last_click_num is then not reset, so the 6 from the previous layout remains.
    Global::game_locker[6] = 2;
    reshow(sim);
    l = sim.state()["levels"];
    EXPECT_FALSE(l["last"][5].get<bool>());
    EXPECT_EQ(l["last_click_num"], 6) << "keeps its value";
}

// The catalogue's name of a game (a wrapped game's the one its author gave) is on its tile and its recent
// slot; a game the catalogue names not keeps the tile's own caption.
TEST(LevelScreen, TilesAndRecentSlotsNameTheirGame) {
    SimHarness sim;
    sim.start_offline();
    GameObject& root = *sim.sim().runtime()->world->scene_root();
    auto text = [&](const std::string& path) {
        GameObject* o = root.find(path);
        Text* t = o ? o->get_component<Text>() : nullptr;
        // A wrong path yields a text naming it, so the failed comparison shows which object was
        // not found.
        return t ? t->text.get() : std::string("(none at " + path + ")");
    };
    const std::string tiles = "Canvas/Levels/Strip/Viewport/Content/";
    const std::string caption = text(tiles + "Game2/Caption");
    ASSERT_FALSE(caption.empty());
    EXPECT_EQ(text(tiles + "Game1/Caption"), "First Light") << "the offline catalogue's name";

    // Field 1 of a catalogue row is the game's name.
    std::get<CatalogueRow>(Global::games_arr[3])[1] = "Ducks & Drakes";
    std::get<CatalogueRow>(Global::games_arr[4])[1] = "";
    Global::recent_games_arr = IntList();
    for (int g : {4, 3}) Global::recent_games_arr.push_front(g);  // 3, 4
    reshow(sim);
    EXPECT_EQ(text(tiles + "Game3/Caption"), "Ducks & Drakes");
    EXPECT_EQ(text(tiles + "Game4/Caption"), "LEVEL") << "no name: the tile's own caption";
    // Under Recent, Game1 to Game3 are positions in the strip, not game numbers: the list is 3, 4,
    // so slot Game1 names game 3, Game2 the nameless game 4, and Game3 has no entry.
    EXPECT_EQ(text("Canvas/Levels/Recent/Game1/Name"), "Ducks & Drakes");
    EXPECT_EQ(text("Canvas/Levels/Recent/Game2/Name"), "");
    EXPECT_EQ(text("Canvas/Levels/Recent/Game3/Name"), "") << "an empty slot names nothing";
}

TEST(LevelScreen, ScrollPositionAtTheStartMiddleAndEndOfTheStrip) {
    SimHarness sim;
    sim.start_offline();
    auto* levels = sim.sim().runtime()->world->find_component<Level_Script>();
    ASSERT_NE(levels, nullptr);
    GameObject& content = *levels->contentRectTransform;
    const float sw = levels->scrollRectTransform->local_rect().width;
    const float cw = content.local_rect().width;
    // The difference cw - sw is the divisor below, so it must be above zero.
    ASSERT_GT(cw, sw) << "the scene's strip is wider than its viewport";
    for (int target : {1, 13, 25}) {
        Global::recent_games_arr = IntList();
        Global::recent_games_arr.push_front(target);
        reshow(sim);
        GameObject& t = *levels->game_btn_container->child("Game" + std::to_string(target));
        // The offset that brings the button to the middle of the viewport, as a share of the
        // scrollable width. With sw 1000, cw 3000, a button 200 wide and x 1400, it is (1400 -
        // 400) / 2000 = 0.5, and the expected scroll is 0.45.
        float n = (t.local_position->x - 0.5f * (sw - t.local_rect().width)) / (cw - sw);
        float clamped = std::min(1.0f, std::max(0.0f, n));
        double scroll = sim.state()["levels"]["scroll"].get<double>();
        EXPECT_NEAR(scroll, clamped - 0.05f, 1e-6) << "button " << target;
        if (target == 1) {
            EXPECT_NEAR(scroll, -0.05, 1e-6);
        }
        // The last button cannot reach the middle, so its share is cut to 1 and the scroll ends at
        // 0.95.
        if (target == 25) {
            EXPECT_NEAR(scroll, 0.95, 1e-6);
        }
    }
}

TEST(LevelScreen, ContentNoWiderThanItsViewportStaysAtTheStart) {
    SimHarness sim;
    sim.start_offline();
    auto* levels = sim.sim().runtime()->world->find_component<Level_Script>();
    // Equal widths leave nothing to scroll and would make the divisor zero. The result is then
    // exactly 0, without the 0.05 taken off.
    levels->contentRectTransform->rect.edit()->size.x = levels->scrollRectTransform->local_rect().width;
    reshow(sim);
    EXPECT_NEAR(sim.state()["levels"]["scroll"].get<double>(), 0.0, 1e-6);
}

TEST(LevelScreen, TapReadsTheButtonsOwnLabel) {
    SimHarness sim;
    sim.start_offline();
    auto* levels = sim.sim().runtime()->world->find_component<Level_Script>();
    GameObject* label = levels->game_btn_container->find("Game4/Game_num");
    // The object is still called Game4, so only a tap that reads the label's text can log "four".
    label->get_component<Text>()->text = "four";
    auto lines = sim.run("level 4");
    EXPECT_TRUE(SimHarness::contains(lines, "log: game...four"));
    EXPECT_FALSE(SimHarness::contains(lines, "log: Play_game")) << "a label that is not a number opens nothing";
    EXPECT_EQ(sim.state()["current_game_num"], 0);
}

}  // namespace
}  // namespace qm::test
