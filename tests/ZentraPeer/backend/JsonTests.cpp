// The JSON layer: every typed read against a table of JSON texts with the
// exact error texts, field reads (required, optional, converted), array
// items, document errors, body writer golden strings and path joining.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Backend/Json/Json.h"

namespace {

using vyx::JsonArray;
using vyx::JsonBody;
using vyx::JsonDocument;
using vyx::JsonObject;

// One enumerator for each typed read in the table, letting one parameterised test choose the
// out-value type at run time.
enum class Read { Int32, Int64, UInt32, UInt64, Float, Double, Bool, String, Array, Object };

// Maps a Read to its name for PrintTo. The final return covers values outside the enumerators,
// which the switch does not list.
const char* ReadName(Read r) {
    switch (r) {
        case Read::Int32:
            return "Int32";
        case Read::Int64:
            return "Int64";
        case Read::UInt32:
            return "UInt32";
        case Read::UInt64:
            return "UInt64";
        case Read::Float:
            return "Float";
        case Read::Double:
            return "Double";
        case Read::Bool:
            return "Bool";
        case Read::String:
            return "String";
        case Read::Array:
            return "Array";
        case Read::Object:
            return "Object";
    }
    return "?";
}

// One row of the typed-read table: the test name, which read to run, the member's JSON text,
// whether the read succeeds, and the error text expected on refusal.
struct ReadCase {
    std::string name;
    Read read;
    std::string json;  // the "v" member's text
    bool accepted;
    std::string message;  // error text left after a refused read
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << ReadName(c.read) << "(" << c.json << ")";
}

// Shared error texts. The unsigned read reports a negative integer with its own longer message,
// distinct from its other failures.
const char* kInt = "Invalid JSON integer value";
const char* kUInt = "Invalid JSON unsigned integer value";
const char* kUIntNeg = "Invalid JSON unsigned integer value (a negative integer instead)";

// Rows probe each integer width at and just past its limits (INT32_MIN and MAX, INT64_MAX + 1,
// UINT32_MAX + 1, UINT64_MAX). Reads never convert across types: a real is not an integer, a
// quoted number is not a number, and 1 is not a boolean. An integer is accepted for Float and
// Double, and 1e300 passes as a double but is refused as a float, being beyond float's range.
const ReadCase kReadCases[] = {
    {"int32_small", Read::Int32, "5", true, ""},
    {"int32_negative", Read::Int32, "-7", true, ""},
    {"int32_max", Read::Int32, "2147483647", true, ""},
    {"int32_min", Read::Int32, "-2147483648", true, ""},
    {"int32_above", Read::Int32, "2147483648", false, kInt},
    {"int32_3e9", Read::Int32, "3000000000", false, kInt},
    {"int32_below", Read::Int32, "-2147483649", false, kInt},
    {"int32_real", Read::Int32, "1.5", false, kInt},
    {"int32_string", Read::Int32, "\"5\"", false, kInt},
    {"int32_null", Read::Int32, "null", false, kInt},
    {"int64_small", Read::Int64, "5", true, ""},
    {"int64_3e9", Read::Int64, "3000000000", true, ""},
    {"int64_max", Read::Int64, "9223372036854775807", true, ""},
    {"int64_above", Read::Int64, "9223372036854775808", false, kInt},
    {"int64_real", Read::Int64, "1.5", false, kInt},
    {"int64_bool", Read::Int64, "true", false, kInt},
    {"uint32_small", Read::UInt32, "5", true, ""},
    {"uint32_3e9", Read::UInt32, "3000000000", true, ""},
    {"uint32_max", Read::UInt32, "4294967295", true, ""},
    {"uint32_above", Read::UInt32, "4294967296", false, kUInt},
    {"uint32_negative", Read::UInt32, "-1", false, kUIntNeg},
    {"uint32_real", Read::UInt32, "1.5", false, kUInt},
    {"uint32_string", Read::UInt32, "\"1\"", false, kUInt},
    {"uint64_3e9", Read::UInt64, "3000000000", true, ""},
    {"uint64_max", Read::UInt64, "18446744073709551615", true, ""},
    {"uint64_negative", Read::UInt64, "-5", false, kUIntNeg},
    {"uint64_real", Read::UInt64, "1.5", false, kUInt},
    {"float_real", Read::Float, "1.5", true, ""},
    {"float_integer", Read::Float, "5", true, ""},
    {"float_too_large", Read::Float, "1e300", false, "Invalid JSON float value"},
    {"float_string", Read::Float, "\"1.5\"", false, "Invalid JSON float value"},
    {"float_null", Read::Float, "null", false, "Invalid JSON float value"},
    {"double_real", Read::Double, "1.5", true, ""},
    {"double_exponent", Read::Double, "1e300", true, ""},
    {"double_integer", Read::Double, "5", true, ""},
    {"double_bool", Read::Double, "false", false, "Invalid JSON double value"},
    {"bool_true", Read::Bool, "true", true, ""},
    {"bool_false", Read::Bool, "false", true, ""},
    {"bool_string", Read::Bool, "\"true\"", false, "Invalid JSON boolean value"},
    {"bool_one", Read::Bool, "1", false, "Invalid JSON boolean value"},
    {"string_text", Read::String, "\"abc\"", true, ""},
    {"string_empty", Read::String, "\"\"", true, ""},
    {"string_number", Read::String, "5", false, "Invalid JSON string value"},
    {"string_null", Read::String, "null", false, "Invalid JSON string value"},
    {"array_items", Read::Array, "[1,2]", true, ""},
    {"array_empty", Read::Array, "[]", true, ""},
    {"array_null", Read::Array, "null", false, "Invalid JSON array value"},
    {"array_object", Read::Array, "{}", false, "Invalid JSON array value"},
    {"object_empty", Read::Object, "{}", true, ""},
    {"object_null", Read::Object, "null", false, "Invalid JSON object value"},
    {"object_array", Read::Object, "[]", false, "Invalid JSON object value"},
};

// Runs the read on member "v" with required false, which leaves the read's
// own message, and returns whether the out-value changed from its sentinel.
bool RunRead(JsonObject& root, Read read, bool& changed) {
    // Each branch primes its out-value with a sentinel (77, "sentinel", or a default container)
    // before the read, so a changed value proves the read wrote it. No accepted JSON value equals
    // 77 or "sentinel", so every accepted read is expected to change it.
    switch (read) {
        case Read::Int32: {
            int32_t v = 77;
            root.GetField("v", v, false);
            changed = v != 77;
            break;
        }
        case Read::Int64: {
            int64_t v = 77;
            root.GetField("v", v, false);
            changed = v != 77;
            break;
        }
        case Read::UInt32: {
            uint32_t v = 77;
            root.GetField("v", v, false);
            changed = v != 77;
            break;
        }
        case Read::UInt64: {
            uint64_t v = 77;
            root.GetField("v", v, false);
            changed = v != 77;
            break;
        }
        case Read::Float: {
            float v = 77.0f;
            root.GetField("v", v, false);
            changed = v != 77.0f;
            break;
        }
        case Read::Double: {
            double v = 77.0;
            root.GetField("v", v, false);
            changed = v != 77.0;
            break;
        }
        case Read::Bool: {
            // A single bool sentinel would hide a read that writes the value it already holds. An
            // accepted "true" turns a to true and an accepted "false" turns b to false, so either
            // way changed is set.
            bool a = false;
            bool b = true;
            // Both sentinels: a refused read changes neither.
            root.GetField("v", a, false);
            root.GetField("v", b, false);
            changed = a || !b;
            break;
        }
        case Read::String: {
            std::string v = "sentinel";
            root.GetField("v", v, false);
            changed = v != "sentinel";
            break;
        }
        case Read::Array: {
            // A default JsonArray counts as invalid here, so IsValid after the read tells whether
            // the read filled it. The object branch below relies on the same rule.
            JsonArray v;
            root.GetField("v", v, false);
            changed = v.IsValid();
            break;
        }
        case Read::Object: {
            JsonObject v;
            root.GetField("v", v, false);
            changed = v.IsValid();
            break;
        }
    }
    // The return value is always true; callers use the changed flag instead.
    return true;
}

class JsonReadTest : public ::testing::TestWithParam<ReadCase> {};

// Each row runs twice on fresh documents. The first pass uses required false to see the read's own
// error text and whether the out-value moved. The second uses required true, which must return the
// accepted flag and, on refusal, swap that text for the generic field message.
TEST_P(JsonReadTest, AcceptsOrRefusesWithItsMessage) {
    const ReadCase& c = GetParam();
    // The row's JSON is wrapped as member "v" of an object because the document root must be an
    // object.
    JsonDocument doc("{\"v\":" + c.json + "}");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root)) << doc.GetError();
    bool changed = false;
    RunRead(root, c.read, changed);
    if (c.accepted) {
        EXPECT_TRUE(doc.GetError().empty()) << doc.GetError();
        // "5"/"0"/"" style values equal to the sentinel are not in the table.
        if (c.read != Read::Bool) {
            EXPECT_TRUE(changed);
        }
    } else {
        // The read's message is taken from the document, which holds the latest failure, rather
        // than from the read's return value.
        EXPECT_EQ(doc.GetError(), c.message);
        EXPECT_FALSE(changed) << "a refused read must leave the out-value alone";
    }

    // With required true a refusal becomes the field-type failure text.
    JsonDocument doc2("{\"v\":" + c.json + "}");
    JsonObject root2;
    ASSERT_TRUE(doc2.GetRoot(root2));
    bool ok = true;
    switch (c.read) {
        case Read::Int32: {
            int32_t v;
            ok = root2.GetField("v", v, true);
            break;
        }
        case Read::Int64: {
            int64_t v;
            ok = root2.GetField("v", v, true);
            break;
        }
        case Read::UInt32: {
            uint32_t v;
            ok = root2.GetField("v", v, true);
            break;
        }
        case Read::UInt64: {
            uint64_t v;
            ok = root2.GetField("v", v, true);
            break;
        }
        case Read::Float: {
            float v;
            ok = root2.GetField("v", v, true);
            break;
        }
        case Read::Double: {
            double v;
            ok = root2.GetField("v", v, true);
            break;
        }
        case Read::Bool: {
            bool v;
            ok = root2.GetField("v", v, true);
            break;
        }
        case Read::String: {
            std::string v;
            ok = root2.GetField("v", v, true);
            break;
        }
        case Read::Array: {
            JsonArray v;
            ok = root2.GetField("v", v, true);
            break;
        }
        case Read::Object: {
            JsonObject v;
            ok = root2.GetField("v", v, true);
            break;
        }
    }
    EXPECT_EQ(ok, c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(doc2.GetError(), "There is no field called \"v\" of desired type");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, JsonReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return info.param.name; });

