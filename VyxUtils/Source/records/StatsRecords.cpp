/*
 * Turns the JSON form of user stats, global stats and user achievements into records. Each item
 * reader checks its required keys one at a time. On the first missing or mistyped key it writes a
 * "Missing or invalid field" text into the caller's error string and returns false. ParseStat
 * serves both stat kinds, and the two per-kind lambdas decide how the value is checked and stored.
 * The array readers walk a JsonArrayReader, which supplies the items and the shared error text,
 * and file each record into a map under its key.
 */
#include "VyxUtils/Source/records/StatsRecords.h"

#include "VyxUtils/Source/records/Identifiers.h"

namespace vyx {

bool JsonArrayReader::GetItem(Json::ArrayIndex index, Json::Value& out) {
    // A non-array, an index at or beyond size() and a non-object item all fail the same way.
    if (array_.isArray() && index < array_.size() && array_[index].isObject()) {
        out = array_[index];
        return true;
    }
    // This writes into the caller's string held by reference, so the text stays with the caller
    // after the reader is gone.
    error_ = "There is no item of desired type at index " + std::to_string(index);
    return false;
}

namespace {

const Json::Value* Member(const Json::Value& object, const char* key) {
    return object.find(key, key + std::char_traits<char>::length(key));
}

// This returns false so that callers can write return Fail(...). For example, the key "stat_key"
// gives Missing or invalid field "stat_key".
bool Fail(std::string& error, const char* key) {
    error = std::string("Missing or invalid field \"") + key + "\"";
    return false;
}

bool ReadString(const Json::Value& object, const char* key, std::string& out, std::string& error) {
    const Json::Value* value = Member(object, key);
    // An absent key and a value of another type, such as the number 5 where text is expected, give
    // the same error. Numbers are not converted to text.
    if (value == nullptr || !value->isString()) return Fail(error, key);
    out = value->asString();
    return true;
}

bool ReadId(const Json::Value& object, const char* key, std::uint64_t& out, std::string& error) {
    std::string text;
    if (!ReadString(object, key, text, error)) return false;
    // The id arrives as text. Text that ParseIdText rejects is reported under the same key as a
    // missing field.
    if (!ParseIdText(text, out)) return Fail(error, key);
    return true;
}

// The stat type text: "int" 1, "float" 2, "avgrate" 3; anything else fails.
template <class Stat>
bool ReadStatType(const Json::Value& object, std::int32_t& type, std::string& error) {
    std::string text;
    if (!ReadString(object, "type", text, error)) return false;
    if (text == "int")
        type = Stat::TYPE_INT;
    else if (text == "float")
        type = Stat::TYPE_FLOAT;
    else if (text == "avgrate")
        type = Stat::TYPE_AVGRATE;
    else
        return Fail(error, "type");
    return true;
}

template <class Stat, class IntRead, class FloatRead>
bool ParseStat(const Json::Value& object, Stat& out, std::string& error, bool withWindow,
               IntRead readInt, FloatRead readFloat) {
    // Keys are checked in the order id, key, type, value, and the first failure stops the read.
    if (!object.isObject()) return Fail(error, "stat");
    std::uint64_t id = 0;
    std::string key;
    std::int32_t type = 0;
    if (!ReadId(object, "stat_id", id, error)) return false;
    if (!ReadString(object, "stat_key", key, error)) return false;
    if (!ReadStatType<Stat>(object, type, error)) return false;
    const Json::Value* value = Member(object, "value");
    if (value == nullptr) return Fail(error, "value");
    // ID and key are stored before the value is checked, so a failed value leaves out partly
    // updated.
    out.SetID(id);
    out.SetKey(key);
    if (type == Stat::TYPE_INT) {
        // The integer path relies on the lambda's own checks, because integral and range rules
        // differ between user and global stats.
        if (!readInt(*value, out)) return Fail(error, "value");
    } else {
        // Any numeric value is accepted for "float" and "avgrate". A JSON 5 with type "float" is
        // stored as 5.0, with type 2 or 3 passed through to SetFloatValue.
        if (!value->isNumeric() || !readFloat(*value, out, type)) return Fail(error, "value");
    }
    if (withWindow && type == Stat::TYPE_AVGRATE) {
        const Json::Value* window = Member(object, "window");
        // The window is optional. When it is absent, out keeps whatever window it already held,
        // which is 0.0 for a fresh record.
        if (window != nullptr) {
            if (!window->isNumeric()) return Fail(error, "window");
            out.SetWindow(window->asDouble());
        }
    }
    out.SetChanged(true);
    return true;
}

}  // namespace

bool ParseUserStat(const Json::Value& object, UserStat& out, std::string& error) {
    return ParseStat(
        object, out, error, true,
        [](const Json::Value& v, UserStat& s) {
            // With jsoncpp, a fractional number such as 1.5 fails here, and so does a whole number
            // beyond int range such as 3000000000.
            if (!v.isIntegral() || !v.isInt()) return false;
            s.SetIntValue(v.asInt());
            return true;
        },
        [](const Json::Value& v, UserStat& s, std::int32_t type) {
            // asFloat narrows the JSON double to float.
            s.SetFloatValue(v.asFloat(), type);
            return true;
        });
}

bool ParseGlobalStat(const Json::Value& object, GlobalStat& out, std::string& error) {
    return ParseStat(
        object, out, error, false,
        [](const Json::Value& v, GlobalStat& s) {
            // Global stats accept the full 64-bit signed range, for example 3000000000.
            if (!v.isIntegral() || !v.isInt64()) return false;
            s.SetIntValue(static_cast<long long>(v.asInt64()));
            return true;
        },
        [](const Json::Value& v, GlobalStat& s, std::int32_t type) {
            s.SetFloatValue(v.asDouble(), type);
            return true;
        });
}

bool ParseUserAchievement(const Json::Value& object, UserAchievement& out, std::string& error) {
    // Each setter runs as soon as its field passes. On failure, out holds the fields read before
    // the failing key, and the unlock time is set last.
    if (!object.isObject()) return Fail(error, "achievement");
    std::uint64_t id = 0;
    std::string text;
    if (!ReadId(object, "achievement_id", id, error)) return false;
    out.SetID(id);
    if (!ReadString(object, "achievement_key", text, error)) return false;
    out.SetKey(text);
    if (!ReadString(object, "name", text, error)) return false;
    out.SetName(text);
    if (!ReadString(object, "description", text, error)) return false;
    out.SetDescription(text);
    if (!ReadString(object, "image_url_locked", text, error)) return false;
    out.SetImageUrlLocked(text);
    if (!ReadString(object, "image_url_unlocked", text, error)) return false;
    out.SetImageUrlUnlocked(text);
    const Json::Value* visible = Member(object, "visible");
    // The value must be a JSON boolean; the text "true" fails.
    if (visible == nullptr || !visible->isBool()) return Fail(error, "visible");
    out.SetVisible(visible->asBool());
    if (!ReadString(object, "date_unlocked", text, error)) return false;
    TimePoint unlockTime;
    if (!TimePoint::ParseIsoTime(text, unlockTime)) return Fail(error, "date_unlocked");
    out.SetUnlockTime(unlockTime);
    return true;
}

namespace {

template <class Map, class Record, class ItemReader>
bool ParseArray(JsonArrayReader& reader, Map& out, ItemReader readItem) {
    // A reader over a non-array reports size 0, so that case returns true with nothing added.
    for (Json::ArrayIndex i = 0; i < reader.GetSize(); ++i) {
        Json::Value item;
        if (!reader.GetItem(i, item)) return false;
        // A fresh record per item, so no field of an earlier item carries over into a failed or
        // partial read.
        Record record;
        // Item errors go into the reader's shared error string, the same one GetItem writes.
        if (!readItem(item, record, reader.GetError())) return false;
        out.emplace(record.GetKey(), record);  // the first record of a key stays
    }
    return true;
}

}  // namespace

bool ParseUserStats(JsonArrayReader& reader, UserStatMap& out) {
    // The record type cannot be deduced from ParseUserStat, so it is given explicitly.
    return ParseArray<UserStatMap, UserStat>(reader, out, ParseUserStat);
}

bool ParseGlobalStats(JsonArrayReader& reader, GlobalStatMap& out) {
    return ParseArray<GlobalStatMap, GlobalStat>(reader, out, ParseGlobalStat);
}

bool ParseUserAchievements(JsonArrayReader& reader, UserAchievementMap& out) {
    return ParseArray<UserAchievementMap, UserAchievement>(reader, out, ParseUserAchievement);
}

}  // namespace vyx
