// Pixels: where an image lands on screens of different sizes, what hides it, what covers it, what clips it,
// and the pictures an image can show.
#include <cstdio>

#include "platform/ui/animation.h"
#include "platform/ui/image.h"
#include "platform/ui/renderer.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "support/temp_dir.h"
#include "ui_fixture.h"

namespace qm::test {
namespace {

// Colours as Canvas::rgb returns them, 0xRRGGBB. `clear` is the same black as the renderer's clear
// colour below, so a pixel equal to it is one that no object has painted.
constexpr unsigned red = 0xff0000, blue = 0x0000ff, clear = 0x000000;

// Each test builds a tree, draws it onto a Canvas and compares single pixels. At 1600 x 720 with
// the default root, layout (x, y) is pixel (800 + x, 360 - y). The comparisons are exact, so the
// samples keep clear of edges, where smoothing may blend two colours.
class RendererTest : public UiTest {
protected:
    RendererTest() { renderer.clear_color = {0, 0, 0, 1}; }

    // Returns the component, not the object; tests that need the object go through game_object().
    // `pos` is the centre of the rectangle, as box() gets no pivot here.
    Image& image(GameObject& parent, const std::string& name, Vec2 size, Vec3 pos, Color color) {
        auto& o = box(parent, name, size, pos);
        auto& img = o.add_component<Image>();
        img.color = color;
        return img;
    }

    Renderer renderer;
};

TEST_F(RendererTest, ARedImageLandsWhereTheRootsFittingPutsIt) {
    struct Case {
        int w, h;
        float scale;
        int left, top, right, bottom;  // the square's pixel edges
    } cases[] = {
        // 100 x 100 at (300, 200): one layout unit is one pixel at 1600 x 720 ...
        {1600, 720, 0.01f, 1050, 110, 1150, 210},
        // ... and 1.2 pixels at 1920 x 1080 with the root at 0.008 (0.008 * 1080 / 7.2).
        {1920, 1080, 0.008f, 1260, 240, 1380, 360},
    };
    // The second case in numbers: the centre is 960 + 300 * 1.2 = 1320 across and 540 - 200 * 1.2
    // = 300 down, and half the side is 60 pixels, which gives 1260..1380 by 240..360.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto& root = scene(c.scale);
        image(root, "Red", {100, 100}, {300, 200, 0}, {1, 0, 0, 1});
        Canvas canvas(c.w, c.h);
        renderer.draw(world, canvas.cr(), c.w, c.h);
        EXPECT_EQ(canvas.rgb((c.left + c.right) / 2, (c.top + c.bottom) / 2), red);
        // Right and bottom are the first pixels past the square, so `right - 2` is inside and
        // `right + 1` outside. Checking both sides of each edge catches a shift or a wrong size of
        // a few pixels, which the middle alone would miss.
        EXPECT_EQ(canvas.rgb(c.left + 1, c.top + 1), red);
        EXPECT_EQ(canvas.rgb(c.right - 2, c.bottom - 2), red);
        EXPECT_EQ(canvas.rgb(c.left - 2, c.top + 5), clear);
        EXPECT_EQ(canvas.rgb(c.right + 1, c.top + 5), clear);
        EXPECT_EQ(canvas.rgb(c.left + 5, c.top - 2), clear);
        EXPECT_EQ(canvas.rgb(c.left + 5, c.bottom + 1), clear);
    }
}

TEST_F(RendererTest, SnapshotWritesThePng) {
    auto& root = scene();
    image(root, "Red", {100, 100}, {300, 200, 0}, {1, 0, 0, 1});
    TempDir dir;
    ASSERT_TRUE(renderer.snapshot_png(world, dir / "shot.png", 1600, 720));
    cairo_surface_t* png = cairo_image_surface_create_from_png((dir / "shot.png").c_str());
    // Cairo reports a failed load through the surface's status and not through a null pointer, so
    // the status has to be checked before any pixel is read.
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 1600);
    EXPECT_EQ(Canvas::rgb_of(png, 1100, 160), red);
    EXPECT_EQ(Canvas::rgb_of(png, 100, 100), clear);
    cairo_surface_destroy(png);
    // A file that cannot be written is reported as false.
    EXPECT_FALSE(renderer.snapshot_png(world, dir / "no-such-folder/shot.png", 1600, 720));
}