TEST(JsonReadValues, NumbersComeThroughExactly) {
    JsonDocument doc(
        R"({"a":-2147483648,"b":3000000000,"c":18446744073709551615,"d":0.5,"e":"x\u00e9y"})");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    int32_t a = 0;
    int64_t b = 0;
    uint64_t c = 0;
    double d = 0;
    std::string e;
    EXPECT_TRUE(root.GetField("a", a, true));
    EXPECT_TRUE(root.GetField("b", b, true));
    EXPECT_TRUE(root.GetField("c", c, true));
    EXPECT_TRUE(root.GetField("d", d, true));
    EXPECT_TRUE(root.GetField("e", e, true));
    EXPECT_EQ(a, INT32_MIN);
    EXPECT_EQ(b, 3000000000LL);
    EXPECT_EQ(c, UINT64_MAX);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(e, "x\xc3\xa9y");
}

// A required read of an absent member fails with a message naming the member and leaves the
// out-value at 9.
TEST(JsonReadValues, MissingRequiredMemberNamesIt) {
    JsonDocument doc("{}");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    uint32_t count = 9;
    EXPECT_FALSE(root.GetField("member_max_count", count, true));
    EXPECT_EQ(doc.GetError(), "There is no field called \"member_max_count\" of desired type");
    EXPECT_EQ(count, 9u);
    // Not required: true, out untouched, the read's message stays.
    EXPECT_TRUE(root.GetField("member_max_count", count, false));
    EXPECT_EQ(count, 9u);
    // Even though the non-required read returns true, the document error is now the unsigned-read
    // message, not the missing-field one. A non-required read of an absent member still records
    // its own refusal text.
    EXPECT_EQ(doc.GetError(), "Invalid JSON unsigned integer value");
}

