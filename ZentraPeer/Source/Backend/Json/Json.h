// The JSON layer of every web-service exchange: a parsed document with one
// error text, typed views of objects and arrays whose reads report failures
// into that text, the compact request-body writer and the request-path joiner.
//
// Contract: one error text per document or request body, shared by every view
// derived from it; each failing step replaces it, so after a failed read it
// names the innermost member that failed. Nothing here throws for bad input.
// Views never own what they point at: keep the document or body alive while
// they are used. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

namespace vyx {

class JsonArray;
class JsonObject;

// Converts one JSON value into one native value. Every read checks the value's
// type and the native type's range, leaves `out` untouched on failure and then
// stores its message in the error text.
class JsonValueReader {
public:
    JsonValueReader() = default;
    explicit JsonValueReader(std::string* error) : error_(error) {}

    bool ReadInt32(const Json::Value& value, int32_t& out) const;
    bool ReadInt64(const Json::Value& value, int64_t& out) const;
    bool ReadUInt32(const Json::Value& value, uint32_t& out) const;
    bool ReadUInt64(const Json::Value& value, uint64_t& out) const;
    // Reals and integers; a value beyond the float range is refused.
    bool ReadFloat(const Json::Value& value, float& out) const;
    bool ReadDouble(const Json::Value& value, double& out) const;
    // true and false only.
    bool ReadBool(const Json::Value& value, bool& out) const;
    bool ReadString(const Json::Value& value, std::string& out) const;
    // null is refused although the JSON library counts it as empty.
    bool ReadArray(Json::Value& value, JsonArray& out) const;
    bool ReadObject(Json::Value& value, JsonObject& out) const;

    // Overloads by native type, for the templated field reads.
    bool Read(const Json::Value& v, int32_t& out) const { return ReadInt32(v, out); }
    bool Read(const Json::Value& v, int64_t& out) const { return ReadInt64(v, out); }
    bool Read(const Json::Value& v, uint32_t& out) const { return ReadUInt32(v, out); }
    bool Read(const Json::Value& v, uint64_t& out) const { return ReadUInt64(v, out); }
    bool Read(const Json::Value& v, float& out) const { return ReadFloat(v, out); }
    bool Read(const Json::Value& v, double& out) const { return ReadDouble(v, out); }
    bool Read(const Json::Value& v, bool& out) const { return ReadBool(v, out); }
    bool Read(const Json::Value& v, std::string& out) const { return ReadString(v, out); }
    bool Read(Json::Value& v, JsonArray& out) const;
    bool Read(Json::Value& v, JsonObject& out) const;

private:
    void Fail(const char* message) const;

    std::string* error_ = nullptr;
};

// A walk over an object's members in ascending byte order of their names.
class JsonObjectIterator {
public:
    JsonObjectIterator(Json::Value::iterator current, Json::Value::iterator end, std::string* error)
        : current_(current), end_(end), error_(error), reader_(error) {}

    bool HasCurrent() const { return current_ != end_; }
    void Next() { ++current_; }
    bool GetName(std::string& out) const;
    bool GetValue(std::string& out) const;
    bool GetValue(JsonObject& out) const;

private:
    Json::Value::iterator current_;
    Json::Value::iterator end_;
    std::string* error_;
    JsonValueReader reader_;
};

// A view of one JSON object on the error text of its owner.
class JsonObject {
public:
    // The empty view; serves only as an out-parameter.
    JsonObject() = default;
    JsonObject(Json::Value* value, std::string* error)
        : value_(value), error_(error), reader_(error) {}

    bool IsValid() const { return value_ != nullptr && error_ != nullptr && value_->isObject(); }
    bool HasField(const std::string& name) const;
    // True when the member is present and holds JSON null.
    bool IsNullField(const std::string& name) const;

    // Reads the member with the typed read of T. A failed read with
    // `required` false still returns true: `out` keeps its value and the
    // read's message stays in the error text.
    template <class T>
    bool GetField(const std::string& name, T& out, bool required) {
        Json::Value& member = Member(name);
        if (reader_.Read(member, out)) return true;
        if (!required) return true;
        SetFieldTypeError(name);
        return false;
    }

    // Absent: true when not required (holder left empty). Present but
    // unreadable (null included): false whatever `required` says.
    template <class T>
    bool GetOptionalField(const std::string& name, std::optional<T>& out, bool required) {
        if (!HasField(name)) {
            if (!required) return true;
            SetError("There is no field called \"" + name + "\" of any type");
            return false;
        }
        T value{};
        if (!reader_.Read(Member(name), value)) {
            SetFieldTypeError(name);
            return false;
        }
        out = std::move(value);
        return true;
    }

