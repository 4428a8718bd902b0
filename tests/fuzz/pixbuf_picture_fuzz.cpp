// The desktop's gdk-pixbuf decoder on any bytes, as the headless one: within the budget or refused with a
// reason, never a crash, never more memory than the budget allows.
#include "fuzz/picture_check.h"
#include "platform/desktop/pixbuf_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qm::fuzz::check_picture_decoder(qm::decode_picture, data, size);
    return 0;
}
