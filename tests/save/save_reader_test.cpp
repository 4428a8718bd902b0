// The reader on streams written by hand: what other MS-NRBF writers may produce, and what must be refused.
#include "app/save/save_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "save/nrbf_builder.h"

namespace {

using qm::test::Bytes;

const char* const kArrayList = "System.Collections.ArrayList";

// One member of a class record written with types: name, BinaryType, additional info, value.
struct Field {
    std::string name;
    std::uint8_t type;
    // Empty for types that need none, such as 1 (string) and 2 (object). Types 0 and 7 take a
    // primitive code, 3 a class name, and 4 a class name followed by a library id.
    Bytes info;
    Bytes value;
};

// The additional info for BinaryType 0 (primitive) and 7 (primitive array): one code byte, for
// example 8 for Int32 or 1 for Boolean.
Bytes prim(std::uint8_t p) { return Bytes().u8(p); }

// Each field is spread over four passes, because the format stores all names, then all type bytes,
// then all infos, then all values. Writing a field in one piece would shift everything after it.
Bytes class_record(std::int32_t id, std::string_view name, const std::vector<Field>& fields,
                   bool system = false) {
    Bytes b;
    b.u8(system ? 4 : 5).i32(id).str(name).i32(static_cast<std::int32_t>(fields.size()));
    for (const auto& f : fields) b.str(f.name);
    for (const auto& f : fields) b.u8(f.type);
    for (const auto& f : fields) b.add(f.info);
    // Only record type 5 carries a library id; type 4, the system class, has none. Id 2 must
    // already be declared, which stream() does before the root class.
    if (!system) b.i32(2);
    for (const auto& f : fields) b.add(f.value);
    return b;
}

// The nine members as the hub writes them: arrays 3 and 4, lists 5 and 6.
std::vector<Field> nine() {
    return {
        {"current_game_version", 7, prim(8), Bytes().ref(3)},
        {"game_locker", 7, prim(8), Bytes().ref(4)},
        {"recent_games_arr", 3, Bytes().str(kArrayList), Bytes().ref(5)},
        {"complete_games_arr", 3, Bytes().str(kArrayList), Bytes().ref(6)},
        {"resume", 0, prim(1), Bytes().u8(1)},
        {"Coins", 0, prim(8), Bytes().i32(120)},
        {"unlocked_game_cnt", 0, prim(8), Bytes().i32(1)},
        {"sound_val", 0, prim(8), Bytes().i32(2)},
        {"vfx_sound", 0, prim(8), Bytes().i32(0)},
    };
}

// The name must be present, since the result of the search is dereferenced directly. The reference
// holds until the vector grows or shrinks.
Field& field(std::vector<Field>& fields, std::string_view name) {
    return *std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == name; });
}

std::vector<std::int32_t> versions() {
    std::vector<std::int32_t> v(101, 0);
    v[1] = 4;
    return v;
}
std::vector<std::int32_t> locker() {
    // The length 26 is repeated by hand where a test writes this array inline as a BinaryArray, so
    // both places must change together.
    std::vector<std::int32_t> v(26, 0);
    v[1] = 1;
    v[2] = 2;
    return v;
}

// Objects 3 to 8 as the hub writes them: recent = {6, 2} (capacity 4, version 3), complete empty.
Bytes tail() {
    Bytes b;
    b.int_array(3, versions()).int_array(4, locker());
    // Type bytes 5, 0, 0 declare an object array and two primitives. Only the primitives have
    // additional info, hence the two closing 8s for Int32.
    b.u8(4).i32(5).str(kArrayList).i32(3).str("_items").str("_size").str("_version").raw({5, 0, 0, 8, 8});
    b.ref(7).i32(2).i32(3);
    // ClassWithId: object 6 takes its member names and types from object 5, so object 5 has to be
    // written first.
    b.u8(1).i32(6).i32(5).ref(8).i32(0).i32(0);
    // An object array of length 4: two boxed integers, then record 13, which stands for a run of 2
    // nulls. The run fills the unused capacity, 2 + 2 = 4.
    b.u8(16).i32(7).i32(4).boxed_int(6).boxed_int(2).u8(13).u8(2);
    b.u8(16).i32(8).i32(0);
    return b;
}

