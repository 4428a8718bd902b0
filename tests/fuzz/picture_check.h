// What a picture decoder must give for any bytes: a picture within the budget whose pixels match its size,
// or a refusal with a reason. Aborts (a finding) otherwise.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/picture_header.h"
#include "platform/ui/image.h"

namespace qm::fuzz {

template <class Decode>
void check_picture_decoder(Decode decode, const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto decoded = decode(bytes, default_max_icon_pixels);
    if (!decoded) {
        if (decoded.error().empty()) std::abort();
        return;
    }
    const std::shared_ptr<Picture>& picture = *decoded;
    if (!picture) std::abort();
    const auto pixels = static_cast<std::uint64_t>(picture->width) * static_cast<std::uint64_t>(picture->height);
    if (pixels == 0 || pixels > default_max_icon_pixels || picture->pixels.size() != pixels) std::abort();
}

}  // namespace qm::fuzz