// For -1 the required read fails with the field message. The non-required read returns true,
// leaves 4 in place, and records the negative-integer text.
TEST(JsonReadValues, NegativeMemberMaxCount) {
    JsonDocument doc(R"({"member_max_count":-1})");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    uint32_t count = 4;
    EXPECT_FALSE(root.GetField("member_max_count", count, true));
    EXPECT_EQ(doc.GetError(), "There is no field called \"member_max_count\" of desired type");
    EXPECT_TRUE(root.GetField("member_max_count", count, false));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(doc.GetError(), kUIntNeg);
}

// One row: the name, the document text, and the error the constructor must leave. An empty error
// means the root parsed as an object.
struct DocumentCase {
    std::string name;
    std::string text;
    std::string error;
};

// Texts over 60 bytes print as a prefix and their length, keeping the deep-nesting rows readable
// in gtest output.
void PrintTo(const DocumentCase& c, std::ostream* os) {
    if (c.text.size() <= 60) {
        *os << c.text;
    } else {
        *os << c.text.substr(0, 60) << "... (" << c.text.size() << " bytes)";
    }
}

// Concatenates count copies of unit; a count of zero or less gives the empty string.
std::string Repeat(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

class JsonDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

// GetRoot must succeed exactly when the constructor recorded no error, so both syntax failures and
// non-object roots block it.
TEST_P(JsonDocumentTest, RootErrors) {
    JsonDocument doc(GetParam().text);
    EXPECT_EQ(doc.GetError(), GetParam().error);
    JsonObject root;
    EXPECT_EQ(doc.GetRoot(root), GetParam().error.empty());
}

// Bad syntax, including a cut-off document and trailing text after the object, gives "Invalid
// JSON". A well-formed but non-object root gets its own message. Comments in the text are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonDocumentTest,
    ::testing::Values(
        DocumentCase{"empty", "", "Invalid JSON"}, DocumentCase{"cut_off", "{", "Invalid JSON"},
        DocumentCase{"not_json", "<html>", "Invalid JSON"},
        DocumentCase{"trailing_text", "{} x", "Invalid JSON"},
        DocumentCase{"array", "[]", "The root of parsed JSON is not an object"},
        DocumentCase{"null", "null", "The root of parsed JSON is not an object"},
        DocumentCase{"number", "5", "The root of parsed JSON is not an object"},
        DocumentCase{"object", "{\"a\":1}", ""},
        DocumentCase{"comments", "// hi\n{\"a\":1 /* c */}\n", ""},
        // Nesting deeper than the reader's limit is bad JSON like any other,
        // whether the text is complete or cut off; just within it still parses.
        DocumentCase{"arrays_1001_deep", "{\"a\":" + Repeat("[", 1001), "Invalid JSON"},
        DocumentCase{"objects_1001_deep", Repeat("{\"a\":", 1001), "Invalid JSON"},
        DocumentCase{"closed_arrays_1001_deep",
                     "{\"a\":" + Repeat("[", 1001) + Repeat("]", 1001) + "}", "Invalid JSON"},
        DocumentCase{"arrays_998_deep", "{\"a\":" + Repeat("[", 998) + Repeat("]", 998) + "}", ""}),
    [](const auto& info) { return info.param.name; });

