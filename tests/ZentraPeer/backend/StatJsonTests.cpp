// User stats, global stats and achievements from JSON fixtures, with the
// refusals and their error texts; a bad item refuses the whole list.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Backend/Records/StatJson.h"

namespace {

using namespace zentra::common;
using vyx::JsonArray;
using vyx::JsonDocument;
using vyx::JsonObject;

// Builds one stat object as JSON text with stat_id set to the string "9". type and value are
// spliced in raw, so callers quote them ("\"int\"") to get a JSON string and leave the quotes off
// to get a number. extra is inserted just before the closing brace to add fields such as window.
std::string Stat(const std::string& type, const std::string& value, const std::string& extra = "",
                 const std::string& key = "kills") {
    return R"({"stat_id":"9","stat_key":")" + key + R"(","type":)" + type + R"(,"value":)" + value +
           extra + "}";
}

TEST(StatJson, UserStatKinds) {
    // One accepted stat: the JSON, plus the type code, value and window the parse must yield.
    // window stays 0 for kinds that carry none.
    struct Case {
        std::string json;
        int32_t type;
        double value;
        double window;
    };
    // The type names map to codes 1, 2 and 3. The third row shows that a "float" stat also accepts
    // an integer literal, reading 3 as 3.0.
    const Case cases[] = {
        {Stat("\"int\"", "7"), 1, 7, 0},
        {Stat("\"float\"", "2.5"), 2, 2.5, 0},
        {Stat("\"float\"", "3"), 2, 3, 0},
        {Stat("\"avgrate\"", "0.5", R"(,"window":3.0)"), 3, 0.5, 3.0},
    };
    for (const Case& c : cases) {
        JsonDocument doc(c.json);
        JsonObject root;
        ASSERT_TRUE(doc.GetRoot(root));
        vyx::UserStat stat;
        // Parse errors are recorded on the document that owns root, so a refused row prints that
        // document's GetError text.
        ASSERT_TRUE(ParseUserStat(root, stat)) << c.json << ": " << doc.GetError();
        EXPECT_EQ(stat.GetID(), 9u);
        EXPECT_EQ(stat.GetKey(), "kills");
        EXPECT_EQ(stat.GetType(), c.type);
        // A freshly parsed stat is marked changed.
        EXPECT_TRUE(stat.IsChanged());
        // Type 1 exposes its value as an int and the other kinds as a float, so each row is
        // checked through the accessor that matches its code.
        if (c.type == 1) {
            EXPECT_EQ(stat.GetIntValue(), static_cast<int>(c.value));
        } else {
            EXPECT_FLOAT_EQ(stat.GetFloatValue(), static_cast<float>(c.value));
        }
        EXPECT_EQ(stat.GetWindow(), c.window);
    }
}

TEST(StatJson, GlobalStatIs64Bit) {
    // 5000000000 is above the int32 limit of 2147483647, so only a 64-bit value can hold it.
    JsonDocument doc(Stat("\"int\"", "5000000000"));
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    vyx::GlobalStat global;
    ASSERT_TRUE(ParseGlobalStat(root, global)) << doc.GetError();
    EXPECT_EQ(global.GetIntValue(), 5000000000LL);
    vyx::UserStat user;
    // The same object is refused as a user stat. The document reports this as a "value" of the
    // wrong type, not as an overflow.
    EXPECT_FALSE(ParseUserStat(root, user));
    EXPECT_EQ(doc.GetError(), "There is no field called \"value\" of desired type");

    // A global avgrate stat is accepted without a window field, unlike the user stat refused as
    // avgrate_no_window below.
    JsonDocument real(Stat("\"avgrate\"", "0.125"));
    ASSERT_TRUE(real.GetRoot(root));
    vyx::GlobalStat rate;
    ASSERT_TRUE(ParseGlobalStat(root, rate)) << "a global stat reads no window";
    EXPECT_EQ(rate.GetType(), 3);
    // Exact comparison works because 0.125 is a power of two and has an exact binary
    // representation.
    EXPECT_EQ(rate.GetFloatValue(), 0.125);
}

// One refused user stat: name becomes the test's name, json is the input, and error is the exact
// text the document must report.
struct StatRefusal {
    std::string name;
    std::string json;
    std::string error;
};

// Lets gtest print a failing row as its JSON rather than as raw bytes.
void PrintTo(const StatRefusal& c, std::ostream* os) {
    *os << c.json;
}

class UserStatRefusalTest : public ::testing::TestWithParam<StatRefusal> {};

TEST_P(UserStatRefusalTest, Refused) {
    JsonDocument doc(GetParam().json);
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    vyx::UserStat stat;
    EXPECT_FALSE(ParseUserStat(root, stat));
    EXPECT_EQ(doc.GetError(), GetParam().error);
}

// Two error texts occur. "There is no field ... of desired type" appears when a field is missing
// or holds the wrong JSON kind. "Failed to parse field" appears when a string is present but its
// content is rejected, as with "INT", since type names are matched case by case, or with the
// negative id "-9".
INSTANTIATE_TEST_SUITE_P(
    Table, UserStatRefusalTest,
    ::testing::Values(StatRefusal{"int_real", Stat("\"int\"", "7.5"),
                                  "There is no field called \"value\" of desired type"},
                      StatRefusal{"avgrate_no_window", Stat("\"avgrate\"", "0.5"),
                                  "There is no field called \"window\" of desired type"},
                      StatRefusal{"type_capitals", Stat("\"INT\"", "7"),
                                  "Failed to parse field \"type\": INT as specified type"},
                      StatRefusal{"type_number", Stat("1", "7"),
                                  "There is no field called \"type\" of desired type"},
                      StatRefusal{"id_number",
                                  R"({"stat_id":9,"stat_key":"k","type":"int","value":1})",
                                  "There is no field called \"stat_id\" of desired type"},
                      StatRefusal{"id_signed",
                                  R"({"stat_id":"-9","stat_key":"k","type":"int","value":1})",
                                  "Failed to parse field \"stat_id\": -9 as specified type"},
                      StatRefusal{"no_key", R"({"stat_id":"9","type":"int","value":1})",
                                  "There is no field called \"stat_key\" of desired type"},
                      StatRefusal{"float_string", Stat("\"float\"", "\"1.5\""),
                                  "There is no field called \"value\" of desired type"}),
    [](const auto& info) { return info.param.name; });

// Builds one achievement with achievement_id set to the string "12". date_unlocked and visible are
// spliced in raw, so a date is passed quoted, or as null or a bare number to test the refusals.
std::string Achievement(const std::string& date, const std::string& visible = "true",
                        const std::string& key = "first_win") {
    return R"({"achievement_id":"12","achievement_key":")" + key +
           R"(","name":"First","description":"Win once","image_url_locked":"l.png",)"
           R"("image_url_unlocked":"u.png","visible":)" +
           visible + R"(,"date_unlocked":)" + date + "}";
}

