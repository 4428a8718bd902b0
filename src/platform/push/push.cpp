/*
 * Builds the address of an application's event stream and sorts push diagnostics by severity.
 * Severity is the declaration order of PushLevel, so a smaller rank is more severe.
 */
#include "platform/push/push.h"

#include "platform/core/log.h"
#include "platform/net/url_text.h"

namespace qm {

std::string push_events_address(std::string_view server_base, const std::string& app_id) {
    while (!server_base.empty() && server_base.back() == '/') server_base.remove_suffix(1);
    // The loop above strips all trailing slashes, so a base ending in "//" still gives a single
    // one before "push".
    return std::string(server_base) + "/push/" + percent_encode(app_id) + "/events";
}

std::string_view push_level_name(PushLevel level) {
    switch (level) {
        case PushLevel::none: return "none";
        case PushLevel::fatal: return "fatal";
        case PushLevel::error: return "error";
        case PushLevel::warn: return "warn";
        case PushLevel::info: return "info";
        case PushLevel::debug: return "debug";
        case PushLevel::verbose: return "verbose";
    }
    return "none";
}

bool push_report(PushLevel level, PushLevel log_level, PushLevel alert_level, const std::string& text) {
    auto rank = [](PushLevel l) { return static_cast<int>(l); };
    // none ranks 0 and would otherwise pass both comparisons below.
    if (level == PushLevel::none) return false;
    if (rank(level) <= rank(log_level)) {
        if (rank(level) <= rank(PushLevel::error))
            debug_error(text);
        else if (level == PushLevel::warn)
            debug_warning(text);
        else
            debug_log(text);
    }
    // Judged apart from the log: warn (3) with log_level error (2) and alert_level info (4) logs
    // nothing, yet returns true.
    return rank(level) <= rank(alert_level);
}

}  // namespace qm
