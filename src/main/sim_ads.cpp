#include "main/sim_ads.h"

#include "ads/ads_manager.h"
#include "platform/core/services.h"
#include "platform/headless/headless_ads.h"

namespace qm {

namespace {

constexpr const char* usage =
    "usage: ad A init ok|fail|hold | ad A load ok|fail | ad A show completed|skipped|unknown|fail | "
    "ad A initialized | ad B rewarded ok|fail | ad B interstitial ok|fail | ad B show earn|close|fail";

bool ok_or_fail(const std::string& word, bool& out) {
    if (word != "ok" && word != "fail") return false;
    out = word == "ok";
    return true;
}

}  // namespace

// Each field is written only after its word has been recognised, so a refused command leaves the
// script as it was and puts the full usage text in error.
bool sim_ad_command(const std::vector<std::string>& args, HeadlessAdScript& script, HeadlessAds* live,
                    std::string& error) {
    using S = HeadlessAdScript;
    auto fail = [&] {
        error = usage;
        return false;
    };
    // The one form with two words, so it has to be matched before the size check below, which
    // would refuse it.
    if (args.size() == 2 && args[0] == "A" && args[1] == "initialized") {
        script.a_initialized = true;
        if (live) live->a.set_initialized();
        return true;
    }
    if (args.size() != 3) return fail();
    const std::string &network = args[0], &what = args[1], &value = args[2];
    if (network == "A" && what == "init") {
        if (value == "ok") script.a_init = S::Init::ok;
        else if (value == "fail") script.a_init = S::Init::fail;
        else if (value == "hold") script.a_init = S::Init::hold;
        else return fail();
    } else if (network == "A" && what == "load") {
        if (!ok_or_fail(value, script.a_load_ok)) return fail();
    } else if (network == "A" && what == "show") {
        if (value == "completed") script.a_show = S::ShowA::completed;
        else if (value == "skipped") script.a_show = S::ShowA::skipped;
        else if (value == "unknown") script.a_show = S::ShowA::unknown;
        else if (value == "fail") script.a_show = S::ShowA::fail;
        else return fail();
    } else if (network == "B" && what == "rewarded") {
        if (!ok_or_fail(value, script.b_rewarded_ok)) return fail();
    } else if (network == "B" && what == "interstitial") {
        if (!ok_or_fail(value, script.b_interstitial_ok)) return fail();
    } else if (network == "B" && what == "show") {
        if (value == "earn") script.b_show = S::ShowB::earn;
        else if (value == "close") script.b_show = S::ShowB::close;
        else if (value == "fail") script.b_show = S::ShowB::fail;
        else return fail();
    } else {
        return fail();
    }
    return true;
}

// The casts give null when a service is absent or is not the headless kind; the fields read from
// it then fall back to false, "none" or 0, so the keys are the same in every run.
nlohmann::ordered_json ads_state(const AdsManager& m, const Services& services) {
    auto* a = dynamic_cast<const HeadlessAdNetworkA*>(services.ads_a);
    auto* b = dynamic_cast<const HeadlessAdNetworkB*>(services.ads_b);
    nlohmann::ordered_json s;
    s["main_RV_netb"] = m.main_RV_netb;
    s["main_bta_netb"] = m.main_bta_netb;
    s["a_initialized"] = a && a->is_initialized();
    s["a_rewarded_loaded"] = a && a->loaded(AdsManager::rewarded_placement);
    // The manager has to hold a rewarded ad as well: without one this reads "none", whatever state
    // the network last had.
    s["b_rewarded"] = b && m.rewardedAd ? b->newest_rewarded_state() : std::string("none");
    s["b_interstitial_held"] = m.rewardedInterstitialAd != nullptr;
    s["banner_views"] = b ? b->banner_views() : 0;
    return s;
}

}  // namespace qm
