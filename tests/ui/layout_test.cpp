// Where rectangles lie: around the pivot in the object's own coordinates, then through the parents'
// transforms and the camera onto pixels.
#include <cmath>

#include "platform/ui/button.h"
#include "platform/ui/renderer.h"
#include "platform/ui/transform.h"
#include "ui_fixture.h"

namespace qm::test {
namespace {

class LayoutTest : public UiTest {};

TEST_F(LayoutTest, LocalRectAndCentreFollowThePivot) {
    struct Case {
        Vec2 pivot;
        LocalRect expected;
        Vec2 centre;
    } cases[] = {
        {{0.5f, 0.5f}, {-100, -25, 200, 50}, {0, 0}},
        {{0, 0}, {0, 0, 200, 50}, {100, 25}},
        {{1, 1}, {-200, -50, 200, 50}, {-100, -25}},
        {{0, 0.5f}, {0, -25, 200, 50}, {100, 0}},
        {{0.25f, 1}, {-50, -50, 200, 50}, {50, -25}},
    };
    auto& root = scene();
    for (const auto& c : cases) {
        auto& o = box(root, "o", {200, 50}, {}, c.pivot);
        LocalRect r = o.local_rect();
        EXPECT_FLOAT_EQ(r.x, c.expected.x) << c.pivot.x << "," << c.pivot.y;
        EXPECT_FLOAT_EQ(r.y, c.expected.y);
        EXPECT_FLOAT_EQ(r.width, 200);
        EXPECT_FLOAT_EQ(r.height, 50);
        EXPECT_FLOAT_EQ(r.center().x, c.centre.x);
        EXPECT_FLOAT_EQ(r.center().y, c.centre.y);
    }
    EXPECT_FLOAT_EQ(root.local_rect().width, 0) << "an object without a rectangle has an empty one";
}

TEST_F(LayoutTest, WorldTransformComposesParentsAndIgnoresTheRootsZeroDepthScale) {
    auto& root = scene(0.01f);
    auto& panel = box(root, "panel", {400, 300}, {100, 50});
    panel.local_scale = {2, 2, 1};
    auto& leaf = box(panel, "leaf", {10, 10}, {30, -20});
    Vec2 p = world_transform(leaf).apply({5, 0});
    // ((5 + 30) * 2 + 100) * 0.01 and ((0 - 20) * 2 + 50) * 0.01
    EXPECT_NEAR(p.x, 1.70, 1e-6);
    EXPECT_NEAR(p.y, 0.10, 1e-6);

    leaf.local_rotation.edit().z = 90;  // a quarter turn counter-clockwise
    Vec2 q = world_transform(leaf).apply({5, 0});
    EXPECT_NEAR(q.x, 1.60, 1e-6);
    EXPECT_NEAR(q.y, 0.20, 1e-6);
}

TEST_F(LayoutTest, CameraShowsSevenPointTwoUnitsOfHeightCentredYUp) {
    struct Case {
        int w, h;
        Vec2 world;
        double px, py;
    } cases[] = {
        {1600, 720, {0, 0}, 800, 360},
        {1600, 720, {8, 3.6f}, 1600, 0},
        {1600, 720, {-8, -3.6f}, 0, 720},
        {1920, 1080, {1, 1}, 960 + 150, 540 - 150},
    };
    for (const auto& c : cases) {
        double x = c.world.x, y = c.world.y;
        camera_transform(c.w, c.h).apply(x, y);
        EXPECT_NEAR(x, c.px, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(y, c.py, 1e-3) << c.w << "x" << c.h;
    }
}

TEST_F(LayoutTest, PixelsPerUnitFollowsTheRootsFitting) {
    auto& root = scene(0.008f);
    auto& viewport = box(root, "viewport", {100, 100});
    EXPECT_NEAR(Renderer{}.pixels_per_unit(viewport, 1920, 1080), 1.2, 1e-6);
    root.local_scale = {0.01f, 0.01f, 0};
    EXPECT_NEAR(Renderer{}.pixels_per_unit(viewport, 1600, 720), 1.0, 1e-6);
}

// The hub fits its root once, to the screen it starts on; a window resized since shows the layout as that fit
// would for the new size (the full width, centred), and clicks land where the buttons are drawn.
TEST_F(LayoutTest, AWindowOfAnotherSizeShowsTheLayoutAtItsFullWidth) {
    auto& root = scene(0.01f);  // fitted to 1600 x 720
    auto& layout = box(root, "layout", {1600, 720});
    auto& corner = box(layout, "corner", {100, 100}, {-750, 310});
    corner.add_component<Button>();
    Renderer renderer;
    renderer.fitted_width = 1600;
    renderer.fitted_height = 720;
    struct Case {
        int w, h;
        double left, top, right, bottom;  // the layout on screen
    } cases[] = {
        {1600, 720, 0, 0, 1600, 720},
        {800, 600, 0, 120, 800, 480},
        {1280, 800, 0, 112, 1280, 688},
        {3200, 720, 0, -360, 3200, 1080},  // wider than the layout: the fit crops above and below
    };
    for (const auto& c : cases) {
        PixelBox b = bounds_of(layout.local_rect(), renderer.camera(c.w, c.h) * world_transform(layout));
        EXPECT_NEAR(b.left, c.left, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(b.top, c.top, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(b.right, c.right, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(b.bottom, c.bottom, 1e-3) << c.w << "x" << c.h;
        // The corner button's centre, one sixteenth of the layout's width from its top-left corner.
        double unit = (c.right - c.left) / 1600;
        EXPECT_NEAR(renderer.pixels_per_unit(layout, c.w, c.h), unit, 1e-6);
        if (c.top < 0) continue;  // the corner is cropped away
        EXPECT_EQ(renderer.hit_test(world, c.left + 50 * unit, c.top + 50 * unit, c.w, c.h), &corner);
        EXPECT_EQ(renderer.hit_test(world, c.left + 50 * unit, c.top - 5 * unit, c.w, c.h), nullptr);
    }
}

TEST(AffineTest, InverseUndoesAndDegenerateScalesAreRefused) {
    Affine a = Affine::translation(3, -2) * Affine::rotation_degrees(30) * Affine::scaling(2, 0.5);
    ASSERT_TRUE(a.invertible());
    double x = 7, y = -4;
    a.apply(x, y);
    a.inverse().apply(x, y);
    EXPECT_NEAR(x, 7, 1e-9);
    EXPECT_NEAR(y, -4, 1e-9);
    EXPECT_FALSE(Affine::scaling(0, 1).invertible());
}

}  // namespace
}  // namespace qm::test
