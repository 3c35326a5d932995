// Properties, lobby records and their JSON form, stats and achievements.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "VyxUtils/Source/records/Constants.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "VyxUtils/Source/records/Properties.h"
#include "VyxUtils/Source/records/StatsRecords.h"

namespace vyx {
namespace {

// Parses with JsonCpp's CharReaderBuilder; a parse error is recorded as a failed expectation with
// the reader's messages, and the value is still returned so the caller's own checks go on.
Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

// Lists the properties in iteration order as name=value, so a single comparison checks both order
// and values.
std::vector<std::string> Names(const Properties& p) {
    std::vector<std::string> out;
    for (const Property& prop : p) out.push_back(prop.GetName() + "=" + prop.GetValue());
    return out;
}

// Walks only the changed range, to show which names Set has marked.
std::vector<std::string> ChangedNames(const Properties& p) {
    std::vector<std::string> out;
    for (auto it = p.ChangedBegin(); it != p.ChangedEnd(); ++it) out.push_back(it->GetName());
    return out;
}

// Deleted names come back as plain strings, in the order they were deleted.
std::vector<std::string> Deleted(const Properties& p) {
    return std::vector<std::string>(p.DeletedBegin(), p.DeletedEnd());
}

TEST(PropertiesTest, SetDeleteResetAndChangedFlags) {
    Properties p;
    EXPECT_TRUE(p.IsEmpty());
    p.Set("a", "1");
    p.Set("b", "2");
    p.Set("c", "3");
    // Deleting removes the entry and records the name; a name that was never set gets recorded the
    // same way.
    p.Delete("a");
    EXPECT_EQ(Names(p), (std::vector<std::string>{"b=2", "c=3"}));
    EXPECT_EQ(Deleted(p), (std::vector<std::string>{"a"}));
    p.Delete("never-set");
    EXPECT_EQ(Deleted(p), (std::vector<std::string>{"a", "never-set"}));
    p.Set("a", "again");  // forgets the deletion, appends at the end
    EXPECT_EQ(Deleted(p), (std::vector<std::string>{"never-set"}));
    EXPECT_EQ(Names(p), (std::vector<std::string>{"b=2", "c=3", "a=again"}));

    // ResetChanged clears the changed flags and the deleted list as well.
    p.ResetChanged();
    EXPECT_TRUE(Deleted(p).empty());
    EXPECT_TRUE(ChangedNames(p).empty());
    p.Set("c", "3");  // same value still marks it changed
    EXPECT_EQ(ChangedNames(p), (std::vector<std::string>{"c"}));
    EXPECT_EQ(p.GetCount(), 3u);
    // Index 1 holds c, because b and c kept their places and a was appended: the order is b, c, a.
    EXPECT_EQ(p.GetByIndex(1).GetValue(), "3");

    // Set with a Property copies its changed flag.
    Property unchanged("b", "20");
    // With the flag cleared on the argument, Set(Property) leaves b unmarked in p even though its
    // value goes from 2 to 20.
    unchanged.ResetChanged();
    p.Set(unchanged);
    EXPECT_EQ(p.Get("b"), "20");
    EXPECT_EQ(ChangedNames(p), (std::vector<std::string>{"c"}));
    p.Set(Property("d", "4"));
    EXPECT_EQ(ChangedNames(p), (std::vector<std::string>{"c", "d"}));

    // Missing names give the shared empty value; names are case-sensitive.
    EXPECT_EQ(&p.Get("B"), &EMPTY_PROPERTY_VALUE);
    EXPECT_EQ(&p.Get("zzz"), &EMPTY_PROPERTY_VALUE);

    // The copy has the same names and values; equality ignores the changed flags but sees the new
    // value of d.
    Properties q = p;
    q.ResetChanged();
    EXPECT_TRUE(q == p);  // changed flags are not compared
    q.Set("d", "5");
    EXPECT_FALSE(q == p);

    // Clear empties the properties and also drops the pending deletion of x.
    p.Delete("x");
    p.Clear();
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_TRUE(Deleted(p).empty());
}

TEST(NetworkAddressTest, ParseTable) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        std::uint16_t port;
    };
    // Each case gives the input, the expected result and, on success, the host and port. A bare
    // number is taken as both host and port: "6000" gives host "6000" with port 6000, while
    // "70000" fails because it is above 65535; leading zeros are accepted, but spaces, a sign
    // without digits and overflowing digits are not.
    const Case cases[] = {
        {"10.0.0.1:6000", true, "10.0.0.1", 6000},
        {":6000", false, "", 0},
        {"10.0.0.1:", false, "", 0},
        {"10.0.0.1:x", false, "", 0},
        {"6000", true, "6000", 6000},
        {"70000", false, "", 0},
        {"host:65535", true, "host", 65535},
        {"host:65536", false, "", 0},
        {"host:-1", false, "", 0},
        {"a:1:2", false, "", 0},
        {"", false, "", 0},
        {"/12345", false, "", 0},  // a character just below '0': no wrap, no overflow
        {"host:/12345", false, "", 0},
        {"host:+80", true, "host", 80},  // a leading plus was always accepted
        {"host:+", false, "", 0},
        {"host:+-80", false, "", 0},
        {"host: 80", false, "", 0},
        {"host:80 ", false, "", 0},
        {"host:0080", true, "host", 80},
        {"host:99999999999999999999999", false, "", 0},
    };
    for (const Case& c : cases) {
        // Starts from a sentinel address, so each failed parse can be shown to leave it untouched.
        NetworkAddress address("keep", 1);
        EXPECT_EQ(ParseNetworkAddress(c.text, address), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address, NetworkAddress(c.host, c.port)) << c.text;
        } else {
            EXPECT_EQ(address, NetworkAddress("keep", 1)) << c.text;
        }
    }
    EXPECT_EQ(NetworkAddress("10.0.0.1", 6000).ToString(), "10.0.0.1:6000");
}

