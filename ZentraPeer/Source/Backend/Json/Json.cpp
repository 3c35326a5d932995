/*
 * Parses response text with jsoncpp into one Json::Value tree, hands out JsonObject and JsonArray
 * views that point into that tree, and writes request bodies back as compact text. Every view
 * carries a pointer to its owner's error string and passes that pointer on to each child view and
 * to its JsonValueReader, so a failure deep in the tree overwrites the one message the document or
 * body holds. The readers check each value's jsoncpp type and the native range before converting
 * anything. Writing walks the tree recursively through WriteValue and WriteString, formatting
 * reals with FormatJsonReal.
 */
#include "ZentraPeer/Source/Backend/Json/Json.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <json/reader.h>

namespace vyx {

namespace {

// Deepest nesting of arrays and objects a document may have; no answer of the
// web services comes near it.
constexpr int kMaxJsonDepth = 1000;

// Read-only stand-in for an absent member; no read ever writes to it.
Json::Value& AbsentValue() {
    // A default Json::Value is null, so every typed read of it fails and iterating it yields
    // nothing.
    static Json::Value absent;
    return absent;
}

bool IsInteger(const Json::Value& value) {
    // Both jsoncpp integer storages count; a real such as 5.0 does not, even when it has no
    // fraction.
    return value.type() == Json::intValue || value.type() == Json::uintValue;
}

bool IsNegativeInteger(const Json::Value& value) {
    // Only intValue can hold a negative number, so a uintValue is never negative here.
    return value.type() == Json::intValue && value.asLargestInt() < 0;
}

void WriteString(const std::string& text, std::string& out) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void WriteValue(const Json::Value& value, std::string& out) {
    switch (value.type()) {
        case Json::nullValue:
            out += "null";
            break;
        case Json::intValue:
            out += std::to_string(value.asLargestInt());
            break;
        case Json::uintValue:
            out += std::to_string(value.asLargestUInt());
            break;
        case Json::realValue:
            out += FormatJsonReal(value.asDouble());
            break;
        case Json::stringValue:
            WriteString(value.asString(), out);
            break;
        case Json::booleanValue:
            out += value.asBool() ? "true" : "false";
            break;
        case Json::arrayValue: {
            out += '[';
            for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
                if (i != 0) out += ',';
                WriteValue(value[i], out);
            }
            out += ']';
            break;
        }
        case Json::objectValue: {
            // jsoncpp keeps members in a map ordered by the bytes of their
            // names, which is the order the wire wants.
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                WriteString(it.name(), out);
                out += ':';
                WriteValue(*it, out);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

// ---- JsonValueReader ----

void JsonValueReader::Fail(const char* message) const {
    if (error_ != nullptr) *error_ = message;
}

bool JsonValueReader::ReadInt32(const Json::Value& value, int32_t& out) const {
    // Example: intValue -5 is stored; uintValue 3000000000 exceeds INT32_MAX and fails; the real
    // 1.0 fails on its type.
    if (value.type() == Json::intValue) {
        const int64_t v = value.asInt64();
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
            out = static_cast<int32_t>(v);
            return true;
        }
    } else if (value.type() == Json::uintValue &&
               value.asUInt64() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        out = static_cast<int32_t>(value.asUInt64());
        return true;
    }
    Fail("Invalid JSON integer value");
    return false;
}

bool JsonValueReader::ReadInt64(const Json::Value& value, int64_t& out) const {
    if (value.type() == Json::intValue) {
        out = value.asInt64();
        return true;
    }
    // A uintValue of 2^63 or more cannot fit and falls through to the failure.
    if (value.type() == Json::uintValue &&
        value.asUInt64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        out = static_cast<int64_t>(value.asUInt64());
        return true;
    }
    Fail("Invalid JSON integer value");
    return false;
}

bool JsonValueReader::ReadUInt32(const Json::Value& value, uint32_t& out) const {
    // The negative case is tested first only to give it its own message; -1 would fail the range
    // test below anyway.
    if (IsNegativeInteger(value)) {
        Fail("Invalid JSON unsigned integer value (a negative integer instead)");
        return false;
    }
    // Example: 4294967295 is stored, 4294967296 fails.
    if (IsInteger(value) && value.asLargestUInt() <= std::numeric_limits<uint32_t>::max()) {
        out = static_cast<uint32_t>(value.asLargestUInt());
        return true;
    }
    Fail("Invalid JSON unsigned integer value");
    return false;
}

bool JsonValueReader::ReadUInt64(const Json::Value& value, uint64_t& out) const {
    if (IsNegativeInteger(value)) {
        Fail("Invalid JSON unsigned integer value (a negative integer instead)");
        return false;
    }
    // Any negative value has already been refused, so asLargestUInt is only reached for values
    // that fit.
    if (IsInteger(value)) {
        out = value.asLargestUInt();
        return true;
    }
    Fail("Invalid JSON unsigned integer value");
    return false;
}

bool JsonValueReader::ReadFloat(const Json::Value& value, float& out) const {
    if (value.type() == Json::realValue || IsInteger(value)) {
        const double v = value.asDouble();
        // Example: 1e39 is a valid double but lies beyond FLT_MAX, so it is refused rather than
        // becoming infinity.
        if (std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max()) {
            out = static_cast<float>(v);
            return true;
        }
    }
    Fail("Invalid JSON float value");
    return false;
}

bool JsonValueReader::ReadDouble(const Json::Value& value, double& out) const {
    // No range test is needed, since every integer converts to a double, although integers above
    // 2^53 lose their low digits.
    if (value.type() == Json::realValue || IsInteger(value)) {
        out = value.asDouble();
        return true;
    }
    Fail("Invalid JSON double value");
    return false;
}

bool JsonValueReader::ReadBool(const Json::Value& value, bool& out) const {
    if (value.type() == Json::booleanValue) {
        out = value.asBool();
        return true;
    }
    Fail("Invalid JSON boolean value");
    return false;
}

bool JsonValueReader::ReadString(const Json::Value& value, std::string& out) const {
    if (value.type() == Json::stringValue) {
        out = value.asString();
        return true;
    }
    Fail("Invalid JSON string value");
    return false;
}

bool JsonValueReader::ReadArray(Json::Value& value, JsonArray& out) const {
    if (value.type() == Json::arrayValue) {
        // The new view takes the same error pointer, so its later failures land in the owner's
        // text.
        out = JsonArray(&value, error_);
        return true;
    }
    Fail("Invalid JSON array value");
    return false;
}

bool JsonValueReader::ReadObject(Json::Value& value, JsonObject& out) const {
    if (value.type() == Json::objectValue) {
        out = JsonObject(&value, error_);
        return true;
    }
    Fail("Invalid JSON object value");
    return false;
}

bool JsonValueReader::Read(Json::Value& v, JsonArray& out) const {
    return ReadArray(v, out);
}
bool JsonValueReader::Read(Json::Value& v, JsonObject& out) const {
    return ReadObject(v, out);
}

// ---- JsonObjectIterator ----

bool JsonObjectIterator::GetName(std::string& out) const {
    // Past the end the call fails without touching the error text.
    if (!HasCurrent()) return false;
    out = current_.name();
    return true;
}

bool JsonObjectIterator::GetValue(std::string& out) const {
    if (!HasCurrent()) return false;
    return reader_.ReadString(*current_, out);
}

bool JsonObjectIterator::GetValue(JsonObject& out) const {
    if (!HasCurrent()) return false;
    return reader_.ReadObject(*current_, out);
}

// ---- JsonObject ----

Json::Value& JsonObject::Member(const std::string& name) {
    if (!IsValid()) return AbsentValue();
    // find is used instead of operator[], which would insert a null member for an absent name.
    const Json::Value* found = value_->find(name.data(), name.data() + name.size());
    // find yields a const pointer; the const_cast lets ReadArray and ReadObject build views that
    // can write into the member.
    return found != nullptr ? const_cast<Json::Value&>(*found) : AbsentValue();
}

bool JsonObject::HasField(const std::string& name) const {
    return IsValid() && value_->find(name.data(), name.data() + name.size()) != nullptr;
}

bool JsonObject::IsNullField(const std::string& name) const {
    if (!IsValid()) return false;
    const Json::Value* member = value_->find(name.data(), name.data() + name.size());
    // This is the one read that tells a null member apart from an absent one, since Member returns
    // a null value for both.
    return member != nullptr && member->isNull();
}

JsonObject JsonObject::AddObject(const std::string& name) {
    // operator[] creates the member when it is absent; the assignment then replaces whatever the
    // member held.
    Json::Value& member = (*value_)[name];
    member = Json::Value(Json::objectValue);
    return JsonObject(&member, error_);
}

JsonArray JsonObject::AddArray(const std::string& name) {
    Json::Value& member = (*value_)[name];
    member = Json::Value(Json::arrayValue);
    return JsonArray(&member, error_);
}

void JsonObject::SetField(const std::string& name, int32_t value) {
    (*value_)[name] = Json::Value(static_cast<Json::Int>(value));
}

void JsonObject::SetField(const std::string& name, uint32_t value) {
    (*value_)[name] = Json::Value(static_cast<Json::UInt>(value));
}

// The float widens to a double, so 0.1f is written as "0.1000000014901161", not "0.1".
void JsonObject::SetField(const std::string& name, float value) {
    (*value_)[name] = Json::Value(static_cast<double>(value));
}

void JsonObject::SetField(const std::string& name, const std::string& value) {
    (*value_)[name] = Json::Value(value);
}

void JsonObject::SetNull(const std::string& name) {
    (*value_)[name] = Json::Value();
}

JsonObjectIterator JsonObject::GetIterator() {
    if (!IsValid()) {
        return JsonObjectIterator(AbsentValue().begin(), AbsentValue().end(), error_);
    }
    return JsonObjectIterator(value_->begin(), value_->end(), error_);
}

// ---- JsonArray ----

bool JsonArray::GetItem(unsigned index, JsonObject& out) {
    // GetSize is 0 for an invalid view, so every index fails; the index message then replaces the
    // reader's own message, e.g. GetItem(3) on three items yields "There is no item of desired
    // type at index 3".
    if (index < GetSize() && reader_.ReadObject((*value_)[index], out)) return true;
    if (error_ != nullptr) {
        *error_ = "There is no item of desired type at index " + std::to_string(index);
    }
    return false;
}

JsonObject JsonArray::AppendObject() {
    Json::Value& item = value_->append(Json::Value(Json::objectValue));
    return JsonObject(&item, error_);
}

JsonArray JsonArray::AppendArray() {
    Json::Value& item = value_->append(Json::Value(Json::arrayValue));
    return JsonArray(&item, error_);
}

// ---- JsonDocument ----

JsonDocument::JsonDocument(const std::string& text) {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    // Text after the root value, as in "{} x", makes parsing fail.
    builder["failIfExtra"] = true;
    // Duplicate member names are not refused.
    builder["rejectDupKeys"] = false;
    // Bounds the reader's recursion; deeper text is refused as invalid.
    builder["stackLimit"] = kMaxJsonDepth;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string details;
    Json::Value root;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &details);
    } catch (const std::exception&) {
        // The reader throws instead of failing for some inputs, such as
        // nesting deeper than its stack limit; such text is bad JSON too.
        parsed = false;
    }
    if (!parsed) {
        // The reader's detailed message is dropped; callers only ever see this fixed text.
        error_ = "Invalid JSON";
        return;
    }
    // root_ is replaced only after a successful parse, so on failure it stays null.
    root_.swap(root);
    // Text such as "[1,2]" parses but still makes GetRoot fail.
    if (root_.type() != Json::objectValue) {
        error_ = "The root of parsed JSON is not an object";
    }
}

bool JsonDocument::GetRoot(JsonObject& out) {
    if (!error_.empty()) return false;
    // The view points at this document's own root and error text, so it must not outlive the
    // document.
    out = JsonObject(&root_, &error_);
    return true;
}

// ---- JsonBody ----

std::string JsonBody::Write() const {
    std::string out;
    Write(out);
    return out;
}

void JsonBody::Write(std::string& out) const {
    out = WriteCompactJson(root_);
}

std::string WriteCompactJson(const Json::Value& value) {
    std::string out;
    WriteValue(value, out);
    // Every written body ends with a line feed after the closing brace.
    out += '\n';
    return out;
}

std::string FormatJsonReal(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    // The '#' flag keeps the decimal point even for integral values, so 5 prints as
    // "5.000000000000000" before trimming.
    std::snprintf(buffer, sizeof buffer, "%#.16g", value);
    std::string text(buffer);
    const std::string::size_type exponent = text.find_first_of("eE");
    std::string mantissa = text.substr(0, exponent);
    const std::string tail = exponent == std::string::npos ? std::string() : text.substr(exponent);
    const std::string::size_type point = mantissa.find('.');
    // Exponent forms are left untouched, so 1e20 keeps all its zeros in "1.000000000000000e+20".
    if (point != std::string::npos && tail.empty()) {
        // Trailing zeros go, but one digit stays after the point; a value with
        // all 16 digits before the point prints as "7205759403792194." and
        // gets its zero added.
        const std::string::size_type last = mantissa.find_last_not_of('0');
        // Example: "5.000000000000000" has only zeros after the point and becomes "5.0";
        // "1.500000000000000" trims to "1.5".
        if (last == point) {
            mantissa.erase(point + 1);
            mantissa += '0';
        } else {
            mantissa.erase(last + 1);
        }
    }
    return mantissa + tail;
}

// ---- PathJoiner ----

PathJoiner& PathJoiner::Append(const std::string& segment) {
    // The separator depends on the segment count, not on the text so far, so Append("") then
    // Append("x") gives "/x", and Append("a") then Append("b") gives "a/b".
    if (count_ != 0) path_ += '/';
    path_ += segment;
    ++count_;
    return *this;
}

}  // namespace vyx
