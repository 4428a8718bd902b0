// A desktop hub online against the project's content server: the setup the end-to-end tests share.
#pragma once

#include <filesystem>
#include <string>

#include "browser_hub.h"
#include "content_server.h"

namespace qm::test {

// On a fresh data folder `data` (created here).
inline HubOptions online_hub_options(const ContentServer& server, const std::string& data) {
    std::filesystem::create_directories(data);
    return {data, Reachability::via_local_area,
            {{"remote_config_url", server.base() + "/remote-config.json"}, {"content_base_url", server.base()}}};
}

}  // namespace qm::test
