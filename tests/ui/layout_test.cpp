// Where rectangles lie: around the pivot in the object's own coordinates, then through the parents'
// transforms and the camera onto pixels.
#include <cmath>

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

    leaf.local_rotation.z = 90;  // a quarter turn counter-clockwise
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
    EXPECT_NEAR(Renderer::pixels_per_unit(viewport, 1920, 1080), 1.2, 1e-6);
    root.local_scale = {0.01f, 0.01f, 0};
    EXPECT_NEAR(Renderer::pixels_per_unit(viewport, 1600, 720), 1.0, 1e-6);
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
