#include "app/key_focus.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/global.h"
#include "platform/core/game_object.h"
#include "platform/core/services.h"
#include "platform/core/world.h"
#include "platform/device/device.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/scroll_view.h"
#include "platform/webview/webview.h"

using namespace qm;

namespace {

constexpr const char* ring_name = "FocusRing";
constexpr const char* ring_light_name = "Light";
constexpr float ring_band = 10;  // layout units: the whole ring's width
constexpr float ring_edge = 3;   // of which this much dark on either side of the light band
constexpr Color ring_dark{0.043f, 0.114f, 0.173f, 1};   // the hub's darkest blue
constexpr Color ring_light{0.918f, 0.957f, 0.984f, 1};  // the hub's light text colour
constexpr std::size_t max_remembered = 8;
constexpr const char* last_played_mark = "last";  // the level screen's ring around the tile last played
constexpr float ring_margin = 24;  // layout units around the control, clear of the last-played mark
constexpr double scroll_margin = ring_margin + 10;  // layout units kept between a control brought into view
                                                     // and the strip's edge, so that its ring shows whole

double centre_x(const PixelBox& b) { return (b.left + b.right) / 2; }
double centre_y(const PixelBox& b) { return (b.top + b.bottom) / 2; }

const FocusTarget* find(const std::vector<FocusTarget>& targets, const GameObject* o) {
    for (const FocusTarget& t : targets)
        if (t.object == o) return &t;
    return nullptr;
}

// Where the ring goes when it has nowhere yet: the control of a strip that carries the last-played mark (the
// level just played, which the strip has scrolled to), else the first control of a strip that is in view,
// else the first control drawn.
const FocusTarget* first_choice(const std::vector<FocusTarget>& targets) {
    for (const FocusTarget& t : targets)
        if (const GameObject* mark = t.strip ? t.object->child(last_played_mark) : nullptr;
            mark && mark->active_in_hierarchy())
            return &t;
    for (const FocusTarget& t : targets)
        if (t.strip && t.box.left >= t.strip_box.left && t.box.right <= t.strip_box.right + 1) return &t;
    return targets.empty() ? nullptr : &targets.front();
}

// The nearest control in a direction: ahead along the axis, then not far off it.
const FocusTarget* towards(const std::vector<FocusTarget>& targets, const FocusTarget& from, NavKey key) {
    const double fx = centre_x(from.box), fy = centre_y(from.box);
    const FocusTarget* best = nullptr;
    double best_score = std::numeric_limits<double>::max();
    for (const FocusTarget& t : targets) {
        if (t.object == from.object) continue;
        const double dx = centre_x(t.box) - fx, dy = centre_y(t.box) - fy;
        double ahead = 0, aside = 0;
        switch (key) {
            case NavKey::left: ahead = -dx, aside = dy; break;
            case NavKey::right: ahead = dx, aside = dy; break;
            case NavKey::up: ahead = -dy, aside = dx; break;
            case NavKey::down: ahead = dy, aside = dx; break;
            default: return nullptr;
        }
        if (ahead <= 1) continue;
        const double score = ahead + 2 * std::abs(aside);
        if (score < best_score) best_score = score, best = &t;
    }
    return best;
}

}  // namespace

void KeyFocus::describe(TypeBuilder<KeyFocus>&) {}

GameObject* KeyFocus::focused() const { return ring_shown_ ? focused_.get() : nullptr; }

bool KeyFocus::page_in_front() const {
    return Global::webview_exists() && Global::GlobalwebView->frame().width != 0;
}

std::vector<FocusTarget> KeyFocus::targets() const {
    Device* device = services().device;
    GameObject* root = world().scene_root();
    if (!device || !root) return {};
    const int w = device->screen_width(), h = device->screen_height();
    std::vector<FocusTarget> all = focus_targets(*root, camera_transform(w, h), w, h);
    if (!page_in_front()) return all;
    // Only the top layer lies above a game's page.
    std::erase_if(all, [](const FocusTarget& t) { return !t.in_top_layer; });
    return all;
}

void KeyFocus::update() {
    Input* input = services().input;
    if (!input) return;
    // A game that comes to the front ends the way back: once home, the ring goes to the tile just played.
    const bool page = page_in_front();
    if (page && !page_was_in_front_) left_.clear();
    page_was_in_front_ = page;
    // Nothing to look for while no ring shows and no key came: a mouse player's frames stay as cheap as ever.
    if (!ring_shown_ && input->nav_keys().empty()) {
        input->set_hub_takes_keys(!page_in_front());
        return;
    }
    std::vector<FocusTarget> shown = targets();
    // The ring stays on something that is shown: a control that went (a dialog opened over it) is
    // remembered, and the ring goes back to it when it shows again (the dialog closed), else on to the new
    // screen's first control. Over a game's page the ring hides.
    if (ring_shown_ && !find(shown, focused_.get())) {
        const FocusTarget* next = nullptr;
        if (!page) {
            remember(focused_.get());
            next = remembered(shown);
            if (!next) next = first_choice(shown);
        }
        if (next)
            focus(*next);
        else
            hide_ring();
    }
    for (NavKey key : input->nav_keys()) {
        handle(key, shown);
        shown = targets();
    }
    input->set_hub_takes_keys(!page_in_front() || focused());
}