std::vector<std::uint8_t> stream(const std::vector<Field>& fields, const Bytes& rest = tail(),
                                 std::string_view cls = "Global+SaveData") {
    Bytes b;
    b.header().library(2, "Other.Game, Version=1.2.3.4, Culture=neutral, PublicKeyToken=null");
    b.add(class_record(1, cls, fields)).add(rest).end();
    return b.b;
}

// Expects exactly the values of nine() and tail(), so a test can rearrange the stream and still
// compare against one result. A failed ASSERT leaves only this helper; the calling test goes on.
void expect_standard(const qm::DecodeResult& r) {
    ASSERT_TRUE(r) << r.error;
    const qm::SaveData& s = *r.save;
    EXPECT_EQ(s.current_game_version, versions());
    EXPECT_EQ(s.game_locker, locker());
    ASSERT_TRUE(s.recent_games_arr);
    EXPECT_EQ(s.recent_games_arr->items(), (std::vector<std::int32_t>{6, 2}));
    EXPECT_EQ(s.recent_games_arr->capacity(), 4);
    EXPECT_EQ(s.recent_games_arr->version(), 3);
    ASSERT_TRUE(s.complete_games_arr);
    EXPECT_EQ(s.complete_games_arr->size(), 0);
    EXPECT_EQ(s.complete_games_arr->capacity(), 0);
    EXPECT_EQ(s.resume, true);
    EXPECT_EQ(s.Coins, 120);
    EXPECT_EQ(s.unlocked_game_cnt, 1);
    EXPECT_EQ(s.sound_val, 2);
    EXPECT_EQ(s.vfx_sound, 0);
}

TEST(SaveReader, ReadsTheStandardLayout) { expect_standard(qm::decode_save(stream(nine()))); }

TEST(SaveReader, MembersMatchedByNameInAnyOrder) {
    auto fields = nine();
    std::reverse(fields.begin(), fields.end());
    // Reversed, the list starts vfx_sound, sound_val, unlocked_game_cnt, Coins, resume. Rotating
    // by four then puts resume first and Coins last, an order that is neither the original nor its
    // mirror image.
    std::rotate(fields.begin(), fields.begin() + 4, fields.end());
    expect_standard(qm::decode_save(stream(fields)));
}

