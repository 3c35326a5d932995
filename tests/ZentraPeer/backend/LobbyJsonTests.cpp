// Lobby, member, property, user-data, server-list and filter JSON from
// fixtures, with the refusals and the error text each one leaves.
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Backend/Records/LobbyJson.h"

namespace {

using namespace zentra::common;
using vyx::JsonArray;
using vyx::JsonDocument;
using vyx::JsonObject;

// The owner and the first member both use this fixture, and its properties object gives that
// member two entries to check.
const char* kMember1 = R"({"id":"1001","user_id":"55","properties":{"name":"ann","ready":"1"}})";
// This member has no "properties" field, and FullLobby expects it to parse with an empty property
// set, so the field is optional.
const char* kMember2 = R"({"id":"1002","user_id":"56"})";

// The `extra` text goes in just before the closing brace: the default adds a valid server_address,
// and "" leaves it out. `id` is spliced in raw, so callers add quotes themselves; "42" without
// quotes makes the id a JSON number.
std::string LobbyJson(const std::string& extra = R"(,"server_address":"10.0.0.1:61000")",
                      const std::string& id = "\"42\"") {
    return std::string(R"({"id":)") + id + R"(,"member_max_count":2,"owner_member":)" + kMember1 +
           R"(,"members":[)" + kMember1 + "," + kMember2 + "]" + extra + "}";
}

TEST(LobbyJson, FullLobby) {
    // The matchmaking object becomes the lobby's own properties, which the last two checks read
    // back.
    JsonDocument doc(
        LobbyJson(R"(,"server_address":"10.0.0.1:61000","matchmaking":{"mode":"vs"})"));
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    vyx::Lobby lobby;
    ASSERT_TRUE(ParseLobby(root, lobby, true)) << doc.GetError();
    // The string id "42" is expected as real id 42 with id type 1, while the member's user id "55"
    // uses type 2. The owner comes from owner_member's "id", 1001.
    EXPECT_EQ(lobby.GetLobbyID(), vyx::LobbyID(vyx::ZentraID::FromRealId(1, 42)));
    EXPECT_EQ(lobby.GetMaxMembers(), 2u);
    EXPECT_EQ(lobby.GetOwner(), vyx::LobbyMemberID(1001));
    EXPECT_EQ(lobby.GetServerAddress(), vyx::NetworkAddress("10.0.0.1", 61000));
    ASSERT_EQ(lobby.GetMembers().size(), 2u);
    const vyx::LobbyMember& m = lobby.GetMembers()[0];
    EXPECT_EQ(m.GetInfo().GetMemberID(), vyx::LobbyMemberID(1001));
    EXPECT_EQ(m.GetInfo().GetUserID(), vyx::UserID(vyx::ZentraID::FromRealId(2, 55)));
    // The fixture has no NAT field, so the member's NAT type is expected to be zero.
    EXPECT_EQ(m.GetInfo().GetNatType(), 0);
    EXPECT_EQ(m.GetProperties().Get("name"), "ann");
    EXPECT_EQ(m.GetProperties().Get("ready"), "1");
    EXPECT_TRUE(lobby.GetMembers()[1].GetProperties().IsEmpty());
    EXPECT_EQ(lobby.GetProperties().Get("mode"), "vs");
    // Lobby properties parsed from matchmaking come out marked as changed, not clean.
    EXPECT_TRUE(lobby.GetProperties().GetByIndex(0).IsChanged());
}

// With the flag false, a missing server_address is accepted and the address already in the Lobby
// stays. With the flag true, the same JSON is refused with the "of any type" text.
TEST(LobbyJson, ServerAddressOptionalOrRequired) {
    JsonDocument doc(LobbyJson(""));
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    vyx::Lobby lobby;
    // A non-default preset lets the test tell "left alone" apart from "reset".
    lobby.SetServerAddress(vyx::NetworkAddress("keep", 1));
    EXPECT_TRUE(ParseLobby(root, lobby, false)) << doc.GetError();
    EXPECT_EQ(lobby.GetServerAddress(), vyx::NetworkAddress("keep", 1));
    vyx::Lobby again;
    EXPECT_FALSE(ParseLobby(root, again, true));
    EXPECT_EQ(doc.GetError(), "There is no field called \"server_address\" of any type");
}

// The id 2^60 + 7 is not refused: the parsed real id is 7 and the type stays TYPE_LOBBY, so the
// bits above the low 56 are dropped.
TEST(LobbyJson, IdAbove56BitsKeepsLowBits) {
    // 2^60 + 7: the low 56 bits are 7.
    JsonDocument doc(LobbyJson("", "\"1152921504606846983\""));
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    vyx::Lobby lobby;
    ASSERT_TRUE(ParseLobby(root, lobby, false)) << doc.GetError();
    EXPECT_EQ(lobby.GetLobbyID().GetRealId(), 7u);
    EXPECT_EQ(lobby.GetLobbyID().GetIdType(), vyx::ZentraID::TYPE_LOBBY);
}

// `name` becomes the generated test name, `json` is the whole input and `error` is the exact text
// the document must hold afterwards.
struct RefusalCase {
    std::string name;
    std::string json;
    std::string error;
};

// Lets gtest show a failing parameter as its JSON text instead of a byte dump.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.json;
}

class LobbyRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Each case must be well-formed JSON so that GetRoot succeeds and the refusal comes from
// ParseLobby. The message is read back from the document, not from the parser.
TEST_P(LobbyRefusalTest, RefusedWithText) {
    JsonDocument doc(GetParam().json);
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root)) << doc.GetError();
    vyx::Lobby lobby;
    EXPECT_FALSE(ParseLobby(root, lobby, true));
    EXPECT_EQ(doc.GetError(), GetParam().error);
}

// This prefix is shared by the address refusals; the rejected text follows it, then " as specified
// type".
const char* kAddrFail = "Failed to parse field \"server_address\": ";

// A quoted id must be all digits, and an unquoted id counts as the wrong type. An address needs a
// host, a colon and a port, with 65536 refused. Matchmaking values must all be strings, and null
// is treated as the wrong type. The count_negative and owner_bad inputs also lack server_address,
// yet report a different field, so those fields are checked before the address.
INSTANTIATE_TEST_SUITE_P(
    Table, LobbyRefusalTest,
    ::testing::Values(
        RefusalCase{"id_number", LobbyJson(R"(,"server_address":"h:1")", "42"),
                    "There is no field called \"id\" of desired type"},
        RefusalCase{"id_letters", LobbyJson(R"(,"server_address":"h:1")", "\"4x2\""),
                    "Failed to parse field \"id\": 4x2 as specified type"},
        RefusalCase{"id_negative", LobbyJson(R"(,"server_address":"h:1")", "\"-1\""),
                    "Failed to parse field \"id\": -1 as specified type"},
        RefusalCase{"address_no_port", LobbyJson(R"(,"server_address":"host:")"),
                    std::string(kAddrFail) + "host: as specified type"},
        RefusalCase{"address_no_host", LobbyJson(R"(,"server_address":":5")"),
                    std::string(kAddrFail) + ":5 as specified type"},
        RefusalCase{"address_no_colon", LobbyJson(R"(,"server_address":"61000")"),
                    std::string(kAddrFail) + "61000 as specified type"},
        RefusalCase{"address_port_range", LobbyJson(R"(,"server_address":"h:65536")"),
                    std::string(kAddrFail) + "h:65536 as specified type"},
        RefusalCase{"matchmaking_number",
                    LobbyJson(R"(,"server_address":"h:1","matchmaking":{"a":"x","b":3})"),
                    "Invalid JSON string value"},
        RefusalCase{"matchmaking_null", LobbyJson(R"(,"server_address":"h:1","matchmaking":null)"),
                    "There is no field called \"matchmaking\" of desired type"},
        RefusalCase{"count_negative",
                    R"({"id":"1","member_max_count":-2,"owner_member":{},"members":[]})",
                    "There is no field called \"member_max_count\" of desired type"},
        RefusalCase{"owner_bad",
                    R"({"id":"1","member_max_count":2,"owner_member":{"id":"1"},"members":[]})",
                    "There is no field called \"user_id\" of desired type"},
        RefusalCase{"members_missing",
                    std::string(R"({"id":"1","member_max_count":2,"owner_member":)") + kMember2 +
                        R"(,"server_address":"h:1"})",
                    "There is no field called \"members\" of desired type"},
        RefusalCase{"member_item_not_object",
                    std::string(R"({"id":"1","member_max_count":2,"owner_member":)") + kMember2 +
                        R"(,"server_address":"h:1","members":[)" + kMember2 + R"(,7]})",
                    "There is no item of desired type at index 1"},
        RefusalCase{"member_properties_array",
                    std::string(R"({"id":"1","member_max_count":2,"owner_member":)") + kMember2 +
                        R"(,"server_address":"h:1","members":[{"id":"3","user_id":"4",)" +
                        R"("properties":[]}]})",
                    "There is no field called \"properties\" of desired type"}),
    [](const auto& info) { return info.param.name; });

