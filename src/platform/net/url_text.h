// Texts put into addresses: a value percent-encoded so it cannot add query parameters, path steps or change
// the address's shape.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// Every byte but letters, digits and "-._~" as %XX.
std::string percent_encode(std::string_view value);

}  // namespace qm