TEST(SaveReader, ExtraMembersOfEveryKindAreDropped) {
    auto fields = nine();
    // Computes a fresh iterator at each use, because every insert may move the vector's storage.
    // The indexes count positions in the list as it has grown so far.
    auto at = [&](std::size_t i) { return fields.begin() + static_cast<std::ptrdiff_t>(i); };
    // Primitives of every size, including the variable-size Char (UTF-8) and Decimal (a string).
    fields.insert(at(0), {"ratio", 0, prim(6), Bytes().f64(0.25)});
    fields.insert(at(2), {"when", 0, prim(13), Bytes().i64(0x08D9'0000'0000'0000)});
    fields.insert(at(3), {"span", 0, prim(12), Bytes().i64(-1)});
    // These three bytes are one UTF-8 character. A reader that took Char as one byte would misread
    // every value after it.
    fields.insert(at(4), {"letter", 0, prim(3), Bytes().raw({0xE2, 0x82, 0xAC})});
    fields.insert(at(5), {"price", 0, prim(5), Bytes().str("12.50")});
    fields.insert(at(6), {"small", 0, prim(7), Bytes().i16(-3)});
    fields.push_back({"flags", 0, prim(2), Bytes().u8(7)});
    fields.push_back({"big", 0, prim(16), Bytes().i64(5)});
    // A string inline and a string by reference.
    fields.push_back({"note", 1, Bytes(), Bytes().u8(6).i32(20).str("hello")});
    fields.push_back({"note2", 1, Bytes(), Bytes().ref(20)});
    // A nested class with its own members, inline, itself holding a nested class and a reference.
    Bytes nested = class_record(21, "Global+Extra",
                                {{"a", 0, prim(8), Bytes().i32(9)},
                                 {"b", 1, Bytes(), Bytes().u8(6).i32(22).str("x")},
                                 {"inner", 4, Bytes().str("Global+Inner").i32(2),
                                  class_record(23, "Global+Inner", {{"z", 0, prim(9), Bytes().i64(1)}})},
                                 {"later", 2, Bytes(), Bytes().ref(30)}});
    // The value defines objects 21 to 23 on the spot, while its last member points forward to
    // array 30, which is written only after the root class.
    fields.push_back({"extra", 4, Bytes().str("Global+Extra").i32(2), nested});
    // The same class again through ClassWithId.
    fields.push_back({"extra2", 4, Bytes().str("Global+Extra").i32(2),
                      Bytes().u8(1).i32(24).i32(21).i32(5).null().null().ref(21)});
    // A primitive array and an object array, stored later in the stream; a boxed Int64 in an Object member.
    fields.push_back({"bytes", 7, prim(2), Bytes().ref(30)});
    fields.push_back({"objs", 5, Bytes(), Bytes().ref(31)});
    fields.push_back({"names", 6, Bytes(), Bytes().ref(32)});
    fields.push_back({"boxed", 2, Bytes(), Bytes().u8(8).u8(9).i64(-9)});
    fields.push_back({"grid", 2, Bytes(), Bytes().ref(33)});
    fields.push_back({"nothing", 2, Bytes(), Bytes().null()});

    Bytes rest = tail();
    // A primitive array holds bare values: after id 30, length 3 and type code 2 (Byte) come just
    // three bytes, with no record per element.
    rest.u8(15).i32(30).i32(3).u8(2).raw({1, 2, 3});
    // The six elements are a string, a boxed double, a reference back to the root, two nulls from
    // one run, and an inline array. The library record among them takes no slot; counting it would
    // end the array one element early.
    rest.u8(16).i32(31).i32(6).u8(6).i32(40).str("s").u8(8).u8(6).f64(1.5).ref(1).library(9, "Lib9")
        .u8(13).u8(2).u8(15).i32(41).i32(1).u8(11).i32(0);
    // The third element refers to string 40, which was defined inside the object array above, so
    // ids are shared by the whole stream and not kept per container.
    rest.u8(17).i32(32).i32(3).u8(6).i32(42).str("a").null().ref(40);
    // BinaryArray, rectangular 2 x 2 of Int16, and a single-rank array of strings.
    rest.u8(7).i32(33).u8(2).i32(2).i32(2).i32(2).u8(0).u8(7).i16(1).i16(2).i16(3).i16(4);
    // No member refers to object 34, so an object that nothing uses must be read past as well.
    rest.u8(7).i32(34).u8(0).i32(1).i32(2).u8(1).null().u8(6).i32(43).str("q");
    expect_standard(qm::decode_save(stream(fields, rest)));
}

TEST(SaveReader, ForwardAndBackwardReferences) {
    auto fields = nine();
    // Object 50 (a list) stands inline in an extra member before the member that refers back to it.
    Bytes list50 = class_record(50, kArrayList,
                                {{"_items", 5, Bytes(), Bytes().ref(51)},
                                 {"_size", 0, prim(8), Bytes().i32(1)},
                                 {"_version", 0, prim(8), Bytes().i32(1)}},
                                true);
    // Goes in first so that list 50 is already defined when complete_games_arr refers to it. The
    // same list points forward to its item array 51, so one object exercises both directions.
    fields.insert(fields.begin(), {"older", 3, Bytes().str(kArrayList), list50});
    field(fields, "complete_games_arr").value = Bytes().ref(50);
    Bytes rest = tail();
    // Length 4 is one boxed integer plus a run of 3 nulls. With _size 1 the list yields {17} and
    // keeps capacity 4.
    rest.u8(16).i32(51).i32(4).boxed_int(17).u8(13).u8(3);
    auto r = qm::decode_save(stream(fields, rest));
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.save->complete_games_arr->items(), (std::vector<std::int32_t>{17}));
    EXPECT_EQ(r.save->complete_games_arr->capacity(), 4);
}

TEST(SaveReader, ObjectsMayStandInlineAndInAnyForm) {
    auto fields = nine();
    // game_locker inline as a single-rank BinaryArray; current_game_version inline too.
    Bytes locker_array;
    // After id 4 come kind 0 (single), rank 1, length 26, element type 0 (primitive) and code 8
    // (Int32). This kind has no lower bounds, so the values follow at once.
    locker_array.u8(7).i32(4).u8(0).i32(1).i32(26).u8(0).u8(8);
    for (auto v : locker()) locker_array.i32(v);
    field(fields, "game_locker").value = locker_array;
    // Arrays 3 and 4 now stand inside the root, so the records after it leave them out; writing
    // them again would define their ids twice.
    field(fields, "current_game_version").value = Bytes().int_array(3, versions());
    // A list item boxed as a System.Int32 object, and one after a BinaryLibrary record.
    Bytes rest;
    rest.u8(4).i32(5).str(kArrayList).i32(3).str("_items").str("_size").str("_version").raw({5, 0, 0, 8, 8});
    rest.ref(7).i32(2).i32(3);
    rest.u8(1).i32(6).i32(5).ref(7).i32(0).i32(0);
    rest.library(3, "mscorlib");
    rest.u8(16).i32(7).i32(0);
    auto r = qm::decode_save(stream(fields, rest));
    ASSERT_FALSE(r);  // recent claims 2 items in an array of 0
    // Starts the trailing records afresh, as the first set was built to fail. The fields are
    // reused unchanged.
    rest = Bytes();
    rest.u8(4).i32(5).str(kArrayList).i32(3).str("_items").str("_size").str("_version").raw({5, 0, 0, 8, 8});
    rest.ref(7).i32(2).i32(3);
    rest.u8(1).i32(6).i32(5).ref(8).i32(0).i32(0);
    rest.u8(16).i32(7).i32(4);
    // The four slots are a System.Int32 object whose m_value is 6, a boxed 2, and a run of 2
    // nulls. Record 14 is the run with a 32-bit count, where record 13 has one byte. The library
    // record takes no slot.
    rest.u8(4).i32(60).str("System.Int32").i32(1).str("m_value").u8(0).u8(8).i32(6);
    rest.library(3, "mscorlib").boxed_int(2).u8(14).i32(2);
    rest.u8(16).i32(8).i32(0);
    expect_standard(qm::decode_save(stream(fields, rest)));
}

TEST(SaveReader, ClassesWrittenWithoutTypes) {
    // ClassWithMembers and SystemClassWithMembers: every value stands as a record of its own.
    Bytes b;
    b.header().library(2, "Q");
    b.u8(3).i32(1).str("Global+SaveData").i32(9);
    for (const char* n : {"current_game_version", "game_locker", "recent_games_arr", "complete_games_arr",
                          "resume", "Coins", "unlocked_game_cnt", "sound_val", "vfx_sound"})
        b.str(n);
    b.i32(2);
    // With no type bytes in the class record, a bare value would have no known width. So resume is
    // written as record 8, type 1 (Boolean), value 1, and the integers are boxed in the same way.
    b.ref(3).ref(4).ref(5).ref(6).u8(8).u8(1).u8(1).boxed_int(120).boxed_int(1).boxed_int(2).boxed_int(0);
    b.int_array(3, versions()).int_array(4, locker());
    b.u8(2).i32(5).str(kArrayList).i32(3).str("_items").str("_size").str("_version");
    b.ref(7).boxed_int(2).boxed_int(3);
    // Object 6 inherits metadata without types from object 5, so its two integers must be boxed
    // here, while tail() writes them bare.
    b.u8(1).i32(6).i32(5).ref(8).boxed_int(0).boxed_int(0);
    b.u8(16).i32(7).i32(4).boxed_int(6).boxed_int(2).u8(13).u8(2);
    b.u8(16).i32(8).i32(0);
    b.end();
    expect_standard(qm::decode_save(b.b));
}

TEST(SaveReader, MissingOrNullVersionArray) {
    auto fields = nine();
    fields.erase(fields.begin());
    auto r = qm::decode_save(stream(fields));
    ASSERT_TRUE(r) << r.error;
    EXPECT_FALSE(r.save->current_game_version);
    // Tells the two cases apart: an absent member and a stored null both leave the field empty,
    // but only the stored null is listed in null_members.
    EXPECT_TRUE(r.null_members.empty());
    EXPECT_EQ(r.save->Coins, 120);

    fields = nine();
    field(fields, "current_game_version").value = Bytes().null();
    r = qm::decode_save(stream(fields));
    ASSERT_TRUE(r) << r.error;
    EXPECT_FALSE(r.save->current_game_version);
    EXPECT_EQ(r.null_members, (std::vector<std::string>{"current_game_version"}));
    EXPECT_EQ(r.save->game_locker, locker());
}

TEST(SaveReader, OtherMembersMayBeMissingToo) {
    std::vector<Field> fields = {{"Coins", 0, prim(8), Bytes().i32(7)}};
    // Nothing has to follow the root, because Coins is held inline and no member refers to another
    // object.
    auto r = qm::decode_save(stream(fields, Bytes()));
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.save->Coins, 7);
    EXPECT_FALSE(r.save->game_locker);
    EXPECT_FALSE(r.save->recent_games_arr);
    EXPECT_FALSE(r.save->resume);
}

TEST(SaveReader, HugeCapacityCostsNoMemory) {
    auto fields = nine();
    Bytes rest;
    rest.int_array(3, versions()).int_array(4, locker());
    rest.u8(4).i32(5).str(kArrayList).i32(3).str("_items").str("_size").str("_version").raw({5, 0, 0, 8, 8});
    rest.ref(7).i32(1).i32(3);
    // Both lists share array 7, so its huge length must be cheap for each of them.
    rest.u8(1).i32(6).i32(5).ref(7).i32(1).i32(3);
    // One item and a run of 2147483646 nulls add up to the largest Int32. Expanding the run would
    // need over two billion slots, so it has to stay a count; only the first _size items are
    // wanted.
    rest.u8(16).i32(7).i32(2147483647).boxed_int(5).u8(14).i32(2147483646);
    auto r = qm::decode_save(stream(fields, rest));
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.save->recent_games_arr->capacity(), 2147483647);
    EXPECT_EQ(r.save->recent_games_arr->items(), (std::vector<std::int32_t>{5}));
}