TEST(StatJson, Achievement) {
    JsonDocument doc(Achievement("\"2015-03-04T12:34:56.250+00:00\""));
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    vyx::UserAchievement a;
    ASSERT_TRUE(ParseUserAchievement(root, a)) << doc.GetError();
    EXPECT_EQ(a.GetID(), 12u);
    EXPECT_EQ(a.GetKey(), "first_win");
    EXPECT_EQ(a.GetName(), "First");
    EXPECT_EQ(a.GetDescription(), "Win once");
    EXPECT_EQ(a.GetImageUrlLocked(), "l.png");
    EXPECT_EQ(a.GetImageUrlUnlocked(), "u.png");
    EXPECT_TRUE(a.IsVisible());
    // The expected value counts microseconds since the Unix epoch. Its trailing 250000 comes from
    // the .250 fraction in the fixture's time.
    EXPECT_EQ(a.GetUnlockTime().ToMicroseconds(), 1425472496250000ull);
    EXPECT_TRUE(a.IsChanged());

    struct Bad {
        std::string json;
        std::string error;
    };
    // Locked or cleared: null reads as locked and keeps the other members.
    JsonDocument locked(Achievement("null", "false"));
    ASSERT_TRUE(locked.GetRoot(root));
    vyx::UserAchievement l;
    ASSERT_TRUE(ParseUserAchievement(root, l)) << locked.GetError();
    EXPECT_FALSE(l.IsUnlocked());
    EXPECT_FALSE(l.IsVisible());
    EXPECT_EQ(l.GetKey(), "first_win");

    // Refused in turn: no date_unlocked at all, a number instead of a string, a space in place of
    // the T separator, a time with no offset, and visible given as 1 instead of a boolean.
    const Bad bad[] = {
        {R"({"achievement_id":"12","achievement_key":"k","name":"n","description":"d",)"
         R"("image_url_locked":"l","image_url_unlocked":"u","visible":true})",
         "There is no field called \"date_unlocked\" of desired type"},
        {Achievement("12"), "There is no field called \"date_unlocked\" of desired type"},
        {Achievement("\"2015-03-04 12:34:56\""),
         "Failed to parse field \"date_unlocked\": 2015-03-04 12:34:56 as specified type"},
        {Achievement("\"2015-03-04T12:34:56\""),
         "Failed to parse field \"date_unlocked\": 2015-03-04T12:34:56 as specified type"},
        {Achievement("\"2015-03-04T12:34:56+00:00\"", "1"),
         "There is no field called \"visible\" of desired type"},
    };
    for (const Bad& b : bad) {
        JsonDocument d(b.json);
        ASSERT_TRUE(d.GetRoot(root));
        vyx::UserAchievement out;
        EXPECT_FALSE(ParseUserAchievement(root, out)) << b.json;
        // The error is read from d, the document that owns root for this row.
        EXPECT_EQ(d.GetError(), b.error);
    }
}