TEST_F(RendererTest, TheTopLayerIsDrawnLastAndApartFromTheScene) {
    auto& root = scene();
    auto& layer = box(root, top_layer_name, {1600, 720});
    image(layer, "Corner", {100, 100}, {}, {0, 0, 1, 1});
    image(root, "Later", {400, 400}, {}, {1, 0, 0, 1});  // after the layer in the tree, still beneath it
    // The overlay fills x 0..700 and Later covers 600..1000, so pixel 650 lies in both and shows
    // which of them was painted last. Pixel 800 is in Corner, and 900 in Later alone.
    renderer.overlay = [](cairo_t* cr, int, int) {  // the web view's stand-in lies between the two
        cairo_rectangle(cr, 0, 0, 700, 720);
        cairo_set_source_rgb(cr, 0, 1, 0);
        cairo_fill(cr);
    };
    Canvas all(1600, 720);
    renderer.draw(world, all.cr(), 1600, 720);
    // The whole picture is painted in the order scene, overlay, top layer: green covers red at
    // 650, and Corner stays blue above Later although it comes earlier in the tree.
    EXPECT_EQ(all.rgb(800, 360), blue);
    EXPECT_EQ(all.rgb(650, 360), 0x00ff00u);
    EXPECT_EQ(all.rgb(900, 360), red);

    Canvas scene_only(1600, 720);
    renderer.draw_scene(world, scene_only.cr(), 1600, 720);
    EXPECT_EQ(scene_only.rgb(800, 360), red) << "the window's main area leaves the layer out";
    // Red and not green: draw_scene leaves out the overlay as well as the layer.
    EXPECT_EQ(scene_only.rgb(650, 360), red);

    Canvas layer_only(1600, 720);
    renderer.draw_top_layer(world, layer_only.cr(), 1600, 720);
    EXPECT_EQ(layer_only.rgb(800, 360), blue);
    EXPECT_EQ(layer_only.rgb(900, 360), clear) << "the layer's surface holds nothing but the layer";
}

TEST_F(RendererTest, LaterChildrenCoverEarlierOnesAndInactiveOrDegenerateObjectsAreNotDrawn) {
    auto& root = scene();
    image(root, "Below", {200, 200}, {}, {1, 0, 0, 1});
    auto& above = image(root, "Above", {100, 100}, {}, {0, 0, 1, 1});
    Canvas canvas(1600, 720);
    renderer.draw(world, canvas.cr(), 1600, 720);
    EXPECT_EQ(canvas.rgb(800, 360), blue);
    // Below covers x 700..900 and Above 750..850, so 720 shows Below alone.
    EXPECT_EQ(canvas.rgb(720, 360), red);

    above.game_object().set_active(false);
    renderer.draw(world, canvas.cr(), 1600, 720);
    EXPECT_EQ(canvas.rgb(800, 360), red);

    above.game_object().set_active(true);
    // A zero scale gives a matrix without an inverse. Cairo answers such a matrix with an error
    // that stays on the context and makes it ignore all later drawing, so the renderer has to skip
    // the object; the status check below confirms that it did.
    above.game_object().local_scale = {0, 1, 1};  // a degenerate transform must not break the context
    renderer.draw(world, canvas.cr(), 1600, 720);
    EXPECT_EQ(canvas.rgb(800, 360), red);
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);

    // An inactive parent hides its active children.
    auto& hidden = box(root, "Hidden", {10, 10});
    hidden.set_active(false);
    // The child is active itself and sits in the middle, over Below, so it would turn the sampled
    // pixel blue if its parent's state were ignored.
    image(hidden, "Child", {50, 50}, {}, {0, 0, 1, 1});
    renderer.draw(world, canvas.cr(), 1600, 720);
    EXPECT_EQ(canvas.rgb(800, 360), red);
}

TEST_F(RendererTest, AViewportClipsItsContent) {
    auto& root = scene();
    auto& holder = box(root, "Strip", {200, 100});
    auto& viewport = box(holder, "Viewport", {200, 100});
    // The pivot on the left edge and the position of -100 put the content's start at pixel 700,
    // together with the viewport's. The content runs on to 1700 while the viewport ends at 900,
    // and the samples at 898 and 902 lie on either side of that edge.
    auto& content = box(viewport, "Content", {1000, 100}, {-100, 0, 0}, {0, 0.5f});
    image(content, "Wide", {1000, 100}, {500, 0, 0}, {1, 0, 0, 1});
    auto& s = holder.add_component<ScrollView>();
    s.viewport = Ref<GameObject>(&viewport);
    s.content = Ref<GameObject>(&content);
    Canvas canvas(1600, 720);
    renderer.draw(world, canvas.cr(), 1600, 720);
    EXPECT_EQ(canvas.rgb(800, 360), red);
    EXPECT_EQ(canvas.rgb(898, 360), red);
    EXPECT_EQ(canvas.rgb(902, 360), clear) << "content beyond the viewport's right edge is cut";
    EXPECT_EQ(canvas.rgb(1200, 360), clear);
}