TEST(NetworkAddressTest, RakNetAddressBothWays) {
    // Round trip through RakNet's SystemAddress; ToString(true, ':') includes the port after a
    // colon.
    const RakNet::SystemAddress raknet = NetworkAddress("10.0.0.1", 6000).ToSystemAddress();
    EXPECT_EQ(raknet.ToString(true, ':'), "10.0.0.1:6000");
    EXPECT_EQ(NetworkAddress(raknet), NetworkAddress("10.0.0.1", 6000));
    EXPECT_EQ(NetworkAddress(RakNet::SystemAddress("127.0.0.1", 65535)).ToString(),
              "127.0.0.1:65535");
    // A host that does not resolve (no lookup leaves the machine for an empty name).
    EXPECT_EQ(NetworkAddress("", 6000).ToSystemAddress(), RakNet::UNASSIGNED_SYSTEM_ADDRESS);
}

// Builds a member from the given member id and a user id made from userId; state and received set
// the connection state and the properties flag that the readiness tests read.
LobbyMember Member(std::uint64_t memberId, std::uint64_t userId, std::int32_t state = 0,
                   bool received = false) {
    LobbyMember m;
    m.SetInfo(
        ZentraLobbyMemberInfo(LobbyMemberID(memberId), UserID(ZentraID::FromRealId(2, userId)), 3));
    m.SetConnectionState(state);
    m.SetPropertiesReceived(received);
    return m;
}

TEST(LobbyRecordTest, MemberInfoTextsAndUserResolution) {
    // A default info has no member id and no user, and NAT type 5.
    const ZentraLobbyMemberInfo none;
    EXPECT_TRUE(none.GetMemberID().IsNone());
    EXPECT_EQ(none.GetNatType(), 5);
    EXPECT_EQ(none.ToString(), "(userID=None, lobbyMemberID=None)");
    ZentraLobbyMemberInfo info(LobbyMemberID(5), UserID(), 1);
    EXPECT_EQ(info.ToString(), "(userID=None, lobbyMemberID=5)");
    EXPECT_FALSE(info.HasValidUser());

    Lobby lobby;
    lobby.GetMembers().push_back(Member(4, 40));
    // ResolveUserID looks the member id up among the lobby's members and returns false when there
    // is no such member.
    EXPECT_FALSE(info.ResolveUserID(lobby));  // no member 5
    lobby.GetMembers().push_back(Member(5, 50));
    EXPECT_TRUE(info.ResolveUserID(lobby));
    EXPECT_EQ(info.ToString(), "(userID=50, lobbyMemberID=5)");
    ZentraLobbyMemberInfo noMember;
    EXPECT_FALSE(noMember.ResolveUserID(lobby));
    // An info with no valid user is refused; the call returns false and the user 50 stays.
    EXPECT_FALSE(info.UpdateUserID(ZentraLobbyMemberInfo()));  // invalid user: keeps its own
    EXPECT_EQ(info.GetUserID().GetRealId(), 50u);

    // Ordered and compared by member id only.
    EXPECT_EQ(ZentraLobbyMemberInfo(LobbyMemberID(1), UserID(), 0),
              ZentraLobbyMemberInfo(LobbyMemberID(1), UserID(ZentraID::FromRealId(2, 9)), 4));
    EXPECT_LT(ZentraLobbyMemberInfo(LobbyMemberID(1), UserID(), 0), info);
}

