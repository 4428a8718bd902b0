// The MS-NRBF reader's first half: the records of a stream into a flat object graph, without recursion and
// with every length bounded by the bytes left.
#include "app/save/nrbf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

namespace qm::nrbf {
namespace {

// A bounds-checked reader over bytes it does not own. Each read passes through need() before it
// touches the data, so a short stream ends in Fail and not in an out-of-range access. pos_
// therefore never exceeds the size of the input, which keeps the unsigned subtraction in
// remaining() from wrapping.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

    // Compares with the bytes left instead of adding n to pos_, since that sum could wrap for a
    // huge n. The position in the message is the end of the input, not the place where the read
    // began.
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
    // Little-endian whatever the host: the bytes 2C 01 00 00 give 300. The shifts work on unsigned
    // values, so a top byte of 0x80 or more gives a negative result without overflowing a signed
    // shift.
    std::int32_t i32() {
        need(4);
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
        // Dividing the bytes left avoids the overflow that multiplying n by unit could cause. With
        // 10 bytes left and a unit of 4, 10 / 4 is 2, so a count of 3 is refused. A unit of 0
        // turns this bound off for callers whose elements need no bytes of their own.
        if (unit && static_cast<std::size_t>(n) > remaining() / unit)
            fail(std::string(what) + " " + std::to_string(n) + " at byte " + std::to_string(at) +
                 " exceeds the data left");
        return n;
    }
    // Reads a string whose length comes first, seven bits per byte with the lowest group first; a
    // set high bit means another byte follows. The bytes AC 02 give 0x2C + (2 << 7) = 300. The
    // result is a view into the input, not a copy.
    std::string_view lps() {
        std::size_t at = pos_;
        std::uint64_t length = 0;
        for (int shift = 0;; shift += 7) {
            // At most five length bytes are accepted, at shifts 0 to 28. Five groups can hold 35
            // bits, so the length is gathered in 64 bits and compared with the 32-bit maximum only
            // afterwards.
            if (shift == 35) fail("bad string length at byte " + std::to_string(at));
            std::uint8_t b = u8();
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

// Parses the records without recursion: objects nested inline are handled through an explicit stack of
// frames, and values wait on one shared stack until their object is complete.
class Parser {
public:
    explicit Parser(std::span<const std::uint8_t> bytes) : in_(bytes) {}

    // Reads the header, then takes one step per round: with no frame open it expects a top-level
    // record, otherwise it fills the next slot of the innermost frame or closes that frame.
    // MessageEnd is accepted only between top-level objects, and bytes after it are not looked at.
    // The graph is moved out at the end, so a Parser serves for one run.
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
            // A full frame is closed before anything else is read, because the next byte already
            // belongs to the enclosing object or to the top level. If the enclosing frame is full
            // as well, the next round closes it.
            if (f.next == f.total) {
                end_frame();
                continue;
            }
            const Object& o = g_.objects[f.object];
            if (o.kind == Object::Class) {
                const Member& m = g_.members[g_.metas[o.meta].first_member + f.next];
                // A member declared as primitive stands as bare bytes with no record type before
                // it, so its declared type decides how much to read. Array slots and other
                // members, including those of classes written without types, start with a record
                // byte and go to read_value_record.
                if (m.type == kTypePrimitive) {
                    pending_.push_back(read_primitive(m.primitive));
                    ++f.next;
                    continue;
                }
            }
            read_value_record();
        }
        // References may point forwards, so they can be checked only once the last object has been
        // read. This step also sorts the ids that Graph::find searches.
        g_.build_index();
        return std::move(g_);
    }

private:
    // An object whose members or slots are still being read. It is held by index because
    // g_.objects can reallocate as nested objects are added. pending_start is the height of
    // pending_ when the frame was opened: what lies at or above it belongs to this object or to
    // one nested in it.
    struct Frame {
        std::uint32_t object;
        std::int64_t next;
        std::int64_t total;
        std::size_t pending_start;
    };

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
        in_.i32();  // LibraryId: names of libraries are not needed to read the data
        in_.lps();
    }

