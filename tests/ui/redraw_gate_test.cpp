// The redraw gate: a frame that leaves the screen as it was draws nothing; every kind of change the scene can
// make on screen draws once.
#include <functional>

#include "platform/ui/animation.h"
#include "platform/ui/display_signature.h"
#include "platform/ui/image.h"
#include "platform/ui/renderer.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "ui_fixture.h"

namespace qm::test {
namespace {

// A small scene with one of each kind of drawn component, and a gate that compares the frame about
// to be drawn with the one before. The pointers refer to objects and components that belong to the
// world's tree, so they are not deleted here.
class RedrawGateTest : public UiTest {
protected:
    RedrawGateTest() {
        auto& root = scene();
        panel = &box(root, "Panel", {400, 300});
        image = &panel->add_component<Image>();
        // Label and Bar are children of Panel, so whatever collapses or hides the panel takes them
        // along.
        label = &box(*panel, "Label", {200, 50}, {0, 100});
        text = &label->add_component<Text>();
        text->text = "Level 1";
        bar = &box(*panel, "Bar", {200, 20}, {0, -100}).add_component<Slider>();
        hidden = &box(root, "Hidden", {100, 100});
        hidden->add_component<Image>();
        hidden->set_active(false);
    }
    // Asking also moves the gate on: after a true answer, a second call with nothing changed gives
    // false. Each call therefore stands for one frame, and an extra one would swallow a change
    // that a later check expects.
    bool draws(int w = 1600, int h = 720) { return gate.needs_draw(&world, renderer, w, h); }

    Renderer renderer;
    RedrawGate gate;
    GameObject *panel, *label, *hidden;
    Image* image;
    Text* text;
    Slider* bar;
};

TEST_F(RedrawGateTest, OnlyAChangeOnScreenDraws) {
    EXPECT_TRUE(draws()) << "the first frame";
    EXPECT_FALSE(draws()) << "nothing changed";
    world.frame(1.0 / 60);
    EXPECT_FALSE(draws()) << "a world frame alone";

    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"a text", [&] { text->text = "Level 2"; }},
        {"a text's colour", [&] { text->color.edit().a = 0.5f; }},
        {"an image's colour (a fade)", [&] { image->color.edit().a = 0.9f; }},
        {"a sprite", [&] { image->sprite = "shape:star"; }},
        {"a picture set from code", [&] { image->set_picture(std::make_shared<Picture>()); }},
        {"another picture of the same size", [&] { image->set_picture(std::make_shared<Picture>()); }},
        {"a slider's value", [&] { bar->value = 0.25f; }},
        {"a position (a shake, a scroll)", [&] { label->local_position.edit().x += 1; }},
        {"a panel shown", [&] { hidden->set_active(true); }},
        {"a panel hidden", [&] { hidden->set_active(false); }},
        {"a rectangle's size", [&] { label->rect.edit()->size.x = 210; }},
        {"the clear colour", [&] { renderer.clear_color.g = 0.5f; }},
        {"the root's fitting", [&] { renderer.fitted_width = 800, renderer.fitted_height = 600; }},
    };
    // The cases run in order on one scene and build on each other: "a panel hidden" is a change
    // because the case before it showed the panel. The second call proves that a change is drawn
    // once and does not keep the gate open.
    for (const auto& c : cases) {
        c.change();
        EXPECT_TRUE(draws()) << c.what;
        EXPECT_FALSE(draws()) << c.what << ", the frame after";
    }
    EXPECT_TRUE(draws(800, 600)) << "a resize";
    EXPECT_FALSE(draws(800, 600));
    // Nothing differs from the last frame here, so the draw that follows comes from this request
    // alone.
    gate.invalidate();
    EXPECT_TRUE(draws(800, 600)) << "asked for";
}

TEST_F(RedrawGateTest, OnlyARealChangeCountsAsOne) {
    // Taken after the constructor has built the scene, so its own writes are not counted.
    const auto before = display_changes();
    for (int i = 0; i < 10; ++i) world.frame(1.0 / 60);
    // These writes repeat the present values: "Level 1" was set in the constructor. Assigning an
    // equal value must leave the counter alone, or idle code that sets its text each frame would
    // keep the screen redrawing.
    text->text = "Level 1";
    image->color = image->color.get();
    label->local_position.set(&Vec3::x, label->local_position->x);
    bar->value = 0.0f;
    EXPECT_EQ(display_changes(), before) << "idle frames and values set to what they were";
    label->local_position.set(&Vec3::y, 5);
    EXPECT_EQ(display_changes(), before + 1);
    // edit() hands out a mutable reference and cannot know what is done with it, so the call
    // itself counts, even with the result unused.
    label->rect.edit();
    EXPECT_EQ(display_changes(), before + 2) << "a value changed in place counts whatever it does";
}

TEST_F(RedrawGateTest, WhatIsNotDrawnDoesNotDraw) {
    EXPECT_TRUE(draws());
    hidden->get_component<Image>()->color.set(&Color::r, 0);
    // A real change of value, but on an object that is not on screen, so it must not reach the
    // gate's answer.
    hidden->local_position.set(&Vec3::x, 300);
    EXPECT_FALSE(draws()) << "a change inside an inactive panel";
    // The collapse itself draws once, since the panel disappears. After that, what lies under the
    // zero scale no longer matters.
    panel->local_scale = {0, 0, 0};
    EXPECT_TRUE(draws()) << "the panel collapsed";
    text->text = "unseen";
    EXPECT_FALSE(draws()) << "a change under a zero scale";
}

TEST_F(RedrawGateTest, AnAnimationDrawsWhilePlayingAndStopsWhenDone) {
    auto& anim = panel->add_component<Animation>();
    anim.clip = "popup";
    EXPECT_TRUE(draws());
    anim.play();
    int drawn = 0, frames = 0;
    // At least two frames run whatever playing() says, and 600 frames (ten seconds) bound the
    // loop, so a clip that never ends fails the check below instead of hanging the test.
    for (; frames < 600 && (anim.playing() || frames < 2); ++frames) {
        world.frame(1.0 / 60);
        drawn += draws();
    }
    EXPECT_TRUE(!anim.playing());
    EXPECT_GT(drawn, 3);
    // The loop's last frame may still have drawn the final state; this one shows that nothing
    // keeps drawing afterwards.
    world.frame(1.0 / 60);
    EXPECT_FALSE(draws()) << "after the animation";
}

// A null world is a valid argument and counts as a state of its own: the first call draws and a
// repeat does not.
TEST_F(RedrawGateTest, WithoutAWorldOnlyTheFirstFrameDraws) {
    EXPECT_TRUE(gate.needs_draw(nullptr, renderer, 100, 100));
    EXPECT_FALSE(gate.needs_draw(nullptr, renderer, 100, 100));
    EXPECT_TRUE(draws()) << "the world attached";
}

}  // namespace
}  // namespace qm::test