TEST(LobbyRecordTest, ReadinessAndFailure) {
    Lobby lobby;
    EXPECT_FALSE(lobby.HasOwner());
    EXPECT_EQ(lobby.GetLobbyID(), ZentraID::FromRealId(1, 0));
    // A default lobby counts as failed until it is marked as connected with its server.
    EXPECT_TRUE(lobby.HasConnectionFailed());  // not connected with its server
    EXPECT_FALSE(lobby.AllMembersReady());
    lobby.SetConnectedWithServer(true);
    EXPECT_FALSE(lobby.HasConnectionFailed());
    EXPECT_FALSE(lobby.AllMembersReady());  // lobby data not received
    lobby.SetPropertiesReceived(true);
    // Readiness needs the properties flag; with no members that flag is all it takes.
    EXPECT_TRUE(lobby.AllMembersReady());  // no members counts as ready

    lobby.GetMembers().push_back(Member(1, 10, 1, true));
    lobby.GetMembers().push_back(Member(2, 20, 1, false));
    EXPECT_FALSE(lobby.AllMembersReady());
    lobby.GetMembers()[1].SetPropertiesReceived(true);
    EXPECT_TRUE(lobby.AllMembersReady());
    lobby.GetPendingMembers().push_back(Member(3, 30, 2));
    // A pending member in state 2 does not fail the lobby; the same state on a member in the list
    // does, as the next check shows.
    EXPECT_FALSE(lobby.HasConnectionFailed());  // pending members are not looked at
    lobby.GetMembers()[0].SetConnectionState(2);
    EXPECT_TRUE(lobby.HasConnectionFailed());
    EXPECT_TRUE(lobby.GetMembers()[0].IsConnectionFailed());

    const auto& members = lobby.GetMembers();
    // The find functions return iterators into the member list, or end when nothing matches.
    EXPECT_EQ(members.FindByMemberID(LobbyMemberID(2)), members.begin() + 1);
    EXPECT_EQ(members.FindByUserID(UserID(ZentraID::FromRealId(2, 10))), members.begin());
    EXPECT_EQ(members.FindByMemberID(LobbyMemberID(9)), members.end());

    lobby.SetOwner(LobbyMemberID(2));
    EXPECT_TRUE(lobby.HasOwner());
    lobby.ClearOwner();
    EXPECT_FALSE(lobby.HasOwner());
}

// Shared fixture; each case in FailingItems edits one fragment of it. The second member id is 2^64
// - 2, which checks that member ids are read as unsigned 64-bit text.
const char* const kLobbyJson = R"({
  "id": "77",
  "member_max_count": 2,
  "owner_member": {"id": "900", "user_id": "11"},
  "server_address": "10.0.0.1:6000",
  "members": [
    {"id": "900", "user_id": "11", "properties": {"playerName": "Ann"}},
    {"id": "18446744073709551614", "user_id": "12"}
  ],
  "matchmaking": {"game": "1", "mode": "versus"}
})";

TEST(LobbyJsonTest, FullLobby) {
    Lobby lobby;
    // The last argument makes server_address required.
    ASSERT_TRUE(ParseLobby(ParseJson(kLobbyJson), lobby, true));
    EXPECT_EQ(lobby.GetLobbyID(), ZentraID::FromRealId(1, 77));
    EXPECT_EQ(lobby.GetMaxMembers(), 2u);
    EXPECT_EQ(lobby.GetOwner(), LobbyMemberID(900));
    EXPECT_EQ(lobby.GetServerAddress(), NetworkAddress("10.0.0.1", 6000));
    ASSERT_EQ(lobby.GetMembers().size(), 2u);
    const LobbyMember& first = lobby.GetMembers()[0];
    EXPECT_EQ(first.GetInfo().GetUserID(), ZentraID::FromRealId(2, 11));
    // Members parsed from JSON get NAT type 0, where a default info has 5.
    EXPECT_EQ(first.GetInfo().GetNatType(), 0);
    EXPECT_EQ(first.GetProperties().Get("playerName"), "Ann");
    // Properties read from JSON start out marked as changed.
    EXPECT_TRUE(first.GetProperties().GetByIndex(0).IsChanged());
    EXPECT_EQ(lobby.GetMembers()[1].GetInfo().GetMemberID(),
              LobbyMemberID(18446744073709551614ull));
    // The matchmaking entries become the lobby's own properties.
    EXPECT_EQ(Names(lobby.GetProperties()), (std::vector<std::string>{"game=1", "mode=versus"}));
}

