/*
 * Turns a save record into an MS-NRBF byte stream and reads such a stream back. Encoding first
 * checks that the members are present, then writes the records in a fixed order under object ids
 * chosen by hand. Decoding takes two passes: a parser with its own stack flattens the records into
 * shared vectors, and once the references are checked a mapper matches the root's members by name.
 * Names in the graph are views into the input, so the bytes must outlive it. Reading errors travel
 * as a thrown Fail and come back as text in the result.
 */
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

// MS-NRBF record types (RecordTypeEnumeration).
enum Record : std::uint8_t {
    kSerializedStreamHeader = 0,
    kClassWithId = 1,
    kSystemClassWithMembers = 2,
    kClassWithMembers = 3,
    kSystemClassWithMembersAndTypes = 4,
    kClassWithMembersAndTypes = 5,
    kBinaryObjectString = 6,
    kBinaryArray = 7,
    kMemberPrimitiveTyped = 8,
    kMemberReference = 9,
    kObjectNull = 10,
    kMessageEnd = 11,
    kBinaryLibrary = 12,
    kObjectNullMultiple256 = 13,
    kObjectNullMultiple = 14,
    kArraySinglePrimitive = 15,
    kArraySingleObject = 16,
    kArraySingleString = 17,
};

// BinaryTypeEnumeration.
enum BinaryType : std::uint8_t {
    kTypePrimitive = 0,
    kTypeString = 1,
    kTypeObject = 2,
    kTypeSystemClass = 3,
    kTypeClass = 4,
    kTypeObjectArray = 5,
    kTypeStringArray = 6,
    kTypePrimitiveArray = 7,
};

// PrimitiveTypeEnumeration.
enum Primitive : std::uint8_t {
    kBoolean = 1,
    kByte = 2,
    kChar = 3,
    kDecimal = 5,
    kDouble = 6,
    kInt16 = 7,
    kInt32 = 8,
    kInt64 = 9,
    kSByte = 10,
    kSingle = 11,
    kTimeSpan = 12,
    kDateTime = 13,
    kUInt16 = 14,
    kUInt32 = 15,
    kUInt64 = 16,
    // Has no size in primitive_size and is refused wherever a primitive type is read.
    kNull = 17,
    kString = 18,
};

constexpr std::string_view kArrayListClass = "System.Collections.ArrayList";
// Written straight after the caller's library name as part of the same string, which is why it
// starts with a comma.
constexpr std::string_view kLibrarySuffix = ", Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// The order matters twice: encode_save writes names, types and values in this order, and
// Mapper::run switches on the position. A new name needs a type byte, any type detail, a value and
// a case in the matching places.
constexpr std::array<std::string_view, 9> kMemberNames = {
    "current_game_version", "game_locker", "recent_games_arr", "complete_games_arr", "resume",
    "Coins", "unlocked_game_cnt", "sound_val", "vfx_sound",
};

// ---------------------------------------------------------------------------------------------------------
// Writer

// Writes through a buffer sized from the record up front, so that encoding is a few plain stores.
class ByteWriter {
public:
    // The vector is given its full size at once, not just reserved, so writes go to existing
    // bytes. size_ tells how many of them are in use.
    explicit ByteWriter(std::size_t expected) : out_(expected) {}

    void u8(std::uint8_t v) { *room(1) = v; }
    void i32(std::int32_t v) {
        // Shifting the unsigned form gives the two's complement bytes of negative numbers too: -1
        // becomes FF FF FF FF.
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
        // The length covers both pieces, so a reader sees one string. For 300 bytes the low group
        // is 44, written as AC with the continuation bit, and the rest is 2, written as 02.
        auto n = static_cast<std::uint32_t>(s.size() + more.size());
        // The test comes last so that an empty string still writes its single zero byte.
        do {
            std::uint8_t group = n & 0x7F;
            n >>= 7;
            u8(n ? static_cast<std::uint8_t>(group | 0x80) : group);
        } while (n);
        // Empty pieces are skipped because an empty view may hold a null pointer, which memcpy
        // must not be given even for zero bytes.
        for (std::string_view piece : {s, more})
            if (!piece.empty()) std::memcpy(room(piece.size()), piece.data(), piece.size());
    }
    void record(Record r) { u8(r); }
    void reference(std::int32_t id) {
        record(kMemberReference);
        i32(id);
    }
    // The length comes before the element type, and the elements follow with no record bytes of
    // their own.
    void int_array(std::int32_t id, const std::vector<std::int32_t>& values) {
        record(kArraySinglePrimitive);
        i32(id);
        i32(static_cast<std::int32_t>(values.size()));
        u8(kInt32);
        // On a little-endian machine the ints already lie in memory as the stream wants them, so
        // one copy gives the same bytes as the loop.
        if constexpr (std::endian::native == std::endian::little) {
            if (!values.empty()) std::memcpy(room(4 * values.size()), values.data(), 4 * values.size());
        } else {
            for (std::int32_t v : values) i32(v);
        }
    }
    // Writes the list's whole capacity, not just its items. Each item is a typed primitive of 6
    // bytes (record type, primitive type, value), and the spare slots follow as nulls, so that
    // reading the array back restores the capacity.
    void item_array(std::int32_t id, const IntList& list) {
        record(kArraySingleObject);
        i32(id);
        i32(list.capacity());
        for (std::int32_t v : list.items()) {
            record(kMemberPrimitiveTyped);
            u8(kInt32);
            i32(v);
        }
        // The shortest null record that can hold the count is chosen. With 4 items, a capacity of
        // 5 leaves one null and takes 1 byte, 16 leaves 12 and takes 2 bytes, and 400 leaves 396
        // and takes 5. A full list writes no null record.
        std::int32_t nulls = list.capacity() - list.size();
        if (nulls == 1) {
            record(kObjectNull);
        } else if (nulls >= 2 && nulls <= 255) {
            // The count is a single byte here, hence the upper limit of 255.
            record(kObjectNullMultiple256);
            u8(static_cast<std::uint8_t>(nulls));
        } else if (nulls > 255) {
            record(kObjectNullMultiple);
            i32(nulls);
        }
    }

