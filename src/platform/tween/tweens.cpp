/*
 * Starting a tween only records it, or, for a duration of zero or less, sets its end value at
 * once; `update` then advances both lists by one frame's scaled time. A shake's whole path is
 * drawn from the generator when it starts, so stepping uses no random numbers and the frame rate
 * does not alter the path. Targets are held as references that can turn null, and are checked
 * before each step.
 */
#include "platform/tween/tweens.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/ui/image.h"

namespace qm {

Tweens::Tweens(std::uint64_t seed) : random_(seed) {}

void Tweens::attach(World& world) {
    World* w = &world;
    // Both lambdas keep raw pointers, so this object must stay at its address for as long as the
    // world calls them.
    world.add_frame_step([this, w] { update(w->time().delta); });
    // Tweens run on scaled time: frozen with the scale, they need no frames until it changes.
    world.add_activity([this, w] { return running() > 0 && w->time().time_scale > 0; });
}

double Tweens::random01() {
    // Spelled out rather than a standard distribution, whose results differ between libraries.
    return static_cast<double>(random_() >> 11) * 0x1.0p-53;
}

void Tweens::fade(Image& image, float alpha, float duration) {
    // Dropped before the duration is tested, so an immediate fade also cancels a running one that
    // would overwrite it.
    std::erase_if(fades_, [&](const Fade& f) { return f.image.get() == &image; });
    if (duration <= 0) {
        image.color.set(&Color::a, alpha);
        return;
    }
    fades_.push_back({Ref<Image>(&image), image.color->a, alpha, duration});
}

void Tweens::shake_position(GameObject& object, float duration, Vec3 strength, int vibrato,
                            float randomness_degrees, bool snapping, bool fade_out) {
    Vec3 home = object.local_position;
    for (auto it = shakes_.begin(); it != shakes_.end(); ++it)
        if (it->object.get() == &object) {
            // In mid-shake the current position is displaced; taking it as home would let the
            // object drift with each restart.
            home = it->home;
            shakes_.erase(it);
            break;
        }
    if (duration <= 0) {
        object.local_position = home;
        return;
    }
    // At least 2, since the fade-out factor divides by steps - 1. With 5 steps the factors are 1,
    // 0.75, 0.5 and 0.25, then the zero point.
    int steps = std::max(2, static_cast<int>(std::lround(static_cast<double>(vibrato) * duration)));
    double randomness = std::clamp<double>(randomness_degrees, 0, 180);
    Shake s{Ref<GameObject>(&object), home, {}, duration, 0, snapping};
    double angle = random01() * 360;
    for (int i = 0; i < steps - 1; ++i) {
        if (i > 0) angle += 180 + (random01() * 2 - 1) * randomness;
        double f = fade_out ? 1.0 - static_cast<double>(i) / (steps - 1) : 1.0;
        double a = angle * std::numbers::pi / 180;
        s.points.push_back({static_cast<float>(strength.x * f * std::cos(a)),
                            static_cast<float>(strength.y * f * std::sin(a)),
                            static_cast<float>(strength.z * f * (random01() * 2 - 1))});
    }
    s.points.push_back({});
    shakes_.push_back(std::move(s));
}

void Tweens::place(Shake& s) {
    GameObject& o = *s.object;
    if (s.elapsed >= s.duration) {
        o.local_position = s.home;
        return;
    }
    // With 5 points over 1 s a step is 0.2 s; at 0.5 s, i is 2 and t is 0.5, halfway from point 1
    // to point 2.
    double step = s.duration / static_cast<double>(s.points.size());
    auto i = static_cast<std::size_t>(s.elapsed / step);
    // Rounding in the division could otherwise give an index one past the end just before the
    // duration is reached.
    i = std::min(i, s.points.size() - 1);
    double t = (s.elapsed - step * static_cast<double>(i)) / step;
    Vec3 from = i == 0 ? Vec3{} : s.points[i - 1];
    Vec3 to = s.points[i];
    auto mix = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    Vec3 p{s.home.x + mix(from.x, to.x), s.home.y + mix(from.y, to.y), s.home.z + mix(from.z, to.z)};
    if (s.snapping) p = {std::round(p.x), std::round(p.y), std::round(p.z)};
    o.local_position = p;
}

void Tweens::update(double scaled_delta) {
    // Moved out first: a tween's effect could start another one.
    std::vector<Fade> fades = std::move(fades_);
    fades_.clear();
    for (Fade& f : fades) {
        Image* image = f.image.get();
        if (!image) continue;
        f.elapsed += scaled_delta;
        double t = std::min(1.0, f.elapsed / f.duration);
        image->color.set(&Color::a, t < 1 ? static_cast<float>(f.from + (f.to - f.from) * t) : f.to);
        if (t < 1) fades_.push_back(std::move(f));
    }
    std::vector<Shake> shakes = std::move(shakes_);
    shakes_.clear();
    for (Shake& s : shakes) {
        if (!s.object) continue;
        s.elapsed += scaled_delta;
        place(s);
        if (s.elapsed < s.duration) shakes_.push_back(std::move(s));
    }
}

}  // namespace qm
