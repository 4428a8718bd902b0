// The HTTP client options the settings file sets ("http_connect_timeout", "http_stall_timeout"), read the
// same way for every client a runner makes: the hub's own, the push stream's and the ad networks'.
#pragma once

#include "platform/net/http.h"
#include "platform/settings/settings.h"

namespace qm {

// `base` with the settings' time-outs in place of its own where the settings name them.
HttpOptions http_options_from(const Settings& settings, HttpOptions base = {});

}  // namespace qm
