// The headless picture decoder on any bytes: a picture within the budget whose pixels match its size, or a
// refusal with a reason; never a crash, and never more memory than the budget allows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image/picture_decoder.h"
#include "platform/ui/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    std::string why;
    auto picture = qm::decode_png_or_jpeg(bytes, qm::default_max_icon_pixels, &why);
    if (!picture) {
        if (why.empty()) std::abort();
        return 0;
    }
    const auto pixels = static_cast<std::uint64_t>(picture->width) * static_cast<std::uint64_t>(picture->height);
    if (pixels == 0 || pixels > qm::default_max_icon_pixels || picture->pixels.size() != pixels) std::abort();
    return 0;
}