TEST(SaveReader, DeepNestingNeedsNoStack) {
    auto fields = nine();
    Bytes deep;
    constexpr int kDepth = 200000;
    // Each array has length 1 and its only element is the next array, closed by one null at the
    // bottom. Recursing once per level would go 200000 calls deep. Ids start at 1000 to stay clear
    // of the other objects.
    for (int i = 0; i < kDepth; ++i) deep.u8(16).i32(1000 + i).i32(1);
    deep.null();
    fields.push_back({"deep", 5, Bytes(), deep});
    expect_standard(qm::decode_save(stream(fields)));
}

// ---------------------------------------------------------------------------------------------------------
// Refusals

void expect_error(const std::vector<std::uint8_t>& bytes, std::string_view mentions) {
    auto r = qm::decode_save(bytes);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error.find(mentions), std::string::npos) << r.error;
}

TEST(SaveReader, RefusesAnotherRootClass) {
    expect_error(stream(nine(), tail(), "Global+Settings"), "Global+Settings");
    Bytes b;
    // The root is an int array here, so the refusal concerns the kind of root object and not a
    // class name.
    b.header(3).add(Bytes().int_array(3, {1})).end();
    expect_error(b.b, "root");
}

TEST(SaveReader, RefusesKnownMembersOfAnotherType) {
    auto fields = nine();
    field(fields, "Coins") = {"Coins", 1, Bytes(), Bytes().u8(6).i32(20).str("50")};
    expect_error(stream(fields), "Coins");

    fields = nine();
    // The value 50 would fit an Int32, yet the declared Int64 is refused: the type decides, not
    // the range.
    field(fields, "Coins") = {"Coins", 0, prim(9), Bytes().i64(50)};
    expect_error(stream(fields), "Coins");

    fields = nine();
    field(fields, "resume") = {"resume", 0, prim(8), Bytes().i32(0)};
    expect_error(stream(fields), "resume");

    fields = nine();
    // The member is declared as a string array, matching the object put in below, so the wrong
    // type is the only thing to refuse.
    field(fields, "game_locker") = {"game_locker", 6, Bytes(), Bytes().ref(4)};
    // Replace object 4 by a string array.
    Bytes other;
    other.int_array(3, versions());
    other.u8(17).i32(4).i32(2).u8(6).i32(90).str("1").null();
    Bytes full = tail();
    // The byte length of the first two arrays in tail(). Copying from there on keeps the lists and
    // their item arrays while object 4 is replaced.
    std::size_t skip = Bytes().int_array(3, versions()).int_array(4, locker()).b.size();
    other.b.insert(other.b.end(), full.b.begin() + static_cast<std::ptrdiff_t>(skip), full.b.end());
    expect_error(stream(fields, other), "game_locker");

    fields = nine();
    field(fields, "recent_games_arr").value = Bytes().ref(3);  // an int array is not a list
    expect_error(stream(fields), "recent_games_arr");
}