// GetOptionalField on an absent member gives true and an empty optional when not required. When
// required it fails with the "of any type" message. A present null is refused for both the object
// and the string read, leaving the optional empty; the object read reports "of desired type".
TEST(JsonOptionalField, AbsentPresentAndNull) {
    JsonDocument doc(R"({"s":"x","o":{},"n":null})");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    std::optional<std::string> s;
    EXPECT_TRUE(root.GetOptionalField("missing", s, false));
    EXPECT_FALSE(s.has_value());
    EXPECT_FALSE(root.GetOptionalField("missing", s, true));
    EXPECT_EQ(doc.GetError(), "There is no field called \"missing\" of any type");
    EXPECT_TRUE(root.GetOptionalField("s", s, true));
    EXPECT_EQ(s, "x");

    std::optional<JsonObject> o;
    EXPECT_TRUE(root.GetOptionalField("o", o, false));
    ASSERT_TRUE(o.has_value());
    EXPECT_TRUE(o->IsValid());

    std::optional<JsonObject> n;
    EXPECT_FALSE(root.GetOptionalField("n", n, false));
    EXPECT_EQ(doc.GetError(), "There is no field called \"n\" of desired type");
    std::optional<std::string> ns;
    EXPECT_FALSE(root.GetOptionalField("n", ns, false));
    EXPECT_FALSE(ns.has_value());
}

