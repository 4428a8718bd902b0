// The save file's writer: the hub's record as one fixed MS-NRBF stream, its records and members always in the
// same order, so equal records give equal bytes.
#include "app/save/nrbf.h"
#include "app/save/save_record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

namespace qm {
namespace {

using namespace nrbf;

// Writes through a buffer sized from the record up front, so that encoding is a few plain stores.
class ByteWriter {
public:
    explicit ByteWriter(std::size_t expected) : out_(expected) {}

    void u8(std::uint8_t v) { *room(1) = v; }
    void i32(std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        std::uint8_t* p = room(4);
        p[0] = static_cast<std::uint8_t>(u);
        p[1] = static_cast<std::uint8_t>(u >> 8);
        p[2] = static_cast<std::uint8_t>(u >> 16);
        p[3] = static_cast<std::uint8_t>(u >> 24);
    }
    // LengthPrefixedString: the UTF-8 byte count in 7-bit groups, low group first, then the bytes (here the
    // two pieces one after the other).
    void lps(std::string_view s, std::string_view more = {}) {
        auto n = static_cast<std::uint32_t>(s.size() + more.size());
        do {
            std::uint8_t group = n & 0x7F;
            n >>= 7;
            u8(n ? static_cast<std::uint8_t>(group | 0x80) : group);
        } while (n);
        for (std::string_view piece : {s, more})
            if (!piece.empty()) std::memcpy(room(piece.size()), piece.data(), piece.size());
    }
    void record(Record r) { u8(r); }
    void reference(std::int32_t id) {
        record(kMemberReference);
        i32(id);
    }
    void int_array(std::int32_t id, const std::vector<std::int32_t>& values) {
        record(kArraySinglePrimitive);
        i32(id);
        i32(static_cast<std::int32_t>(values.size()));
        u8(kInt32);
        if constexpr (std::endian::native == std::endian::little) {
            if (!values.empty()) std::memcpy(room(4 * values.size()), values.data(), 4 * values.size());
        } else {
            for (std::int32_t v : values) i32(v);
        }
    }
    void item_array(std::int32_t id, const IntList& list) {
        record(kArraySingleObject);
        i32(id);
        i32(list.capacity());
        for (std::int32_t v : list.items()) {
            record(kMemberPrimitiveTyped);
            u8(kInt32);
            i32(v);
        }
        std::int32_t nulls = list.capacity() - list.size();
        if (nulls == 1) {
            record(kObjectNull);
        } else if (nulls >= 2 && nulls <= 255) {
            record(kObjectNullMultiple256);
            u8(static_cast<std::uint8_t>(nulls));
        } else if (nulls > 255) {
            record(kObjectNullMultiple);
            i32(nulls);
        }
    }

    std::vector<std::uint8_t> take() {
        out_.resize(size_);
        return std::move(out_);
    }

private:
    std::uint8_t* room(std::size_t n) {
        if (out_.size() - size_ < n) out_.resize(std::max(out_.size() * 2, size_ + n));
        std::uint8_t* p = out_.data() + size_;
        size_ += n;
        return p;
    }

    std::vector<std::uint8_t> out_;
    std::size_t size_ = 0;
};

template <typename T>
const T& required(const std::optional<T>& member, const char* name) {
    if (!member) throw std::invalid_argument(std::string("encode_save: member ") + name + " is missing");
    return *member;
}

}  // namespace

std::vector<std::uint8_t> encode_save(const SaveData& save, std::string_view library_name) {
    const auto& versions = required(save.current_game_version, "current_game_version");
    const auto& locker = required(save.game_locker, "game_locker");
    const IntList& recent = required(save.recent_games_arr, "recent_games_arr");
    const IntList& complete = required(save.complete_games_arr, "complete_games_arr");
    bool resume = required(save.resume, "resume");
    std::int32_t coins = required(save.Coins, "Coins");
    std::int32_t unlocked = required(save.unlocked_game_cnt, "unlocked_game_cnt");
    std::int32_t sound = required(save.sound_val, "sound_val");
    std::int32_t vfx = required(save.vfx_sound, "vfx_sound");

    // The fixed records come to under 512 bytes; arrays take 4 bytes an entry, list items 6.
    ByteWriter w(512 + library_name.size() + 4 * (versions.size() + locker.size()) +
                 6 * (static_cast<std::size_t>(recent.size()) + static_cast<std::size_t>(complete.size())));

    w.record(kSerializedStreamHeader);
    w.i32(1);   // RootId
    w.i32(-1);  // HeaderId
    w.i32(1);   // MajorVersion
    w.i32(0);   // MinorVersion

    w.record(kBinaryLibrary);
    w.i32(2);
    w.lps(library_name, kLibrarySuffix);

    w.record(kClassWithMembersAndTypes);
    w.i32(1);
    w.lps(kSaveClassName);
    w.i32(static_cast<std::int32_t>(kMemberNames.size()));
    for (std::string_view name : kMemberNames) w.lps(name);
    for (std::uint8_t t : {kTypePrimitiveArray, kTypePrimitiveArray, kTypeSystemClass, kTypeSystemClass,
                           kTypePrimitive, kTypePrimitive, kTypePrimitive, kTypePrimitive, kTypePrimitive})
        w.u8(t);
    w.u8(kInt32);
    w.u8(kInt32);
    w.lps(kArrayListClass);
    w.lps(kArrayListClass);
    w.u8(kBoolean);
    for (int i = 0; i < 4; ++i) w.u8(kInt32);
    w.i32(2);  // LibraryId
    for (std::int32_t id : {3, 4, 5, 6}) w.reference(id);
    w.u8(resume ? 1 : 0);
    for (std::int32_t v : {coins, unlocked, sound, vfx}) w.i32(v);

    w.int_array(3, versions);
    w.int_array(4, locker);

    // Two empty lists that never held an item share one empty item array (the second list's items are a
    // reference to the first's); a reader takes that and one array each alike, and this is the smaller file.
    bool shared_empty = recent.capacity() == 0 && complete.capacity() == 0;

    w.record(kSystemClassWithMembersAndTypes);
    w.i32(5);
    w.lps(kArrayListClass);
    w.i32(3);
    w.lps("_items");
    w.lps("_size");
    w.lps("_version");
    w.u8(kTypeObjectArray);
    w.u8(kTypePrimitive);
    w.u8(kTypePrimitive);
    w.u8(kInt32);
    w.u8(kInt32);
    w.reference(7);
    w.i32(recent.size());
    w.i32(recent.version());

    w.record(kClassWithId);
    w.i32(6);
    w.i32(5);
    w.reference(shared_empty ? 7 : 8);
    w.i32(complete.size());
    w.i32(complete.version());

    w.item_array(7, recent);
    if (!shared_empty) w.item_array(8, complete);

    w.record(kMessageEnd);
    return w.take();
}

}  // namespace qm
