// Keeps secrets out of what the hub prints: addresses lose their query (where keys travel), and values
// registered as secret (a key from the settings) are masked wherever they appear in a text. Every output the
// runners make of an address or a log line goes through here.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/core/log.h"

namespace qm {

// "http://host/path?key=1#frag" -> "http://host/path". A text without '?' or '#' is returned as it is.
std::string address_without_query(std::string_view address);

// The text with the query and fragment of every http(s) address in it cut off, and every registered secret
// replaced by "[redacted]".
std::string redact_text(std::string_view text);

// The text with every registered secret replaced by "[redacted]" and nothing else changed (for outputs that
// must keep addresses whole, such as the headless runner's events).
std::string mask_secrets(std::string_view text);

// A value that must never appear in any output. Values shorter than four characters are ignored (they would
// mask ordinary words). Thread-safe.
void add_secret(std::string value);
void clear_secrets();  // for tests

// A log sink for a runner that prints the log as it comes: "level: line" on `out`, registered secrets masked.
LogSink secret_masking_log_sink(std::ostream& out);

}  // namespace qm
