/*
 * Builds a ZIP archive in memory, field by field, so that its headers can contradict its contents.
 * The first pass writes a local header and the data for each entry that has its own, noting
 * offset, sizes and checksum in a list parallel to the entries. The second pass turns that list
 * into the central directory, and the end record then points back to it.
 */
#include "soak/raw_zip.h"

#include <zlib.h>

#include <stdexcept>

namespace qm::test {
namespace {

// Low byte first, as ZIP wants: put32 of 0x04034b50 gives 50 4b 03 04.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

std::string raw_deflate(const std::string& data) {
    z_stream z{};
    // Negative window bits give a bare deflate stream, without the zlib header and trailer that
    // ZIP data must not have.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
    // deflateBound covers the worst case, so one Z_FINISH call is enough; total_out then trims the
    // buffer.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Written {
    std::uint32_t offset, crc, compressed, size;
    std::uint16_t method;
};

}  // namespace

std::vector<std::uint8_t> raw_zip(const std::vector<RawEntry>& entries) {
    std::vector<std::uint8_t> out;
    std::vector<Written> written;
    for (const RawEntry& e : entries) {
        // Writes no bytes of its own: its directory record will carry its own name but the earlier
        // entry's offset, sizes and checksum. The index counts all entries, and at() throws unless
        // it names an earlier one.
        if (e.shares_data_of >= 0) {
            written.push_back(written.at(static_cast<std::size_t>(e.shares_data_of)));
            continue;
        }
        const std::string stored = e.deflate ? raw_deflate(e.data) : e.data;
        // The checksum covers the unpacked data. declared_size replaces only the unpacked size, so
        // a false value leaves the checksum and packed size true.
        Written w{static_cast<std::uint32_t>(out.size()),
                  static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                   static_cast<uInt>(e.data.size()))),
                  static_cast<std::uint32_t>(stored.size()), e.declared_size.value_or(
                                                                 static_cast<std::uint32_t>(e.data.size())),
                  static_cast<std::uint16_t>(e.deflate ? 8 : 0)};
        put32(out, 0x04034b50);
        put16(out, 20), put16(out, 0), put16(out, w.method), put16(out, 0), put16(out, 0x21);
        put32(out, w.crc), put32(out, w.compressed), put32(out, w.size);
        put16(out, static_cast<std::uint32_t>(e.name.size())), put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), stored.begin(), stored.end());
        written.push_back(w);
    }
    const auto directory = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        const Written& w = written[i];
        put32(out, 0x02014b50);
        // The high byte 3 marks a Unix origin, so readers take the upper half of the external
        // attributes below as a file mode. The date 0x21 is month 1 (1 << 5) plus day 1.
        put16(out, 0x031e), put16(out, 20), put16(out, 0), put16(out, w.method), put16(out, 0), put16(out, 0x21);
        put32(out, w.crc), put32(out, w.compressed), put32(out, w.size);
        put16(out, static_cast<std::uint32_t>(e.name.size())), put16(out, 0), put16(out, 0), put16(out, 0),
            put16(out, 0);
        put32(out, 0100644u << 16), put32(out, w.offset);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    // Taken before the end record is appended, so it covers the directory alone.
    const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory;
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0), put16(out, static_cast<std::uint32_t>(entries.size())),
        put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, directory_size), put32(out, directory), put16(out, 0);
    return out;
}

}  // namespace qm::test