TEST(SaveReader, RefusesListItemsThatAreNotIntegers) {
    Bytes rest;
    rest.int_array(3, versions()).int_array(4, locker());
    rest.u8(4).i32(5).str(kArrayList).i32(3).str("_items").str("_size").str("_version").raw({5, 0, 0, 8, 8});
    rest.ref(7).i32(2).i32(3);
    // The other list shares the array but has _size 0, so it counts none of the items and the
    // error must come from recent_games_arr.
    rest.u8(1).i32(6).i32(5).ref(7).i32(0).i32(0);
    // The string sits at index 1, inside the two counted items. The nulls behind it are spare
    // capacity and no reason to refuse.
    rest.u8(16).i32(7).i32(4).boxed_int(6).u8(6).i32(70).str("2").u8(13).u8(2);
    expect_error(stream(nine(), rest), "recent_games_arr");
}

TEST(SaveReader, RefusesReferencesToObjectsThatNeverAppear) {
    auto fields = nine();
    // The member is unknown and would be dropped, but its reference must still lead to an object
    // somewhere in the stream.
    fields.push_back({"ghost", 2, Bytes(), Bytes().ref(999)});
    expect_error(stream(fields), "999");
}

TEST(SaveReader, RefusesDamagedStreams) {
    expect_error({}, "truncated");
    // Byte 11 is the end record, which cannot stand where the header is due.
    expect_error({11}, "header");
    auto good = stream(nine());
    auto no_end = good;
    // Drops only the one-byte end record. All objects are complete, so this shows that the end
    // record itself is required.
    no_end.pop_back();
    expect_error(no_end, "truncated");
    // A length that the data cannot hold.
    Bytes b;
    // Claims 2147483647 Int32 values, about 8 GiB, with a single one present. The length has to be
    // checked against the bytes left before anything is allocated for it.
    b.header().u8(15).i32(3).i32(2147483647).u8(8).i32(1).end();
    expect_error(b.b, "exceeds");
    // A member count that the data cannot hold.
    Bytes c;
    // Even an empty name takes one byte, so a million members cannot fit in what follows.
    c.header().u8(5).i32(1).str("Global+SaveData").i32(1000000).end();
    expect_error(c.b, "exceeds");
    // Two objects with one id.
    auto fields = nine();
    // Id 3 is already used by the version array in tail().
    fields.push_back({"twin", 1, Bytes(), Bytes().u8(6).i32(3).str("x")});
    expect_error(stream(fields), "twice");
}

}  // namespace
