/*
 * A setting that is absent or not a usable number leaves the caller's value standing; all other
 * options pass through unchanged.
 */
#include "platform/settings/http_settings.h"

namespace qm {

HttpOptions http_options_from(const Settings& settings, HttpOptions base) {
    base.connect_timeout_seconds = settings.get_number("http_connect_timeout", base.connect_timeout_seconds);
    base.stall_timeout_seconds = settings.get_number("http_stall_timeout", base.stall_timeout_seconds);
    return base;
}

}  // namespace qm