TEST_F(RendererTest, PicturesFromCodeAndPngSpritesFillTheRectangle) {
    TempDir dir;
    {
        // The sprite file is made here, so the test depends on no asset of the game. Its context
        // and surface are released before the renderer opens the file.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        ASSERT_EQ(cairo_surface_write_to_png(s, (dir / "blue.png").c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }
    // Sprite names are looked up in the folder given here, which is why this test does not use the
    // fixture's renderer.
    Renderer with_assets(dir.path());
    with_assets.clear_color = {0, 0, 0, 1};
    auto& root = scene();
    // White as the image's colour leaves the picture's own colours unchanged.
    auto& sprite = image(root, "Sprite", {100, 100}, {-300, 0, 0}, {1, 1, 1, 1});
    sprite.sprite = "blue.png";
    // Top half red, bottom half green: the picture must not come out upside down.
    auto& coded = image(root, "Coded", {100, 100}, {300, 0, 0}, {1, 1, 1, 1});
    std::vector<std::uint8_t> rgba;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            // Rows 0 and 1 are red (255, 0, 0) and rows 2 and 3 green (0, 255, 0). Layout y points
            // up while picture rows run down, so a missing flip would swap the two halves.
            std::uint8_t r = row < 2 ? 255 : 0;
            rgba.insert(rgba.end(), {r, static_cast<std::uint8_t>(255 - r), 0, 255});
        }
    coded.set_picture(Picture::from_rgba(4, 4, rgba));
    ASSERT_TRUE(coded.picture);
    auto& missing = image(root, "Missing", {100, 100}, {0, 0, 0}, {1, 0, 0, 1});
    // The image's own colour is red, so the fallback shape can be told from both the background
    // and the blue sprite.
    missing.sprite = "not-there.png";

    Canvas canvas(1600, 720);
    with_assets.draw(world, canvas.cr(), 1600, 720);
    EXPECT_EQ(canvas.rgb(500, 360), blue);
    // The square covers y 310..410. The samples lie 5 pixels inside its top and bottom, far from
    // the middle, where enlarging 4 rows to 100 pixels may mix red and green.
    EXPECT_EQ(canvas.rgb(1100, 315), red);
    EXPECT_EQ(canvas.rgb(1100, 405), 0x00ff00u);
    EXPECT_EQ(canvas.rgb(800, 360), red) << "a picture that cannot be read leaves the plain shape";
    // A 2 x 2 picture needs 2 * 2 * 4 = 16 bytes and gets 3, so the result is null.
    EXPECT_FALSE(Picture::from_rgba(2, 2, {1, 2, 3})) << "sizes and buffer disagree";
}

TEST_F(RendererTest, ShapesTextsAndSlidersPaintInTheirColours) {
    auto& root = scene();
    auto& icon = image(root, "Icon", {100, 100}, {-400, 0, 0}, {1, 0, 0, 1});
    icon.sprite = "shape:play";
    auto& label = box(root, "Label", {600, 100}, {0, 0, 0});
    auto& text = label.add_component<Text>();
    text.text = "MMMM";
    text.font_size = 80;
    text.bold = true;
    text.color = {0, 0, 1, 1};
    auto& bar = box(root, "Bar", {400, 40}, {0, -200, 0});
    auto& slider = bar.add_component<Slider>();
    slider.background = {0, 0, 1, 1};
    slider.fill = {1, 0, 0, 1};
    slider.value = 0.5f;

    Canvas canvas(1600, 720);
    renderer.draw(world, canvas.cr(), 1600, 720);
    EXPECT_EQ(canvas.rgb(800 - 400, 360), red) << "the play triangle covers its middle";
    // Pixel (445, 315) is inside the icon's square, 350..450 by 310..410, but outside the
    // triangle: the sprite's shape is painted and not the full rectangle.
    EXPECT_EQ(canvas.rgb(800 - 400 + 45, 360 - 45), clear) << "but not the square's corner";
    int blue_pixels = 0;
    // The scan runs along the label's full width and adds one for each pixel of exactly the text's
    // colour; smoothed glyph edges do not count. The low bound leaves room for the differing glyph
    // widths of installed fonts.
    for (int x = 500; x < 1100; ++x) blue_pixels += canvas.rgb(x, 360) == blue;
    EXPECT_GT(blue_pixels, 20) << "the text's glyphs cross its middle line";
    // The bar covers x 600..1000, and a value of 0.5 fills it up to 800. Pixel 700 is therefore in
    // the fill and 900 in the background.
    EXPECT_EQ(canvas.rgb(800 - 100, 560), red);
    EXPECT_EQ(canvas.rgb(800 + 100, 560), blue);
}

TEST_F(RendererTest, APlayingAlertFadesItsWholeSubtree) {
    auto& root = scene();
    auto& alert = image(root, "Alert", {200, 200}, {}, {1, 0, 0, 1});
    image(alert.game_object(), "Inner", {50, 50}, {}, {0, 0, 1, 1});
    auto& anim = alert.game_object().add_component<Animation>();
    anim.clip = "alert";
    anim.play();
    Canvas canvas(1600, 720);
    // Drawn before any world frame, so the clip's starting opacity must already hold once play()
    // returns. The sampled pixel belongs to Inner, which has no animation of its own: the fade
    // reaches it through its parent.
    renderer.draw(world, canvas.cr(), 1600, 720);
    EXPECT_EQ(canvas.rgb(800, 360), clear) << "invisible at the start of its fade-in";
    // Half a second of frames takes the alert past its fade-in. The exact colours below hold only
    // at full opacity; anything less would mix in the black background.
    for (int i = 0; i < 30; ++i) world.frame(1.0 / 60);
    renderer.draw(world, canvas.cr(), 1600, 720);
    EXPECT_EQ(canvas.rgb(800, 360), blue);
    EXPECT_EQ(canvas.rgb(750, 360), red);
}

}  // namespace
}  // namespace qm::test