    // Cuts off the unused tail and hands the buffer over. size_ is not reset, so the writer must
    // not be used afterwards.
    std::vector<std::uint8_t> take() {
        out_.resize(size_);
        return std::move(out_);
    }

private:
    // Claims the next n bytes and returns where they start. The pointer holds only until the next
    // call, which may move the buffer.
    std::uint8_t* room(std::size_t n) {
        // Doubling keeps the number of reallocations low, and the second term covers requests that
        // doubling would not meet. With 510 of 512 bytes used, a request for 4 grows the buffer to
        // 1024; from an empty buffer it grows to 4.
        if (out_.size() - size_ < n) out_.resize(std::max(out_.size() * 2, size_ + n));
        std::uint8_t* p = out_.data() + size_;
        size_ += n;
        return p;
    }

    std::vector<std::uint8_t> out_;
    // Bytes in use, at most out_.size(). What lies beyond is filler that take removes.
    std::size_t size_ = 0;
};

// Returns a reference into the caller's record, so nothing is copied and the record must stay
// alive while it is used. Only an unset member throws; a present but empty array passes.
template <typename T>
const T& required(const std::optional<T>& member, const char* name) {
    if (!member) throw std::invalid_argument(std::string("encode_save: member ") + name + " is missing");
    return *member;
}

// ---------------------------------------------------------------------------------------------------------
// Reader: first the records into a flat object graph, then the root mapped onto SaveData.

struct Fail {
    // Becomes DecodeResult::error unchanged. The struct has no std::exception base, so only a
    // handler that names Fail, or a catch-all, stops it.
    std::string message;
};

// Being noreturn, it lets callers use a pointer or an optional straight after the check without an
// else branch.
[[noreturn]] void fail(std::string message) { throw Fail{std::move(message)}; }