TEST(LobbyJsonTest, FailingItems) {
    struct Case {
        const char* what;
        std::string json;
        bool serverAddressRequired;
        bool ok;
    };
    // Replaces the first match of a fragment; the expectation flags a fragment that no longer
    // matches the fixture, and replace then throws rather than leaving the JSON unedited.
    auto edit = [](const std::string& from, const std::string& to) {
        std::string text = kLobbyJson;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // The lobby id must be a decimal string: a JSON number, "-1" and 2^56 all fail, although a
    // member id of 2^64 - 2 is accepted. The members cases keep the JSON valid by renaming the
    // array to x.
    const Case cases[] = {
        {"complete", kLobbyJson, true, true},
        {"no address, optional", edit(R"("server_address": "10.0.0.1:6000",)", ""), false, true},
        {"no address, required", edit(R"("server_address": "10.0.0.1:6000",)", ""), true, false},
        {"bad address", edit("10.0.0.1:6000", "10.0.0.1:x"), false, false},
        {"address /12345", edit("10.0.0.1:6000", "/12345"), false, false},
        {"id as number", edit(R"("id": "77")", R"("id": 77)"), true, false},
        {"id negative", edit(R"("id": "77")", R"("id": "-1")"), true, false},
        {"id 2^56", edit(R"("id": "77")", R"("id": "72057594037927936")"), true, false},
        {"max negative", edit(R"("member_max_count": 2)", R"("member_max_count": -2)"), true,
         false},
        {"max text", edit(R"("member_max_count": 2)", R"("member_max_count": "2")"), true, false},
        {"owner without user", edit(R"({"id": "900", "user_id": "11"},)", R"({"id": "900"},)"),
         true, false},
        {"members not array", edit(R"("members": [)", R"("members": {}, "x": [)"), true, false},
        {"members missing", edit(R"("members": [)", R"("x": [)"), true, false},
        {"member user bad", edit(R"("user_id": "12")", R"("user_id": "x")"), true, false},
        {"property not string", edit(R"("playerName": "Ann")", R"("playerName": 5)"), true, false},
        {"matchmaking not object",
         edit(R"("matchmaking": {"game": "1", "mode": "versus"})", R"("matchmaking": "x")"), true,
         false},
        {"matchmaking value", edit(R"("mode": "versus")", R"("mode": null)"), true, false},
    };
    for (const Case& c : cases) {
        // A fresh lobby for each case, so a half-filled lobby from a failed case cannot carry
        // over.
        Lobby lobby;
        EXPECT_EQ(ParseLobby(ParseJson(c.json), lobby, c.serverAddressRequired), c.ok) << c.what;
    }
}

TEST(LobbyJsonTest, UserDataAndMemberArrays) {
    Properties data;
    // Each user-data name maps to an object whose "value" must be a string; a numeric value or a
    // bare string fails.
    ASSERT_TRUE(ParseUserDataProperties(
        ParseJson(R"({"level": {"value": "3"}, "name": {"value": "Ann"}})"), data));
    EXPECT_EQ(Names(data), (std::vector<std::string>{"level=3", "name=Ann"}));
    Properties bad;
    EXPECT_FALSE(ParseUserDataProperties(ParseJson(R"({"level": {"value": 3}})"), bad));
    EXPECT_FALSE(ParseUserDataProperties(ParseJson(R"({"level": "3"})"), bad));

    LobbyMemberList members;
    EXPECT_TRUE(ParseLobbyMembers(ParseJson("[]"), members));
    EXPECT_TRUE(members.empty());
    // The first element is kept when the second fails on its id, so the list holds what was read
    // before the error.
    EXPECT_FALSE(ParseLobbyMembers(
        ParseJson(R"([{"id": "1", "user_id": "2"}, {"id": "-1", "user_id": "3"}])"), members));
    EXPECT_EQ(members.size(), 1u);
}

TEST(AchievementTest, FlagsAndVisibility) {
    UserAchievement a;
    EXPECT_FALSE(a.IsChanged());
    a.SetName("First blood");
    a.SetVisible(false);
    // Setting the name or the visibility does not mark the achievement as changed; setting the
    // unlock time does.
    EXPECT_FALSE(a.IsChanged());
    EXPECT_FALSE(a.IsVisible());
    a.SetUnlockTime(TimePoint(1425472496000000ull));
    EXPECT_TRUE(a.IsChanged());
    EXPECT_TRUE(a.IsUnlocked());
    EXPECT_TRUE(a.IsVisible());  // unlocked counts as visible
    a.ResetChanged();
    // Clear marks it as changed even right after ResetChanged, and removes the unlock time, so it
    // is hidden again.
    a.Clear();
    EXPECT_TRUE(a.IsChanged());
    EXPECT_FALSE(a.IsUnlocked());
    EXPECT_FALSE(a.IsVisible());
}

TEST(StatsJsonTest, UserAndGlobalStats) {
    const Json::Value array = ParseJson(R"([
    {"stat_id": "1", "stat_key": "kills", "type": "int", "value": 12},
    {"stat_id": "2", "stat_key": "accuracy", "type": "float", "value": 0.5},
    {"stat_id": "3", "stat_key": "rate", "type": "avgrate", "value": 2.25, "window": 60.0},
    {"stat_id": "4", "stat_key": "rate2", "type": "avgrate", "value": 1},
    {"stat_id": "5", "stat_key": "kills", "type": "int", "value": 99}
  ])");
    std::string error;
    // The reader walks the array and writes any message into error.
    JsonArrayReader reader(array, error);
    UserStatMap stats;
    ASSERT_TRUE(ParseUserStats(reader, stats));
    ASSERT_EQ(stats.size(), 4u);
    // Two records share the key kills; the first one (id 1, value 12) stays, so five records give
    // four entries.
    EXPECT_EQ(stats["kills"].GetID(), 1u);  // the first record of a key stays
    EXPECT_EQ(stats["kills"].GetType(), UserStat::TYPE_INT);
    EXPECT_EQ(stats["kills"].GetIntValue(), 12);
    EXPECT_TRUE(stats["kills"].IsChanged());
    EXPECT_FLOAT_EQ(stats["accuracy"].GetFloatValue(), 0.5f);
    EXPECT_EQ(stats["rate"].GetType(), UserStat::TYPE_AVGRATE);
    EXPECT_DOUBLE_EQ(stats["rate"].GetWindow(), 60.0);
    // Without a window, an avgrate stat gets 0.
    EXPECT_DOUBLE_EQ(stats["rate2"].GetWindow(), 0.0);

    std::string globalError;
    const Json::Value globals = ParseJson(R"([
    {"stat_id": "7", "stat_key": "total", "type": "int", "value": 5000000000},
    {"stat_id": "8", "stat_key": "avg", "type": "float", "value": 1.125}
  ])");
    JsonArrayReader globalReader(globals, globalError);
    GlobalStatMap globalStats;
    ASSERT_TRUE(ParseGlobalStats(globalReader, globalStats));
    // A global int stat holds 5000000000, more than 32 bits, which a user stat refuses in the next
    // test.
    EXPECT_EQ(globalStats["total"].GetIntValue(), 5000000000ll);
    EXPECT_DOUBLE_EQ(globalStats["avg"].GetFloatValue(), 1.125);
}