// A list parse requires server_address on every element. One bad element makes the whole call
// fail, while an empty array succeeds with nothing added.
TEST(LobbyJson, ListRequiresAddressAndFailsWhole) {
    JsonDocument ok("{\"items\":[" + LobbyJson() + "," + LobbyJson() + "]}");
    JsonObject root;
    ASSERT_TRUE(ok.GetRoot(root));
    JsonArray items;
    ASSERT_TRUE(root.GetField("items", items, true));
    std::vector<std::shared_ptr<vyx::Lobby>> lobbies;
    EXPECT_TRUE(ParseLobbyList(items, lobbies)) << ok.GetError();
    EXPECT_EQ(lobbies.size(), 2u);

    // Only the second lobby lacks an address; the error names that field and not an index.
    JsonDocument bad("{\"items\":[" + LobbyJson() + "," + LobbyJson("") + "]}");
    ASSERT_TRUE(bad.GetRoot(root));
    ASSERT_TRUE(root.GetField("items", items, true));
    std::vector<std::shared_ptr<vyx::Lobby>> some;
    EXPECT_FALSE(ParseLobbyList(items, some));
    EXPECT_EQ(bad.GetError(), "There is no field called \"server_address\" of any type");

    JsonDocument empty(R"({"items":[]})");
    ASSERT_TRUE(empty.GetRoot(root));
    ASSERT_TRUE(root.GetField("items", items, true));
    std::vector<std::shared_ptr<vyx::Lobby>> none;
    EXPECT_TRUE(ParseLobbyList(items, none));
    EXPECT_TRUE(none.empty());
}

// Each item must be an object whose "address" splits into host and port. Port 65535 is accepted,
// and the order of the items is kept in the list.
TEST(LobbyJson, ServerList) {
    JsonDocument doc(R"({"items":[{"address":"a.example:1"},{"address":"10.1.2.3:65535"}]})");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    JsonArray items;
    ASSERT_TRUE(root.GetField("items", items, true));
    std::list<vyx::NetworkAddress> servers;
    ASSERT_TRUE(ParseServerList(items, servers));
    EXPECT_EQ(servers, (std::list<vyx::NetworkAddress>{{"a.example", 1}, {"10.1.2.3", 65535}}));

    // The second item uses "addr" instead of "address", so the whole call fails.
    JsonDocument bad(R"({"items":[{"address":"a:1"},{"addr":"b:2"}]})");
    ASSERT_TRUE(bad.GetRoot(root));
    ASSERT_TRUE(root.GetField("items", items, true));
    std::list<vyx::NetworkAddress> some;
    EXPECT_FALSE(ParseServerList(items, some));
    EXPECT_EQ(bad.GetError(), "There is no field called \"address\" of desired type");
}

// User data maps each key to an object whose string "value" is kept. Other fields such as "extra"
// are ignored.
TEST(LobbyJson, UserDataRoundTrip) {
    JsonDocument doc(R"({"a":{"value":"1","extra":5},"b":{"value":"two"}})");
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    vyx::Properties props;
    ASSERT_TRUE(ParseUserDataProperties(root, props));
    EXPECT_EQ(props.Get("a"), "1");
    EXPECT_EQ(props.Get("b"), "two");

    // A bare string, a non-string value and a missing "value" are each refused.
    for (const char* text : {R"({"a":"1"})", R"({"a":{"value":3}})", R"({"a":{}})"}) {
        JsonDocument bad(text);
        ASSERT_TRUE(bad.GetRoot(root));
        vyx::Properties out;
        EXPECT_FALSE(ParseUserDataProperties(root, out)) << text;
    }
}

// ResetChanged clears the change mark on "b", so neither writer sends it. Only the set keys "a"
// and "z\"" and the deleted "c" (written as null) appear.
TEST(LobbyJson, WritersSendChangedAndDeletedOnly) {
    vyx::Properties props;
    props.Set("b", "unchanged");
    props.ResetChanged();
    props.Set("a", "1");
    props.Delete("c");
    // A quote inside a key checks that keys are escaped on output.
    props.Set("z\"", "q");

    vyx::JsonBody flat;
    WriteProperties(props, flat.GetRoot());
    EXPECT_EQ(flat.Write(), "{\"a\":\"1\",\"c\":null,\"z\\\"\":\"q\"}\n");

    vyx::JsonBody nested;
    // The nested form wraps each changed value as {"value": ...}, but deleted keys are still a
    // bare null.
    WriteUserDataProperties(props, nested.GetRoot());
    EXPECT_EQ(nested.Write(), "{\"a\":{\"value\":\"1\"},\"c\":null,\"z\\\"\":{\"value\":\"q\"}}\n");
}

