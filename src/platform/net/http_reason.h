// A failed request's error text for a log line: the transport's own messages name how long a failed connect
// took ("... after 0 ms: ..."), which would make the same run print differently on a busy machine.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// The text with every " after N ms" clause removed, and any address's query or registered secret masked.
std::string reason_for_log(std::string_view error);

}  // namespace qm
