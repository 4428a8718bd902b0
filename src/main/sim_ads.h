// The headless runner's part for the ad stand-ins: the `ad ...` commands and the `ads` member of `state:`.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class AdsManager;

namespace qm {

struct HeadlessAdScript;
class HeadlessAds;
struct Services;

// `ad A|B ...` (words after "ad"): changes the script; `live` (the running stand-ins, or null before start)
// takes effect at once where the command says so. False and `error` set on a command it cannot read.
bool sim_ad_command(const std::vector<std::string>& args, HeadlessAdScript& script, HeadlessAds* live,
                    std::string& error);

nlohmann::ordered_json ads_state(const AdsManager& manager, const Services& services);

}  // namespace qm
