// The web build's picture decoder: PNG read here over zlib (8- and 16-bit samples, every colour type, no
// interlacing), after the header checks and the pixel budget both decoders share. JPEG has no reader in this
// build.
#include <zlib.h>

#include <cstring>

#include "platform/image/picture_decoder.h"
#include "platform/ui/image.h"

namespace qm {
namespace {

std::uint32_t big_endian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Picks whichever of left (a), above (b) and upper-left (c) is nearest to a + b - c, ties going to
// a, then b. With a=10, b=20, c=12 the target is 18, the distances are 8, 2 and 6, and b wins.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// The header was read and its sizes accepted (read_picture_header, picture_header_refusal).
DecodedPicture decode_png(const std::vector<std::uint8_t>& bytes, const PictureHeader& header) {
    // 33 bytes are the 8-byte signature and the whole header chunk (4 length, 4 type, 13 data, 4
    // checksum), so the fixed offsets read below are in range.
    if (bytes.size() < 33 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        return Error{"not a PNG picture: no header chunk"};
    }
    const std::uint32_t width = header.width, height = header.height;
    const int depth = bytes[24], type = bytes[25], interlace = bytes[28];
    // A palette picture (type 3) has one channel, its index; 0 marks an unknown type, refused
    // next.
    const int channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : type == 6 ? 4 : 0;
    if (channels == 0 || (depth != 8 && depth != 16) || interlace != 0 || (type == 3 && depth != 8)) {
        return Error{"not a PNG picture: a layout this build does not read"};
    }
    std::vector<std::uint8_t> compressed, palette, alpha;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = big_endian32(bytes.data() + at);
        // The loop condition keeps the subtraction from wrapping; a chunk that claims more bytes
        // than remain ends the walk with what was gathered.
        if (length > bytes.size() - at - 12) break;
        const char* kind = reinterpret_cast<const char*>(bytes.data() + at + 4);
        const std::uint8_t* data = bytes.data() + at + 8;
        // The IDAT chunks are pieces of one zlib stream, so they are joined in file order before
        // inflating.
        if (!std::memcmp(kind, "IDAT", 4)) compressed.insert(compressed.end(), data, data + length);
        if (!std::memcmp(kind, "PLTE", 4)) palette.assign(data, data + length);
        if (!std::memcmp(kind, "tRNS", 4)) alpha.assign(data, data + length);
        if (!std::memcmp(kind, "IEND", 4)) break;
        at += 12 + length;
    }
    const std::size_t pixel_bytes = static_cast<std::size_t>(channels) * (depth / 8);
    const std::size_t row_bytes = pixel_bytes * width;
    // Each row is led by one filter byte: 10x4 pixels of 8-bit RGB take (30 + 1) * 4 = 124 bytes.
    std::vector<std::uint8_t> raw((row_bytes + 1) * height);
    uLongf raw_size = static_cast<uLongf>(raw.size());
    // raw_size goes in as the room available and comes back as the bytes written, so a stream that
    // ends early is refused too.
    if (compressed.empty() || uncompress(raw.data(), &raw_size, compressed.data(), compressed.size()) != Z_OK ||
        raw_size != raw.size()) {
        return Error{"not a PNG picture: the pixel data does not inflate to its size"};
    }
    // The first row has none above it, and the filters then count its upper neighbours as zero.
    std::vector<std::uint8_t> previous(row_bytes, 0), row(row_bytes);
    auto picture = std::make_shared<Picture>();
    picture->width = static_cast<int>(width);
    picture->height = static_cast<int>(height);
    picture->pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* line = raw.data() + y * (row_bytes + 1);
        const int filter = line[0];
        for (std::size_t i = 0; i < row_bytes; ++i) {
            // The left neighbour is a whole pixel back, not a byte, and is read from row, where it
            // is already unfiltered.
            const int a = i >= pixel_bytes ? row[i - pixel_bytes] : 0, b = previous[i],
                      c = i >= pixel_bytes ? previous[i - pixel_bytes] : 0;
            const int x = line[1 + i];
            int predicted = 0;
            switch (filter) {
                case 0: predicted = 0; break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                case 4: predicted = paeth(a, b, c); break;
                default: return Error{"not a PNG picture: unknown row filter"};
            }
            // The sum wraps modulo 256, as PNG filters require: 200 + 100 gives 44.
            row[i] = static_cast<std::uint8_t>(x + predicted);
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* s = row.data() + x * pixel_bytes;
            const int step = depth / 8;  // 16-bit samples: their high byte
            std::uint8_t d[4];
            if (type == 3) {
                const std::size_t index = s[0];
                // Index 2 reads palette bytes 6 to 8, so it needs at least 9 of them.
                if (index * 3 + 2 >= palette.size()) {
                    return Error{"not a PNG picture: a colour outside its palette"};
                }
                d[0] = palette[index * 3], d[1] = palette[index * 3 + 1], d[2] = palette[index * 3 + 2];
                // tRNS may be shorter than the palette; the remaining entries are opaque.
                d[3] = index < alpha.size() ? alpha[index] : 255;
            } else if (channels <= 2) {
                d[0] = d[1] = d[2] = s[0];
                d[3] = channels == 2 ? s[step] : 255;
            } else {
                d[0] = s[0], d[1] = s[step], d[2] = s[2 * step];
                d[3] = channels == 4 ? s[3 * step] : 255;
            }
            picture->pixels[static_cast<std::size_t>(y) * width + x] = Picture::premultiplied(d[0], d[1], d[2], d[3]);
        }
        // The finished row becomes the one above; the old buffer is overwritten from the left
        // before any of it is read.
        std::swap(previous, row);
    }
    return picture;
}

}  // namespace

// A JPEG is refused only after the shared header check, so a bad header or too many pixels is
// reported first.
DecodedPicture decode_png_or_jpeg(const std::vector<std::uint8_t>& bytes, std::uint64_t max_pixels) {
    const auto accepted = accepted_picture_header(bytes, max_pixels);
    if (!accepted) return Error{accepted.error()};
    const PictureHeader& header = *accepted;
    if (header.format == PictureFormat::jpeg) return Error{"not a picture this build reads: JPEG"};
    return decode_png(bytes, header);
}

Expected<void> jpeg_data_whole(const std::vector<std::uint8_t>&) { return Error{"not a picture this build reads: JPEG"}; }

}  // namespace qm
