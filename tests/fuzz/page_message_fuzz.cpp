// The page-message parser on any address tail a page can navigate to.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webhost/web_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string message(reinterpret_cast<const char*>(data), size);
    PageMessage m = parse_page_message(message);
    if (!m.has_name && !m.name.empty()) std::abort();
    return 0;
}