    // Reads the member as a required string and hands the text to
    // converter(text, out).
    template <class T, class Converter>
    bool GetConvertedField(const std::string& name, T& out, Converter converter) {
        std::string text;
        if (!GetField(name, text, true)) return false;
        if (converter(text, out)) return true;
        SetConversionError(name, text);
        return false;
    }

    template <class T, class Converter>
    bool GetConvertedField(const std::string& name, std::optional<T>& out, Converter converter,
                           bool required) {
        std::optional<std::string> text;
        if (!GetOptionalField(name, text, required)) return false;
        if (!text) return true;
        T value{};
        if (!converter(*text, value)) {
            SetConversionError(name, *text);
            return false;
        }
        out = std::move(value);
        return true;
    }

    // Sets the member to an empty object or array (replacing any value) and
    // returns its view.
    JsonObject AddObject(const std::string& name);
    JsonArray AddArray(const std::string& name);
    void SetField(const std::string& name, int32_t value);
    // Stored as an unsigned integer.
    void SetField(const std::string& name, uint32_t value);
    void SetField(const std::string& name, float value);
    void SetField(const std::string& name, const std::string& value);
    void SetField(const std::string& name, const char* value) {
        SetField(name, std::string(value));
    }
    // Sets the member to JSON null (a deleted property).
    void SetNull(const std::string& name);

    JsonObjectIterator GetIterator();

    Json::Value* GetValue() const { return value_; }
    std::string* GetErrorText() const { return error_; }

private:
    // The member, or a null value when it is absent or this is no object.
    Json::Value& Member(const std::string& name);
    void SetError(const std::string& text) {
        if (error_ != nullptr) *error_ = text;
    }
    void SetFieldTypeError(const std::string& name) {
        SetError("There is no field called \"" + name + "\" of desired type");
    }
    void SetConversionError(const std::string& name, const std::string& text) {
        SetError("Failed to parse field \"" + name + "\": " + text + " as specified type");
    }

    Json::Value* value_ = nullptr;
    std::string* error_ = nullptr;
    JsonValueReader reader_;
};

// A view of one JSON array on the error text of its owner.
class JsonArray {
public:
    JsonArray() = default;
    JsonArray(Json::Value* value, std::string* error)
        : value_(value), error_(error), reader_(error) {}

    bool IsValid() const { return value_ != nullptr && error_ != nullptr && value_->isArray(); }
    unsigned GetSize() const { return IsValid() ? value_->size() : 0u; }
    // The item read as an object; an index at or past the end fails too.
    bool GetItem(unsigned index, JsonObject& out);
    JsonObject AppendObject();
    JsonArray AppendArray();

    Json::Value* GetValue() const { return value_; }

private:
    Json::Value* value_ = nullptr;
    std::string* error_ = nullptr;
    JsonValueReader reader_;
};

// A parsed body: "Invalid JSON" for text that is not JSON (comments are
// allowed, trailing text is not; arrays and objects nest at most 1000 deep),
// "The root of parsed JSON is not an object" for any other root. Never throws
// for bad text.
class JsonDocument {
public:
    explicit JsonDocument(const std::string& text);
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    const std::string& GetError() const { return error_; }
    // False when parsing failed; otherwise a view of the root object.
    bool GetRoot(JsonObject& out);

private:
    Json::Value root_;
    std::string error_;
};

// A request body: a root object, filled through its view, written compactly.
class JsonBody {
public:
    JsonBody() : root_(Json::objectValue) {}
    JsonBody(const JsonBody&) = delete;
    JsonBody& operator=(const JsonBody&) = delete;

    JsonObject GetRoot() { return JsonObject(&root_, &error_); }
    std::string Write() const;
    void Write(std::string& out) const;

private:
    Json::Value root_;
    std::string error_;
};

// The compact JSON text of a value followed by one line feed: no blanks,
// members in ascending byte order, strings escaped as JSON requires (bytes
// above 127 pass unchanged), reals as FormatJsonReal writes them.
std::string WriteCompactJson(const Json::Value& value);

// A real as the web services expect it: "%#.16g", then trailing zeros of the
// fraction dropped but one kept after the point ("5.0", "1.5", "0.1",
// "1.000000000000000e+20"). Infinities and NaN, which JSON cannot carry, are
// written as null.
std::string FormatJsonReal(double value);

// Joins request-path segments with "/"; segments are not escaped.
class PathJoiner {
public:
    PathJoiner& Append(const std::string& segment);
    const std::string& ToString() const { return path_; }

private:
    std::string path_;
    unsigned count_ = 0;
};

}  // namespace vyx
