/*
 * Checks JsonValue from the outside: documents are parsed from literal text, then read back as
 * text, looked up, copied and moved. Most tests start from parsed(), which records a failure and
 * hands on a default value so the rest of the test can still run. Lookups answer with a null value
 * instead of failing, so a chain of them needs no check between its steps. The last test builds
 * its value straight from nlohmann::json, since parsing would refuse the bytes it needs.
 */
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace qm {
namespace {

// The message after << is only evaluated when the expectation fails, so error() is asked of a
// failed parse alone.
JsonValue parsed(std::string_view text) {
    auto value = JsonValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text << ": " << value.error();
    return value ? *value : JsonValue();
}

TEST(JsonText, ReadsEveryKindAsTheHubExpects) {
    struct Case {
        const char* document;
        const char* text;
    };
    // A top-level string gives its bare characters and null gives nothing, while a container gives
    // compact JSON in which a nested null is spelled out. Numbers follow the form JavaScript uses:
    // the shortest digits that identify the double, padded with zeros. 18446744073709551615 rounds
    // to 2^64, whose shortest digits are 18446744073709552, so three zeros follow. Exponents start
    // at 1e21 and below 0.000001, and minus zero loses its sign.
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("with \"quotes\" and \u00e9")", "with \"quotes\" and \xc3\xa9"},
        {R"("")", ""},
        {"7", "7"},
        {"-3", "-3"},
        {"0", "0"},
        {"9007199254740992", "9007199254740992"},
        {"18446744073709551615", "18446744073709552000"},
        {"-9223372036854775808", "-9223372036854776000"},
        {"123456789012345683968", "123456789012345680000"},
        {"1.5", "1.5"},
        {"-0.25", "-0.25"},
        {"0.1", "0.1"},
        {"2.0", "2"},
        {"100000.0", "100000"},
        {"123456789012.5", "123456789012.5"},
        {"0.000001", "0.000001"},
        {"1e-7", "1e-7"},
        {"1.5e-7", "1.5e-7"},
        {"-2.5e-10", "-2.5e-10"},
        {"-0.0", "0"},
        {"999999999999999900000", "999999999999999900000"},
        {"1e21", "1e+21"},
        {"1.25e21", "1.25e+21"},
        {"1e100", "1e+100"},
        {"true", "true"},
        {"false", "false"},
        {"null", ""},
        {R"({"a": 1, "b": [true, null]})", R"({"a":1,"b":[true,null]})"},
        {"[ 1 , \"x\" ]", R"([1,"x"])"},
        {"{}", "{}"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.document).text(), c.text) << c.document;
}

TEST(JsonText, FloatsReadBackAsTheSameNumber) {
    // The last two are the smallest positive and the largest finite double, where a digit too few
    // would read back as another number or as none. The numbers are compared, not the spellings.
    for (const char* document : {"0.1", "0.3", "3.141592653589793", "1e-300", "5e-324", "1.7976931348623157e308"}) {
        const std::string text = parsed(document).text();
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), std::strtod(document, nullptr)) << document << " -> " << text;
    }
}

TEST(JsonLookup, WrongKindsAndMissingThingsReadNull) {
    const JsonValue doc = parsed(R"({"list": [10, {"deep": "yes"}], "name": "q", "n": 4})");
    struct Case {
        const char* what;
        JsonValue value;
    };
    // Each entry asks for something the value cannot have. The list holds two elements, so index 2
    // is the first past its end, and the key "0" must not be taken for an index.
    const Case nulls[] = {
        {"absent member", doc.member("nothing")},
        {"member of a string", doc.member("name").member("x")},
        {"member of a number", doc.member("n").member("x")},
        {"member of an array", doc.member("list").member("0")},
        {"element of an object", doc.element(0)},
        {"element of a string", doc.member("name").element(0)},
        {"element past the end", doc.member("list").element(2)},
        {"chain through null", doc.member("a").member("b").element(3).member("c")},
    };
    for (const auto& c : nulls) {
        EXPECT_TRUE(c.value.is_null()) << c.what;
        EXPECT_EQ(c.value.text(), "") << c.what;
        EXPECT_EQ(c.value.count(), 0u) << c.what;
    }
    EXPECT_EQ(doc.member("list").element(1).member("deep").text(), "yes");
    EXPECT_EQ(doc.member("list").element(0).text(), "10");
}

