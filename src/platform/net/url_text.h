// Texts put into addresses: a value percent-encoded so it cannot add query parameters, path steps or change
// the address's shape. Header-only: the content server uses it too.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// Every byte but letters, digits and "-._~" as %XX.
inline std::string percent_encode(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace qm
