/*
 * Passes the ad page's words on to the owner's events until the first ending, by report or
 * failure.
 */
#include "platform/ads/house_ad_screen.h"

namespace qm {

void HouseAdScreen::report(const std::string& what) {
    if (done_) return;
    if (what == "started") {
        if (started_) return;
        started_ = true;
        if (events_.started) events_.started();
    } else if (what == "clicked") {
        if (events_.clicked) events_.clicked();
    } else if (what == "completed" || what == "skipped") {
        // Set before hiding and calling out, so a report made from inside either is dropped.
        done_ = true;
        hide();
        if (events_.finished) events_.finished(what == "skipped");
    }
}

void HouseAdScreen::fail(const std::string& message) {
    if (done_) return;
    done_ = true;
    hide();
    if (events_.failed) events_.failed(message, started_);
}

}  // namespace qm