    // Keeps the value of an Int32 or a Boolean only. Other primitives are read past so that the
    // cursor lands on the next item, and just their type is remembered.
    Value read_primitive(std::uint8_t p) {
        Value v;
        switch (p) {
            case kInt32:
                v.kind = Value::Int32;
                v.v = in_.i32();
                return v;
            case kBoolean:
                v.kind = Value::Bool;
                v.v = in_.u8() != 0;
                return v;
            case kChar: {
                std::size_t at = in_.position();
                std::uint8_t lead = in_.u8();
                // The lead byte of a UTF-8 character tells how many bytes follow: for 0xE2,
                // masking with 0xF0 gives 0xE0, so two more are skipped. The value 4 marks a byte
                // that cannot start a character, such as 0x80 or 0xF8.
                std::size_t more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                                                  : (lead & 0xF8) == 0xF0 ? 3 : 4;
                if (more == 4) fail("bad Char at byte " + std::to_string(at));
                in_.skip(more);
                break;
            }
            // A Decimal is stored as length-prefixed text, so it is passed over just like a
            // String.
            case kDecimal: case kString:
                in_.lps();
                break;
            default: {
                int size = primitive_size(p);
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
        // A library record may stand in front of the object that needs it, even in the middle of a
        // member list. It fills no slot, so f.next stays put, while `at` moves on so that a later
        // error names the record that caused it.
        while (r == kBinaryLibrary) {
            read_library();
            at = in_.position();
            r = in_.u8();
        }
        switch (r) {
            case kMemberPrimitiveTyped: {
                std::uint8_t p = in_.u8();
                // read_primitive would refuse this type too, but would report the position after
                // the type byte; here the message points at the byte itself, one past the record
                // type.
                if (p == kNull) fail("bad primitive type 17 at byte " + std::to_string(at + 1));
                pending_.push_back(read_primitive(p));
                ++f.next;
                return;
            }
            case kMemberReference: {
                Value v;
                v.kind = Value::Ref;
                // Only the id is stored. The target may come later in the stream, so build_index
                // does the check that it exists.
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

    void add_nulls(Frame& f, std::int64_t n, bool in_class, std::size_t at) {
        // A run of nulls is one value, so that a short record covering many slots costs no memory; class
        // members take one value each and no writer runs nulls over them.
        if (n < 1 || n > f.total - f.next || (in_class && n != 1))
            fail("bad null count at byte " + std::to_string(at));
        // Neighbouring nulls of an array are merged: a run of 3 followed by a single null becomes
        // one Null with v = 4. An array's count of values can thus be smaller than its length.
        // Comparing with pending_start keeps the run from being added to a null of the enclosing
        // object. The sum fits in 32 bits because the check above limits it to the array's slots.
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

    // Returns an index and not a pointer, as members can reallocate when later classes are added.
    // The new members keep the default type Object until read_class_meta overwrites it.
    std::vector<Member>::size_type read_member_names(std::int32_t count) {
        std::size_t first = g_.members.size();
        for (std::int32_t i = 0; i < count; ++i) g_.members.push_back(Member{in_.lps()});
        return first;
    }

    // Consumes whatever follows a type byte: a primitive type, a class name, a class name with a
    // library id, or nothing. Only the primitive type is kept, but the rest must be read for the
    // next entry to start at the right byte.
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
        // Each member needs at least one byte for the length of its name and, with types, one more
        // for its type. That bounds the count before the loops add members.
        std::int32_t count = in_.count(with_types ? 2 : 1, "member count");
        meta.first_member = static_cast<std::uint32_t>(read_member_names(count));
        meta.member_count = static_cast<std::uint32_t>(count);
        if (with_types) {
            // Two passes are needed because the stream lists the type bytes of the whole class
            // first and the additional information after them, in the same member order.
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
        // Registered before the object's members are read, so an object of the same class nested
        // inside it can already refer to this id through a ClassWithId record.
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
        o.id = in_.i32();
        switch (r) {
            case kClassWithId: {
                std::int32_t meta_id = in_.i32();
                auto it = meta_by_id_.find(meta_id);
                if (it == meta_by_id_.end())
                    fail("object " + std::to_string(o.id) + " uses class metadata " + std::to_string(meta_id) +
                         ", which is not defined before it");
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
                if (o.length < 0) fail("negative array length at byte " + std::to_string(at - 4));
                // The elements follow the header directly and are consumed here, so slots stays 0
                // and no frame is opened.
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
        // The reference must be pushed before the frame below records pending_.size(). It then
        // lies under the new object's pending_start and counts as a value of the enclosing object;
        // in the other order the new object would take it as its own.
        if (inline_value) {
            Value v;
            v.kind = Value::Ref;
            v.v = o.id;
            pending_.push_back(v);
        }
        // An object without slots gets no frame and keeps count 0 in its slot range, so values_of
        // gives an empty span for an empty class or slot array.
        if (slots > 0) frames_.push_back(Frame{index, 0, slots, pending_.size()});
    }

    // BinaryArray: any rank; primitive elements are read at once, others as slots. Returns the slot count.
    std::int64_t read_binary_array_header(Object& o) {
        std::size_t at = in_.position();
        std::uint8_t shape = in_.u8();
        if (shape > 5) fail("bad array shape " + std::to_string(shape) + " at byte " + std::to_string(at));
        std::int32_t rank = in_.count(4, "array rank");
        if (rank < 1) fail("bad array rank at byte " + std::to_string(at + 1));
        std::int64_t total = 1;
        for (std::int32_t i = 0; i < rank; ++i) {
            // The dimensions are flattened into one slot count: lengths 3 and 4 give 12. Before
            // each step the total is below 2^31 and so is the factor, so the 64-bit product cannot
            // overflow before it is checked.
            total *= in_.count(0, "array length");
            if (total > std::numeric_limits<std::int32_t>::max()) fail("array too large at byte " +
                                                                       std::to_string(at));
        }
        // Shapes 3 and above carry one 32-bit lower bound per dimension. The bounds do not affect
        // the number of slots, so they are skipped.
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
            // The elements are already consumed; returning 0 keeps begin_object from opening a
            // frame that would wait for them again.
            return 0;
        }
        o.kind = Object::SlotArray;
        o.element = type;
        return total;
    }

    void read_primitive_elements(Object& o, std::size_t at) {
        int size = primitive_size(o.element);
        if (size < 0 || o.element == kString)
            fail("bad array element type " + std::to_string(o.element) + " at byte " + std::to_string(at));
        auto length = static_cast<std::size_t>(o.length);
        // Char and Decimal have size 0 here but take at least one byte each, so 1 is used for
        // them, which also avoids a division by zero. With 40 bytes left, an Int32 array may have
        // 40 / 4 = 10 elements and a length of 11 is refused.
        if (length > in_.remaining() / static_cast<std::size_t>(std::max(size, 1)))
            fail("array length " + std::to_string(o.length) + " exceeds the data left");
        // Int32 elements are the only ones stored, as one run in g_.ints. For other types the
        // object keeps its element type and length, and the data is passed over: in one skip for a
        // fixed size, one by one where each element decides its own size.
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

    // Moves the finished object's values from the top of pending_ to one contiguous run in
    // g_.values. Nested objects close first and take their own values away, leaving just their
    // references. With pending_start 2 and 5 values pending, count becomes 3 and pending_ shrinks
    // back to 2, ready for the enclosing object's next value.
    void end_frame() {
        Frame f = frames_.back();
        frames_.pop_back();
        Object& o = g_.objects[f.object];
        o.first = static_cast<std::uint32_t>(g_.values.size());
        o.count = static_cast<std::uint32_t>(pending_.size() - f.pending_start);
        g_.values.insert(g_.values.end(), pending_.begin() + static_cast<std::ptrdiff_t>(f.pending_start),
                         pending_.end());
        pending_.resize(f.pending_start);
    }

    Cursor in_;
    Graph g_;
    std::vector<Frame> frames_;
    std::vector<Value> pending_;
    std::map<std::int32_t, std::uint32_t> meta_by_id_;  // ordered: lookups cost log n whatever the ids
};

}  // namespace

// Class and member names in the graph are views into `bytes`, so the buffer must outlive the
// graph.
Graph parse(std::span<const std::uint8_t> bytes) { return Parser(bytes).run(); }

}  // namespace qm::nrbf
