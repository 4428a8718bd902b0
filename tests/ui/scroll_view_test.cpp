// The scroll view's normalized horizontal position: 0 shows the content's left end, 1 its right end,
// unclamped on purpose, whatever the pivots.
#include "platform/ui/scroll_view.h"
#include "platform/ui/transform.h"
#include "ui_fixture.h"

namespace qm::test {
namespace {

// The tests build a strip 1000 wide in a viewport 400 wide, which leaves 600 units of travel, and
// move it by normalized position, by drag or by writing its position directly. With the viewport's
// origin in its middle and the content's at its left end, position n puts the content's x at -200
// - 600 * n, and most of the expected numbers come from that. Setting a position may go past
// either end, while a drag stops there. The last test turns to a vertical strip, where 0 is the
// bottom end and 1 the top.
class ScrollViewTest : public UiTest {
protected:
    // A viewport 400 wide and a content strip 1000 wide inside it.
    ScrollView& strip(Vec2 viewport_pivot, Vec2 content_pivot) {
        auto& root = scene();
        // The holder stands away from the middle, so a result that mixed up world and viewport
        // coordinates would show.
        auto& holder = box(root, "Strip", {400, 200}, {-150, 40});
        auto& viewport = box(holder, "Viewport", {400, 200}, {}, viewport_pivot);
        auto& content = box(viewport, "Content", {1000, 200}, {}, content_pivot);
        auto& s = holder.add_component<ScrollView>();
        // The scroll view sits on the holder and knows its two parts only through these
        // references, so both are set before a test moves it.
        s.viewport = Ref<GameObject>(&viewport);
        s.content = Ref<GameObject>(&content);
        return s;
    }
    // Left and right ends in world x of an object's rectangle.
    static std::pair<double, double> ends(const GameObject& o) {
        // The rectangle is relative to the object's pivot, so its left edge is -500 for a centred
        // content and 0 for one with a left pivot. Taking both ends to world units makes objects
        // with different pivots comparable.
        LocalRect r = o.local_rect();
        Affine m = world_transform(o);
        return {m.apply({r.x, 0}).x, m.apply({r.x + r.width, 0}).x};
    }
};

TEST_F(ScrollViewTest, ZeroShowsTheLeftEndOneTheRightEndHalfTheMiddleForAnyPivots) {
    for (Vec2 vp : {Vec2{0.5f, 0.5f}, Vec2{0, 0.5f}, Vec2{1, 0}}) {
        for (Vec2 cp : {Vec2{0, 0.5f}, Vec2{0.5f, 0.5f}, Vec2{1, 1}}) {
            ScrollView& s = strip(vp, cp);
            // Taken once before scrolling, since only the content is meant to move.
            auto [vl, vr] = ends(*s.viewport);
            SCOPED_TRACE(testing::Message() << "viewport pivot " << vp.x << ", content pivot " << cp.x);

            s.set_horizontal_normalized_position(0);
            EXPECT_NEAR(ends(*s.content).first, vl, 1e-5);
            s.set_horizontal_normalized_position(1);
            EXPECT_NEAR(ends(*s.content).second, vr, 1e-5);
            s.set_horizontal_normalized_position(0.5f);
            auto [cl, cr] = ends(*s.content);
            // At one half the 600 units of overhang are split evenly, 300 on either side, so the
            // two middles coincide.
            EXPECT_NEAR((cl + cr) / 2, (vl + vr) / 2, 1e-5);
            // Beyond the left end by 5 % of the travel (600 layout units at the root's 0.01).
            s.set_horizontal_normalized_position(-0.05f);
            // A gap of 0.3 world units opens between the viewport's left edge and the content.
            EXPECT_NEAR(ends(*s.content).first, vl + 0.05 * 600 * 0.01, 1e-5);
        }
    }
}

TEST_F(ScrollViewTest, ReadsBackWhatWasSetExactlyAndOtherwiseFromTheContentPosition) {
    ScrollView& s = strip({0.5f, 0.5f}, {0, 0.5f});
    for (float n : {0.0f, 0.5f, 1.0f, -0.05f, 0.95f, 1.3f, 0.123456f}) {
        s.set_horizontal_normalized_position(n);
        // Compared exactly, not nearly. A number worked out again from a rounded position could
        // differ in its last bits, so the value that was set has to come back as it is.
        EXPECT_EQ(s.horizontal_normalized_position(), n);
    }
    // Content left end on the viewport's left edge (-200): 0; moved 300 further left: 0.5 of 600.
    s.content->local_position.set(&Vec3::x, -200);
    // The content was moved directly, so the number last set no longer holds and the position
    // counts.
    EXPECT_FLOAT_EQ(s.horizontal_normalized_position(), 0);
    s.content->local_position.set(&Vec3::x, -500);
    EXPECT_FLOAT_EQ(s.horizontal_normalized_position(), 0.5f);
    s.content->local_position.set(&Vec3::x, -140);
    // At -140 the strip starts 60 units inside the viewport's left edge, and -60 / 600 = -0.1.
    EXPECT_FLOAT_EQ(s.horizontal_normalized_position(), -0.1f);
}

TEST_F(ScrollViewTest, TheNormalizedPositionWinsOverAMoveMadeJustBefore) {
    ScrollView& s = strip({0.5f, 0.5f}, {0, 0.5f});
    s.content->local_position = {-123, 7, 0};  // the level screen centres on a button first
    s.set_horizontal_normalized_position(0.25f);
    // The -123 from the direct move leaves no trace: x is the left end at -200 less a quarter of
    // 600.
    EXPECT_FLOAT_EQ(s.content->local_position->x, -200 - 150);
    EXPECT_FLOAT_EQ(s.content->local_position->y, 7) << "only x is scrolled";
    EXPECT_EQ(s.horizontal_normalized_position(), 0.25f);
}

TEST_F(ScrollViewTest, DragMovesInLayoutUnitsAndStopsAtTheEndsButLetsAStripBeyondComeBack) {
    ScrollView& s = strip({0.5f, 0.5f}, {0, 0.5f});
    s.set_horizontal_normalized_position(0);
    s.drag(-150);  // the finger moves left: the strip follows, showing more of its right part
    // 150 of the 600 units.
    EXPECT_FLOAT_EQ(s.horizontal_normalized_position(), 0.25f);
    s.drag(-10000);
    // Far more than the travel, so the drag stops at the end instead of running past it.
    EXPECT_FLOAT_EQ(s.horizontal_normalized_position(), 1);
    s.drag(10000);
    EXPECT_FLOAT_EQ(s.horizontal_normalized_position(), 0);

    s.set_horizontal_normalized_position(-0.05f);
    // The strip already starts 30 units inside the left edge. Dragging it further that way is
    // ignored, but it does not snap back to 0 either.
    s.drag(50);
    EXPECT_FLOAT_EQ(s.horizontal_normalized_position(), -0.05f) << "a drag never pushes it further out";
    s.drag(-60);
    // From -170 the strip moves 60 left to -230, which is 30 units past the edge: 30 / 600 = 0.05.
    EXPECT_FLOAT_EQ(s.horizontal_normalized_position(), 0.05f);
}

TEST_F(ScrollViewTest, ContentNoWiderThanTheViewportStaysAtTheLeftAndReadsZero) {
    ScrollView& s = strip({0.5f, 0.5f}, {0, 0.5f});
    // The content is now 100 narrower than the viewport, so there is no travel to divide by; the
    // requested 0.7 must neither move it nor be read back.
    s.content->rect.edit()->size.x = 300;
    s.set_horizontal_normalized_position(0.7f);
    EXPECT_FLOAT_EQ(s.content->local_position->x, -200);
    EXPECT_EQ(s.horizontal_normalized_position(), 0);
}

TEST_F(ScrollViewTest, AVerticalStripShowsItsBottomAtZeroFollowsDragsAlongYAndStopsAtTheEnds) {
    auto& holder = box(scene(), "Column", {400, 200});
    auto& viewport = box(holder, "Viewport", {400, 200});
    // The pivot is at the bottom edge, so the content's y is the height of its lower end. It is
    // 300 higher than the viewport.
    auto& content = box(viewport, "Content", {400, 500}, {}, {0.5f, 0});
    auto& s = holder.add_component<ScrollView>();
    s.horizontal = false;
    s.viewport = Ref<GameObject>(&viewport);
    s.content = Ref<GameObject>(&content);
    // Both ends in the viewport's coordinates, whose origin is its middle and whose y grows
    // upwards, so its edges are at -100 and 100.
    auto bottom_and_top = [&] {
        LocalRect r = content.local_rect();
        return std::pair{content.local_position->y + r.y, content.local_position->y + r.y + r.height};
    };

    s.set_vertical_normalized_position(0);
    EXPECT_FLOAT_EQ(bottom_and_top().first, -100) << "the bottom end on the viewport's bottom edge";
    s.set_vertical_normalized_position(1);
    // The content's y is then -400, and -400 + 500 = 100.
    EXPECT_FLOAT_EQ(bottom_and_top().second, 100) << "the top end on the viewport's top edge";
    EXPECT_FLOAT_EQ(s.vertical_normalized_position(), 1);

    s.drag_by(50, 120);  // x is not this strip's axis
    EXPECT_FLOAT_EQ(content.local_position->x, 0);
    // Dragging up by 120 lifts the content and shows more of its lower part, so the position falls
    // from 1 by 120 / 300 to 0.6.
    EXPECT_FLOAT_EQ(s.vertical_normalized_position(), 1 - 120.0f / 300);
    s.drag_by(0, 1000);
    EXPECT_FLOAT_EQ(s.vertical_normalized_position(), 0) << "it stops at the bottom end";
    s.drag_by(0, -1000);
    EXPECT_FLOAT_EQ(s.vertical_normalized_position(), 1) << "and at the top end";

    content.rect.edit()->size.y = 150;  // shorter than the viewport: it sits at the bottom and does not move
    s.set_vertical_normalized_position(1);
    s.drag_by(0, -40);
    EXPECT_FLOAT_EQ(bottom_and_top().first, -100);
    EXPECT_FLOAT_EQ(s.vertical_normalized_position(), 0);
}

}  // namespace
}  // namespace qm::test
