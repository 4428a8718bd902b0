// The MS-NRBF side of the save file, shared by its writer and its reader: the format's enumerations, and the
// flat object graph that the reader parses a stream into before the root is mapped onto SaveData.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::nrbf {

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
    kNull = 17,
    kString = 18,
};

constexpr std::string_view kArrayListClass = "System.Collections.ArrayList";
constexpr std::string_view kLibrarySuffix = ", Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

constexpr std::array<std::string_view, 9> kMemberNames = {
    "current_game_version", "game_locker", "recent_games_arr", "complete_games_arr", "resume",
    "Coins", "unlocked_game_cnt", "sound_val", "vfx_sound",
};

struct Fail {
    std::string message;
};

[[noreturn]] inline void fail(std::string message) { throw Fail{std::move(message)}; }

// Bytes of a fixed-size primitive, 0 for the variable-size ones (Char, Decimal, String), -1 for no primitive.
inline int primitive_size(std::uint8_t p) {
    switch (p) {
        case kBoolean: case kByte: case kSByte: return 1;
        case kInt16: case kUInt16: return 2;
        case kInt32: case kUInt32: case kSingle: return 4;
        case kInt64: case kUInt64: case kDouble: case kTimeSpan: case kDateTime: return 8;
        case kChar: case kDecimal: case kString: return 0;
        default: return -1;
    }
}

inline std::string primitive_name(std::uint8_t p) {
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

struct Object {
    enum Kind : std::uint8_t { Class, String, PrimitiveArray, SlotArray };
    std::int32_t id = 0;
    Kind kind = Class;
    std::uint8_t element = 0;    // PrimitiveArray: element primitive; SlotArray: element BinaryType
    std::uint32_t meta = 0;      // Class: index into metas
    std::uint32_t first = 0;     // Class/SlotArray: values; Int32 PrimitiveArray: ints
    std::uint32_t count = 0;
    std::int32_t length = 0;     // arrays: number of slots
};

class Graph {
public:
    std::vector<ClassMeta> metas;
    std::vector<Member> members;
    std::vector<Object> objects;
    std::vector<Value> values;
    std::vector<std::int32_t> ints;
    std::int32_t root_id = 0;

    const Object* find(std::int32_t id) const {
        auto it = std::lower_bound(index_.begin(), index_.end(), std::pair{id, std::uint32_t{0}});
        return it != index_.end() && it->first == id ? &objects[it->second] : nullptr;
    }

    void build_index() {
        index_.reserve(objects.size());
        for (std::uint32_t i = 0; i < objects.size(); ++i) index_.emplace_back(objects[i].id, i);
        std::sort(index_.begin(), index_.end());
        for (std::size_t i = 1; i < index_.size(); ++i)
            if (index_[i].first == index_[i - 1].first)
                fail("object " + std::to_string(index_[i].first) + " is defined twice");
        for (const Value& v : values)
            if (v.kind == Value::Ref && !find(v.v))
                fail("reference to object " + std::to_string(v.v) + ", which never appears");
    }

    const ClassMeta& meta_of(const Object& o) const { return metas[o.meta]; }
    std::span<const Member> members_of(const Object& o) const {
        const ClassMeta& m = metas[o.meta];
        return {members.data() + m.first_member, m.member_count};
    }
    std::span<const Value> values_of(const Object& o) const { return {values.data() + o.first, o.count}; }

private:
    std::vector<std::pair<std::int32_t, std::uint32_t>> index_;
};

// Parses a whole stream into its graph; throws Fail on anything it cannot read.
Graph parse(std::span<const std::uint8_t> bytes);

}  // namespace qm::nrbf