// Reads forward through the input and never past its end. Each read checks the bytes left before
// it moves, so pos_ stays at or below the size and remaining() cannot wrap around.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

    // Comparing with the bytes left avoids adding n to the position, a sum that could overflow.
    // The message gives the end of the data, where the missing bytes would have been.
    void need(std::size_t n) const {
        if (n > remaining()) fail("truncated at byte " + std::to_string(bytes_.size()));
    }
    void skip(std::size_t n) {
        need(n);
        pos_ += n;
    }
    std::uint8_t u8() {
        need(1);
        return bytes_[pos_++];
    }
    std::int32_t i32() {
        need(4);
        // Built byte by byte, so neither the host's byte order nor the alignment matters. The
        // bytes are widened to unsigned first, since shifting a promoted int by 24 could reach the
        // sign bit.
        std::uint32_t u = std::uint32_t{bytes_[pos_]} | std::uint32_t{bytes_[pos_ + 1]} << 8 |
                          std::uint32_t{bytes_[pos_ + 2]} << 16 | std::uint32_t{bytes_[pos_ + 3]} << 24;
        pos_ += 4;
        return static_cast<std::int32_t>(u);
    }
    // A count that must be at least 0 and backed by at least `unit` bytes per element.
    std::int32_t count(std::size_t unit, const char* what) {
        std::size_t at = pos_;
        std::int32_t n = i32();
        if (n < 0) fail(std::string("negative ") + what + " at byte " + std::to_string(at));
        // Stops a huge count before anything is allocated for it. Dividing avoids an overflowing
        // product: with 10 bytes left and a unit of 4 the limit is 2, so a count of 3 fails. A
        // unit of 0 turns this test off.
        if (unit && static_cast<std::size_t>(n) > remaining() / unit)
            fail(std::string(what) + " " + std::to_string(n) + " at byte " + std::to_string(at) +
                 " exceeds the data left");
        return n;
    }
    // The returned view points into the input and copies nothing. The bytes are not checked to be
    // valid UTF-8.
    std::string_view lps() {
        std::size_t at = pos_;
        std::uint64_t length = 0;
        for (int shift = 0;; shift += 7) {
            // Shifts 0 to 28 allow five groups. A fifth byte that still has its continuation bit
            // set brings the shift to 35 and is refused, so the loop always ends.
            if (shift == 35) fail("bad string length at byte " + std::to_string(at));
            std::uint8_t b = u8();
            // The fifth group reaches bit 34, so the sum is kept in 64 bits and compared with the
            // Int32 limit afterwards. AC 02 gives 44 plus 2 shifted by 7, which is 300.
            length |= std::uint64_t{b & 0x7Fu} << shift;
            if (!(b & 0x80)) break;
        }
        if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            fail("bad string length at byte " + std::to_string(at));
        need(length);
        std::string_view s(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
        pos_ += length;
        return s;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Bytes of a fixed-size primitive, 0 for the variable-size ones (Char, Decimal, String), -1 for no primitive.
int primitive_size(std::uint8_t p) {
    switch (p) {
        case kBoolean: case kByte: case kSByte: return 1;
        case kInt16: case kUInt16: return 2;
        case kInt32: case kUInt32: case kSingle: return 4;
        case kInt64: case kUInt64: case kDouble: case kTimeSpan: case kDateTime: return 8;
        // A Char takes one to four bytes in UTF-8, while Decimal and String travel as
        // length-prefixed text, so their size is known only while reading.
        case kChar: case kDecimal: case kString: return 0;
        // Takes in kNull as well as codes outside the enumeration.
        default: return -1;
    }
}

// For error messages only. The table is indexed by the type code, so its entries must stay in step
// with Primitive; a code past the end gives "?".
std::string primitive_name(std::uint8_t p) {
    static constexpr std::array<const char*, 19> names = {
        "?", "Boolean", "Byte", "Char", "?", "Decimal", "Double", "Int16", "Int32", "Int64",
        "SByte", "Single", "TimeSpan", "DateTime", "UInt16", "UInt32", "UInt64", "Null", "String"};
    return p < names.size() ? names[p] : "?";
}

struct Member {
    std::string_view name;
    std::uint8_t type = kTypeObject;  // BinaryType; members of classes written without types read as Object
    std::uint8_t primitive = 0;       // for kTypePrimitive and kTypePrimitiveArray
};

// Describes a class by its name and a run of entries in Graph::members. Several objects can share
// one, since a kClassWithId record names earlier metadata instead of repeating it.
struct ClassMeta {
    std::string_view name;
    std::uint32_t first_member = 0;
    std::uint32_t member_count = 0;
};

// A member value or an array slot. Objects, inline or not, are referred to by id, so that an object standing
// inline and one standing elsewhere read the same.
struct Value {
    enum Kind : std::uint8_t { Null, Int32, Bool, OtherPrimitive, Ref };
    Kind kind = Null;
    std::uint8_t primitive = 0;  // for OtherPrimitive
    std::int32_t v = 0;          // Int32 value, Bool 0/1, Ref id, or the number of slots a Null covers
};

// An object holds no data itself: first and count pick out a range in one of the graph's vectors.
// Strings, and primitive arrays other than Int32, keep their kind but not their content, which is
// enough to name them in an error.
struct Object {
    enum Kind : std::uint8_t { Class, String, PrimitiveArray, SlotArray };
    std::int32_t id = 0;
    Kind kind = Class;
    std::uint8_t element = 0;    // PrimitiveArray: element primitive; SlotArray: element BinaryType
    std::uint32_t meta = 0;      // Class: index into metas
    std::uint32_t first = 0;     // Class/SlotArray: values; Int32 PrimitiveArray: ints
    // Counts stored values, which can be fewer than the slots. An array with 2 items followed by 8
    // nulls has a count of 3, because the nulls share one value, and a length of 10.
    std::uint32_t count = 0;
    std::int32_t length = 0;     // arrays: number of slots
};

// The flat result of parsing. Objects refer to each other by id and to their data by index, so the
// vectors can grow while parsing goes on. build_index must run once all objects are in and before
// the first find.
class Graph {
public:
    std::vector<ClassMeta> metas;
    std::vector<Member> members;
    std::vector<Object> objects;
    std::vector<Value> values;
    std::vector<std::int32_t> ints;
    std::int32_t root_id = 0;

    const Object* find(std::int32_t id) const {
        // Entries are sorted by id and then by index, so the pair with index 0 sorts no later than
        // any entry for that id. lower_bound therefore lands on the entry if there is one, and on
        // a different id or the end if not.
        auto it = std::lower_bound(index_.begin(), index_.end(), std::pair{id, std::uint32_t{0}});
        return it != index_.end() && it->first == id ? &objects[it->second] : nullptr;
    }

    // Sorts the ids, then checks the graph as a whole. Once it returns, ids are unique and find
    // succeeds for every Ref among the values, which is what lets the Mapper dereference it
    // without a test.
    void build_index() {
        index_.reserve(objects.size());
        for (std::uint32_t i = 0; i < objects.size(); ++i) index_.emplace_back(objects[i].id, i);
        std::sort(index_.begin(), index_.end());
        for (std::size_t i = 1; i < index_.size(); ++i)
            if (index_[i].first == index_[i - 1].first)
                fail("object " + std::to_string(index_[i].first) + " is defined twice");
        // Done last because a reference may come before the object it names, so only the complete
        // stream can show that one is missing.
        for (const Value& v : values)
            if (v.kind == Value::Ref && !find(v.v))
                fail("reference to object " + std::to_string(v.v) + ", which never appears");
    }

    // For Class objects only. Other kinds leave meta at 0, which would name an unrelated class.
    const ClassMeta& meta_of(const Object& o) const { return metas[o.meta]; }
    std::span<const Member> members_of(const Object& o) const {
        const ClassMeta& m = metas[o.meta];
        return {members.data() + m.first_member, m.member_count};
    }
    // Gives stored values, not slots: a run of nulls in an array shows up as a single entry.
    std::span<const Value> values_of(const Object& o) const { return {values.data() + o.first, o.count}; }

private:
    std::vector<std::pair<std::int32_t, std::uint32_t>> index_;
};

// Parses the records without recursion: objects nested inline are handled through an explicit stack of
// frames, and values wait on one shared stack until their object is complete.
class Parser {
public:
    explicit Parser(std::span<const std::uint8_t> bytes) : in_(bytes) {}

    // Checks the header, then loops with one decision per turn. With no open frame it takes a
    // top-level record; otherwise it closes the innermost frame if that is full, or reads its next
    // member or slot. Nesting in the data therefore uses vector memory and not the call stack.
    Graph run() {
        if (in_.u8() != kSerializedStreamHeader) fail("not an MS-NRBF stream (no header record)");
        g_.root_id = in_.i32();
        in_.i32();  // HeaderId
        std::int32_t major = in_.i32();
        std::int32_t minor = in_.i32();
        if (major != 1 || minor != 0)
            fail("unsupported format version " + std::to_string(major) + "." + std::to_string(minor));

        for (;;) {
            if (frames_.empty()) {
                std::size_t at = in_.position();
                std::uint8_t r = in_.u8();
                // The end record is accepted only here, with no object open, so a stream that
                // stops inside an object fails. Bytes after it are not read.
                if (r == kMessageEnd) break;
                if (r == kBinaryLibrary) {
                    read_library();
                } else if (is_object_record(r)) {
                    begin_object(r);
                } else {
                    fail("unexpected record type " + std::to_string(r) + " at byte " + std::to_string(at));
                }
                continue;
            }
            Frame& f = frames_.back();
            // Tested before reading, since the last slot may have been an inline object whose own
            // frame has only just closed.
            if (f.next == f.total) {
                end_frame();
                continue;
            }
            const Object& o = g_.objects[f.object];
            if (o.kind == Object::Class) {
                const Member& m = g_.members[g_.metas[o.meta].first_member + f.next];
                // Members declared primitive stand as bare bytes with no record type, so the class
                // metadata alone says how to read them. Other members, and those of classes
                // written without types, start with a record byte.
                if (m.type == kTypePrimitive) {
                    pending_.push_back(read_primitive(m.primitive));
                    ++f.next;
                    continue;
                }
            }
            read_value_record();
        }
        // Only now are all the objects known, whichever order they came in.
        g_.build_index();
        return std::move(g_);
    }

private:
    struct Frame {
        // An index into Graph::objects and not a pointer, because that vector grows while the
        // frame is open.
        std::uint32_t object;
        // Counts slots and not values, so a run of 8 nulls moves it by 8 though it adds at most
        // one value.
        std::int64_t next;
        std::int64_t total;
        // Where this object's values begin in pending_. Anything below belongs to the enclosing
        // frames.
        std::size_t pending_start;
    };

    // Must list the same types that begin_object handles, since both callers use it to decide what
    // to pass on.
    static bool is_object_record(std::uint8_t r) {
        switch (r) {
            case kClassWithId: case kSystemClassWithMembers: case kClassWithMembers:
            case kSystemClassWithMembersAndTypes: case kClassWithMembersAndTypes: case kBinaryObjectString:
            case kBinaryArray: case kArraySinglePrimitive: case kArraySingleObject: case kArraySingleString:
                return true;
            default:
                return false;
        }
    }

    void read_library() {
        // Both fields are read only to move past them, and the id is not checked against the
        // classes that use it.
        in_.i32();  // LibraryId: names of libraries are not needed to read the data
        in_.lps();
    }

    // Reads a bare primitive. Int32 and Boolean keep their value; for the rest only the type
    // survives, but their bytes must still be consumed exactly or the next record would be read
    // from the wrong place.
    Value read_primitive(std::uint8_t p) {
        Value v;
        switch (p) {
            case kInt32:
                v.kind = Value::Int32;
                v.v = in_.i32();
                return v;
            case kBoolean:
                v.kind = Value::Bool;
                // Any byte other than zero counts as true and is stored as 1.
                v.v = in_.u8() != 0;
                return v;
            case kChar: {
                std::size_t at = in_.position();
                std::uint8_t lead = in_.u8();
                // The lead byte tells how many bytes follow: 41 stands alone, C3 has one more, E2
                // two and F0 three. A byte such as 80, which cannot start a character, gives 4 as
                // the mark for an error.
                std::size_t more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                                                  : (lead & 0xF8) == 0xF0 ? 3 : 4;
                if (more == 4) fail("bad Char at byte " + std::to_string(at));
                in_.skip(more);
                break;
            }
            case kDecimal: case kString:
                in_.lps();
                break;
            default: {
                int size = primitive_size(p);
                // Char, Decimal and String were handled above, so what is left without a positive
                // size is not a usable type.
                if (size <= 0) fail("bad primitive type " + std::to_string(p) + " at byte " +
                                    std::to_string(in_.position()));
                in_.skip(static_cast<std::size_t>(size));
            }
        }
        v.kind = Value::OtherPrimitive;
        v.primitive = p;
        return v;
    }

    // A value standing as a record: in a member of a non-primitive type, or in a slot of an object array.
    void read_value_record() {
        Frame& f = frames_.back();
        bool in_class = g_.objects[f.object].kind == Object::Class;
        std::size_t at = in_.position();
        std::uint8_t r = in_.u8();
        // A library record may stand in front of a value. It fills no slot, so it is skipped and
        // the position for error messages is taken again.
        while (r == kBinaryLibrary) {
            read_library();
            at = in_.position();
            r = in_.u8();
        }
        switch (r) {
            case kMemberPrimitiveTyped: {
                std::uint8_t p = in_.u8();
                // The type byte comes right after the record byte, hence at + 1.
                if (p == kNull) fail("bad primitive type 17 at byte " + std::to_string(at + 1));
                pending_.push_back(read_primitive(p));
                ++f.next;
                return;
            }
            case kMemberReference: {
                Value v;
                // The id is stored unchecked, as the object may come later in the stream;
                // build_index checks it.
                v.kind = Value::Ref;
                v.v = in_.i32();
                pending_.push_back(v);
                ++f.next;
                return;
            }
            case kObjectNull:
                add_nulls(f, 1, in_class, at);
                return;
            case kObjectNullMultiple256:
                add_nulls(f, in_.u8(), in_class, at);
                return;
            case kObjectNullMultiple:
                add_nulls(f, in_.i32(), in_class, at);
                return;
            default:
                if (!is_object_record(r))
                    fail("unexpected record type " + std::to_string(r) + " at byte " + std::to_string(at));
                ++f.next;  // the slot is taken by the object now being read (the frame may move below)
                begin_object(r, /*inline_value=*/true);
        }
    }

    // Fills n slots with nulls. n is limited to the slots still open in the frame, so a merged run
    // cannot exceed the array's length and the narrowing to 32 bits loses nothing.
    void add_nulls(Frame& f, std::int64_t n, bool in_class, std::size_t at) {
        // A run of nulls is one value, so that a short record covering many slots costs no memory; class
        // members take one value each and no writer runs nulls over them.
        if (n < 1 || n > f.total - f.next || (in_class && n != 1))
            fail("bad null count at byte " + std::to_string(at));
        // Joins a run to the null run just before it, so records for 3 and then 5 nulls leave one
        // value covering 8. The test against pending_start keeps it from adding to a null that
        // belongs to an enclosing object.
        if (!in_class && pending_.size() > f.pending_start && pending_.back().kind == Value::Null) {
            pending_.back().v += static_cast<std::int32_t>(n);
        } else {
            Value v;
            v.kind = Value::Null;
            v.v = static_cast<std::int32_t>(n);
            pending_.push_back(v);
        }
        f.next += n;
    }

    // Returns the index of the first new name. The names end up side by side because nothing else
    // adds members while the loop runs, and ClassMeta depends on that.
    std::vector<Member>::size_type read_member_names(std::int32_t count) {
        std::size_t first = g_.members.size();
        for (std::int32_t i = 0; i < count; ++i) g_.members.push_back(Member{in_.lps()});
        return first;
    }

    // Reads the detail that follows a type code: a primitive type, a class name, a class name with
    // a library id, or nothing. The names are dropped, but they must be read to reach the next
    // field. The position is used only in error messages.
    void read_type_info(std::uint8_t type, std::uint8_t* primitive, std::size_t at) {
        switch (type) {
            case kTypePrimitive: case kTypePrimitiveArray: {
                std::uint8_t p = in_.u8();
                if (primitive_size(p) < 0 || (type == kTypePrimitive && p == kNull))
                    fail("bad primitive type " + std::to_string(p) + " at byte " + std::to_string(at));
                if (primitive) *primitive = p;
                break;
            }
            case kTypeSystemClass:
                in_.lps();
                break;
            case kTypeClass:
                in_.lps();
                in_.i32();  // LibraryId
                break;
            case kTypeString: case kTypeObject: case kTypeObjectArray: case kTypeStringArray:
                break;
            default:
                fail("bad member type " + std::to_string(type) + " at byte " + std::to_string(at));
        }
    }

    // ClassInfo, and MemberTypeInfo when the record has it; registers the metadata under the object id.
    std::uint32_t read_class_meta(std::int32_t id, bool with_types, bool with_library) {
        ClassMeta meta;
        meta.name = in_.lps();
        // With types, a member takes at least 2 bytes, one for the length of its name and one for
        // its type; without types, at least 1. A false count is thus refused before members are
        // added for it.
        std::int32_t count = in_.count(with_types ? 2 : 1, "member count");
        meta.first_member = static_cast<std::uint32_t>(read_member_names(count));
        meta.member_count = static_cast<std::uint32_t>(count);
        if (with_types) {
            // The stream holds all the type codes first and then all the details, so two passes
            // are needed.
            for (std::int32_t i = 0; i < count; ++i) {
                std::size_t at = in_.position();
                std::uint8_t t = in_.u8();
                if (t > kTypePrimitiveArray) fail("bad member type " + std::to_string(t) + " at byte " +
                                                  std::to_string(at));
                g_.members[meta.first_member + i].type = t;
            }
            for (std::int32_t i = 0; i < count; ++i) {
                Member& m = g_.members[meta.first_member + i];
                read_type_info(m.type, &m.primitive, in_.position());
            }
        }
        if (with_library) in_.i32();
        auto index = static_cast<std::uint32_t>(g_.metas.size());
        // The key is the id of the object whose record carried the metadata, and kClassWithId
        // records refer back to it. A repeated id is refused, since later records would be
        // ambiguous.
        if (!meta_by_id_.emplace(id, index).second)
            fail("class metadata " + std::to_string(id) + " is defined twice");
        g_.metas.push_back(meta);
        return index;
    }

    // Reads an object record's header (its type byte already read), adds the object, and starts a frame for
    // its members or slots. When it is a value inside another object, a reference to it takes that place.
    void begin_object(std::uint8_t r, bool inline_value = false) {
        Object o;
        std::int64_t slots = 0;
        // Each object record handled here starts with its id. A slot count above 0 means that
        // members or slots follow and need a frame; strings and primitive arrays are read whole on
        // the spot.
        o.id = in_.i32();
        switch (r) {
            case kClassWithId: {
                std::int32_t meta_id = in_.i32();
                auto it = meta_by_id_.find(meta_id);
                if (it == meta_by_id_.end())
                    fail("object " + std::to_string(o.id) + " uses class metadata " + std::to_string(meta_id) +
                         ", which is not defined before it");
                // Such a record carries no names or types, so the metadata must have come earlier
                // in the stream. This is the one link that may not point forward.
                o.meta = it->second;
                slots = g_.metas[o.meta].member_count;
                break;
            }
            case kSystemClassWithMembers:
                o.meta = read_class_meta(o.id, false, false);
                slots = g_.metas[o.meta].member_count;
                break;
            case kClassWithMembers:
                o.meta = read_class_meta(o.id, false, true);
                slots = g_.metas[o.meta].member_count;
                break;
            case kSystemClassWithMembersAndTypes:
                o.meta = read_class_meta(o.id, true, false);
                slots = g_.metas[o.meta].member_count;
                break;
            case kClassWithMembersAndTypes:
                o.meta = read_class_meta(o.id, true, true);
                slots = g_.metas[o.meta].member_count;
                break;
            case kBinaryObjectString:
                o.kind = Object::String;
                in_.lps();
                break;
            case kArraySinglePrimitive: {
                o.kind = Object::PrimitiveArray;
                o.length = in_.i32();
                std::size_t at = in_.position();
                o.element = in_.u8();
                // The position was taken after the 4-byte length, so at - 4 is where the length
                // starts.
                if (o.length < 0) fail("negative array length at byte " + std::to_string(at - 4));
                read_primitive_elements(o, at);
                break;
            }
            case kArraySingleObject: case kArraySingleString:
                // Not bounded by the data left: one null run fills any number of slots, and slots cost memory
                // only as the records that fill them are read.
                o.kind = Object::SlotArray;
                o.element = r == kArraySingleObject ? kTypeObject : kTypeString;
                o.length = in_.count(0, "array length");
                slots = o.length;
                break;
            case kBinaryArray:
                slots = read_binary_array_header(o);
                break;
            default:
                fail("unexpected record type " + std::to_string(r));
        }
        auto index = static_cast<std::uint32_t>(g_.objects.size());
        g_.objects.push_back(o);
        // The reference goes on the stack before the frame is made, so it falls below the new
        // pending_start and stays with the enclosing object when the inner one is closed.
        if (inline_value) {
            Value v;
            v.kind = Value::Ref;
            v.v = o.id;
            pending_.push_back(v);
        }
        // An object without slots gets no frame, and its first and count keep their zeros, which
        // reads as an empty range. Adding a frame can move frames_, so references to frames held
        // by callers are no longer good after this.
        if (slots > 0) frames_.push_back(Frame{index, 0, slots, pending_.size()});
    }

    // BinaryArray: any rank; primitive elements are read at once, others as slots. Returns the slot count.
    std::int64_t read_binary_array_header(Object& o) {
        std::size_t at = in_.position();
        std::uint8_t shape = in_.u8();
        if (shape > 5) fail("bad array shape " + std::to_string(shape) + " at byte " + std::to_string(at));
        // Each dimension has a 4-byte length, so the rank is limited by the data left, and with it
        // the loop below.
        std::int32_t rank = in_.count(4, "array rank");
        if (rank < 1) fail("bad array rank at byte " + std::to_string(at + 1));
        std::int64_t total = 1;
        for (std::int32_t i = 0; i < rank; ++i) {
            // The product is checked after each step, so both factors are below 2^31 and the
            // 64-bit total cannot overflow. Lengths 3 and 4 give 12 slots in one flat row, and a
            // zero length gives an empty array.
            total *= in_.count(0, "array length");
            if (total > std::numeric_limits<std::int32_t>::max()) fail("array too large at byte " +
                                                                       std::to_string(at));
        }
        // Shapes 3 to 5 carry one 4-byte lower bound per dimension. They are skipped, as slots are
        // counted from 0 here.
        if (shape >= 3) in_.skip(static_cast<std::size_t>(rank) * 4);  // lower bounds
        std::size_t type_at = in_.position();
        std::uint8_t type = in_.u8();
        if (type > kTypePrimitiveArray) fail("bad element type " + std::to_string(type) + " at byte " +
                                             std::to_string(type_at));
        std::uint8_t primitive = 0;
        read_type_info(type, &primitive, type_at);
        o.length = static_cast<std::int32_t>(total);
        if (type == kTypePrimitive) {
            o.kind = Object::PrimitiveArray;
            o.element = primitive;
            read_primitive_elements(o, type_at);
            // The elements have already been read, so a count of 0 keeps begin_object from opening
            // a frame.
            return 0;
        }
        o.kind = Object::SlotArray;
        o.element = type;
        return total;
    }

    void read_primitive_elements(Object& o, std::size_t at) {
        int size = primitive_size(o.element);
        // String has a size of 0 and not -1, so it needs its own test to be refused as an element
        // type.
        if (size < 0 || o.element == kString)
            fail("bad array element type " + std::to_string(o.element) + " at byte " + std::to_string(at));
        auto length = static_cast<std::size_t>(o.length);
        // An element of variable size takes at least one byte, so max(size, 1) gives a usable
        // limit and avoids dividing by zero. With 100 bytes left, an Int32 array can have at most
        // 25 elements.
        if (length > in_.remaining() / static_cast<std::size_t>(std::max(size, 1)))
            fail("array length " + std::to_string(o.length) + " exceeds the data left");
        // Only Int32 elements are kept. Other arrays are skipped over and stay in the graph with
        // first and count at 0.
        if (o.element == kInt32) {
            o.first = static_cast<std::uint32_t>(g_.ints.size());
            o.count = static_cast<std::uint32_t>(length);
            for (std::size_t i = 0; i < length; ++i) g_.ints.push_back(in_.i32());
        } else if (size > 0) {
            in_.skip(length * static_cast<std::size_t>(size));
        } else {
            for (std::size_t i = 0; i < length; ++i) read_primitive(o.element);
        }
    }

    // Moves the finished object's values from the top of the stack into the graph. Inner objects
    // close before outer ones, so everything from pending_start up belongs to this object and
    // lands in one unbroken range.
    void end_frame() {
        // Copied, since pop_back would leave a reference dangling.
        Frame f = frames_.back();
        frames_.pop_back();
        Object& o = g_.objects[f.object];
        o.first = static_cast<std::uint32_t>(g_.values.size());
        o.count = static_cast<std::uint32_t>(pending_.size() - f.pending_start);
        g_.values.insert(g_.values.end(), pending_.begin() + static_cast<std::ptrdiff_t>(f.pending_start),
                         pending_.end());
        // What remains belongs to the enclosing objects, which can go on adding their own values.
        pending_.resize(f.pending_start);
    }

    Cursor in_;
    Graph g_;
    std::vector<Frame> frames_;
    // Values of all the open objects, the outermost at the bottom. Without this stack, an inline
    // object's values would land in the middle of its parent's range.
    std::vector<Value> pending_;
    std::map<std::int32_t, std::uint32_t> meta_by_id_;  // ordered: lookups cost log n whatever the ids
};

// Maps the root object of a parsed graph onto the save record.
class Mapper {
public:
    explicit Mapper(const Graph& g) : g_(g) {}

    // Starts from the object the header named and goes on only if it has the expected class.
    // Members are looked up by name, so extra ones are ignored and the order is free. Any failure
    // leaves through fail, which discards the half-filled result.
    DecodeResult run() {
        const Object* root = g_.find(g_.root_id);
        if (!root) fail("the root object " + std::to_string(g_.root_id) + " never appears");
        if (root->kind != Object::Class) fail("the root is " + describe_object(*root) + ", not a class");
        std::string_view name = g_.meta_of(*root).name;
        if (name != kSaveClassName)
            fail("the root is of class \"" + std::string(name) + "\", not \"" + std::string(kSaveClassName) + "\"");

        DecodeResult result;
        SaveData& s = result.save.emplace();
        // Without this, a repeated member would silently replace the earlier value.
        std::array<bool, kMemberNames.size()> seen{};
        auto members = g_.members_of(*root);
        auto values = g_.values_of(*root);
        for (std::size_t i = 0; i < members.size(); ++i) {
            auto known = std::find(kMemberNames.begin(), kMemberNames.end(), members[i].name);
            if (known == kMemberNames.end()) continue;  // a member the record does not define: dropped
            auto k = static_cast<std::size_t>(known - kMemberNames.begin());
            if (seen[k]) fail("member " + std::string(*known) + " appears twice");
            seen[k] = true;
            const Value& v = values[i];
            std::string_view member = *known;
            if (v.kind == Value::Null) {
                // A null is not an error here. It leaves the field unset, and encode_save will
                // refuse the record until something sets it.
                result.null_members.emplace_back(member);
                continue;
            }
            // Positions in kMemberNames choose the field, and the helper called fixes the type the
            // member must have.
            switch (k) {
                case 0: s.current_game_version = int_array(v, member); break;
                case 1: s.game_locker = int_array(v, member); break;
                case 2: s.recent_games_arr = list(v, member); break;
                case 3: s.complete_games_arr = list(v, member); break;
                case 4: s.resume = boolean(v, member); break;
                case 5: s.Coins = integer(v, member); break;
                case 6: s.unlocked_game_cnt = integer(v, member); break;
                case 7: s.sound_val = integer(v, member); break;
                case 8: s.vfx_sound = integer(v, member); break;
            }
        }
        return result;
    }

private:
    std::string describe_object(const Object& o) const {
        switch (o.kind) {
            case Object::Class: return "an object of class \"" + std::string(g_.meta_of(o).name) + "\"";
            case Object::String: return "a string";
            case Object::PrimitiveArray: return "an array of " + primitive_name(o.element);
            case Object::SlotArray:
                return o.element == kTypeString ? "an array of strings" : "an array of objects";
        }
        return "?";
    }

    std::string describe(const Value& v) const {
        switch (v.kind) {
            case Value::Null: return "null";
            case Value::Int32: return "Int32";
            case Value::Bool: return "Boolean";
            case Value::OtherPrimitive: return primitive_name(v.primitive);
            // build_index has checked every reference, so find cannot give nullptr here.
            case Value::Ref: return describe_object(*g_.find(v.v));
        }
        return "?";
    }

    [[noreturn]] void wrong_type(const Value& v, std::string_view member, const char* expected) const {
        fail("member " + std::string(member) + " is " + describe(v) + ", not " + expected);
    }

    // Relies on add_nulls giving each null class member a value of its own. If nulls were merged
    // there, the values after them would no longer line up with the names.
    const Value* member_value(const Object& o, std::string_view name) const {
        auto members = g_.members_of(o);
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i].name == name) return &g_.values[o.first + i];
        return nullptr;
    }

    // A primitive standing as itself, or boxed as an object of its system class ("System.Int32" with the one
    // member m_value). Only that exact shape counts, so that many items referring to one object with many
    // members cost no more than the items.
    std::optional<std::int32_t> unbox(const Value& v, Value::Kind kind, std::string_view box_class) const {
        // A boxed value has its own object: a Ref to a class "System.Int32" whose one member
        // m_value holds 5 gives 5, just as a plain Int32 of 5 does. Anything else gives nullopt,
        // and the caller words the error.
        if (v.kind == kind) return v.v;
        if (v.kind != Value::Ref) return std::nullopt;
        const Object& o = *g_.find(v.v);
        if (o.kind != Object::Class || g_.meta_of(o).name != box_class) return std::nullopt;
        auto members = g_.members_of(o);
        if (members.size() != 1 || members[0].name != "m_value") return std::nullopt;
        const Value& inner = g_.values[o.first];
        if (inner.kind != kind) return std::nullopt;
        return inner.v;
    }

    std::int32_t integer(const Value& v, std::string_view member) const {
        auto i = unbox(v, Value::Int32, "System.Int32");
        if (!i) wrong_type(v, member, "Int32");
        return *i;
    }

    bool boolean(const Value& v, std::string_view member) const {
        auto b = unbox(v, Value::Bool, "System.Boolean");
        if (!b) wrong_type(v, member, "Boolean");
        return *b != 0;
    }

    const Object* int32_array(const Value& v) const {
        if (v.kind != Value::Ref) return nullptr;
        const Object* o = g_.find(v.v);
        // The element type must be tested as well as the kind, because only Int32 arrays have
        // their elements in g_.ints.
        return o->kind == Object::PrimitiveArray && o->element == kInt32 ? o : nullptr;
    }

    std::vector<std::int32_t> int_array(const Value& v, std::string_view member) const {
        const Object* o = int32_array(v);
        if (!o) wrong_type(v, member, "an array of Int32");
        auto first = g_.ints.begin() + o->first;
        // Copies the range out of the shared vector, so the record does not depend on the graph.
        return {first, first + o->count};
    }

    // An ArrayList (or any list with the same members, such as List<int>): `_items`, `_size`, `_version`.
    IntList list(const Value& v, std::string_view member) const {
        const Object* o = v.kind == Value::Ref ? g_.find(v.v) : nullptr;
        if (!o || o->kind != Object::Class) wrong_type(v, member, "a list");
        auto part = [&](std::string_view name) {
            const Value* p = member_value(*o, name);
            if (!p) fail("list " + std::string(member) + " has no member " + std::string(name));
            return p;
        };
        const Value* items = part("_items");
        std::int32_t size = integer(*part("_size"), std::string(member) + "._size");
        // The nested name makes an error point at the inner member, as in "resume" against
        // "recent_games_arr._version".
        std::int32_t version = integer(*part("_version"), std::string(member) + "._version");

        std::vector<std::int32_t> out;
        std::int32_t capacity = 0;
        // Items come in two forms: an array of plain ints, or an array of object slots holding
        // typed or boxed ints. Both give the same list, with the array's length as its capacity.
        if (const Object* ints = int32_array(*items)) {
            capacity = ints->length;
            if (size < 0 || size > capacity) fail("list " + std::string(member) + " has a bad _size");
            auto first = g_.ints.begin() + ints->first;
            out.assign(first, first + size);
        } else if (items->kind == Value::Ref && g_.find(items->v)->kind == Object::SlotArray) {
            const Object& slots = *g_.find(items->v);
            capacity = slots.length;
            if (size < 0 || size > capacity) fail("list " + std::string(member) + " has a bad _size");
            out.reserve(static_cast<std::size_t>(size));
            for (const Value& slot : g_.values_of(slots)) {
                // Tested before the slot is read, so a list of size 0 never looks at its first
                // slot. With 4 slots, a size of 2 and values 7, 9 and a null run, the loop takes 7
                // and 9 and stops at the run.
                if (static_cast<std::int32_t>(out.size()) == size) break;
                auto i = unbox(slot, Value::Int32, "System.Int32");
                if (!i) wrong_type(slot, std::string(member) + " item " + std::to_string(out.size()), "Int32");
                out.push_back(*i);
            }
        } else if (items->kind == Value::Null && size == 0) {
            capacity = 0;
        } else {
            wrong_type(*items, std::string(member) + "._items", "an array");
        }
        return IntList::from_loaded(std::move(out), capacity, version);
    }

    const Graph& g_;
};

}  // namespace

