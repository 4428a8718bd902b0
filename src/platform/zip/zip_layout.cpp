// The record layouts are the published ZIP format's (little-endian; ZIP64 where a field is saturated).
#include "platform/zip/zip_layout.h"

#include <algorithm>
#include <vector>

namespace qm {
namespace {

// These are the values le() yields, not the byte order on disk, where the end record starts with
// the bytes 50 4b 05 06.
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t end64_locator_signature = 0x07064b50;
constexpr std::uint32_t end64_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t end_size = 22, central_size = 46, local_size = 30, end64_size = 56, locator_size = 20;
constexpr std::size_t longest_comment = 0xffff;

// Works from the last byte down, so p[0] lands in the lowest bits whatever the machine's own byte
// order: the bytes 34 12 give 0x1234. The result holds at most 8 bytes.
std::uint64_t le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct Span {
    std::uint64_t begin, end;
};

}  // namespace

Expected<void> check_zip_layout(const ReadAt& read_at, std::uint64_t archive_size,
                                std::vector<ZipLocation>* locations) {
    // The unsigned subtraction of end_size from the tail below would wrap around for anything
    // shorter.
    if (archive_size < end_size) return Error{"not a zip archive"};
    const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(archive_size, end_size + longest_comment));
    std::vector<std::uint8_t> buffer(tail);
    if (!read_at(archive_size - tail, buffer.data(), tail)) return Error{"cannot read the archive"};
    // Starts one past the last possible place, because the loop steps down before it looks. A tail
    // of 100 bytes is tried at 78 first and then down to 0, so a whole 22-byte record fits at each
    // place tried.
    std::size_t at = tail - end_size + 1;
    do {
        --at;
    } while (at > 0 && le(&buffer[at], 4) != end_signature);
    if (le(&buffer[at], 4) != end_signature) return Error{"no end of central directory"};
    const std::uint64_t end_offset = archive_size - tail + at;
    std::uint64_t count = le(&buffer[at + 10], 2);
    std::uint64_t directory_size = le(&buffer[at + 12], 4);
    std::uint64_t directory_offset = le(&buffer[at + 16], 4);
    // One saturated field is enough for all three values to be taken from the zip64 record.
    if (count == 0xffff || directory_size == 0xffffffff || directory_offset == 0xffffffff) {
        std::uint8_t locator[locator_size], end64[end64_size];
        if (end_offset < locator_size || !read_at(end_offset - locator_size, locator, locator_size) ||
            le(locator, 4) != end64_locator_signature)
            return Error{"no zip64 end of central directory"};
        const std::uint64_t end64_offset = le(locator + 8, 8);
        if (!read_at(end64_offset, end64, end64_size) || le(end64, 4) != end64_signature)
            return Error{"no zip64 end of central directory"};
        count = le(end64 + 32, 8);
        directory_size = le(end64 + 40, 8);
        directory_offset = le(end64 + 48, 8);
    }
    // Testing the offset first keeps the subtraction from wrapping. Passing both tests also bounds
    // the allocation below by the archive's size.
    if (directory_offset > archive_size || directory_size > archive_size - directory_offset)
        return Error{"central directory lies past the end of the archive"};

    std::vector<std::uint8_t> directory(static_cast<std::size_t>(directory_size));
    if (!read_at(directory_offset, directory.data(), directory.size())) return Error{"cannot read the central directory"};
    std::vector<Span> spans;
    // The count is only a claim, so the directory's size limits what is reserved: a count of 65535
    // with a 460-byte directory reserves 10.
    const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(count, directory_size / central_size));
    spans.reserve(most);
    std::vector<ZipLocation> found;
    if (locations) found.reserve(most);
    std::size_t p = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (directory.size() - p < central_size || le(&directory[p], 4) != central_signature)
            return Error{"damaged central directory"};
        const std::uint8_t* h = &directory[p];
        std::uint64_t compressed = le(h + 20, 4), uncompressed = le(h + 24, 4), offset = le(h + 42, 4);
        const std::size_t name_length = le(h + 28, 2), extra_length = le(h + 30, 2), comment_length = le(h + 32, 2);
        // Keeps p from passing the directory's end, which the unsigned subtraction at the top of
        // the loop relies on.
        if (directory.size() - p - central_size < name_length + extra_length + comment_length)
            return Error{"damaged central directory"};
        // Saturated fields continue in the zip64 extra field, in this order.
        const std::uint8_t* extra = h + central_size + name_length;
        for (std::size_t e = 0; e + 4 <= extra_length;) {
            const std::size_t id = le(extra + e, 2), length = le(extra + e + 2, 2);
            if (e + 4 + length > extra_length) break;
            if (id == 1) {
                std::size_t f = e + 4;
                // Only saturated fields take up 8 bytes here, so f moves for those alone: when
                // just the offset is saturated, it comes first. The uncompressed size is not used
                // later, but has to be stepped over to reach the other two.
                for (std::uint64_t* field : {&uncompressed, &compressed, &offset}) {
                    if (*field != 0xffffffff) continue;
                    if (f + 8 > e + 4 + length) return Error{"damaged zip64 extra field"};
                    *field = le(extra + f, 8);
                    f += 8;
                }
            }
            e += 4 + length;
        }
        std::uint8_t local[local_size];
        if (offset > archive_size || !read_at(offset, local, local_size) || le(local, 4) != local_signature)
            return Error{"entry " + std::to_string(i) + ": no local header where the directory points"};
        // The lengths come from the local header, since its name and extra field may differ in
        // size from the directory's.
        const std::uint64_t data = offset + local_size + le(local + 26, 2) + le(local + 28, 2);
        if (data > directory_offset || compressed > directory_offset - data)
            return Error{"entry " + std::to_string(i) + ": data lies past the entries' area"};
        // The span begins at the local header, so running into another entry's header counts as an
        // overlap too.
        spans.push_back({offset, data + compressed});
        if (locations)
            found.push_back({data, compressed, static_cast<std::uint16_t>(le(h + 10, 2)),
                             static_cast<std::uint16_t>(le(h + 8, 2)), static_cast<std::uint32_t>(le(h + 16, 4))});
        p += central_size + name_length + extra_length + comment_length;
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // With the spans sorted by start, comparing neighbours is enough. Spans 0 to 100 and 100 to
    // 180 pass; a second start at 99 fails, as do two records pointing at one header.
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end) return Error{"entries share or overlap their data"};
    // The caller's vector is touched only on success. Sorting moved the spans alone, so found
    // keeps directory order.
    if (locations) *locations = std::move(found);
    return {};
}

}  // namespace qm
