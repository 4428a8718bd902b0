#include "app/screen_layout.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/transform.h"

namespace qm {

ScreenFit fit_screen(double width_px, double height_px) {
    ScreenFit fit;
    if (width_px <= 0 || height_px <= 0) return fit;
    fit.upright = height_px > width_px;
    const double w = fit.upright ? upright_width : layout_width;
    const double h = fit.upright ? upright_min_height : layout_height;
    // The whole arrangement in view: a screen wider than it is as wide shows it at full height with bands at
    // the sides, rather than cutting its top and bottom.
    fit.pixels_per_unit = std::min(width_px / w, height_px / h);
    fit.root_scale = static_cast<float>(fit.pixels_per_unit * camera_world_height / height_px);
    fit.area = {static_cast<float>(width_px / fit.pixels_per_unit),
                static_cast<float>(height_px / fit.pixels_per_unit)};
    return fit;
}

namespace {

enum class Edge { centre, top, bottom };

// One object's upright placement: its position from the centre or from an edge of the screen (y up, so
// an offset from the top is negative), and its size where it changes.
struct Placement {
    std::string_view path;
    std::optional<Vec2> position;
    std::optional<Vec2> size;
    Edge edge = Edge::centre;
};

constexpr Vec2 at(float x, float y) { return {x, y}; }

constexpr Placement put(std::string_view path, std::optional<Vec2> position, std::optional<Vec2> size = {},
                        Edge edge = Edge::centre) {
    return Placement{path, position, size, edge};
}

// The level screen: the title bar along the top edge, the strip of levels above the middle, the recent games,
// the promotion strip and the download bar up from the bottom edge. The dialogs keep their buttons where a
// row of two fits in 720 units and stack them where it does not.
const Placement upright_placements[] = {
    put("Canvas/Levels/Permissions_btn", at(-282, -84), {}, Edge::top),
    put("Canvas/Levels/Music", at(282, -84), {}, Edge::top),
    put("Canvas/Levels/Logo", at(-300, -210), {}, Edge::top),
    put("Canvas/Levels/Title", at(-240, -202), Vec2{560, 76}, Edge::top),
    put("Canvas/Levels/Subtitle", at(-238, -254), Vec2{560, 36}, Edge::top),
    put("Canvas/Levels/GlowA", at(-160, 260)),
    put("Canvas/Levels/GlowB", at(180, -300)),
    put("Canvas/Levels/Strip", at(0, 150), Vec2{720, 260}),
    put("Canvas/Levels/Strip/Viewport", {}, Vec2{720, 260}),
    put("Canvas/Levels/Recent", at(0, 470), Vec2{700, 160}, Edge::bottom),
    put("Canvas/Levels/Recent/Icon", at(-300, 0)),
    put("Canvas/Levels/Recent/Caption", at(-175, 0), Vec2{170, 100}),
    put("Canvas/More_Games_mc", at(0, 290), Vec2{700, 160}, Edge::bottom),
    put("Canvas/More_Games_mc/Caption", at(-270, 0), Vec2{140, 100}),
    put("Canvas/Game_Downloader", at(0, 110), Vec2{700, 120}, Edge::bottom),
    put("Canvas/Game_Downloader/Icon", at(-318, 26)),
    put("Canvas/Game_Downloader/Status", at(-290, 26), Vec2{360, 36}),
    put("Canvas/Game_Downloader/Alert", at(330, 26), Vec2{240, 36}),
    put("Canvas/Game_Downloader/downloadSlider", at(0, -26), Vec2{620, 14}),
    put("Canvas/Internet_Alert", at(0, 210), Vec2{700, 110}, Edge::bottom),
    put("Canvas/Internet_Alert/Icon", at(-306, 0)),
    put("Canvas/Internet_Alert/Text", at(30, 0), Vec2{590, 96}),
    put("Canvas/Rv_Ad_Alert", at(0, 210), Vec2{700, 110}, Edge::bottom),
    put("Canvas/Rv_Ad_Alert/Icon", at(-306, 0)),
    put("Canvas/Rv_Ad_Alert/Text", at(30, 0), Vec2{590, 96}),
    put("Canvas/Open_Alert", at(0, 210), Vec2{700, 110}, Edge::bottom),
    put("Canvas/Open_Alert/Icon", at(-306, 0)),
    put("Canvas/Open_Alert/Text", at(30, 0), Vec2{590, 96}),

    put("Canvas/Loader/Title", {}, Vec2{700, 110}),
    put("Canvas/Loader/Status", {}, Vec2{660, 44}),

    put("Canvas/Exit_mc/Panel", {}, Vec2{660, 400}),
    put("Canvas/Exit_mc/Title", {}, Vec2{600, 70}),
    put("Canvas/Update_mc/Panel", {}, Vec2{680, 440}),
    put("Canvas/Update_mc/Title", {}, Vec2{640, 64}),
    put("Canvas/Update_mc/Body", {}, Vec2{620, 60}),
    put("Canvas/Update_must_mc/Panel", {}, Vec2{680, 440}),
    put("Canvas/Update_must_mc/Title", {}, Vec2{640, 64}),
    put("Canvas/Update_must_mc/Body", {}, Vec2{620, 80}),
    put("Canvas/Game_Complete_Menu/Panel", {}, Vec2{690, 460}),
    put("Canvas/Game_Complete_Menu/Title", {}, Vec2{640, 66}),
    put("Canvas/Host_Menu/Panel", {}, Vec2{704, 440}),
    put("Canvas/Host_Menu/Title", at(0, 128), Vec2{400, 70}),
    put("Canvas/Host_Menu/Close_btn", at(292, 170)),

    put("Canvas/Permissions_mc/Panel", {}, Vec2{700, 880}),
    put("Canvas/Permissions_mc/Icon", at(-150, 372)),
    put("Canvas/Permissions_mc/Title", at(40, 372), Vec2{300, 64}),
    put("Canvas/Permissions_mc/Close_btn", at(290, 382)),
    put("Canvas/Permissions_mc/Body", at(0, 290), Vec2{620, 80}),
    put("Canvas/Permissions_mc/Storage_btn", at(0, 176)),
    put("Canvas/Permissions_mc/Camera_btn", at(0, 72)),
    put("Canvas/Permissions_mc/Location_btn", at(0, -32)),
    put("Canvas/Permissions_mc/All_btn", at(0, -136)),
    put("Canvas/Permissions_mc/Notification_btn", at(0, -266)),
    put("Canvas/Permissions_mc/Result", at(0, -362), Vec2{620, 80}),

    put("Overlay/Game_Controls/Game_Home_btn", at(-296, 76), {}, Edge::bottom),
    put("Overlay/Game_Controls/Load_Failed_mc/Panel", {}, Vec2{700, 580}),
    put("Overlay/Game_Controls/Load_Failed_mc/Icon", at(0, 206)),
    put("Overlay/Game_Controls/Load_Failed_mc/Title", at(0, 130), Vec2{640, 64}),
    put("Overlay/Game_Controls/Load_Failed_mc/Body", at(0, 40), Vec2{640, 100}),
    put("Overlay/Game_Controls/Load_Failed_mc/Host_Home_btn", at(0, -112)),
    put("Overlay/Game_Controls/Load_Failed_mc/Retry_btn", at(0, -216)),
};

bool whole_layout_size(const GameObject& o) {
    return o.rect && o.rect->size.x == layout_width && o.rect->size.y == layout_height;
}

void find_whole_layout(GameObject& o, std::vector<GameObject*>& out) {
    if (whole_layout_size(o)) out.push_back(&o);
    for (const auto& child : o.children()) find_whole_layout(*child, out);
}

}  // namespace

void ScreenArrangement::record(GameObject& root) {
    recorded_ = true;
    std::vector<GameObject*> whole;
    for (const auto& child : root.children()) find_whole_layout(*child, whole);
    for (GameObject* o : whole) kept_.push_back({Ref<GameObject>(o), o->local_position.get(), o->rect.get(), true});
    for (const Placement& p : upright_placements) {
        GameObject* o = root.find(p.path);
        if (!o) {
            // A scene of its own (a test's, a modified one) may lack a part; the rest is still arranged.
            debug_log(concat("screen layout: no ", p.path, " to place upright"));
            continue;
        }
        kept_.push_back({Ref<GameObject>(o), o->local_position.get(), o->rect.get(), false});
    }
}

ScreenFit ScreenArrangement::fit(GameObject& root, double width_px, double height_px) {
    const ScreenFit fit = fit_screen(width_px, height_px);
    if (!recorded_) record(root);
    // A strip keeps how far it was scrolled, in its own terms, whatever its new width.
    std::vector<std::pair<ScrollView*, float>> strips;
    for (const Kept& k : kept_)
        if (auto* strip = k.object ? k.object->get_component<ScrollView>() : nullptr)
            strips.emplace_back(strip, strip->horizontal_normalized_position());
    root.local_scale = {fit.root_scale, fit.root_scale, 0};
    for (const Kept& k : kept_) {
        if (!k.object) continue;
        k.object->local_position = k.position;
        k.object->rect = k.rect;
        if (k.whole_layout) k.object->rect.edit()->size = fit.area;
    }
    if (fit.upright) place_upright(root, fit.area.y * 0.5f);
    for (auto [strip, position] : strips) strip->set_horizontal_normalized_position(position);
    return fit;
}

void ScreenArrangement::place_upright(GameObject& root, float half) {
    for (const Placement& p : upright_placements) {
        GameObject* o = root.find(p.path);
        if (!o) continue;
        if (p.position) {
            const float from = p.edge == Edge::top ? half : p.edge == Edge::bottom ? -half : 0.0f;
            o->local_position = {p.position->x, from + p.position->y, o->local_position->z};
        }
        if (p.size && o->rect) o->rect.edit()->size = *p.size;
    }
}

}  // namespace qm