TEST(StatJson, ListsFailWholeAndKeepFirstOfAKey) {
    // Three items, where the first and third share the key "a". The resulting map is keyed by stat
    // key.
    JsonDocument doc("{\"items\":[" + Stat("\"int\"", "1", "", "a") + "," +
                     Stat("\"int\"", "2", "", "b") + "," + Stat("\"int\"", "3", "", "a") + "]}");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    JsonArray items;
    ASSERT_TRUE(root.GetField("items", items, true));
    vyx::UserStatMap stats;
    ASSERT_TRUE(ParseUserStats(items, stats));
    ASSERT_EQ(stats.size(), 2u);
    // The value 1 shows that the first "a" is kept and the later duplicate holding 3 is dropped.
    EXPECT_EQ(stats.at("a").GetIntValue(), 1);

    // The second item lacks stat_key, so the whole list is refused even though the first item is
    // valid.
    JsonDocument bad("{\"items\":[" + Stat("\"int\"", "1", "", "a") +
                     R"(,{"stat_id":"9","type":"int","value":1}]})");
    ASSERT_TRUE(bad.GetRoot(root));
    ASSERT_TRUE(root.GetField("items", items, true));
    vyx::UserStatMap none;
    EXPECT_FALSE(ParseUserStats(items, none));
    EXPECT_TRUE(none.empty()) << "a refused list leaves nothing behind";
    EXPECT_EQ(bad.GetError(), "There is no field called \"stat_key\" of desired type");

    // A locked achievement among unlocked ones is kept; a bad one fails all.
    JsonDocument achievements("{\"items\":[" + Achievement("\"2015-03-04T12:34:56+00:00\"") + "," +
                              Achievement("null", "true", "second") + "]}");
    ASSERT_TRUE(achievements.GetRoot(root));
    ASSERT_TRUE(root.GetField("items", items, true));
    vyx::UserAchievementMap map;
    ASSERT_TRUE(ParseUserAchievements(items, map)) << achievements.GetError();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_TRUE(map.at("first_win").IsUnlocked());
    EXPECT_FALSE(map.at("second").IsUnlocked());

    // The first item is a valid locked achievement and only the second has an unparseable date.
    // The map must still end up empty.
    JsonDocument badAchievements("{\"items\":[" + Achievement("null") + "," +
                                 Achievement("\"yesterday\"", "true", "second") + "]}");
    ASSERT_TRUE(badAchievements.GetRoot(root));
    ASSERT_TRUE(root.GetField("items", items, true));
    vyx::UserAchievementMap badMap;
    EXPECT_FALSE(ParseUserAchievements(items, badMap));
    EXPECT_TRUE(badMap.empty());

    // A bare number where an object is expected fails at the array level, and the error names the
    // item's index.
    JsonDocument globals(R"({"items":[5]})");
    ASSERT_TRUE(globals.GetRoot(root));
    ASSERT_TRUE(root.GetField("items", items, true));
    vyx::GlobalStatMap gmap;
    EXPECT_FALSE(ParseGlobalStats(items, gmap));
    EXPECT_EQ(globals.GetError(), "There is no item of desired type at index 0");
}

}  // namespace
