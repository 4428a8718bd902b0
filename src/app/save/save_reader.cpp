// The save file's reader: any MS-NRBF stream whose root is the hub's record, members matched by name.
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

// Maps the root object of a parsed graph onto the save record.
class Mapper {
public:
    explicit Mapper(const Graph& g) : g_(g) {}

    // Walks the root's members in stream order and fills the fields whose names match. The order
    // in the stream does not matter, and a member that never appears leaves its field as emplace
    // made it. A wrong root, a repeated member or a value of the wrong type ends the run through
    // fail.
    DecodeResult run() {
        const Object* root = g_.find(g_.root_id);
        if (!root) fail("the root object " + std::to_string(g_.root_id) + " never appears");
        if (root->kind != Object::Class) fail("the root is " + describe_object(*root) + ", not a class");
        std::string_view name = g_.meta_of(*root).name;
        if (name != kSaveClassName)
            fail("the root is of class \"" + std::string(name) + "\", not \"" + std::string(kSaveClassName) + "\"");

        DecodeResult result;
        SaveData& s = result.save.emplace();
        std::array<bool, kMemberNames.size()> seen{};
        auto members = g_.members_of(*root);
        auto values = g_.values_of(*root);
        for (std::size_t i = 0; i < members.size(); ++i) {
            auto known = std::find(kMemberNames.begin(), kMemberNames.end(), members[i].name);
            if (known == kMemberNames.end()) continue;  // a member the record does not define: dropped
            auto k = static_cast<std::size_t>(known - kMemberNames.begin());
            if (seen[k]) fail("member " + std::string(*known) + " appears twice");
            // Set before the null check, so a null member followed by a second one of the same
            // name still counts as a repeat.
            seen[k] = true;
            // Class members take one value each, nulls included, so one index serves both spans.
            const Value& v = values[i];
            std::string_view member = *known;
            if (v.kind == Value::Null) {
                // The field stays unset and the name is listed, which lets the caller tell a null
                // member from an absent one.
                result.null_members.emplace_back(member);
                continue;
            }
            // The case numbers are positions in kMemberNames. Reordering or inserting a name there
            // without changing these cases would put values into the wrong fields.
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
            // The result of find is dereferenced unchecked, so the graph must hold no reference to
            // an object that is not in it.
            case Value::Ref: return describe_object(*g_.find(v.v));
        }
        return "?";
    }

    [[noreturn]] void wrong_type(const Value& v, std::string_view member, const char* expected) const {
        fail("member " + std::string(member) + " is " + describe(v) + ", not " + expected);
    }

    // The position of the name among the members is also the offset of its value from o.first.
    // With duplicate names the first one wins, and an unknown name gives nullptr. The object must
    // be of kind Class.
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
        if (v.kind == kind) return v.v;
        if (v.kind != Value::Ref) return std::nullopt;
        const Object& o = *g_.find(v.v);
        if (o.kind != Object::Class || g_.meta_of(o).name != box_class) return std::nullopt;
        auto members = g_.members_of(o);
        if (members.size() != 1 || members[0].name != "m_value") return std::nullopt;
        // The class has exactly one member at this point, so its value is the one at o.first.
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

    // Gives nullptr for anything but a reference to an Int32 array, which leaves the caller free
    // to try another form or to report the mismatch.
    const Object* int32_array(const Value& v) const {
        if (v.kind != Value::Ref) return nullptr;
        const Object* o = g_.find(v.v);
        return o->kind == Object::PrimitiveArray && o->element == kInt32 ? o : nullptr;
    }

    std::vector<std::int32_t> int_array(const Value& v, std::string_view member) const {
        const Object* o = int32_array(v);
        if (!o) wrong_type(v, member, "an array of Int32");
        auto first = g_.ints.begin() + o->first;
        return {first, first + o->count};
    }

    // An ArrayList (or any list with the same members, such as List<int>): `_items`, `_size`, `_version`.
    IntList list(const Value& v, std::string_view member) const {
        const Object* o = v.kind == Value::Ref ? g_.find(v.v) : nullptr;
        if (!o || o->kind != Object::Class) wrong_type(v, member, "a list");
        // Fetches a member the list cannot do without. The pointer leads into the graph's values,
        // so it stays good for the rest of this method.
        auto part = [&](std::string_view name) {
            const Value* p = member_value(*o, name);
            if (!p) fail("list " + std::string(member) + " has no member " + std::string(name));
            return p;
        };
        const Value* items = part("_items");
        std::int32_t size = integer(*part("_size"), std::string(member) + "._size");
        std::int32_t version = integer(*part("_version"), std::string(member) + "._version");

        std::vector<std::int32_t> out;
        std::int32_t capacity = 0;
        if (const Object* ints = int32_array(*items)) {
            capacity = ints->length;
            // The check must come before the copy, since size sets how far the iterator runs. With
            // 4 slots and a size of 2, the first two ints are copied and the capacity stays 4; a
            // size of 5 or -1 is refused.
            if (size < 0 || size > capacity) fail("list " + std::string(member) + " has a bad _size");
            auto first = g_.ints.begin() + ints->first;
            out.assign(first, first + size);
        } else if (items->kind == Value::Ref && g_.find(items->v)->kind == Object::SlotArray) {
            const Object& slots = *g_.find(items->v);
            capacity = slots.length;
            if (size < 0 || size > capacity) fail("list " + std::string(member) + " has a bad _size");
            out.reserve(static_cast<std::size_t>(size));
            for (const Value& slot : g_.values_of(slots)) {
                // Slots past _size are spare capacity and are not looked at, so their nulls do no
                // harm. A null before that point fails in unbox, so a run of nulls standing as one
                // value cannot upset the item count.
                if (static_cast<std::int32_t>(out.size()) == size) break;
                auto i = unbox(slot, Value::Int32, "System.Int32");
                if (!i) wrong_type(slot, std::string(member) + " item " + std::to_string(out.size()), "Int32");
                out.push_back(*i);
            }
        } else if (items->kind == Value::Null && size == 0) {
            // A list may have no item array at all, but only when it claims no items. A null
            // _items with a size of 1 goes to the error below.
            capacity = 0;
        } else {
            wrong_type(*items, std::string(member) + "._items", "an array");
        }
        return IntList::from_loaded(std::move(out), capacity, version);
    }

    const Graph& g_;
};

}  // namespace

// Parses the bytes into a graph, then maps the graph onto the record. Problems found on the way
// are thrown as Fail and turned into the error text here, so callers test the result and need not
// catch Fail.
DecodeResult decode_save(std::span<const std::uint8_t> bytes) {
    DecodeResult result;
    try {
        // Checked before parsing, so that offsets and counts taken from the data fit a signed
        // 32-bit number.
        if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            fail("the data is too large for a save file");
        Graph graph = parse(bytes);
        result = Mapper(graph).run();
    } catch (const Fail& e) {
        // Makes sure that a result carrying an error carries no save.
        result.save.reset();
        result.error = e.message;
    } catch (const std::bad_alloc&) {
        result.save.reset();
        result.error = "out of memory";
    }
    return result;
}

}  // namespace qm
