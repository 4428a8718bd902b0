// Global's part of the rewarded flow.
#include "app/global.h"
#include "platform/core/log.h"

void Global::play_RV_Ad() {
    qm::debug_log("RV_ad_playing...");
    walkthrough_enabled = true;
}