// IsNullField is true only for a member present with JSON null. A string, an empty object, zero,
// false or an absent member all give false, as does any name on a default JsonObject.
TEST(JsonNullField, OnlyAPresentNull) {
    JsonDocument doc(R"({"s":"x","o":{},"n":null,"z":0,"f":false})");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    EXPECT_TRUE(root.IsNullField("n"));
    for (const char* name : {"s", "o", "z", "f", "missing"}) {
        EXPECT_FALSE(root.IsNullField(name)) << name;
    }
    EXPECT_FALSE(JsonObject().IsNullField("n"));
}

// Accepts only a non-empty string of ASCII digits, so "12ab" fails conversion and "42" gives 42.
bool DecimalConverter(const std::string& text, uint64_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(text);
    return true;
}

// GetConvertedField reads the member as a string before converting. A string the converter refuses
// gives "Failed to parse" quoting the text. A number fails the string read with the field-type
// message. Neither failure touches the out-value.
TEST(JsonConvertedField, ConversionAndTypeFailures) {
    JsonDocument doc(R"({"id":"12ab","num":12,"ok":"42"})");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    uint64_t id = 5;
    EXPECT_FALSE(root.GetConvertedField("id", id, DecimalConverter));
    EXPECT_EQ(doc.GetError(), "Failed to parse field \"id\": 12ab as specified type");
    EXPECT_EQ(id, 5u);
    EXPECT_FALSE(root.GetConvertedField("num", id, DecimalConverter));
    EXPECT_EQ(doc.GetError(), "There is no field called \"num\" of desired type");
    EXPECT_TRUE(root.GetConvertedField("ok", id, DecimalConverter));
    EXPECT_EQ(id, 42u);

    // The optional overload adds a required flag. Absent and not required succeeds with an empty
    // optional, while absent and required fails with "of any type". A present but unconvertible
    // value fails even when not required, and the optional stays empty.
    std::optional<uint64_t> opt;
    EXPECT_TRUE(root.GetConvertedField("absent", opt, DecimalConverter, false));
    EXPECT_FALSE(opt.has_value());
    EXPECT_FALSE(root.GetConvertedField("absent", opt, DecimalConverter, true));
    EXPECT_EQ(doc.GetError(), "There is no field called \"absent\" of any type");
    EXPECT_FALSE(root.GetConvertedField("id", opt, DecimalConverter, false));
    EXPECT_FALSE(opt.has_value());
    EXPECT_TRUE(root.GetConvertedField("ok", opt, DecimalConverter, true));
    EXPECT_EQ(opt, 42u);
}

