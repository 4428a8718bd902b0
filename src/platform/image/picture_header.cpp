/*
 * Walks the container structure of PNG or JPEG bytes without decoding pixels, then decides whether
 * a decoder may go on. The signature picks one of two walkers, which fill a PictureHeader with the
 * declared size and set its complete flag when they reach the end marker. A walker that meets
 * malformed or truncated data just stops, leaving what it has found so far. The refusal check
 * turns such gaps into a message, and the last function chains both steps into one result.
 */
#include "platform/image/picture_header.h"

#include <cstring>

namespace qm {
namespace {

std::uint32_t big_endian32(const std::uint8_t* p) {
    // Each byte is widened before the shift, since a plain byte would promote to signed int and
    // 0x80 or more shifted by 24 would not fit.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t big_endian16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

// Chunks: length, type, data, CRC. IHDR comes first; the file is whole when IEND is reached in the bytes.
void read_png(const std::vector<std::uint8_t>& b, PictureHeader& h) {
    // After the 8 signature bytes and the chunk's 4-byte length, the type sits at 12, the width at
    // 16 and the height at 20.
    if (b.size() >= 24 && std::memcmp(b.data() + 12, "IHDR", 4) == 0) {
        h.width = big_endian32(b.data() + 16);
        h.height = big_endian32(b.data() + 20);
    }
    std::size_t at = 8;
    while (b.size() - at >= 12) {
        const std::uint64_t length = big_endian32(b.data() + at);
        if (std::memcmp(b.data() + at + 4, "IEND", 4) == 0) {
            h.complete = true;
            return;
        }
        // Comparing with what is left, rather than adding to `at`, cannot overflow, and keeps `at`
        // within the buffer so the loop's unsigned subtraction cannot wrap.
        if (length > b.size() - at - 12) return;
        at += 12 + static_cast<std::size_t>(length);
    }
}

bool is_start_of_frame(std::uint8_t marker) {
    // SOF0-SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Segments with a length up to each scan; a scan's entropy-coded data runs to the next marker that is not a
// stuffed byte or a restart. The file is whole at the end-of-image marker after a scan.
void read_jpeg(const std::vector<std::uint8_t>& b, PictureHeader& h) {
    std::size_t at = 2;
    bool scanned = false;
    while (at + 1 < b.size()) {
        if (b[at] != 0xff) return;
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xd9) {
            // An end marker before any scan leaves the picture incomplete.
            h.complete = scanned;
            return;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length
            at += 2;
            continue;
        }
        if (b.size() - at < 4) return;
        const std::size_t length = big_endian16(b.data() + at + 2);
        if (length < 2 || length > b.size() - at - 2) return;
        // The first frame with a nonzero width wins. Length 7 is the least that covers the bytes
        // read here, up to `at` + 8.
        if (is_start_of_frame(marker) && length >= 7 && h.width == 0) {
            h.height = big_endian16(b.data() + at + 5);
            h.width = big_endian16(b.data() + at + 7);
        }
        // The length counts its own two bytes but not the marker's, so a length of 17 moves on by
        // 19.
        at += 2 + length;
        if (marker != 0xda) continue;
        scanned = true;
        while (at + 1 < b.size() &&
               !(b[at] == 0xff && b[at + 1] != 0x00 && !(b[at + 1] >= 0xd0 && b[at + 1] <= 0xd7)))
            ++at;
    }
}

}  // namespace

PictureHeader read_picture_header(const std::vector<std::uint8_t>& b) {
    static const std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PictureHeader h;
    if (b.size() >= 8 && std::memcmp(b.data(), png_signature, 8) == 0) {
        h.format = PictureFormat::png;
        read_png(b, h);
    } else if (b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) {
        h.format = PictureFormat::jpeg;
        read_jpeg(b, h);
    }
    return h;
}

std::string picture_header_refusal(const PictureHeader& h, std::uint64_t max_pixels) {
    if (h.format == PictureFormat::unknown) return "not a PNG or JPEG picture";
    const char* kind = h.format == PictureFormat::png ? "PNG" : "JPEG";
    if (h.width == 0 || h.height == 0) return std::string(kind) + " picture without a size";
    const std::string size = std::to_string(h.width) + " x " + std::to_string(h.height);
    // The bound is inclusive: 2048 x 2048 is exactly the default 4194304 pixels and passes.
    if (h.width > max_picture_side || h.height > max_picture_side || h.pixels() > max_pixels)
        return std::string(kind) + " picture of " + size + " pixels is over the budget of " +
               std::to_string(max_pixels) + " pixels";
    if (!h.complete) return std::string(kind) + " picture of " + size + " pixels is cut short (its data ends early)";
    return {};
}

Expected<PictureHeader> accepted_picture_header(const std::vector<std::uint8_t>& bytes, std::uint64_t max_pixels) {
    PictureHeader header = read_picture_header(bytes);
    if (std::string refusal = picture_header_refusal(header, max_pixels); !refusal.empty()) return Error{refusal};
    return header;
}

}  // namespace qm
