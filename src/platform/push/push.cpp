#include "platform/push/push.h"

namespace qm {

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

}  // namespace qm
