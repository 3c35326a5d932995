// A user's achievements and user/global stats as the gameplay web service
// delivers them, and the readers of their JSON form.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <json/value.h>

#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/records/Changable.h"

namespace vyx {

using UserAchievementID = std::uint64_t;
using UserStatID = std::uint64_t;
using GlobalStatID = std::uint64_t;

class UserAchievement : public IChangable {
public:
    UserAchievement() = default;
    UserAchievement(const UserAchievement&) = default;
    UserAchievement& operator=(const UserAchievement&) = default;
    virtual ~UserAchievement() = default;

    bool IsChanged() const override { return changed_; }
    void ResetChanged() override { changed_ = false; }

    UserAchievementID GetID() const { return id_; }
    const std::string& GetKey() const { return key_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetDescription() const { return description_; }
    const std::string& GetImageUrlLocked() const { return imageUrlLocked_; }
    const std::string& GetImageUrlUnlocked() const { return imageUrlUnlocked_; }
    const TimePoint& GetUnlockTime() const { return unlockTime_; }
    bool IsUnlocked() const { return unlockTime_.IsSet(); }
    // Visible flag set, or unlocked.
    bool IsVisible() const { return visible_ || IsUnlocked(); }

    // These setters leave the changed flag alone.
    void SetID(UserAchievementID id) { id_ = id; }
    void SetKey(const std::string& key) { key_ = key; }
    void SetName(const std::string& name) { name_ = name; }
    void SetDescription(const std::string& text) { description_ = text; }
    void SetImageUrlLocked(const std::string& url) { imageUrlLocked_ = url; }
    void SetImageUrlUnlocked(const std::string& url) { imageUrlUnlocked_ = url; }
    void SetVisible(bool visible) { visible_ = visible; }
    // Stores the time and marks the record changed.
    void SetUnlockTime(const TimePoint& time) {
        unlockTime_ = time;
        changed_ = true;
    }
    // Locks the achievement (unlock time zero) and marks it changed.
    void Clear() {
        unlockTime_ = TimePoint();
        changed_ = true;
    }

private:
    UserAchievementID id_ = 0;
    std::string key_;
    std::string name_;
    std::string description_;
    std::string imageUrlLocked_;
    std::string imageUrlUnlocked_;
    bool visible_ = false;
    TimePoint unlockTime_;
    bool changed_ = false;
};

// A stat: type 1 integer ("int", value V1), 2 float ("float", V2), 3 average
// rate ("avgrate", V2 with an averaging window); 0 in a default stat.
template <class Id, class V1, class V2>
class BaseStat : public IChangable {
public:
    static constexpr std::int32_t TYPE_NONE = 0;
    static constexpr std::int32_t TYPE_INT = 1;
    static constexpr std::int32_t TYPE_FLOAT = 2;
    static constexpr std::int32_t TYPE_AVGRATE = 3;

    BaseStat() = default;
    BaseStat(const BaseStat&) = default;
    BaseStat& operator=(const BaseStat&) = default;
    virtual ~BaseStat() = default;

    bool IsChanged() const override { return changed_; }
    void ResetChanged() override { changed_ = false; }

    Id GetID() const { return id_; }
    void SetID(Id id) { id_ = id; }
    const std::string& GetKey() const { return key_; }
    void SetKey(const std::string& key) { key_ = key; }
    std::int32_t GetType() const { return type_; }
    double GetWindow() const { return window_; }
    void SetWindow(double window) { window_ = window; }
    void SetChanged(bool changed) { changed_ = changed; }

    // Storing a value sets the type and marks the stat changed.
    void SetIntValue(V1 value) {
        type_ = TYPE_INT;
        value_.integer = value;
        changed_ = true;
    }
    void SetFloatValue(V2 value, std::int32_t type = TYPE_FLOAT) {
        type_ = type;
        value_.real = value;
        changed_ = true;
    }
    V1 GetIntValue() const { return value_.integer; }
    V2 GetFloatValue() const { return value_.real; }

private:
    union Value {
        V1 integer;
        V2 real;
    };

    Id id_ = 0;
    std::string key_;
    std::int32_t type_ = TYPE_NONE;
    Value value_{};
    double window_ = 0.0;
    bool changed_ = false;
};

using UserStat = BaseStat<UserStatID, int, float>;
using GlobalStat = BaseStat<GlobalStatID, long long, double>;
using UserStatMap = std::map<std::string, UserStat>;
using GlobalStatMap = std::map<std::string, GlobalStat>;
using UserAchievementMap = std::map<std::string, UserAchievement>;

// A JSON array and the error text of the read.
class JsonArrayReader {
public:
    JsonArrayReader(const Json::Value& array, std::string& error) : array_(array), error_(error) {}

    Json::ArrayIndex GetSize() const { return array_.isArray() ? array_.size() : 0; }
    // True, with a copy in `out`, when item `index` is a JSON object; otherwise
    // the error text becomes "There is no item of desired type at index N".
    bool GetItem(Json::ArrayIndex index, Json::Value& out);
    std::string& GetError() { return error_; }

private:
    const Json::Value& array_;
    std::string& error_;
};

// Per-item readers: "stat_id" (decimal text), "stat_key", "type" ("int",
// "float", "avgrate"), "value" and, for user stats of type "avgrate", an
// optional "window". A stat read this way is marked changed.
bool ParseUserStat(const Json::Value& object, UserStat& out, std::string& error);
bool ParseGlobalStat(const Json::Value& object, GlobalStat& out, std::string& error);
// Every key required, in order: "achievement_id", "achievement_key", "name",
// "description", "image_url_locked", "image_url_unlocked", "visible",
// "date_unlocked" (record time format; the unlock time is set with
// SetUnlockTime, so the record is marked changed).
bool ParseUserAchievement(const Json::Value& object, UserAchievement& out, std::string& error);

// Array readers: each item into the map under its key (the first record of a
// key stays). The first failure returns false; records read so far stay.
bool ParseUserStats(JsonArrayReader& reader, UserStatMap& out);
bool ParseGlobalStats(JsonArrayReader& reader, GlobalStatMap& out);
bool ParseUserAchievements(JsonArrayReader& reader, UserAchievementMap& out);

}  // namespace vyx