// Writes the records in a set order: header, library, root, the two int arrays, the two lists and
// their item arrays. Ids are fixed: 1 is the root, 2 the library, 3 and 4 the int arrays, 5 and 6
// the lists, 7 and 8 the item arrays. Changing one means changing the references to it. An unset
// member throws std::invalid_argument before anything is written.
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
    // The root's class record names this id again to say which library it belongs to.
    w.i32(2);
    w.lps(library_name, kLibrarySuffix);

    w.record(kClassWithMembersAndTypes);
    w.i32(1);
    w.lps(kSaveClassName);
    w.i32(static_cast<std::int32_t>(kMemberNames.size()));
    for (std::string_view name : kMemberNames) w.lps(name);
    // One type code per name in kMemberNames, in the same order. The details below follow that
    // order too: the element type of each array, the class name of each list, then the kind of
    // each primitive.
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
    // The first four members are objects and stand as references to records that come later in the
    // stream.
    for (std::int32_t id : {3, 4, 5, 6}) w.reference(id);
    // From here the members are declared primitive, so their values stand bare, with no record
    // byte in front.
    w.u8(resume ? 1 : 0);
    for (std::int32_t v : {coins, unlocked, sound, vfx}) w.i32(v);

    w.int_array(3, versions);
    w.int_array(4, locker);

    // Two empty lists that never held an item share one empty item array, as the original writer does.
    bool shared_empty = recent.capacity() == 0 && complete.capacity() == 0;

    // The first list brings the ArrayList metadata with it, registered under its own id 5.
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

    // The second list has the same shape, so it names object 5's metadata and writes only its
    // member values.
    w.record(kClassWithId);
    w.i32(6);
    w.i32(5);
    // When the array is shared, both lists point at 7 and no object 8 may be referred to, because
    // none is written below.
    w.reference(shared_empty ? 7 : 8);
    w.i32(complete.size());
    w.i32(complete.version());

    w.item_array(7, recent);
    if (!shared_empty) w.item_array(8, complete);

    w.record(kMessageEnd);
    return w.take();
}

// Runs both passes and turns failures into a result with an error text. Running out of memory is
// reported the same way, while other exceptions pass through.
DecodeResult decode_save(std::span<const std::uint8_t> bytes) {
    DecodeResult result;
    try {
        // Keeps the 32-bit indexes and counts of the graph large enough for whatever the data can
        // hold.
        if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            fail("the data is too large for a save file");
        // The graph's names are views into bytes, which is fine as the graph does not outlive this
        // call and its names are copied where an error text needs them.
        Graph graph = Parser(bytes).run();
        result = Mapper(graph).run();
    } catch (const Fail& e) {
        // Callers can rely on the save being absent whenever an error is set.
        result.save.reset();
        result.error = e.message;
    } catch (const std::bad_alloc&) {
        result.save.reset();
        result.error = "out of memory";
    }
    return result;
}

}  // namespace qm
