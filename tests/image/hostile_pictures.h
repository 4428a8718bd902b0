// Pictures a hostile or broken server may send, and the check both runners' decoders must pass on them: each
// is refused through the image downloader with one warning line naming the address without its query, the
// slot keeps its own picture, and no pixel memory is taken for a size the header declares past the budget.
#pragma once

#include <string>
#include <vector>

#include "platform/image/picture_decoder.h"

namespace qm::test {

struct HostilePicture {
    const char* what;
    std::string bytes;
    const char* reason;  // part of the refusal
};

// Declared too large (PNG and JPEG, a few hundred bytes each), a header that lies, cut short, empty, HTML.
std::vector<HostilePicture> hostile_pictures();

// A PNG of `w` x `h` whose IHDR (CRC and all) says `declared_w` x `declared_h`.
std::string png_declaring(int w, int h, std::uint32_t declared_w, std::uint32_t declared_h);
// A JPEG of `w` x `h` whose frame header says `declared_w` x `declared_h`.
std::string jpeg_declaring(int w, int h, std::uint16_t declared_w, std::uint16_t declared_h);

// Runs the table through an image downloader with `decode` (gtest assertions), then the pixel budget of one
// slot and of all pictures.
void check_hostile_pictures(const PictureDecoder& decode);

}  // namespace qm::test