TEST(StatsJsonTest, FailingItems) {
    struct Case {
        const char* item;
        bool ok;
    };
    // After the one valid item, the cases are an unknown type name, a fractional int, an int over
    // 32 bits, a float given as a string, a numeric id, a negative id, a missing id and a window
    // that is not a number.
    const Case cases[] = {
        {R"({"stat_id": "1", "stat_key": "k", "type": "int", "value": 1})", true},
        {R"({"stat_id": "1", "stat_key": "k", "type": "double", "value": 1})", false},
        {R"({"stat_id": "1", "stat_key": "k", "type": "int", "value": 1.5})", false},
        {R"({"stat_id": "1", "stat_key": "k", "type": "int", "value": 5000000000})", false},
        {R"({"stat_id": "1", "stat_key": "k", "type": "float", "value": "1"})", false},
        {R"({"stat_id": 1, "stat_key": "k", "type": "int", "value": 1})", false},
        {R"({"stat_id": "-1", "stat_key": "k", "type": "int", "value": 1})", false},
        {R"({"stat_key": "k", "type": "int", "value": 1})", false},
        {R"({"stat_id": "1", "stat_key": "k", "type": "avgrate", "value": 1, "window": "x"})",
         false},
    };
    for (const Case& c : cases) {
        UserStat stat;
        std::string error;
        EXPECT_EQ(ParseUserStat(ParseJson(c.item), stat, error), c.ok) << c.item;
    }
}

