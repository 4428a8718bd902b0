/*
 * Copies an error text while skipping its timing clauses, then passes the result through
 * redact_text.
 */
#include "platform/net/http_reason.h"

#include <cctype>

#include "platform/net/redact.h"

namespace qm {

std::string reason_for_log(std::string_view error) {
    std::string out;
    std::size_t i = 0;
    while (i < error.size()) {
        if (error.substr(i).starts_with(" after ")) {
            std::size_t j = i + 7;
            while (j < error.size() && std::isdigit(static_cast<unsigned char>(error[j]))) ++j;
            // At least one digit is needed: "failed after 12 ms: x" becomes "failed: x", while "
            // after ms" stays.
            if (j > i + 7 && error.substr(j).starts_with(" ms")) {
                i = j + 3;
                continue;
            }
        }
        out += error[i++];
    }
    return redact_text(out);
}

}  // namespace qm
