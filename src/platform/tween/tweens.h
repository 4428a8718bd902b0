// The engine's tweens: an image's alpha fading to a value, and a random shake of an object's local position
// that ends where it started. Driven once per frame on scaled time; random choices come from the seed alone,
// so a headless run repeats exactly.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace qm {

class GameObject;
class Image;
class World;

class Tweens {
public:
    explicit Tweens(std::uint64_t seed = 1);

    // Runs `update` as one of the world's frame steps, on the frame's scaled time.
    void attach(World& world);

    // Fades the image's alpha from where it is now to `alpha`, linearly over `duration` seconds; a duration
    // of 0 sets it at once. A new fade on an image replaces the one it had.
    void fade(Image& image, float alpha, float duration);

    // Shakes the local position around where it is now: about `vibrato` moves a second in directions that
    // turn by roughly half a circle, give or take `randomness_degrees`, `strength` far on each axis (less and
    // less with `fade_out`), whole units with `snapping`; at the end the object is back where it started. A
    // new shake of an object that is shaking keeps the first one's starting point.
    void shake_position(GameObject& object, float duration, Vec3 strength, int vibrato, float randomness_degrees,
                        bool snapping, bool fade_out);

    // Advances every tween; those whose image or object was destroyed are dropped.
    void update(double scaled_delta);

    std::size_t running() const { return fades_.size() + shakes_.size(); }

private:
    struct Fade {
        Ref<Image> image;
        float from, to;
        double duration, elapsed = 0;
    };
    struct Shake {
        Ref<GameObject> object;
        Vec3 home;
        std::vector<Vec3> points;  // offsets from home at the end of each equal step; the last is zero
        double duration, elapsed = 0;
        bool snapping;
    };
    double random01();  // [0, 1)
    static void place(Shake& s);

    std::mt19937_64 random_;
    std::vector<Fade> fades_;
    std::vector<Shake> shakes_;
};

}  // namespace qm