TEST(StatsJsonTest, ArrayReaderErrorsKeepPartialMaps) {
    std::string error;
    const Json::Value empty = ParseJson("[]");
    JsonArrayReader emptyReader(empty, error);
    UserAchievementMap none;
    // An empty array succeeds and leaves the map empty.
    EXPECT_TRUE(ParseUserAchievements(emptyReader, none));
    EXPECT_TRUE(none.empty());

    const Json::Value array = ParseJson(R"([
    {"achievement_id": "1", "achievement_key": "a", "name": "A", "description": "d",
     "image_url_locked": "l", "image_url_unlocked": "u", "visible": true,
     "date_unlocked": "2015-03-04T12:34:56+00:00"},
    {"achievement_id": "2", "achievement_key": "a", "name": "second A", "description": "d",
     "image_url_locked": "l", "image_url_unlocked": "u", "visible": false,
     "date_unlocked": "2015-03-04T12:34:56.5+00:00"},
    {"achievement_id": "3", "achievement_key": "b", "name": "B", "description": "d",
     "image_url_locked": "l", "image_url_unlocked": "u", "visible": false,
     "date_unlocked": "2015-03-04T12:34:56.25+00:00"},
    7,
    {"achievement_id": "4", "achievement_key": "c", "name": "C", "description": "d",
     "image_url_locked": "l", "image_url_unlocked": "u", "visible": false,
     "date_unlocked": "2015-03-04T12:34:56+00:00"}
  ])");
    JsonArrayReader reader(array, error);
    UserAchievementMap achievements;
    // Element 3 is the number 7, not an object, so parsing stops with an error naming index 3 and
    // key c is never read. The repeated key a keeps its first record, which leaves two entries.
    EXPECT_FALSE(ParseUserAchievements(reader, achievements));
    EXPECT_EQ(error, "There is no item of desired type at index 3");
    ASSERT_EQ(achievements.size(), 2u);
    EXPECT_EQ(achievements["a"].GetName(), "A");
    EXPECT_EQ(achievements["a"].GetUnlockTime(), TimePoint(1425472496000000ull));
    EXPECT_TRUE(achievements["a"].IsChanged());
    // The fractional .25 second adds 250000 to the value, so the time is counted in microseconds.
    EXPECT_EQ(achievements["b"].GetUnlockTime(), TimePoint(1425472496250000ull));

    // Every achievement key is required; a bad date fails the item.
    const char* const broken[] = {
        R"({"achievement_id": "1", "achievement_key": "a", "name": "A", "description": "d",
          "image_url_locked": "l", "image_url_unlocked": "u", "visible": "yes",
          "date_unlocked": "2015-03-04T12:34:56+00:00"})",
        R"({"achievement_id": "1", "achievement_key": "a", "name": "A", "description": "d",
          "image_url_locked": "l", "image_url_unlocked": "u", "visible": true,
          "date_unlocked": "yesterday"})",
        R"({"achievement_id": "1", "achievement_key": "a", "description": "d",
          "image_url_locked": "l", "image_url_unlocked": "u", "visible": true,
          "date_unlocked": "2015-03-04T12:34:56+00:00"})",
    };
    // Covers visible given as a string, a date that cannot be parsed and a missing name; each must
    // fail and leave a message.
    for (const char* item : broken) {
        UserAchievement a;
        std::string itemError;
        EXPECT_FALSE(ParseUserAchievement(ParseJson(item), a, itemError)) << item;
        EXPECT_FALSE(itemError.empty());
    }
}

}  // namespace
}  // namespace vyx
