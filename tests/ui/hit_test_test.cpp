// Which button a pixel presses: the top-most thing that takes clicks decides, viewports clip what they
// hold, buttons that are hidden or not interactable are not pressed, and the scene's top layer is above all.
#include "platform/ui/button.h"
#include "platform/ui/drawn_with.h"
#include "platform/ui/image.h"
#include "platform/ui/renderer.h"
#include "platform/ui/scroll_view.h"
#include "ui_fixture.h"

namespace qm::test {
namespace {

// The tests build a tree in the fixture's world and ask what lies under a pixel. In the default
// 1600 x 720 window a layout point (x, y) lands on pixel (800 + x, 360 - y), since layout y points
// up and pixel y down; the expected pixels below follow from that.
class HitTest : public UiTest {
protected:
    GameObject& button(GameObject& parent, const std::string& name, Vec2 size, Vec3 pos) {
        auto& o = box(parent, name, size, pos);
        o.add_component<Image>();
        o.add_component<Button>();
        return o;
    }
    // Gives the object holding the pressed button, or null both when nothing is hit and when
    // something takes the click without being a button.
    GameObject* at(double px, double py, int w = 1600, int h = 720) { return renderer.hit_test(world, px, py, w, h); }

    Renderer renderer;
};

// Lower covers x 650..950 and Upper, a later sibling and so above it, 850..950. Pixel 900 lies in
// both, 700 in Lower alone and 1000 in neither.
TEST_F(HitTest, TheTopMostButtonWins) {
    auto& root = scene();
    auto& lower = button(root, "Lower", {300, 300}, {});
    auto& upper = button(root, "Upper", {100, 100}, {100, 0, 0});
    EXPECT_EQ(at(900, 360), &upper);
    EXPECT_EQ(at(700, 360), &lower);
    EXPECT_EQ(at(1000, 360), nullptr);
    EXPECT_EQ(at(100, 100), nullptr);

    upper.set_active(false);
    EXPECT_EQ(at(900, 360), &lower) << "a hidden button is not there";
    upper.set_active(true);
    // Unlike hiding it, this keeps Upper in the way: the click does not fall through to Lower.
    upper.get_component<Button>()->interactable = false;
    EXPECT_EQ(at(900, 360), nullptr) << "a button that is not interactable takes the click and does nothing";
}

TEST_F(HitTest, ChildrenOfAButtonPressItAndAPanelAboveBlocksIt) {
    auto& root = scene();
    auto& b = button(root, "Level", {200, 200}, {});
    auto& badge = box(b, "complete", {60, 60}, {100, 100, 0});
    badge.add_component<Image>();
    // Level covers 700..900 by 260..460 and the badge 870..930 by 230..290, so pixel (910, 250) is
    // in the badge alone. The badge has no Button, and the press goes to its parent's.
    EXPECT_EQ(at(800 + 110, 360 - 110), &b) << "the badge sticks out of the button and still presses it";

    auto& dialog = box(root, "Exit_mc", {1600, 720});
    dialog.add_component<Image>().color = {0, 0, 0, 0.5f};
    auto& no = button(dialog, "No", {100, 60}, {0, -200, 0});
    EXPECT_EQ(at(800, 360), nullptr) << "the dialog's backdrop takes the click";
    EXPECT_EQ(at(800, 560), &no);
    // The backdrop is still drawn but no longer stops the pointer, so the click reaches Level
    // beneath it.
    dialog.get_component<Image>()->raycast_target = false;
    EXPECT_EQ(at(800, 360), &b);
}

TEST_F(HitTest, AViewportClipsTheButtonsItHolds) {
    auto& root = scene();
    auto& holder = box(root, "Strip", {400, 200});
    auto& viewport = box(holder, "Viewport", {400, 200});
    // With its pivot on the left edge and placed at -200, the content starts at the viewport's
    // left edge, x 600. Game1's centre is then at pixel 700.
    auto& content = box(viewport, "Content", {1200, 200}, {-200, 0, 0}, {0, 0.5f});
    auto& first = button(content, "Game1", {180, 180}, {100, 0, 0});
    auto& third = button(content, "Game3", {180, 180}, {500, 0, 0});
    auto& s = holder.add_component<ScrollView>();
    s.viewport = Ref<GameObject>(&viewport);
    s.content = Ref<GameObject>(&content);
    auto& behind = button(root, "Behind", {1600, 100}, {0, -300, 0});

    // Game3 spans x 1010..1190 on screen, beyond the viewport's right edge at 1000.
    EXPECT_EQ(at(700, 360), &first);
    EXPECT_EQ(at(1100, 360), nullptr);
    // The content is 800 wider than the viewport, so half of the range is 400, and Game3's centre
    // moves from 1100 to 700.
    s.set_horizontal_normalized_position(0.5f);  // content moves 400 to the left
    EXPECT_EQ(at(700, 360), &third);
    EXPECT_EQ(renderer.scroll_view_at(world, 700, 360, 1600, 720), &s);
    // The viewport ends at y 460. A pixel at 660 is below it and belongs to no scroll view, though
    // Behind can be pressed there.
    EXPECT_EQ(renderer.scroll_view_at(world, 800, 660, 1600, 720), nullptr);
    EXPECT_EQ(at(800, 660), &behind);
}

TEST_F(HitTest, TheTopLayerIsAboveEverythingAndTakesClicksOnlyOnItsControls) {
    auto& root = scene();
    auto& canvas = box(root, "Canvas", {1600, 720});
    auto& page_button = button(canvas, "Under", {1600, 720}, {});
    // The object's name is what makes it the top layer. It has no image of its own, so its empty
    // area lets clicks through.
    auto& layer = box(root, top_layer_name, {1600, 720});
    auto& corner = button(layer, "Corner", {80, 80}, {-740, -300, 0});
    auto& later = box(root, "Later", {1600, 720});  // a root child after the layer still lies beneath it
    later.add_component<Image>();
    auto& later_button = button(later, "LaterButton", {1600, 200}, {0, -300, 0});

    // LaterButton covers this pixel too (y 560..760), so Corner wins by its layer and not by its
    // place in the tree.
    EXPECT_EQ(at(60, 660), &corner);
    EXPECT_TRUE(renderer.top_layer_takes_click(world, 60, 660, 1600, 720));
    EXPECT_FALSE(renderer.top_layer_takes_click(world, 800, 660, 1600, 720)) << "the rest goes to what is beneath";
    EXPECT_EQ(at(800, 660), &later_button);
    // Later's full-size image would otherwise take the click at the centre before it reached
    // Under.
    later.set_active(false);
    EXPECT_EQ(at(800, 360), &page_button);
    corner.set_active(false);
    EXPECT_FALSE(renderer.top_layer_takes_click(world, 60, 660, 1600, 720));
    EXPECT_EQ(at(60, 660), &page_button);

    // A blocking image of the layer (a card's backdrop) takes the pointer without pressing anything.
    corner.set_active(true);
    // Added after Corner, the backdrop covers the whole layer. Taking the click and pressing a
    // button are separate answers, so the first is true while the hit is null.
    auto& backdrop = box(layer, "Backdrop", {1600, 720});
    backdrop.add_component<Image>();
    EXPECT_TRUE(renderer.top_layer_takes_click(world, 800, 360, 1600, 720));
    EXPECT_EQ(at(800, 360), nullptr);
}

TEST_F(HitTest, AnObjectDrawnWithAPanelIsOnlyThereWhileThePanelShows) {
    auto& root = scene();
    auto& panel = box(root, "Levels", {1600, 720});
    // Strip is a sibling of the panel, not its child, so hiding the panel leaves Strip active; the
    // DrawnWith link alone removes it from hit testing.
    auto& strip = button(root, "Strip", {200, 100}, {});
    strip.add_component<DrawnWith>().panel = Ref<GameObject>(&panel);
    EXPECT_EQ(at(800, 360), &strip);
    panel.set_active(false);
    EXPECT_EQ(at(800, 360), nullptr);
    EXPECT_TRUE(strip.active_in_hierarchy()) << "only its drawing follows the panel";
}

// One layout unit is 0.008 * 1080 / 7.2 = 1.2 pixels here. The centre is at (960 + 360, 540 - 240)
// = (1320, 300) and the half size is 60, so B covers 1260..1380 by 240..360: x 1250 misses and
// (1375, 245) is just inside a corner.
TEST_F(HitTest, FollowsTheRootsFittingOnAnotherScreen) {
    auto& root = scene(0.008f);
    auto& b = button(root, "B", {100, 100}, {300, 200, 0});
    EXPECT_EQ(at(1320, 300, 1920, 1080), &b);
    EXPECT_EQ(at(1250, 300, 1920, 1080), nullptr);
    EXPECT_EQ(at(1375, 245, 1920, 1080), &b);
}

}  // namespace
}  // namespace qm::test
