// libFuzzer target for the JSON layer, which reads every answer of the web
// services: any text becomes a document without throwing, its error text
// agrees with GetRoot, every typed read of every value either succeeds or
// says why, and the compact writer's text of an accepted document parses
// again to the same tree (numbers compared by kind only: reals are written
// with 16 digits, and non-finite ones as null).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <json/value.h>

#include "ZentraPeer/Source/Backend/Http/HttpMessages.h"
#include "ZentraPeer/Source/Backend/Json/Json.h"

namespace {

// Aborting makes libFuzzer count the input as a crash and keep it for reproduction.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Every typed read of one value: a failed read leaves a message.
void ReadEveryWay(Json::Value& value) {
    std::string error;
    const vyx::JsonValueReader reader(&error);
    // Clearing after each read stops one read's message from covering a later failed read that
    // left no message.
    const auto check = [&](bool ok) {
        if (!ok && error.empty()) Fail("a failed read left no message");
        error.clear();
    };
    int32_t i32 = 0;
    int64_t i64 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    bool b = false;
    std::string text;
    vyx::JsonArray array;
    vyx::JsonObject object;
    check(reader.ReadInt32(value, i32));
    check(reader.ReadInt64(value, i64));
    check(reader.ReadUInt32(value, u32));
    check(reader.ReadUInt64(value, u64));
    check(reader.ReadFloat(value, f));
    check(reader.ReadDouble(value, d));
    check(reader.ReadBool(value, b));
    check(reader.ReadString(value, text));
    check(reader.ReadArray(value, array));
    check(reader.ReadObject(value, object));
    // A float read that succeeds must be in range; for example 1e300 must be refused rather than
    // read as infinity.
    if (reader.ReadFloat(value, f) && !std::isfinite(f))
        Fail("a float read gave a non-finite value");
}

// Only crashes and broken invariants count here: the field reads inside the loop have their
// results ignored. The error string is shared by every wrapper made during the walk.
void Walk(Json::Value& value, std::string& error) {
    ReadEveryWay(value);
    if (value.isObject()) {
        vyx::JsonObject object(&value, &error);
        for (vyx::JsonObjectIterator it = object.GetIterator(); it.HasCurrent(); it.Next()) {
            std::string name;
            if (!it.GetName(name)) Fail("a member without a name");
            if (!object.HasField(name)) Fail("an iterated member is not found by name");
            std::string text;
            object.GetField(name, text, false);
            std::optional<int64_t> number;
            object.GetOptionalField(name, number, false);
        }
        for (auto it = value.begin(); it != value.end(); ++it) Walk(*it, error);
    } else if (value.isArray()) {
        vyx::JsonArray array(&value, &error);
        for (unsigned i = 0; i < array.GetSize(); ++i) {
            vyx::JsonObject item;
            // GetItem must succeed exactly when the item is an object; for [1, {}] that is false
            // for index 0 and true for index 1.
            if (array.GetItem(i, item) != value[i].isObject()) Fail("GetItem disagrees");
            Walk(value[i], error);
        }
        vyx::JsonObject past;
        // The index equal to the size is one past the last item and must be refused.
        if (array.GetItem(array.GetSize(), past)) Fail("an item past the end");
    }
}

// Numbers share one kind because the round trip compares numbers only by kind, not by int, uint or
// real type.
enum class Kind { Null, Bool, Number, String, Array, Object };

Kind KindOf(const Json::Value& v) {
    switch (v.type()) {
        case Json::nullValue:
            return Kind::Null;
        case Json::booleanValue:
            return Kind::Bool;
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
            return Kind::Number;
        case Json::stringValue:
            return Kind::String;
        case Json::arrayValue:
            return Kind::Array;
        case Json::objectValue:
            return Kind::Object;
    }
    return Kind::Null;
}

// `written` is `original` after a write and a parse.
void Same(const Json::Value& original, const Json::Value& written) {
    // Checked before the kind comparison, because the null written for a non-finite real differs
    // in kind from the original real.
    if (original.type() == Json::realValue && !std::isfinite(original.asDouble())) {
        if (!written.isNull()) Fail("a non-finite real was not written as null");
        return;
    }
    if (KindOf(original) != KindOf(written)) Fail("a value changed its kind in a round trip");
    switch (KindOf(original)) {
        case Kind::Bool:
            if (original.asBool() != written.asBool()) Fail("a boolean changed");
            break;
        case Kind::String:
            if (original.asString() != written.asString()) Fail("a string changed");
            break;
        case Kind::Array:
            if (original.size() != written.size()) Fail("an array changed its size");
            for (Json::ArrayIndex i = 0; i < original.size(); ++i) Same(original[i], written[i]);
            break;
        case Kind::Object: {
            if (original.size() != written.size()) Fail("an object changed its size");
            for (auto it = original.begin(); it != original.end(); ++it) {
                const std::string name = it.name();
                // Looking a member up by pointer range keeps names that contain a NUL byte intact.
                const Json::Value* member = written.find(name.data(), name.data() + name.size());
                if (member == nullptr) Fail("a member was lost");
                Same(*it, *member);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The error body reader takes any text.
    vyx::HttpResponse response;
    response.SetBody(text);
    if (vyx::ErrorResponse(response).ToString().empty()) Fail("an empty error text");

    vyx::JsonDocument document(text);
    vyx::JsonObject root;
    const bool parsed = document.GetRoot(root);
    // GetRoot succeeds exactly when the error text is empty.
    if (parsed != document.GetError().empty()) Fail("GetRoot disagrees with the error text");
    if (!parsed) {
        // These are the only two failure texts allowed; for example "[1]" parses but gives the
        // second one.
        if (document.GetError() != "Invalid JSON" &&
            document.GetError() != "The root of parsed JSON is not an object") {
            Fail("an unexpected document error");
        }
        return 0;
    }
    // The text is written before Walk; Same later compares the tree after Walk with the re-parsed
    // text, so any change Walk made shows up as a mismatch.
    const std::string written = vyx::WriteCompactJson(*root.GetValue());
    std::string error;
    Walk(*root.GetValue(), error);

    vyx::JsonDocument again(written);
    vyx::JsonObject againRoot;
    // The writer's text must parse back as an object root.
    if (!again.GetRoot(againRoot)) Fail("the writer's text does not parse");
    Same(*root.GetValue(), *againRoot.GetValue());
    return 0;
}
