// Plays a built-in clip on its object, per frame on scaled time. The clip changes only how the object and
// its subtree are drawn (opacity and scale about the pivot), never the hub's own values such as an image's
// colour or the object's scale.
//
//   "alert"  shows the object, fades in over 0.25 s, holds 2.5 s, fades out over 0.25 s, hides it
//   "pulse"  a gentle, endless breathing of the scale
//   "popup"  scales in from 0.8 while fading in, over 0.3 s
#pragma once

#include <string>

#include "platform/core/types.h"

namespace qm {

class Animation : public ComponentOf<Animation> {
public:
    std::string clip;
    bool play_automatically = false;

    // Reports `anim: play OBJECTNAME`, shows the object and plays `clip` from its start.
    void play();
    bool playing() const { return playing_; }

    float render_opacity() const { return playing_ ? opacity_ : 1.0f; }
    float render_scale() const { return playing_ ? scale_ : 1.0f; }

    void on_enable() override;
    void on_disable() override;
    void update() override;

private:
    void apply(double t);

    bool playing_ = false;
    bool warned_ = false;
    double elapsed_ = 0;
    float opacity_ = 1;
    float scale_ = 1;
};

}  // namespace qm