void KeyFocus::handle(NavKey key, std::vector<FocusTarget>& shown) {
    Global* global = find_global(*this);
    if (key == NavKey::menu) {
        if (!global) return;
        if (global->Host_Menu && global->Host_Menu->active_in_hierarchy() && Global::webview_exists())
            global->menu_close_fun();
        else if (page_in_front())
            global->menu_btn_clicked();
        return;
    }
    const bool page = page_in_front();
    const FocusTarget* at = find(shown, focused());
    if (page && !at) return;  // the page's own key, Tab too: the menu key is the way to the hub's controls
    if (!at) {
        // The first key shows where the focus is; it moves from there.
        if (const FocusTarget* first = first_choice(shown)) focus(*first);
        return;
    }
    if (key == NavKey::activate) {
        GameObject* target = at->object;
        if (auto* button = target->get_component<Button>()) button->click();
        return;
    }
    const FocusTarget* next = nullptr;
    if (key == NavKey::next || key == NavKey::previous) {
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(shown.size());
        const std::ptrdiff_t i = at - shown.data();
        next = &shown[static_cast<std::size_t>((i + (key == NavKey::next ? 1 : n - 1)) % n)];
    } else {
        next = towards(shown, *at, key);
    }
    if (next) focus(*next);
}

void KeyFocus::focus(const FocusTarget& target) {
    GameObject& o = *target.object;
    if (!ring_) {
        // Two tones, a light band between two dark ones, so that the ring shows over the hub's dark screens
        // and over a light game page alike.
        GameObject& ring = world().scene_root()->add_child(ring_name);
        ring.set_active(false);
        auto& image = ring.add_component<Image>();
        image.color = {0, 0, 0, 0};
        image.border_color = ring_dark;
        image.border_width = ring_band;
        image.raycast_target = false;
        GameObject& light = ring.add_child(ring_light_name);
        auto& inner = light.add_component<Image>();
        inner.color = {0, 0, 0, 0};
        inner.border_color = ring_light;
        inner.border_width = ring_band - 2 * ring_edge;
        inner.raycast_target = false;
        ring_ = Ref<GameObject>(&ring);
    }
    GameObject& ring = *ring_;
    // The control's first child: around the control, beneath what it holds (a badge, a caption).
    if (ring.parent() != &o || o.children().front().get() != &ring) ring.set_parent(o, true);
    const LocalRect r = o.local_rect();
    ring.rect = RectShape{{r.width + 2 * ring_margin, r.height + 2 * ring_margin}};
    ring.local_position = Vec3{r.x + r.width / 2, r.y + r.height / 2, 0};
    ring.local_scale = Vec3{1, 1, 1};
    ring.local_rotation = Vec3{};
    const auto* own = o.get_component<Image>();
    const float radius = (own ? own->corner_radius.get() : 0.0f) + ring_margin;
    if (auto* image = ring.get_component<Image>()) image->corner_radius = radius;
    if (GameObject* light = ring.child(ring_light_name)) {
        light->rect = RectShape{{r.width + 2 * (ring_margin - ring_edge), r.height + 2 * (ring_margin - ring_edge)}};
        light->local_position = Vec3{};
        if (auto* image = light->get_component<Image>()) image->corner_radius = radius - ring_edge;
    }
    ring.set_active(true);
    focused_ = Ref<GameObject>(&o);
    ring_shown_ = true;
    scroll_into_view(target);
}

bool KeyFocus::focus_on(GameObject& control) {
    const std::vector<FocusTarget> shown = targets();
    const FocusTarget* target = find(shown, &control);
    if (!target) return false;
    focus(*target);
    return true;
}

void KeyFocus::remember(GameObject* control) {
    if (!control) return;
    std::erase_if(left_, [control](const Ref<GameObject>& o) { return !o || o.get() == control; });
    left_.emplace_back(control);
    if (left_.size() > max_remembered) left_.erase(left_.begin());
}

// The control most lately left that is shown again; it and what was left after it are forgotten, so
// closing one screen after another walks back the way the player came.
const FocusTarget* KeyFocus::remembered(const std::vector<FocusTarget>& shown) {
    for (std::size_t i = left_.size(); i-- > 0;) {
        if (const FocusTarget* t = find(shown, left_[i].get())) {
            left_.erase(left_.begin() + static_cast<std::ptrdiff_t>(i), left_.end());
            return t;
        }
    }
    return nullptr;
}

void KeyFocus::hide_ring() {
    if (ring_) ring_->set_active(false);
    ring_shown_ = false;
}

void KeyFocus::scroll_into_view(const FocusTarget& t) {
    ScrollView* strip = t.strip;
    GameObject* viewport = strip ? strip->viewport.get() : nullptr;
    Device* device = services().device;
    if (!viewport || !device) return;
    const Affine m = camera_transform(device->screen_width(), device->screen_height()) * world_transform(*viewport);
    const double pixels_per_unit = std::hypot(m.xx, m.yx);
    if (pixels_per_unit <= 0) return;
    const double margin = scroll_margin * pixels_per_unit;
    double dx = 0, dy = 0;
    if (t.box.left - margin < t.strip_box.left) dx = t.strip_box.left - t.box.left + margin;
    if (t.box.right + margin > t.strip_box.right) dx = t.strip_box.right - t.box.right - margin;
    if (t.box.top - margin < t.strip_box.top) dy = t.strip_box.top - t.box.top + margin;
    if (t.box.bottom + margin > t.strip_box.bottom) dy = t.strip_box.bottom - t.box.bottom - margin;
    if (strip->horizontal && dx != 0) strip->drag(static_cast<float>(dx / pixels_per_unit));
    if (!strip->horizontal && dy != 0) strip->drag_by(0, static_cast<float>(-dy / pixels_per_unit));
}

std::string focus_path(GameObject& root) {
    std::string path;
    if (auto* f = root.get_component<KeyFocus>())
        for (const GameObject* o = f->focused(); o && o != &root; o = o->parent())
            path = path.empty() ? o->name : o->name + "/" + path;
    return path;
}

void install_key_focus(World& world) {
    GameObject* root = world.scene_root();
    if (root && !root->get_component<KeyFocus>()) root->add_component<KeyFocus>();
}
