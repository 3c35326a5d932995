// The JSON form of the gameplay web service's user stats, global stats and
// user achievements, and how a list of them becomes a map by key. Readers
// report failures only through their result and the document's error text;
// one bad item refuses the whole list.
#pragma once

#include <cstdint>
#include <string>

#include "VyxUtils/Source/records/StatsRecords.h"
#include "ZentraPeer/Source/Backend/Json/Json.h"

namespace zentra::common {

// "int" 1, "float" 2, "avgrate" 3; exact and case-sensitive.
bool ParseStatType(const std::string& text, int32_t& out);

bool ParseUserStat(vyx::JsonObject object, vyx::UserStat& out);
bool ParseGlobalStat(vyx::JsonObject object, vyx::GlobalStat& out);
// A "date_unlocked" of null (locked, or cleared) reads as locked; an absent
// member or a text that is not a UTC time refuses the item.
bool ParseUserAchievement(vyx::JsonObject object, vyx::UserAchievement& out);

// Each item into the map under its key; the first item of a key stays.
bool ParseUserStats(vyx::JsonArray items, vyx::UserStatMap& out);
bool ParseGlobalStats(vyx::JsonArray items, vyx::GlobalStatMap& out);
bool ParseUserAchievements(vyx::JsonArray items, vyx::UserAchievementMap& out);

}  // namespace zentra::common