// GetItem needs an in-range index that holds an object. Index 2 holds a number and 7 is past the
// end, yet both give the same message naming the index.
TEST(JsonArrayItems, ItemTypeAndRange) {
    JsonDocument doc(R"({"items":[{},{"a":1},2]})");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    JsonArray items;
    ASSERT_TRUE(root.GetField("items", items, true));
    EXPECT_EQ(items.GetSize(), 3u);
    JsonObject item;
    EXPECT_TRUE(items.GetItem(1, item));
    EXPECT_TRUE(item.HasField("a"));
    EXPECT_FALSE(items.GetItem(2, item));
    EXPECT_EQ(doc.GetError(), "There is no item of desired type at index 2");
    EXPECT_FALSE(items.GetItem(7, item));
    EXPECT_EQ(doc.GetError(), "There is no item of desired type at index 7");
}

// Members are visited in byte order, 'B' (0x42) before 'a', 'b' and 'n', not in document order.
// The string read of the numeric member fails and leaves its message on the document, while
// iteration carries on.
TEST(JsonIterator, MembersInByteOrderWithTypedValues) {
    JsonDocument doc(R"({"b":"2","B":"1","a":"3","n":4})");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    std::string names;
    std::string failed;
    for (auto it = root.GetIterator(); it.HasCurrent(); it.Next()) {
        std::string name;
        ASSERT_TRUE(it.GetName(name));
        names += name;
        std::string value;
        if (!it.GetValue(value)) failed += name;
    }
    EXPECT_EQ(names, "Babn");
    EXPECT_EQ(failed, "n");
    EXPECT_EQ(doc.GetError(), "Invalid JSON string value");
}

// One writer row: the name, a function that fills the root object, and the exact text Write must
// produce.
struct WriteCase {
    std::string name;
    // fill takes JsonObject by value, yet its edits must show in the body's output, so copies of a
    // JsonObject refer to the same tree.
    void (*fill)(JsonObject);
    std::string text;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.text;
}

const WriteCase kWriteCases[] = {
    {"empty", [](JsonObject) {}, "{}\n"},
    {"key_before_value",
     [](JsonObject o) {
         o.SetField("value", 1);
         o.SetField("key", "k");
     },
     "{\"key\":\"k\",\"value\":1}\n"},
    {"byte_order",
     [](JsonObject o) {
         o.SetField("b", 1);
         o.SetField("a", 2);
         o.SetField("B", 3);
         o.SetField("_x", 4);
     },
     "{\"B\":3,\"_x\":4,\"a\":2,\"b\":1}\n"},
    {"integers",
     [](JsonObject o) {
         o.SetField("max", INT32_MAX);
         o.SetField("min", INT32_MIN);
     },
     "{\"max\":2147483647,\"min\":-2147483648}\n"},
    {"unsigned",
     [](JsonObject o) {
         o.SetField("big", uint32_t{3000000000u});
         o.SetField("max", UINT32_MAX);
         o.SetField("zero", uint32_t{0});
     },
     "{\"big\":3000000000,\"max\":4294967295,\"zero\":0}\n"},
    {"reals",
     [](JsonObject o) {
         o.SetField("half", 1.5f);
         o.SetField("whole", 5.0f);
         o.SetField("tenth", 0.1f);
         o.SetField("neg", -0.25f);
         o.SetField("big", 1e20f);
     },
     "{\"big\":1.000000020040877e+20,\"half\":1.5,\"neg\":-0.25,\"tenth\":0.1000000014901161,"
     "\"whole\":5.0}\n"},
    {"escapes", [](JsonObject o) { o.SetField("s", std::string("q\"b\\n\n\t/\x01\xc3\xa9", 11)); },
     "{\"s\":\"q\\\"b\\\\n\\n\\t/\\u0001\xc3\xa9\"}\n"},
    {"nested",
     [](JsonObject o) {
         // The handles returned by AddArray, AppendObject and AppendArray edit the tree in place,
         // giving an array holding an object and an empty array. SetNull writes an explicit null
         // member.
         JsonArray a = o.AddArray("filters");
         a.AppendObject().SetField("key", "k");
         a.AppendArray();
         o.AddObject("o").SetNull("gone");
     },
     "{\"filters\":[{\"key\":\"k\"},[]],\"o\":{\"gone\":null}}\n"},
    {"replace",
     [](JsonObject o) {
         // Setting a member that already exists replaces its value, even with another type: the
         // string "x" gives way to an empty object.
         o.SetField("a", "x");
         o.AddObject("a");
     },
     "{\"a\":{}}\n"},
};

