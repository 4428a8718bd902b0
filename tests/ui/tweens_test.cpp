// Alpha fades and position shakes: at once or over scaled time, one fade per image, home again after a
// shake, the same shake for the same seed, and nothing left for destroyed things.
#include <cmath>

#include "platform/tween/tweens.h"
#include "platform/ui/image.h"
#include "ui_fixture.h"

namespace qm::test {
namespace {

// The tests start fades and shakes on objects of a small scene and pass the time themselves in
// steps given in seconds, checking the alpha or position after each step. A finished or replaced
// tween must leave the running list, so the count is checked along with the values. Only the last
// test attaches the tweens to the world, whose frames then drive them; in the others a world frame
// does not advance them.
class TweensTest : public UiTest {
protected:
    // Adds a new black image to the scene, so a test can see that a fade leaves the colour
    // channels at 0 and changes the alpha alone.
    Image& image(float alpha) {
        auto& o = box(scene(), "Black_mc", {1600, 720});
        auto& img = o.add_component<Image>();
        img.color = {0, 0, 0, alpha};
        return img;
    }
    // Sixty frames make one second.
    static void run(Tweens& t, int frames) {
        for (int i = 0; i < frames; ++i) t.update(1.0 / 60);
    }
    Tweens tweens{7};
};

TEST_F(TweensTest, FadeOfZeroDurationAppliesAtOnce) {
    Image& img = image(0.2f);
    tweens.fade(img, 1, 0);
    // No update has run yet, so the value was set by the call itself.
    EXPECT_EQ(img.color->a, 1);
    EXPECT_EQ(tweens.running(), 0u);
}

TEST_F(TweensTest, FadeMovesLinearlyOverItsDurationThenStops) {
    Image& img = image(0);
    tweens.fade(img, 1, 1);
    // Starting a fade changes nothing; the first step comes with the next update.
    EXPECT_EQ(img.color->a, 0);
    tweens.update(0.25);
    EXPECT_NEAR(img.color->a, 0.25, 1e-6);
    tweens.update(0.5);
    EXPECT_NEAR(img.color->a, 0.75, 1e-6);
    // This brings the total to 1.25 s, past the end of the fade. The alpha must stop at exactly 1
    // and not go on to 1.25.
    tweens.update(0.5);
    EXPECT_EQ(img.color->a, 1);
    EXPECT_EQ(tweens.running(), 0u);
    EXPECT_EQ(img.color->r, 0) << "only the alpha moves";
}

TEST_F(TweensTest, ANewFadeReplacesTheRunningOne) {
    Image& img = image(0);
    tweens.fade(img, 1, 1);
    tweens.update(0.5);
    tweens.fade(img, 0.1f, 0);  // e.g. the black cover reset at once while it was fading
    EXPECT_EQ(img.color->a, 0.1f);
    // Two seconds, well beyond the half second the replaced fade still had to run.
    run(tweens, 120);
    EXPECT_EQ(img.color->a, 0.1f) << "the old fade must not go on";

    tweens.fade(img, 1, 1);
    tweens.update(0.5);
    tweens.fade(img, 0, 1);  // from where the first one got to
    tweens.update(0.5);
    // The first fade went from 0.1 half way to 1, which is 0.55. The second starts there and is
    // half way to 0.
    EXPECT_NEAR(img.color->a, 0.275, 1e-6);
    EXPECT_EQ(tweens.running(), 1u);
}

TEST_F(TweensTest, TweensOfDestroyedThingsAreDropped) {
    Image& img = image(0);
    auto& shaken = box(*world.scene_root(), "Shaken", {10, 10});
    // One tween of each kind, as a fade holds on to an image and a shake to an object.
    tweens.fade(img, 1, 1);
    tweens.shake_position(shaken, 1, {5, 5, 0}, 10, 90, false, true);
    world.destroy(img.game_object());
    world.destroy(shaken);
    tweens.update(0.1);  // the memory is still there until the frame ends: nothing may touch it
    // The frame's end frees the destroyed objects, so the next update also checks that no
    // reference to them was kept.
    world.frame(1.0 / 60);
    tweens.update(0.1);
    EXPECT_EQ(tweens.running(), 0u);
}

TEST_F(TweensTest, ShakeMovesAroundHomeWithinItsStrengthAndEndsAtHome) {
    auto& root = scene();
    // A home away from the origin, so that ending at (0, 0) would not pass.
    root.local_position = {1, 2, 0};
    tweens.shake_position(root, 0.5f, {0.1f, 0.1f, 0}, 10, 90, false, true);
    double furthest = 0;
    // 29 frames are about 0.483 s, just short of the shake's 0.5 s, so each checked position
    // belongs to a running shake.
    for (int i = 0; i < 29; ++i) {
        tweens.update(1.0 / 60);
        double dx = root.local_position->x - 1, dy = root.local_position->y - 2;
        EXPECT_LE(std::abs(dx), 0.1 + 1e-6);
        EXPECT_LE(std::abs(dy), 0.1 + 1e-6);
        // The strength along z is 0, so z must not move at all.
        EXPECT_EQ(root.local_position->z, 0);
        furthest = std::max(furthest, std::hypot(dx, dy));
    }
    EXPECT_GT(furthest, 0.03) << "it did shake";
    // 31 frames in total pass the half second. The position is then compared exactly, so home has
    // to be restored as it was and not merely approached.
    run(tweens, 2);
    EXPECT_EQ(root.local_position, (Vec3{1, 2, 0}));
    EXPECT_EQ(tweens.running(), 0u);
}

TEST_F(TweensTest, AShakeDuringAShakeKeepsTheFirstHome) {
    auto& o = box(scene(), "o", {10, 10});
    o.local_position = {3, 4, 0};
    tweens.shake_position(o, 0.5f, {1, 1, 0}, 10, 90, false, false);
    run(tweens, 7);
    // The object must be away from home when the second shake starts; otherwise taking the current
    // position as home would pass too.
    ASSERT_NE(o.local_position, (Vec3{3, 4, 0}));
    tweens.shake_position(o, 0.5f, {1, 1, 0}, 10, 90, false, false);
    // 40 frames are about 0.67 s, enough for the second shake to end.
    run(tweens, 40);
    EXPECT_EQ(o.local_position, (Vec3{3, 4, 0}));
}

TEST_F(TweensTest, TheSameSeedShakesTheSameWayAndSnappingKeepsWholeUnits) {
    // Each call uses its own object and its own generator, so two calls share nothing but the
    // seed.
    auto path = [this](std::uint64_t seed, bool snapping) {
        auto& o = box(scene(), "o", {10, 10});
        Tweens t(seed);
        t.shake_position(o, 0.5f, {20, 20, 0}, 10, 90, snapping, true);
        std::vector<Vec3> points;
        for (int i = 0; i < 30; ++i) {
            t.update(1.0 / 60);
            points.push_back(o.local_position);
        }
        return points;
    };
    EXPECT_EQ(path(3, false), path(3, false));
    EXPECT_NE(path(3, false), path(4, false));
    // The object's home is at whole units, so with snapping each position along the way must be
    // whole as well, not just the last.
    for (Vec3 p : path(3, true)) {
        EXPECT_EQ(p.x, std::round(p.x));
        EXPECT_EQ(p.y, std::round(p.y));
    }
}

TEST_F(TweensTest, AttachedTweensRunOnScaledTime) {
    Image& img = image(0);
    // From here world.frame advances the tweens, and the test no longer calls update.
    tweens.attach(world);
    tweens.fade(img, 1, 1);
    world.time().time_scale = 0;
    for (int i = 0; i < 30; ++i) world.frame(1.0 / 60);
    EXPECT_EQ(img.color->a, 0) << "stopped time stops the fade";
    world.time().time_scale = 1;
    for (int i = 0; i < 30; ++i) world.frame(1.0 / 60);
    // Only the second 30 frames count: half of a one-second fade. Had the stopped frames counted,
    // the alpha would be 1.
    EXPECT_NEAR(img.color->a, 0.5, 1e-6);
}

}  // namespace
}  // namespace qm::test
