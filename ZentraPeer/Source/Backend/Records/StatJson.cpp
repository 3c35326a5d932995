/*
 * Reads the gameplay service's stat and achievement items into records and into maps by key.
 * ParseStatHead reads the fields both stat kinds share, then ParseUserStat and ParseGlobalStat
 * read a value whose width depends on the type. Achievements check their unlock time against a
 * strict UTC shape before the time reader parses it. ParseList drives one reader over an array
 * into a scratch map, so out only changes when every item succeeds.
 */
#include "ZentraPeer/Source/Backend/Records/StatJson.h"

#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/records/Identifiers.h"

namespace zentra::common {

namespace {

bool ConvertId(const std::string& text, uint64_t& out) {
    // An empty text is refused, because an identifier needs at least one digit.
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return vyx::ParseIdText(text, out);
}

// "%Y-%m-%dT%H:%M:%S%F+00:00" (fraction optional, at most nine digits):
// the shape is checked here, because the time reader underneath also takes a
// blank for the T and a missing zone.
bool HasIsoShape(const std::string& text) {
    static const char kPattern[] = "dddd-dd-ddTdd:dd:dd";
    // sizeof counts the terminating NUL, so subtracting one leaves the 19 pattern characters.
    const size_t fixed = sizeof kPattern - 1;
    if (text.size() < fixed) return false;
    for (size_t i = 0; i < fixed; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Where the pattern has 'd' the character must be a digit; anywhere else it must match
        // exactly, such as '-' at index 4 and 'T' at index 10.
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
    }
    size_t position = fixed;
    if (position < text.size() && text[position] == '.') {
        const size_t first = ++position;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            ++position;
        }
        // A dot needs one to nine digits after it. So ".5" passes, while "." alone or ten digits
        // fail.
        if (position == first || position - first > 9) return false;
    }
    // Everything from position to the end must be exactly "+00:00", so a "Z", another offset or
    // trailing text all fail.
    return text.compare(position, std::string::npos, "+00:00") == 0;
}

bool ConvertTime(const std::string& text, vyx::TimePoint& out) {
    // The shape check runs first, so the looser time reader only sees texts of the strict form.
    return HasIsoShape(text) && vyx::TimePoint::ParseIsoTime(text, out);
}

// Reads "stat_id", "stat_key" and "type" into the stat and the type code.
template <class Stat>
bool ParseStatHead(vyx::JsonObject& object, Stat& out, int32_t& type) {
    uint64_t id = 0;
    if (!object.GetConvertedField("stat_id", id, ConvertId)) return false;
    out.SetID(id);
    std::string key;
    if (!object.GetField("stat_key", key, true)) return false;
    out.SetKey(key);
    // The type text goes through ParseStatType, so an unknown type fails the item.
    return object.GetConvertedField("type", type, ParseStatType);
}

template <class Record, class Reader>
bool ParseList(vyx::JsonArray& items, std::map<std::string, Record>& out, Reader reader) {
    // Filled aside, so that a refused list leaves nothing behind in `out`.
    std::map<std::string, Record> parsed;
    const unsigned size = items.GetSize();
    for (unsigned i = 0; i < size; ++i) {
        vyx::JsonObject item;
        if (!items.GetItem(i, item)) return false;
        Record record;
        if (!reader(item, record)) return false;
        // emplace keeps the first record of a key; a later duplicate is ignored rather than
        // treated as an error.
        parsed.emplace(record.GetKey(), record);
    }
    // insert never overwrites either, so keys already present in out keep their old records.
    out.insert(parsed.begin(), parsed.end());
    return true;
}

}  // namespace

bool ParseStatType(const std::string& text, int32_t& out) {
    if (text == "int") {
        out = vyx::UserStat::TYPE_INT;
    } else if (text == "float") {
        out = vyx::UserStat::TYPE_FLOAT;
    } else if (text == "avgrate") {
        out = vyx::UserStat::TYPE_AVGRATE;
    } else {
        return false;
    }
    return true;
}

bool ParseUserStat(vyx::JsonObject object, vyx::UserStat& out) {
    int32_t type = 0;
    if (!ParseStatHead(object, out, type)) return false;
    // Integer user stats read a 32-bit value; every other type reads a float.
    if (type == vyx::UserStat::TYPE_INT) {
        int32_t value = 0;
        if (!object.GetField("value", value, true)) return false;
        out.SetIntValue(value);
        return true;
    }
    float value = 0.0f;
    if (!object.GetField("value", value, true)) return false;
    out.SetFloatValue(value, type);
    if (type == vyx::UserStat::TYPE_AVGRATE) {
        double window = 0.0;
        // Only avgrate stats carry a window, and for them it is required.
        if (!object.GetField("window", window, true)) return false;
        out.SetWindow(window);
    }
    return true;
}

bool ParseGlobalStat(vyx::JsonObject object, vyx::GlobalStat& out) {
    int32_t type = 0;
    if (!ParseStatHead(object, out, type)) return false;
    if (type == vyx::GlobalStat::TYPE_INT) {
        int64_t value = 0;
        // Global integer stats are read as 64-bit, unlike the 32-bit user stats.
        if (!object.GetField("value", value, true)) return false;
        out.SetIntValue(static_cast<long long>(value));
        return true;
    }
    double value = 0.0;
    if (!object.GetField("value", value, true)) return false;
    out.SetFloatValue(value, type);
    return true;
}

bool ParseUserAchievement(vyx::JsonObject object, vyx::UserAchievement& out) {
    uint64_t id = 0;
    if (!object.GetConvertedField("achievement_id", id, ConvertId)) return false;
    out.SetID(id);
    std::string text;
    if (!object.GetField("achievement_key", text, true)) return false;
    out.SetKey(text);
    if (!object.GetField("name", text, true)) return false;
    out.SetName(text);
    if (!object.GetField("description", text, true)) return false;
    out.SetDescription(text);
    if (!object.GetField("image_url_locked", text, true)) return false;
    out.SetImageUrlLocked(text);
    if (!object.GetField("image_url_unlocked", text, true)) return false;
    out.SetImageUrlUnlocked(text);
    bool visible = false;
    if (!object.GetField("visible", visible, true)) return false;
    out.SetVisible(visible);
    // The service writes null for an achievement that is locked or was
    // cleared; it reads as locked instead of refusing the whole list.
    if (object.IsNullField("date_unlocked")) {
        // The null case returns success after Clear, without reading any time.
        out.Clear();
        return true;
    }
    vyx::TimePoint unlocked;
    // A present but malformed time refuses the item and with it the whole list.
    if (!object.GetConvertedField("date_unlocked", unlocked, ConvertTime)) return false;
    out.SetUnlockTime(unlocked);
    return true;
}

bool ParseUserStats(vyx::JsonArray items, vyx::UserStatMap& out) {
    return ParseList(items, out, ParseUserStat);
}

bool ParseGlobalStats(vyx::JsonArray items, vyx::GlobalStatMap& out) {
    return ParseList(items, out, ParseGlobalStat);
}

bool ParseUserAchievements(vyx::JsonArray items, vyx::UserAchievementMap& out) {
    return ParseList(items, out, ParseUserAchievement);
}

}  // namespace zentra::common