class JsonWriteTest : public ::testing::TestWithParam<WriteCase> {};

// Both Write overloads must give the same text, and the out-parameter form must overwrite "old"
// rather than append to it.
TEST_P(JsonWriteTest, GoldenText) {
    JsonBody body;
    GetParam().fill(body.GetRoot());
    EXPECT_EQ(body.Write(), GetParam().text);
    std::string out = "old";
    body.Write(out);
    EXPECT_EQ(out, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return info.param.name; });

// In plain form trailing zeros are trimmed down to one digit after the point. In exponent form the
// sixteen significant digits and a two-digit exponent are kept, as in 1.000000000000000e+20.
// 123456789012.0 has twelve digits and stays plain.
TEST(JsonRealFormat, GoldenNumbers) {
    EXPECT_EQ(vyx::FormatJsonReal(5.0), "5.0");
    EXPECT_EQ(vyx::FormatJsonReal(0.0), "0.0");
    EXPECT_EQ(vyx::FormatJsonReal(1.5), "1.5");
    EXPECT_EQ(vyx::FormatJsonReal(0.1), "0.1");
    EXPECT_EQ(vyx::FormatJsonReal(-3.25), "-3.25");
    EXPECT_EQ(vyx::FormatJsonReal(1e20), "1.000000000000000e+20");
    EXPECT_EQ(vyx::FormatJsonReal(1.25e-7), "1.250000000000000e-07");
    EXPECT_EQ(vyx::FormatJsonReal(123456789012.0), "123456789012.0");
    // Sixteen digits before the point leave none after it in %#.16g.
    EXPECT_EQ(vyx::FormatJsonReal(7205759403792194.0), "7205759403792194.0");
    EXPECT_EQ(vyx::FormatJsonReal(-1000000000000000.0), "-1000000000000000.0");
    // One third shows the full sixteen significant digits, with no trimming possible.
    EXPECT_EQ(vyx::FormatJsonReal(1.0 / 3.0), "0.3333333333333333");
    // A non-finite value such as 1.0 / 0.0 is written as null.
    EXPECT_EQ(vyx::FormatJsonReal(1.0 / 0.0), "null");
}

// Append joins parts with a single '/' and copies each part unchanged, so a space survives and an
// empty part yields a doubled slash. A joiner with no parts gives an empty string.
TEST(PathJoinerTest, Joins) {
    EXPECT_EQ(vyx::PathJoiner().ToString(), "");
    EXPECT_EQ(vyx::PathJoiner().Append("lobbies").ToString(), "lobbies");
    EXPECT_EQ(vyx::PathJoiner().Append("lobbies").Append("42").Append("members").ToString(),
              "lobbies/42/members");
    EXPECT_EQ(vyx::PathJoiner().Append("a b").Append("").Append("c").ToString(), "a b//c");
}

}  // namespace
