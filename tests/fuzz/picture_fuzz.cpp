// The headless picture decoder on any bytes: a picture within the budget whose pixels match its size, or a
// refusal with a reason; never a crash, and never more memory than the budget allows.
#include "fuzz/picture_check.h"
#include "platform/image/picture_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qm::fuzz::check_picture_decoder(qm::decode_png_or_jpeg, data, size);
    return 0;
}
