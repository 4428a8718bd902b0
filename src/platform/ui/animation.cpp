/*
 * `play` rewinds the clip and applies its first frame, `update` advances it by scaled time, and
 * `apply` turns the elapsed time into an opacity and a scale. The getters report those two only
 * while `playing_` is set and 1 otherwise, so starting or stopping can change the drawing even
 * when the stored values stay the same.
 */
#include "platform/ui/animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/core/shown.h"
#include "platform/core/world.h"
#include "platform/trace/trace.h"

namespace qm {
namespace {

constexpr double alert_fade = 0.25;
constexpr double alert_hold = 2.5;
constexpr double alert_length = alert_fade + alert_hold + alert_fade;
constexpr double popup_length = 0.3;
constexpr double pulse_period = 1.2;

bool known_clip(const std::string& clip) { return clip == "alert" || clip == "pulse" || clip == "popup"; }

// Starts at 0 and ends at 1 but peaks near 1.1 at about t = 0.58, so a popup briefly swells to
// 1.02 before settling.
double ease_out_back(double t) {
    constexpr double c1 = 1.70158, c3 = c1 + 1;
    return 1 + c3 * std::pow(t - 1, 3) + c1 * std::pow(t - 1, 2);
}

}  // namespace

void Animation::play() {
    if (Trace* trace = services().trace) trace->event("anim", "play " + game_object().name);
    if (!known_clip(clip) && !warned_) {
        warned_ = true;
        debug_warning(concat("Animation on ", game_object().name, ": no clip '", clip, "'"));
    }
    elapsed_ = 0;
    playing_ = known_clip(clip);
    apply(0);
    // `apply` compares stored values only: replaying an alert that left opacity 0 finds no
    // difference, though the drawn opacity drops from 1 to 0.
    mark_display_changed();
    // Shown after the state is set, so that on_enable does not start it a second time.
    game_object().set_active(true);
}

void Animation::on_enable() {
    if (play_automatically && !playing_) play();
}

void Animation::on_disable() {
    if (playing_) mark_display_changed();
    playing_ = false;
}

void Animation::update() {
    if (!playing_) return;
    if (world().time().time_scale > 0) world().request_frame();  // its next step
    elapsed_ += world().time().delta;
    if (clip == "alert" && elapsed_ >= alert_length) {
        // Cleared before hiding, so that `on_disable` finds the clip already finished.
        playing_ = false;
        game_object().set_active(false);
        return;
    }
    if (clip == "popup" && elapsed_ >= popup_length) {
        playing_ = false;
        mark_display_changed();
        return;
    }
    apply(elapsed_);
}

void Animation::apply(double t) {
    const float opacity_was = opacity_, scale_was = scale_;
    opacity_ = 1;
    scale_ = 1;
    if (clip == "alert") {
        // The whole clip lasts 3 s; at 2.875 s the fade-out gives (3 - 2.875) / 0.25 = 0.5.
        if (t < alert_fade)
            opacity_ = static_cast<float>(t / alert_fade);
        else if (t > alert_fade + alert_hold)
            opacity_ = static_cast<float>(std::max(0.0, (alert_length - t) / alert_fade));
    } else if (clip == "popup") {
        double p = std::clamp(t / popup_length, 0.0, 1.0);
        opacity_ = static_cast<float>(p);
        scale_ = static_cast<float>(0.8 + 0.2 * ease_out_back(p));
    } else if (clip == "pulse") {
        scale_ = static_cast<float>(1 + 0.04 * std::sin(2 * std::numbers::pi * t / pulse_period));
    }
    if (opacity_ != opacity_was || scale_ != scale_was) mark_display_changed();
}

}  // namespace qm
