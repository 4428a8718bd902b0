// What a pointer does on either runner: a press that stays within the click slop clicks the button under
// the press, one that leaves it drags the scroll view under the press by the pointer's distance in layout
// units, a cancelled press does nothing, and the wheel moves the strip under the pointer.
#include "platform/ui/pointer_gestures.h"

#include "platform/scene/binding.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/scene_walk.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/visibility.h"
#include "ui_fixture.h"

namespace qm::test {
namespace {

class PointerGesturesTest : public UiTest {
protected:
    // A 1600 x 720 screen: a strip 400 x 200 layout units at the centre whose content (1000 wide) holds a
    // button at its centre; pressing the button hides "Flag".
    PointerGesturesTest() {
        auto& root = scene();
        auto& holder = box(root, "Strip", {400, 200});
        auto& viewport = box(holder, "Viewport", {400, 200});
        content = &box(viewport, "Content", {1000, 200});
        strip = &holder.add_component<ScrollView>();
        strip->viewport = Ref<GameObject>(&viewport);
        strip->content = Ref<GameObject>(content);
        auto& button = box(*content, "Button", {100, 100});
        button.add_component<Image>();
        flag = &root.add_child("Flag");
        auto& hide = flag->add_component<Visibility>();
        button.add_component<Button>().on_click.push_back(Binding{Ref<Component>(&hide), "Hide", {}, false});
    }

    PointerGestures gestures{[this] { return PointerScene{&world, fitted_camera(1600, 720, 0, 0), 1600, 720}; }};
    GameObject* content = nullptr;
    GameObject* flag = nullptr;
    ScrollView* strip = nullptr;
};

TEST_F(PointerGesturesTest, APressWithinTheSlopClicksAndOneBeyondItDrags) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> moves;  // offsets from the press, in pixels
        std::pair<double, double> release;
        bool cancelled;
        bool clicks;
        float content_moves;  // layout units, to the right
    };
    const Case cases[] = {
        {"a tap", {}, {0, 0}, false, true, 0},
        {"a tap that wobbles within the slop", {{3, 2}, {-4, 1}}, {5, -5}, false, true, 0},
        {"a release beyond the slop", {}, {8, 0}, false, false, 0},
        {"a drag to the right", {{20, 0}, {50, 5}}, {50, 5}, false, false, 50},
        {"a drag that comes back to the press", {{30, 0}, {0, 0}}, {0, 0}, false, false, 0},
        {"a cancelled tap", {}, {0, 0}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flag->set_active(true);
        const float before = content->local_position->x;
        gestures.press(800, 360);
        for (auto [dx, dy] : c.moves) gestures.move(dx, dy);
        gestures.release(c.release.first, c.release.second, c.cancelled);
        EXPECT_EQ(!flag->active_self(), c.clicks);
        // The screen shows the layout at one pixel a unit; a drag right moves the content right.
        EXPECT_NEAR(content->local_position->x - before, c.content_moves, 1e-3);
    }
}

TEST_F(PointerGesturesTest, TheWheelMovesTheStripUnderThePointerOnly) {
    const float before = content->local_position->x;
    EXPECT_TRUE(gestures.wheel(800, 360, 0, 30)) << "down reveals what lies to the right";
    EXPECT_NEAR(content->local_position->x - before, -30, 1e-3);
    EXPECT_FALSE(gestures.wheel(100, 100, 0, 30)) << "no strip there: the event is someone else's";
    EXPECT_NEAR(content->local_position->x - before, -30, 1e-3);
}

TEST_F(PointerGesturesTest, WithoutASceneNothingHappens) {
    PointerGestures none{[] { return PointerScene{}; }};
    none.press(800, 360);
    none.release(0, 0);
    EXPECT_TRUE(flag->active_self());
    EXPECT_FALSE(none.wheel(800, 360, 0, 30));
}

}  // namespace
}  // namespace qm::test