TEST(JsonLookup, MembersKeepTheOrderTheDocumentWroteThem) {
    // The feed's cell names its value's kind by its first member as written, not by the alphabet.
    const JsonValue cell = parsed(R"({"stringValue": "NETA", "boolValue": false})");
    EXPECT_EQ(cell.member_at(0).text(), "NETA");
    EXPECT_EQ(cell.member_at(1).text(), "false");
    EXPECT_EQ(cell.dump(), R"({"stringValue":"NETA","boolValue":false})");
    // Sorted keys would put y before z and a before b, so this covers the outer and the nested
    // object.
    EXPECT_EQ(parsed(R"({"z": {"b": 1, "a": 2}, "y": 0})").text(), R"({"z":{"b":1,"a":2},"y":0})");
}

TEST(JsonLookup, CountsAndKinds) {
    const JsonValue doc = parsed(R"({"a": [1, 2, 3], "b": {"x": 1, "y": 2}, "s": "abc", "z": null})");
    EXPECT_EQ(doc.count(), 4u);
    EXPECT_EQ(doc.member("a").count(), 3u);
    EXPECT_EQ(doc.member("b").count(), 2u);
    EXPECT_EQ(doc.member("s").count(), 0u) << "a string has no members, whatever its length";
    EXPECT_TRUE(doc.has_member("z")) << "a member that is null is still there";
    EXPECT_FALSE(doc.has_member("q"));
    EXPECT_FALSE(doc.member("a").has_member("0"));
    EXPECT_TRUE(doc.is_object());
    EXPECT_TRUE(doc.member("a").is_array());
    EXPECT_TRUE(doc.member("s").is_string());
    EXPECT_TRUE(doc.member("a").element(0).is_number());
    EXPECT_FALSE(doc.member("s").is_number());
    EXPECT_EQ(doc.member("b").dump(), R"({"x":1,"y":2})");
}

TEST(JsonParse, RefusesWhatIsNotJsonWithAMessage) {
    // "1 2" starts with a valid value, so the parser has to consume the whole text, and the last
    // entry is a quoted byte that is not UTF-8.
    for (const char* text : {"", "{", "[1,]", "{'a': 1}", "nul", "1 2", "\"\xff\""}) {
        auto parsed = JsonValue::parse(text);
        EXPECT_FALSE(parsed.has_value()) << text;
        EXPECT_FALSE(parsed.error().empty()) << text;
    }
    EXPECT_TRUE(JsonValue::parse("{}").error().empty()) << "no message without a fault";
}

TEST(JsonValueSemantics, CopiesAreIndependentAndMovedFromReadsNull) {
    JsonValue original = parsed(R"({"k": "v"})");
    JsonValue copy = original;
    // Replacing the original's whole content would show in the copy if the two shared it.
    original = parsed("[1]");
    EXPECT_EQ(copy.member("k").text(), "v");

    JsonValue moved = std::move(copy);
    EXPECT_EQ(moved.member("k").text(), "v");
    // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from value must still answer safely
    EXPECT_TRUE(copy.is_null());
    EXPECT_EQ(copy.member("k").text(), "");
    EXPECT_EQ(copy.dump(), "null");
    // Assigning to a moved-from value makes it usable again, and moved keeps its own content.
    copy = moved;
    EXPECT_EQ(copy.member("k").text(), "v");
}

TEST(JsonText, BadUtf8BuiltInCodeDoesNotThrow) {
    // nlohmann's dump() throws on invalid UTF-8 by default, so text() and dump() must handle these
    // bytes without letting that exception out.
    const JsonValue value(nlohmann::json::array({std::string("\xff\xfe")}));
    EXPECT_NO_THROW({
        EXPECT_FALSE(value.text().empty());
        EXPECT_FALSE(value.dump().empty());
    });
    EXPECT_EQ(value.element(0).text(), "\xff\xfe") << "a string is given back exactly as it is";
}

}  // namespace
}  // namespace qm