// Each kind writes key, comparison text ("~c" for near-value) and its value;
// an out-of-range comparison was made "equal" when the filter was built.
TEST(LobbyJson, FilterObjects) {
    // From the expected text, comparison 1→ne, 2→gt, 3→ge, 4→lt and 5→le; 9 is out of range and is
    // written as eq. The near-value filter takes no comparison. String filters write a string
    // value, numeric ones a number.
    const std::vector<LobbyFilterPtr> filters = {
        std::make_shared<NumericalLobbyFilter>("level", 10, 2),
        std::make_shared<NearValueLobbyFilter>("level", 10),
        std::make_shared<StringLobbyFilter>("mode", "vs", 1),
        std::make_shared<StringLobbyFilter>("m", "x", 3),
        std::make_shared<NumericalLobbyFilter>("n", -4, 4),
        std::make_shared<NumericalLobbyFilter>("n", 0, 5),
        std::make_shared<StringLobbyFilter>("bad", "v", 9),
    };
    vyx::JsonBody body;
    vyx::JsonArray array = body.GetRoot().AddArray("filters");
    // Each filter is written into a new object appended to the same array, so the output follows
    // the vector's order.
    for (const LobbyFilterPtr& filter : filters) WriteLobbyFilter(*filter, array.AppendObject());
    EXPECT_EQ(body.Write(),
              "{\"filters\":[{\"key\":\"level\",\"type\":\"gt\",\"value\":10},"
              "{\"key\":\"level\",\"type\":\"~c\",\"value\":10},"
              "{\"key\":\"mode\",\"type\":\"ne\",\"value\":\"vs\"},"
              "{\"key\":\"m\",\"type\":\"ge\",\"value\":\"x\"},"
              "{\"key\":\"n\",\"type\":\"lt\",\"value\":-4},"
              "{\"key\":\"n\",\"type\":\"le\",\"value\":0},"
              "{\"key\":\"bad\",\"type\":\"eq\",\"value\":\"v\"}]}\n");
}

// The set is written in its own order, every element once, two on one key
// included.
TEST(LobbyJson, FilterSetInSetOrder) {
    // Both filters use key "n" with comparison 0, which is written as "eq". The set must keep both
    // even though they share a key.
    const LobbyFilterSet filters = {std::make_shared<NumericalLobbyFilter>("n", 1, 0),
                                    std::make_shared<NumericalLobbyFilter>("n", 2, 0)};
    // The expected text is built by walking the set itself, so the test holds whatever order the
    // set uses.
    std::string expected = "{\"filters\":[";
    for (const LobbyFilterPtr& filter : filters) {
        // A comma goes before each object except the first, whose preceding character is '['.
        if (expected.back() == '}') expected += ",";
        expected +=
            "{\"key\":\"n\",\"type\":\"eq\",\"value\":" + std::to_string(filter->GetIntValue()) +
            "}";
    }
    expected += "]}\n";
    vyx::JsonBody body;
    WriteLobbyFilters(filters, body.GetRoot().AddArray("filters"));
    EXPECT_EQ(body.Write(), expected);
}

// A join answer is a single member object, parsed without any lobby around it.
TEST(LobbyJson, JoinAnswerIsOneMember) {
    JsonDocument doc(kMember1);
    JsonObject root;
    ASSERT_TRUE(doc.GetRoot(root));
    vyx::LobbyMember member;
    ASSERT_TRUE(ParseLobbyMember(root, member));
    EXPECT_EQ(member.GetInfo().GetMemberID(), vyx::LobbyMemberID(1001));
    // A member id is the whole 64-bit number.
    JsonDocument big(R"({"id":"18446744073709551614","user_id":"1"})");
    ASSERT_TRUE(big.GetRoot(root));
    ASSERT_TRUE(ParseLobbyMember(root, member));
    EXPECT_EQ(member.GetInfo().GetMemberID().ToUint64(), 18446744073709551614ull);
    // 2^64 overflows 64 bits, so the parse is refused with the usual "as specified type" text.
    JsonDocument over(R"({"id":"18446744073709551616","user_id":"1"})");
    ASSERT_TRUE(over.GetRoot(root));
    EXPECT_FALSE(ParseLobbyMember(root, member));
    EXPECT_EQ(over.GetError(),
              "Failed to parse field \"id\": 18446744073709551616 as specified type");
}

}  // namespace
