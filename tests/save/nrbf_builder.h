// A byte builder for MS-NRBF streams written by hand in the tests, independent of the codec's writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

// Collects bytes in `b`. Each call appends and returns the same object, so a record is written as
// a chain in stream order. Nothing is validated: ids, counts and references are the caller's to
// keep consistent, which also allows malformed streams.
struct Bytes {
    std::vector<std::uint8_t> b;

    Bytes& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& raw(std::initializer_list<std::uint8_t> v) {
        b.insert(b.end(), v);
        return *this;
    }
    // Appends the low `n` bytes of `v`, lowest first, whatever the byte order of the machine. The
    // signed callers cast to the unsigned type of their own width first, so -1 as i32 gives four
    // bytes of 0xFF.
    Bytes& le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& i16(std::int16_t v) { return le(static_cast<std::uint16_t>(v), 2); }
    Bytes& i32(std::int32_t v) { return le(static_cast<std::uint32_t>(v), 4); }
    Bytes& i64(std::int64_t v) { return le(static_cast<std::uint64_t>(v), 8); }
    Bytes& f64(double d) {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        return le(u, 8);
    }
    // LengthPrefixedString: 7 bits of the length a byte, low bits first, high bit set while more follow.
    Bytes& str(std::string_view s) {
        std::size_t n = s.size();
        // A length of 255 gives 0xFF, then 0x01; below 128 the loop is skipped and one byte is
        // enough.
        while (n >= 0x80) {
            b.push_back(static_cast<std::uint8_t>(n | 0x80));
            n >>= 7;
        }
        b.push_back(static_cast<std::uint8_t>(n));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& add(const Bytes& other) {
        b.insert(b.end(), other.b.begin(), other.b.end());
        return *this;
    }

    // Records.
    Bytes& header(std::int32_t root = 1) { return u8(0).i32(root).i32(-1).i32(1).i32(0); }
    Bytes& library(std::int32_t id, std::string_view name) { return u8(12).i32(id).str(name); }
    Bytes& ref(std::int32_t id) { return u8(9).i32(id); }
    Bytes& null() { return u8(10); }
    Bytes& boxed_int(std::int32_t v) { return u8(8).u8(8).i32(v); }
    Bytes& int_array(std::int32_t id, const std::vector<std::int32_t>& values) {
        // The element type is stated once, so the values follow bare, unlike `boxed_int`, which
        // repeats a record and type byte for each value.
        u8(15).i32(id).i32(static_cast<std::int32_t>(values.size())).u8(8);
        for (auto v : values) i32(v);
        return *this;
    }
    Bytes& end() { return u8(11); }
};

}  // namespace qm::test
