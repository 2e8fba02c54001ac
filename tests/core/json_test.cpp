/*
 * Tests the JSON layer from number text through parsing and writing to edits of immutable values.
 * Texts go in through parse, mostly by way of the helper parsed, and come back out through write,
 * so many checks are plain string comparisons. The expected output follows JavaScript, including
 * its number format, key order and escapes. Edits return new values, and sameAs tells a shared
 * value from one that is merely equal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/json.h"
#include "core/json_parse.h"
#include "core/json_write.h"
#include "core/number_text.h"

using namespace corvane::json;

namespace {
// EXPECT does not stop the test, so after a parse failure this reports the place and returns null
// instead of reading an empty optional.
Value parsed(std::string_view text) {
    ParseError err;
    auto v = parse(text, &err);
    EXPECT_TRUE(v.has_value()) << "parse failed: " << err.message << " at " << err.offset << " in " << text;
    return v ? *v : Value();
}
}  // namespace

// Numbers must come out exactly as ECMAScript's Number.prototype.toString writes them; the same
// vectors run in the em++ build, where JavaScript itself writes them.
TEST(NumberText, WritesAsEcmaScript) {
    // Plain digits are used from 1e-6 up to just below 1e21, and an exponent outside that range.
    // Negative zero loses its sign. Infinity and NaN have no JSON form and become null.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {5, "5"},
        {-5, "-5"},
        {51, "51"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {0.000001, "0.000001"},
        {0.0000012, "0.0000012"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {-2.5e-10, "-2.5e-10"},
        {51.5074, "51.5074"},
        {-0.1276, "-0.1276"},
        {1234.5678, "1234.5678"},
        {100, "100"},
        {1e6, "1000000"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.text;
}

TEST(NumberText, ReadsOnlyJsonNumbers) {
    // value matters only where ok is true. Overflow is refused but underflow is accepted: 1e400
    // fails, while 1e-400 reads as 0.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"0", true, 0},
        {"-0", true, -0.0},
        {"12", true, 12},
        {"1.5", true, 1.5},
        {"1e3", true, 1000},
        {"1E-3", true, 0.001},
        {"-1.25e+2", true, -125},
        {"1e-400", true, 0},
        {"01", false, 0},
        {"1.", false, 0},
        {".5", false, 0},
        {"+1", false, 0},
        {"-", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"0x10", false, 0},
        {"1e400", false, 0},
        {"-1e400", false, 0},
        {"Infinity", false, 0},
        {"NaN", false, 0},
        // Exponents past what strtol holds (found by fuzzing: the sum overflowed).
        {"111302e111111111000300308558936", false, 0},
        {"1e-99999999999999999999999", true, 0},
        {"5e9223372036854775807", false, 0},
    };
    for (const auto& c : cases) {
        // 42 is not an expected value in the table, so a reader that reports success without
        // storing a number is caught.
        double d = 42;
        EXPECT_EQ(readNumber(c.text, d), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(d, c.value) << c.text;
        }
    }
}

TEST(JsonParse, RefusesWhatJsonParseRefuses) {
    // Covers cut-off input, trailing commas, a raw line break inside a string, leading zeros, and
    // extra text after a complete value. One valid value followed by something else still fails.
    const char* bad[] = {"",      "   ",       "[",       "[1,]",     "{\"a\":1,}", "{a:1}", "'x'",        "tru",   "nul",
                         "[1 2]", "{\"a\" 1}", "\"\\x\"", "\"a\nb\"", "\"\\u12\"",  "[] []", "{\"a\":1}}", "\"abc", "01"};
    for (const char* text : bad) EXPECT_FALSE(parse(text).has_value()) << text;
}

TEST(JsonParse, ReadsValuesAndWhitespace) {
    Value v = parsed(" \t\r\n{\"a\": [1, true, null, \"x\"], \"b\": {}} \n");
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(v.get("a").size(), 4u);
    EXPECT_TRUE(v.get("a")[1].asBool());
    EXPECT_TRUE(v.get("a")[2].isNull());
    EXPECT_EQ(v.get("a")[3].asString(), "x");
    EXPECT_TRUE(v.get("b").isObject());
    // A missing key gives a null pointer from find, which tells it apart from a key whose value is
    // JSON null.
    EXPECT_EQ(v.find("missing"), nullptr);
}

TEST(JsonParse, StripsByteOrderMark) {
    Value v = parsed("\xEF\xBB\xBF{\"v\":2}");
    EXPECT_EQ(v.get("v").asNumber(), 2);
}

TEST(JsonParse, EscapesAndUnicode) {
    Value v = parsed(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20ac", "\ud83d\ude00", "caf\u00e9 ✓"])");
    EXPECT_EQ(v[0].asString(), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(v[1].asString(), "é€");
    EXPECT_EQ(v[2].asString(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(v[3].asString(), "café ✓");
}

TEST(JsonParse, InvalidUtf8IsRefusedOrReplaced) {
    // In order: a byte that UTF-8 does not use, a lead byte without its second byte, an encoded
    // surrogate, and an overlong form of the slash.
    const std::string texts[] = {"\"\xFF\"", "\"\xC3\"", "\"\xED\xA0\x80\"", "\"\xC0\xAF\""};
    for (const auto& t : texts) {
        ParseError err;
        EXPECT_FALSE(parse(t, &err).has_value());
        EXPECT_EQ(err.kind, ParseError::Kind::InvalidUtf8);
        ParseOptions lenient;
        lenient.rejectInvalidUtf8 = false;
        auto v = parse(t, nullptr, lenient);
        ASSERT_TRUE(v.has_value());
        // Lenient reading puts U+FFFD, the bytes EF BF BD, in place of bad input.
        EXPECT_NE(v->asString().find("\xEF\xBF\xBD"), std::string::npos);
    }
}

TEST(JsonParse, DepthIsCapped) {
    // 300 levels are refused and 200 are accepted further down, so the limit lies between. The
    // brackets balance, so depth is the sole reason to fail.
    std::string deep(300, '[');
    deep += std::string(300, ']');
    ParseError err;
    EXPECT_FALSE(parse(deep, &err).has_value());
    EXPECT_EQ(err.kind, ParseError::Kind::TooDeep);

    // Far deeper than any stack would survive unchecked.
    std::string hostile(1'000'000, '[');
    EXPECT_FALSE(parse(hostile).has_value());
    // Objects nest through a separate route in the grammar, so their depth is tried as well as
    // that of arrays.
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_FALSE(parse(objects).has_value());

    std::string fine(200, '[');
    fine += std::string(200, ']');
    EXPECT_TRUE(parse(fine).has_value());
}

TEST(JsonParse, DuplicateKeysKeepFirstPlaceAndLastValue) {
    EXPECT_EQ(write(parsed(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
    // Past the size where an index takes over.
    std::string big = "{";
    for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Both keys exist already, so the size stays 40 and k3 keeps index 3 while its value becomes
    // 99.
    big += "\"k3\":99,\"k39\":-1}";
    Value v = parsed(big);
    EXPECT_EQ(v.size(), 40u);
    EXPECT_EQ(v.get("k3").asNumber(), 99);
    EXPECT_EQ(v.asObject()[3].key, "k3");
    EXPECT_EQ(v.get("k39").asNumber(), -1);
}

TEST(JsonParse, IndexKeysComeFirstAsInJavaScript) {
    // Keys that are array indices come first in numeric order, so "2" goes before "10". "01" has a
    // leading zero and 4294967295 is one above the largest index, so both count as ordinary keys
    // and keep their insertion order.
    EXPECT_EQ(write(parsed(R"({"b":1,"10":2,"2":3,"a":4,"01":5,"4294967295":6,"0":7})")),
              R"({"0":7,"2":3,"10":2,"b":1,"a":4,"01":5,"4294967295":6})");
}

TEST(JsonWrite, IndentsAsJsonStringify) {
    Value v = parsed(R"({"v":2,"a":[],"o":{},"p":[[1.5,-2],{"x":null}],"s":"t"})");
    // The second argument is the number of spaces per level. Empty arrays and objects stay on one
    // line even when indenting.
    EXPECT_EQ(write(v, 1),
              "{\n \"v\": 2,\n \"a\": [],\n \"o\": {},\n \"p\": [\n  [\n   1.5,\n   -2\n  ],\n"
              "  {\n   \"x\": null\n  }\n ],\n \"s\": \"t\"\n}");
    EXPECT_EQ(write(v), R"({"v":2,"a":[],"o":{},"p":[[1.5,-2],{"x":null}],"s":"t"})");
    EXPECT_EQ(write(Value(Array{}), 1), "[]");
    EXPECT_EQ(write(Value(Array{Value(1)}), 2), "[\n  1\n]");
}

TEST(JsonWrite, EscapesAsJsonStringify) {
    // Control characters below 0x20 are escaped, in short form where one exists, otherwise as four
    // lower-case hex digits. DEL, é and U+2028 pass through as they are. The space after \x1f
    // matters: without it the compiler would read the d and e of "del" as more hex digits.
    std::string s = "q\"b\\n\nt\tc\x01\x1f del\x7f é \xE2\x80\xA8";
    EXPECT_EQ(write(Value(s)), "\"q\\\"b\\\\n\\nt\\tc\\u0001\\u001f del\x7f é \xE2\x80\xA8\"");
    // Lone surrogates round-trip as the escapes they came from.
    EXPECT_EQ(write(parsed(R"(["\ud800","\uDFFF x","\ud83d\ude00"])")), "[\"\\ud800\",\"\\udfff x\",\"\xF0\x9F\x98\x80\"]");
}

TEST(JsonWrite, ReadWriteIsByteStable) {
    const char* text = R"({"v":2,"id":"b1","n":[0,-0,1e-7,0.000001,1e21,123.4567891],"u":"\u00e9\ud800"})";
    std::string once = write(parsed(text), 1);
    std::string twice = write(parsed(once), 1);
    EXPECT_EQ(once, twice);
    EXPECT_NE(once.find("\"n\": [\n  0,\n  0,\n  1e-7,\n  0.000001,\n  1e+21,\n  123.4567891\n ]"), std::string::npos);
}

TEST(JsonValue, EditsShareWhatTheyDoNotChange) {
    Value board = parsed(R"({"items":[{"id":"a"},{"id":"b"}],"darvs":[{"id":"t1"}]})");
    const Value& items = board.get("items");
    // Setting a key to the value it already holds returns the same board, so no new version
    // appears.
    Value same = board.with("items", items);
    EXPECT_TRUE(same.sameAs(board));

    Value renamed = items[1].with("id", "c");
    // A change deep inside is made from the inside out: new item, new list, new board. The
    // siblings on the way are shared.
    Value next = board.with("items", items.withElement(1, renamed));
    EXPECT_FALSE(next.sameAs(board));
    EXPECT_TRUE(next.get("darvs").sameAs(board.get("darvs")));
    EXPECT_TRUE(next.get("items")[0].sameAs(items[0]));
    EXPECT_EQ(board.get("items")[1].get("id").asString(), "b");  // the old value is untouched
    EXPECT_EQ(write(next), R"({"items":[{"id":"a"},{"id":"c"}],"darvs":[{"id":"t1"}]})");

    EXPECT_TRUE(board.without("nothing").sameAs(board));
    EXPECT_EQ(write(board.without("items")), R"({"darvs":[{"id":"t1"}]})");
    // A new key goes to the end, and removing another leaves the order of the rest alone.
    EXPECT_EQ(write(board.with("new", 1).without("darvs")), R"({"items":[{"id":"a"},{"id":"b"}],"new":1})");
    EXPECT_TRUE(items.withElement(0, items[0]).sameAs(items));
    EXPECT_TRUE(items.withElement(9, Value(1)).sameAs(items));
}

TEST(JsonValue, EqualityIsStructuralAndOrdered) {
    EXPECT_EQ(parsed(R"({"a":[1,"x"]})"), parsed(R"({"a":[1,"x"]})"));
    // Key order counts, so two objects with the same pairs in a different order are unequal.
    EXPECT_FALSE(parsed(R"({"a":1,"b":2})") == parsed(R"({"b":2,"a":1})"));
    EXPECT_FALSE(Value(1) == Value("1"));
    EXPECT_TRUE(Value(0.0) == Value(-0.0));
    // The zeros compare equal as numbers, but sameAs still tells their signs apart.
    EXPECT_FALSE(Value(0.0).sameAs(Value(-0.0)));
}

TEST(JsonValue, WrongTypeReadsAreNeutral) {
    // Reading a value as the wrong type gives that type's empty result and does not convert: the
    // text "true" is not a true bool.
    Value n(3.5);
    EXPECT_EQ(n.asString(), "");
    EXPECT_TRUE(n.asArray().empty());
    EXPECT_EQ(n.size(), 0u);
    EXPECT_TRUE(n[0].isNull());
    EXPECT_EQ(n.stringOr("fallback"), "fallback");
    EXPECT_EQ(Value("x").asNumber(), 0);
    EXPECT_FALSE(Value("true").asBool());
}

// Short decimals take a fast path in the reader; it must give the very double the full
// conversion gives, at the edges of its range too.
TEST(JsonParse, ShortNumbersReadExactly) {
    // Includes values on both sides of 2^53 = 9007199254740992, where doubles stop holding each
    // whole number. 9007199254740993 has no double of its own and rounds to its even neighbour,
    // 9007199254740992.
    const char* texts[] = {"0",
                           "-0",
                           "0.1",
                           "51.5074",
                           "-0.1276",
                           "10.1234567",
                           "9007199254740992",
                           "9007199254740993",
                           "0.000001",
                           "0.0000000000000000000001",
                           "123456789012345.6",
                           "1234567890123456.7",
                           "0.30000000000000004",
                           "179.9999999",
                           "-89.9999999",
                           "1.7976931348623157",
                           "99999999999999999999",
                           "4.35",
                           "2.675",
                           "1e5",
                           "5e-324"};
    for (const char* t : texts) {
        const Value v = parsed(t);
        ASSERT_TRUE(v.isNumber()) << t;
        // strtod serves as the reference, and the comparison is exact, with no tolerance for a
        // last-bit difference.
        EXPECT_EQ(v.asNumber(), std::strtod(t, nullptr)) << t;
        // "-0" must read as negative zero, which the equality above cannot tell from 0.
        EXPECT_EQ(std::signbit(v.asNumber()), t[0] == '-') << t;
    }
    for (const char* bad : {"01", "1.", "-", ".5", "1.e3", "--1"}) EXPECT_FALSE(parse(bad)) << bad;
}
