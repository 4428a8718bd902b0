/*
 * Ties the names used in scene data to members of the component types. Each chain adds one type
 * and then its fields, which load straight into a member, its custom loaders for values that need
 * their own reading, and its ops, methods reachable by name. The strings are the format's keys, so
 * changing one breaks the scenes that use it, whatever the C++ member is called.
 */
#include "platform/ui/register.h"

#include <nlohmann/json.hpp>

#include "platform/core/types.h"
#include "platform/scene/binding.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/drawn_with.h"
#include "platform/ui/image.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/visibility.h"

namespace qm {
namespace {

// Matches the exact lower-case word. Anything else is reported through the context and leaves the
// alignment as it was.
void load_align(Text& t, const nlohmann::json& v, FieldContext& c) {
    std::string s;
    field_io::load(s, v, c);
    if (s == "left")
        t.align = TextAlign::left;
    else if (s == "center")
        t.align = TextAlign::center;
    else if (s == "right")
        t.align = TextAlign::right;
    else
        c.fail("align is \"left\", \"center\" or \"right\"");
}

}  // namespace

// One lookup stands for the whole set, because Text is the first type added below and the others
// follow in the same call.
void register_ui_types(TypeRegistry& r) {
    // Registering a name again would free the type that live components point at.
    if (r.find("Text")) return;

    r.add<Text>("Text")
        .field("text", &Text::text)
        .field("font_size", &Text::font_size)
        .field("color", &Text::color)
        .custom("align", load_align)
        .field("bold", &Text::bold)
        .field("font", &Text::font);

    // The decoded `picture` has no field here: it can only be set from code, while scene data
    // names a sprite.
    r.add<Image>("Image")
        .field("color", &Image::color)
        .field("sprite", &Image::sprite)
        .field("corner_radius", &Image::corner_radius)
        .field("border_color", &Image::border_color)
        .field("border_width", &Image::border_width)
        .field("raycast_target", &Image::raycast_target)
        .field("fill_screen", &Image::fill_screen);

    r.add<Slider>("Slider")
        .field("value", &Slider::value)
        .field("background", &Slider::background)
        .field("fill", &Slider::fill);

    r.add<ScrollView>("ScrollView")
        .field("content", &ScrollView::content)
        .field("viewport", &ScrollView::viewport)
        .field("horizontal", &ScrollView::horizontal);

    // The click bindings need two functions: the first reads them from JSON, the second passes
    // them through remap_bindings with the given Remap. The alignment above gets by with a loader
    // alone, since an enum value has nothing to remap.
    r.add<Button>("Button")
        .custom(
            "on_click", [](Button& b, const nlohmann::json& v, FieldContext& c) { field_io::load(b.on_click, v, c); },
            [](Button& b, const Remap& m) { remap_bindings(b.on_click, m); })
        .field("interactable", &Button::interactable);

    // `play` is an op, so data can name the method; `clip` and `play_automatically` are plain
    // values.
    r.add<Animation>("Animation")
        .field("clip", &Animation::clip)
        .field("play_automatically", &Animation::play_automatically)
        .op("play", &Animation::play);

    r.add<DrawnWith>("DrawnWith").field("panel", &DrawnWith::panel);

    // Has ops but no fields. Their names are capitalised, unlike "play" above, and differ from the
    // C++ method names.
    r.add<Visibility>("Visibility").op("Show", &Visibility::show).op("Hide", &Visibility::hide);
}

}  // namespace qm
