// The record layouts are the published ZIP format's (little-endian; ZIP64 where a field is saturated).
#include "platform/zip/zip_layout.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qm {
namespace {

// Signatures are compared after le() has read them, so the lowest byte comes first in the archive:
// 0x04034b50 is stored as 50 4b 03 04, the letters "PK" and then 3 and 4.
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t end64_locator_signature = 0x07064b50;
constexpr std::uint32_t end64_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
// Sizes of the fixed parts only. A central record's name, extra field and comment follow its 46
// bytes, and a local header's name and extra field follow its 30.
constexpr std::size_t end_size = 22, central_size = 46, local_size = 30, end64_size = 56, locator_size = 20;
// The end record gives its comment's length in 16 bits, so the record starts at most 22 + 65535 =
// 65557 bytes before the end of the archive.
constexpr std::size_t longest_comment = 0xffff;
// The central directory is read through a window of this size, never whole.
constexpr std::size_t window_size = 256 * 1024;
constexpr unsigned unix_system = 3;    // "version made by", high byte
constexpr unsigned symlink_type = 0120000;
constexpr unsigned file_type_mask = 0170000;
constexpr std::uint16_t utf8_flag = 1 << 11;

// The old code page's upper half, for names not marked as UTF-8 (the lower half is ASCII).
constexpr char16_t code_page_high[128] = {0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee, 0x00ec, 0x00c4, 0x00c5, 0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9, 0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192, 0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba, 0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580, 0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4, 0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229, 0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248, 0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0};

// Goes from the highest byte down, so the result depends on neither the host's byte order nor the
// alignment of `p`: the bytes 50 4b give 0x4b50. `bytes` may be 8 at most.
std::uint64_t le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool is_utf8(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t c = p[i];
        // The lead byte's top bits tell how many continuation bytes follow: 0xe2 >> 4 is 14, so
        // two. 9 marks a byte that cannot start a character.
        const std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (extra == 9 || extra > n - i - 1) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((p[i + k] & 0xc0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// Plain ASCII passes the UTF-8 test and is copied as it is. Otherwise each byte from 0x80 up
// becomes two or three bytes: 0x81 maps to 0x00fc and is stored as c3 bc. The stored name can
// therefore be longer than the one in the archive.
void append_name(std::string& names, const std::uint8_t* p, std::size_t n, bool marked_utf8) {
    if (marked_utf8 || is_utf8(p, n)) {
        names.append(reinterpret_cast<const char*>(p), n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned c = p[i] < 0x80 ? p[i] : code_page_high[p[i] - 0x80];
        if (c < 0x80) {
            names += static_cast<char>(c);
        } else if (c < 0x800) {
            names += static_cast<char>(0xc0 | (c >> 6));
            names += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            names += static_cast<char>(0xe0 | (c >> 12));
            names += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            names += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
}

// The central directory, front to back, through a window of its own.
class Window {
public:
    // Keeps a reference to `read_at`, which must outlive the window. A pointer from need() holds
    // only until the next need(), which may refill the buffer.
    Window(const ReadAt& read_at, std::uint64_t begin, std::uint64_t end) : read_at_(read_at), at_(begin), end_(end) {}
    // Makes `n` bytes at the cursor readable; null when the directory ends first or cannot be read.
    const std::uint8_t* need(std::size_t n) {
        // The subtraction cannot wrap as long as the cursor stays within the directory, so skip()
        // may only pass bytes that need() has already granted.
        if (n > end_ - at_) return nullptr;
        // A refill starts at the cursor, so a record cut by the window's edge is read again from
        // its first byte and is always contiguous. The first call lands here too, as the buffer is
        // still empty.
        if (at_ < start_ || at_ + n > start_ + buffer_.size()) {
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, window_size), end_ - at_));
            buffer_.resize(length);
            start_ = at_;
            if (!read_at_(at_, buffer_.data(), length)) {
                // Emptied so that a later need() reads again instead of handing out bytes of a
                // failed read.
                buffer_.clear();
                return nullptr;
            }
        }
        return buffer_.data() + (at_ - start_);
    }
    void skip(std::uint64_t n) { at_ += n; }

private:
    const ReadAt& read_at_;
    std::uint64_t at_, end_, start_ = 0;
    std::vector<std::uint8_t> buffer_;
};

struct Span {
    std::uint64_t begin, end;
};

}  // namespace

// Works from the back: the end record leads to the central directory, and each directory record
// leads to its local header. Overlaps and repeated names are looked for once all records are in,
// by sorting and comparing neighbours, which avoids comparing every pair.
Expected<ZipDirectory> read_zip_directory(const ReadAt& read_at, std::uint64_t archive_size) {
    if (archive_size < end_size) return Error{"not a zip archive"};
    const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(archive_size, end_size + longest_comment));
    std::vector<std::uint8_t> buffer(tail);
    if (!read_at(archive_size - tail, buffer.data(), tail)) return Error{"cannot read the archive"};
    // Starts one past the last place the record fits, because the loop steps back before it looks.
    // It stops at 0 whether or not that place matches, hence the second look at the signature
    // after it.
    std::size_t at = tail - end_size + 1;
    do {
        --at;
    } while (at > 0 && le(&buffer[at], 4) != end_signature);
    if (le(&buffer[at], 4) != end_signature) return Error{"not a zip archive: no end of central directory"};
    std::uint64_t records_end = archive_size - tail + at;  // the directory lies before its end record(s)
    // This disk's number and the directory's disk must both be 0, and the entries on this disk
    // must equal the total.
    bool one_disk = le(&buffer[at + 4], 2) == 0 && le(&buffer[at + 6], 2) == 0 &&
                    le(&buffer[at + 8], 2) == le(&buffer[at + 10], 2);
    std::uint64_t count = le(&buffer[at + 10], 2);
    std::uint64_t directory_size = le(&buffer[at + 12], 4);
    std::uint64_t directory_offset = le(&buffer[at + 16], 4);
    // A field with all its bits set says that the real value is in the ZIP64 end record. One such
    // field is enough for all three to be taken from there.
    if (count == 0xffff || directory_size == 0xffffffff || directory_offset == 0xffffffff) {
        std::uint8_t locator[locator_size], end64[end64_size];
        // The locator sits directly before the end record and holds the ZIP64 record's offset. The
        // size test comes first so that the subtraction cannot wrap.
        if (records_end < locator_size || !read_at(records_end - locator_size, locator, locator_size) ||
            le(locator, 4) != end64_locator_signature)
            return Error{"no zip64 end of central directory"};
        const std::uint64_t end64_offset = le(locator + 8, 8);
        if (end64_offset > records_end - locator_size || !read_at(end64_offset, end64, end64_size) ||
            le(end64, 4) != end64_signature)
            return Error{"no zip64 end of central directory"};
        one_disk = one_disk && le(end64 + 16, 4) == 0 && le(end64 + 20, 4) == 0 && le(end64 + 24, 8) == le(end64 + 32, 8);
        count = le(end64 + 32, 8);
        directory_size = le(end64 + 40, 8);
        directory_offset = le(end64 + 48, 8);
        // The directory now has to end before the ZIP64 record, which itself lies before the
        // locator.
        records_end = end64_offset;
    }
    buffer = {};
    if (!one_disk) return Error{"archives split over several disks are not supported"};
    // Compared in two steps because the sum of offset and size could wrap: with offset 100, a size
    // of 2^64 - 50 would add up to 50 and pass.
    if (directory_offset > records_end || directory_size > records_end - directory_offset)
        return Error{"central directory lies past the end of the archive"};
    // A record takes at least 46 bytes, so a directory of 1000 bytes can hold 21 at most. This
    // also keeps count * central_size within directory_size, which the subtraction for the names'
    // room relies on.
    if (count > directory_size / central_size) return Error{"damaged central directory"};

    ZipDirectory directory;
    // Room for what the end record declares, up to what a plausible package holds: a hostile one declaring
    // more than it has gets no more than that before its records run out.
    constexpr std::uint64_t most_reserved_records = 1 << 20, most_reserved_name_bytes = 64 << 20;
    directory.records_.reserve(static_cast<std::size_t>(std::min(count, most_reserved_records)));
    directory.names_.reserve(
        static_cast<std::size_t>(std::min(directory_size - count * central_size, most_reserved_name_bytes)));
    std::vector<Span> spans;
    spans.reserve(static_cast<std::size_t>(std::min(count, most_reserved_records)));
    Window window(read_at, directory_offset, directory_offset + directory_size);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Read in two steps, since the fixed part tells how long the whole record is. The second
        // need() may move the buffer, so `h` has to be taken again.
        const std::uint8_t* h = window.need(central_size);
        if (!h || le(h, 4) != central_signature) return Error{"damaged central directory"};
        const std::size_t name_length = le(h + 28, 2), extra_length = le(h + 30, 2), comment_length = le(h + 32, 2);
        const std::size_t record_length = central_size + name_length + extra_length + comment_length;
        h = window.need(record_length);
        if (!h) return Error{"damaged central directory"};
        std::uint64_t compressed = le(h + 20, 4), uncompressed = le(h + 24, 4), offset = le(h + 42, 4);
        // Saturated fields continue in the zip64 extra field, in this order.
        const std::uint8_t* extra = h + central_size + name_length;
        // Each block is a 2-byte id, a 2-byte length and that many bytes. A block running past the
        // field ends the walk without an error, and the sizes and offset stay as they are.
        for (std::size_t e = 0; e + 4 <= extra_length;) {
            const std::size_t id = le(extra + e, 2), length = le(extra + e + 2, 2);
            if (e + 4 + length > extra_length) break;
            if (id == 1) {
                std::size_t f = e + 4;
                // Only saturated fields have a value in the block, packed without gaps. If the
                // uncompressed size and the offset are saturated but the compressed size is not,
                // the offset is the second 8 bytes.
                for (std::uint64_t* field : {&uncompressed, &compressed, &offset}) {
                    if (*field != 0xffffffff) continue;
                    if (f + 8 > e + 4 + length) return Error{"damaged zip64 extra field"};
                    *field = le(extra + f, 8);
                    f += 8;
                }
            }
            e += 4 + length;
        }
        // The local header has name and extra lengths of its own, which may differ from the
        // directory's, so the data's start must come from it. With the header at 1000, a name of 8
        // and an extra field of 20, the data starts at 1058.
        std::uint8_t local[local_size];
        if (offset > archive_size || !read_at(offset, local, local_size) || le(local, 4) != local_signature)
            return Error{"entry " + std::to_string(i) + ": no local header where the directory points"};
        const std::uint64_t data = offset + local_size + le(local + 26, 2) + le(local + 28, 2);
        if (data > directory_offset || compressed > directory_offset - data)
            return Error{"entry " + std::to_string(i) + ": data lies past the entries' area"};
        // The span starts at the local header, not at the data. Two records pointing to one header
        // therefore overlap even when their data is empty.
        spans.push_back({offset, data + compressed});

        ZipRecord record;
        record.data_offset = data;
        record.compressed_size = compressed;
        record.size = uncompressed;
        record.crc = static_cast<std::uint32_t>(le(h + 16, 4));
        record.method = static_cast<std::uint16_t>(le(h + 10, 2));
        record.flags = static_cast<std::uint16_t>(le(h + 8, 2));
        // The upper 16 bits of the external attributes are a Unix mode only when the entry was
        // made on Unix. A mode of 0120777 masks to 0120000, a symbolic link.
        record.symlink = (le(h + 4, 2) >> 8) == unix_system && ((le(h + 38, 4) >> 16) & file_type_mask) == symlink_type;
        const std::size_t names_before = directory.names_.size();
        append_name(directory.names_, h + central_size, name_length, (record.flags & utf8_flag) != 0);
        const std::size_t stored = directory.names_.size() - names_before;
        // Checked before the casts below, which would otherwise cut the values: a record keeps the
        // name's offset in 32 bits and its length in 16.
        if (directory.names_.size() > std::numeric_limits<std::uint32_t>::max() ||
            stored > std::numeric_limits<std::uint16_t>::max())
            return Error{"entry " + std::to_string(i) + ": the names are too long"};
        record.name_offset = static_cast<std::uint32_t>(names_before);
        record.name_length = static_cast<std::uint16_t>(stored);
        directory.records_.push_back(record);
        window.skip(record_length);
    }
    // Once sorted by start, neighbours are enough: if a span reaches into any later one, it also
    // reaches into the next. Spans that only touch are fine, as `end` is exclusive.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end) return Error{"entries share or overlap their data"};
    spans = {};

    // Sorts indices, not records, so the entries keep the order of the central directory. The
    // names compared are views into the directory's buffer, which no longer changes here.
    std::vector<std::uint32_t> by_name(directory.size());
    for (std::size_t i = 0; i < by_name.size(); ++i) by_name[i] = static_cast<std::uint32_t>(i);
    auto name = [&](std::uint32_t i) { return directory[i].name; };
    std::sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) { return name(a) < name(b); });
    for (std::size_t i = 1; i < by_name.size(); ++i)
        if (name(by_name[i]) == name(by_name[i - 1])) return Error{"two entries named " + std::string(name(by_name[i]))};
    return directory;
}

}  // namespace qm
