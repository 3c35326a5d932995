// The lobby web-API client over a recording HTTP client: the request of
// every call (method, path, body, headers), and how each answer, a failed
// transfer and a late answer reach the internal listeners and the log.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/WebApi/PeerMultiplayerWebApiHttpClient.h"
#include "tests/ZentraPeer/webapi/WebApiTestSupport.h"

namespace {

using vyx::HttpRequest;
using webapitest::EventRecorder;
using webapitest::LinesOf;
using webapitest::RecordingHttpClient;
using zentra::common::PeerMultiplayerWebApiHttpClient;

// The lobby's real id is 42, and that is the number that appears in every expected path
// ("lobbies/42..."), log line and event below.
const vyx::LobbyID kLobby(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, 42));
const vyx::LobbyMemberID kMember(777);

// Member and user ids are sent as JSON strings, not numbers. The recorder renders this member as
// "777/123{ready=1}" in kLobbyText.
const std::string kMemberJson = R"({"id":"777","user_id":"123","properties":{"ready":"1"}})";
// This is the same record as kLobbyJson but without "server_address". A lobby list containing it
// fails to parse, while a create answer carrying it succeeds and renders the server as ":0".
const std::string kLobbyNoServer = R"({"id":"42","member_max_count":4,"owner_member":)" +
                                   kMemberJson + R"(,"members":[)" + kMemberJson +
                                   R"(],"matchmaking":{"mode":"vs"}})";
const std::string kLobbyJson = R"({"id":"42","member_max_count":4,"owner_member":)" + kMemberJson +
                               R"(,"server_address":"10.0.0.1:6000","members":[)" + kMemberJson +
                               R"(],"matchmaking":{"mode":"vs"}})";
// This is the recorder's text for kLobbyJson once it has been parsed. Each member is shown as
// member id, then user id, then its properties, and data is the "matchmaking" object.
const std::string kLobbyText =
    "lobby=42 max=4 owner=777 server=10.0.0.1:6000 members=[777/123{ready=1}] data={mode=vs}";

// Each table row builds its own fixture, so recorded calls, events and log lines never leak
// between rows. Members initialise in declaration order, so the log exists before the registry
// that takes log.root, and the registry and http exist before the recorder and client that hold
// them.
struct LobbyFixture {
    backendtest::CapturingLog log;
    std::shared_ptr<zentra::common::InternalListenerRegistry> registry =
        std::make_shared<zentra::common::InternalListenerRegistry>(log.root);
    EventRecorder recorder{registry};
    std::shared_ptr<RecordingHttpClient> http = std::make_shared<RecordingHttpClient>();
    // Every request must carry this exact endpoint value back, as RequestShapes checks with
    // GetEndpoint.
    vyx::ServiceEndpoint endpoint{true, "multiplayer.test", 0};
    std::shared_ptr<PeerMultiplayerWebApiHttpClient> client =
        std::make_shared<PeerMultiplayerWebApiHttpClient>(log.root, http, endpoint, registry);

    // Returns the client's log lines, each written as a level letter followed by the message. The
    // rows of Answers and TransferFailures compare this list in order.
    std::vector<std::string> ListenerLines() const {
        return LinesOf(*log.output, "PeerMultiplayerWebApiHttpClient::");
    }
};

using Call = std::function<void(PeerMultiplayerWebApiHttpClient&)>;

// Builds properties whose changed set is only "a" plus the deletion of "c". Both set-data rows
// expect exactly {"a":"1","c":null} inside the request body.
vyx::Properties ChangedAndDeleted() {
    vyx::Properties properties;
    properties.Set("a", "1");
    properties.Set("b", "2");
    properties.Delete("c");
    // "b" was sent before: only "a" and the deletion of "c" go out.
    vyx::Properties sent;
    sent.Set("b", "2");
    // ResetChanged keeps "b" as a value but clears its changed mark. It is the changed mark, not
    // the mere presence of a key, that puts an entry in the body.
    sent.ResetChanged();
    sent.Set("a", "1");
    // A deleted key goes out as a JSON null, both under "matchmaking" for lobby data and under
    // "properties" for member data.
    sent.Delete("c");
    return sent;
}

// Each row makes one call and checks the single request it records. Method, path and body vary per
// row. The remaining attributes are the same for every lobby call: HTTP/1.1, the fixture's
// endpoint, authentication required, no query parameters, 3 retries, a timeout of 3, and exactly
// the two JSON headers. Bodies end in a newline, and GET requests carry no body.
TEST(LobbyWebApi, RequestShapes) {
    struct Row {
        const char* name;
        Call call;
        HttpRequest::Method method;
        std::string path;
        std::string body;
        std::string startLog;
    };
    // The filter rows show each filter type's tag and value encoding. String values are quoted,
    // while numerical and near-value values, including the negative -3, are written as bare JSON
    // numbers. Create and set calls log their start at level D; the others log at level I.
    const Row rows[] = {
        {"server list", [](auto& c) { c.GetServerList(); }, HttpRequest::GET, "servers", "",
         "I Performing a get server list request"},
        {"lobby list, no filter", [](auto& c) { c.GetLobbyList({}); }, HttpRequest::POST,
         "lobbies/matchmaking", "{\"filters\":[]}\n", "I Performing a get lobby list request"},
        {"lobby list, string filter",
         [](auto& c) {
             c.GetLobbyList({std::make_shared<zentra::common::StringLobbyFilter>(
                 "mode", "vs", zentra::common::kLobbyComparisonEqual)});
         },
         HttpRequest::POST, "lobbies/matchmaking",
         "{\"filters\":[{\"key\":\"mode\",\"type\":\"eq\",\"value\":\"vs\"}]}\n",
         "I Performing a get lobby list request"},
        {"lobby list, numerical filter",
         [](auto& c) {
             c.GetLobbyList({std::make_shared<zentra::common::NumericalLobbyFilter>(
                 "level", 10, zentra::common::kLobbyComparisonGreater)});
         },
         HttpRequest::POST, "lobbies/matchmaking",
         "{\"filters\":[{\"key\":\"level\",\"type\":\"gt\",\"value\":10}]}\n",
         "I Performing a get lobby list request"},
        {"lobby list, near-value filter",
         [](auto& c) {
             c.GetLobbyList({std::make_shared<zentra::common::NearValueLobbyFilter>("elo", -3)});
         },
         HttpRequest::POST, "lobbies/matchmaking",
         "{\"filters\":[{\"key\":\"elo\",\"type\":\"~c\",\"value\":-3}]}\n",
         "I Performing a get lobby list request"},
        {"get lobby", [](auto& c) { c.GetLobby(kLobby); }, HttpRequest::GET, "lobbies/42", "",
         "I Performing a get lobby request. LobbyID=42"},
        {"join lobby", [](auto& c) { c.JoinLobby(kLobby); }, HttpRequest::POST,
         "lobbies/42/members", "{}\n", "I Performing a join lobby request. LobbyID=42"},
        {"create lobby", [](auto& c) { c.CreateLobby(2, 4); }, HttpRequest::POST, "lobbies",
         "{\"member_max_count\":4}\n",
         "D Performing a create lobby request. LobbyType = 2, MaxMemberCount = 4"},
        {"create lobby, count above 2^31", [](auto& c) { c.CreateLobby(0, 3000000000u); },
         HttpRequest::POST, "lobbies", "{\"member_max_count\":3000000000}\n",
         "D Performing a create lobby request. LobbyType = 0, MaxMemberCount = 3000000000"},
        {"set lobby data", [](auto& c) { c.SetLobbyProperties(kLobby, ChangedAndDeleted()); },
         HttpRequest::POST, "lobbies/42", "{\"matchmaking\":{\"a\":\"1\",\"c\":null}}\n",
         "D Performing a set lobby properties request. LobbyID=42"},
        {"set member data",
         [](auto& c) { c.SetLobbyMemberProperties(kLobby, kMember, ChangedAndDeleted()); },
         HttpRequest::POST, "lobbies/42/members/777", "{\"properties\":{\"a\":\"1\",\"c\":null}}\n",
         "D Performing a set lobby member properties request. LobbyID=42 MemberID=777"},
        {"set member data, widest member id",
         [](auto& c) {
             // 18446744073709551614 is 2^64 - 2. The path and the log must both print the full
             // unsigned 64-bit value, and an empty Properties still sends an empty "properties"
             // object.
             c.SetLobbyMemberProperties(kLobby, vyx::LobbyMemberID(18446744073709551614ull),
                                        vyx::Properties());
         },
         HttpRequest::POST, "lobbies/42/members/18446744073709551614", "{\"properties\":{}}\n",
         "D Performing a set lobby member properties request. LobbyID=42 "
         "MemberID=18446744073709551614"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LobbyFixture f;
        row.call(*f.client);
        ASSERT_EQ(f.http->calls.size(), 1u);
        const HttpRequest& r = f.http->calls[0].request;
        EXPECT_EQ(r.GetMethod(), row.method);
        EXPECT_EQ(r.GetPath(), row.path);
        EXPECT_EQ(r.GetBody(), row.body);
        EXPECT_EQ(r.GetVersion(), vyx::HttpMessage::HTTP_1_1);
        EXPECT_EQ(r.GetEndpoint(), f.endpoint);
        EXPECT_TRUE(r.RequiresAuthentication());
        EXPECT_TRUE(r.GetQueryParameters().empty());
        EXPECT_EQ(r.GetRetries(), 3);
        EXPECT_EQ(r.GetTimeout(), 3);
        const vyx::HttpHeaders expected{{"Accept", "application/json"},
                                        {"Content-Type", "application/json"}};
        EXPECT_EQ(r.GetHeaders(), expected);
        // The prefix here has no "::", so it also catches lines from the client written under any
        // other context that starts with the class name. Exactly one start line is expected.
        EXPECT_EQ(LinesOf(*f.log.output, "PeerMultiplayerWebApiHttpClient"),
                  std::vector<std::string>{row.startLog});
        EXPECT_TRUE(f.recorder.events.empty()) << "nothing is reported before the answer";
    }
}

// Each row issues one call and answers request 0 with the row's status and body. It then expects
// exactly one listener event and the listed log lines in order. Parse failures log the parser's
// warning first, then the call's own failure line.
TEST(LobbyWebApi, Answers) {
    struct Row {
        const char* name;
        Call call;
        int status;
        std::string body;
        std::string event;
        std::vector<std::string> lines;
    };
    // These generic lambdas convert to Call because each is instantiated with
    // PeerMultiplayerWebApiHttpClient& when it is stored in a row.
    const auto serverList = [](auto& c) { c.GetServerList(); };
    const auto lobbyList = [](auto& c) { c.GetLobbyList({}); };
    const auto getLobby = [](auto& c) { c.GetLobby(kLobby); };
    const auto join = [](auto& c) { c.JoinLobby(kLobby); };
    const auto create = [](auto& c) { c.CreateLobby(2, 4); };
    const auto setData = [](auto& c) { c.SetLobbyProperties(kLobby, ChangedAndDeleted()); };
    const auto setMember = [](auto& c) {
        c.SetLobbyMemberProperties(kLobby, kMember, ChangedAndDeleted());
    };
    // Several rows pin down boundary cases. One bad list item fails the whole server or lobby
    // list. Lobby data values must be JSON strings. Join failures report 0 for 404, 1 for 409, and
    // 2 for any other status or an unparsable body. Set-member success never reads the body.
    const Row rows[] = {
        {"servers",
         serverList,
         200,
         R"({"items":[{"address":"10.0.0.1:6000"},{"address":"h.test:6001"}]})",
         "OnGetServerListSuccess(10.0.0.1:6000,h.test:6001)",
         {"I Succeeded to get server list. Servers count = 2"}},
        {"servers, status",
         serverList,
         503,
         "",
         "OnGetServerListFailure()",
         {"W Failed to get server list"}},
        {"servers, bad item",
         serverList,
         200,
         R"({"items":[{"address":"nohost"}]})",
         "OnGetServerListFailure()",
         {"W Failed to parse field \"address\": nohost as specified type",
          "W Failed to get server list: invalid data"}},
        {"servers, no items",
         serverList,
         200,
         "{}",
         "OnGetServerListFailure()",
         {"W There is no field called \"items\" of desired type",
          "W Failed to get server list: invalid data"}},
        {"lobbies, empty",
         lobbyList,
         200,
         R"({"items":[]})",
         "OnGetLobbyListSuccess()",
         {"I Succeeded to get lobby list. Count = 0"}},
        {"lobbies",
         lobbyList,
         200,
         "{\"items\":[" + kLobbyJson + "]}",
         "OnGetLobbyListSuccess(" + kLobbyText + ")",
         {"I Succeeded to get lobby list. Count = 1"}},
        {"lobbies, item without server",
         lobbyList,
         200,
         "{\"items\":[" + kLobbyJson + "," + kLobbyNoServer + "]}",
         "OnGetLobbyListFailure()",
         {"W There is no field called \"server_address\" of any type",
          "W Failed to get lobby list: invalid data"}},
        {"lobbies, status",
         lobbyList,
         500,
         "",
         "OnGetLobbyListFailure()",
         {"W Failed to get lobby list: invalid status"}},
        {"get",
         getLobby,
         200,
         kLobbyJson,
         "OnGetLobbySuccess(" + kLobbyText + ")",
         {"I Succeeded to get lobby. LobbyID = 42"}},
        {"get, empty body",
         getLobby,
         200,
         "",
         "OnGetLobbyFailure(42)",
         {"W Invalid JSON", "W Failed to parse response to the get lobby request"}},
        {"get, number in lobby data",
         getLobby,
         200,
         R"({"id":"42","member_max_count":4,"owner_member":)" + kMemberJson +
             R"(,"members":[],"matchmaking":{"n":5}})",
         "OnGetLobbyFailure(42)",
         {"W Invalid JSON string value", "W Failed to parse response to the get lobby request"}},
        {"get, not found", getLobby, 404, "", "OnGetLobbyFailure(42)", {"W Failed to get lobby"}},
        // Another lobby's record is no answer for this one: taken, it would
        // overwrite what the caller holds of that lobby and leave this
        // request without an outcome.
        {"get, another lobby's record",
         getLobby,
         200,
         R"({"id":"43","member_max_count":4,"owner_member":)" + kMemberJson +
             R"(,"server_address":"10.0.0.1:6000","members":[],"matchmaking":{}})",
         "OnGetLobbyFailure(42)",
         {"W Failed to parse response to the get lobby request: it is lobby 43's record"}},
        {"join",
         join,
         200,
         kMemberJson,
         "OnJoinLobbySuccess(42,777)",
         {"I Succeeded to join lobby. LobbyID=42, LobbyMemberID=777"}},
        {"join, not found",
         join,
         404,
         "",
         "OnJoinLobbyFailure(42,0)",
         {"W Failed to join lobby: lobby not found"}},
        {"join, full",
         join,
         409,
         R"({"error":"full"})",
         "OnJoinLobbyFailure(42,1)",
         {"W Failed to join lobby: lobby is full"}},
        {"join, server error",
         join,
         503,
         "",
         "OnJoinLobbyFailure(42,2)",
         {"W Failed to join lobby: response code= 503"}},
        {"join, no user",
         join,
         200,
         R"({"id":"777"})",
         "OnJoinLobbyFailure(42,2)",
         {"W There is no field called \"user_id\" of desired type",
          "W Failed to parse response to the join lobby request"}},
        {"create without server",
         create,
         201,
         kLobbyNoServer,
         "OnCreateLobbySuccess(lobby=42 max=4 owner=777 server=:0 members=[777/123{ready=1}] "
         "data={mode=vs})",
         {"I Succeeded to create lobby. LobbyID = 42"}},
        {"create, array",
         create,
         200,
         "[]",
         "OnCreateLobbyFailure()",
         {"W The root of parsed JSON is not an object",
          "W Failed to parse response to the create lobby request"}},
        {"create, status", create, 400, "", "OnCreateLobbyFailure()", {"W Failed to create lobby"}},
        {"set data",
         setData,
         204,
         "",
         "OnSetLobbyPropertiesSuccess(42)",
         {"I Succeeded to set lobby properties. LobbyID=42"}},
        {"set data, status",
         setData,
         400,
         "",
         "OnSetLobbyPropertiesFailure(42)",
         {"W Failed to set lobby properties. LobbyID=42"}},
        {"set member",
         setMember,
         200,
         "not read",
         "OnSetLobbyMemberPropertiesSuccess(42,777)",
         {"I Succeeded to set lobby member properties. LobbyID=42 LobbyMemberID=777"}},
        {"set member, status",
         setMember,
         403,
         "",
         "OnSetLobbyMemberPropertiesFailure(42,777)",
         {"W Failed to set lobby member properties. LobbyID=42 LobbyMemberID=777"}},
    };
    // Answer delivers the reply synchronously in this fake, so the events and log lines can be
    // checked straight after it returns.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LobbyFixture f;
        row.call(*f.client);
        ASSERT_EQ(f.http->calls.size(), 1u);
        f.http->Answer(0, row.status, row.body);
        EXPECT_EQ(f.recorder.events, std::vector<std::string>{row.event});
        EXPECT_EQ(f.ListenerLines(), row.lines);
    }
}

// Fail(0) makes request 0 fail as a transfer rather than answer with a status. Each call still
// reports its failure event, logged at level E. Join reports reason 2 here, the same code it uses
// for a server error.
TEST(LobbyWebApi, TransferFailures) {
    struct Row {
        Call call;
        std::string event;
        std::string line;
    };
    const Row rows[] = {
        {[](auto& c) { c.GetServerList(); }, "OnGetServerListFailure()",
         "E Got an error on a get server list request"},
        {[](auto& c) { c.GetLobbyList({}); }, "OnGetLobbyListFailure()",
         "E Got an error on a get lobby list request"},
        {[](auto& c) { c.GetLobby(kLobby); }, "OnGetLobbyFailure(42)",
         "E Got an error on a get lobby request"},
        {[](auto& c) { c.JoinLobby(kLobby); }, "OnJoinLobbyFailure(42,2)",
         "E Got an error on a join lobby request"},
        {[](auto& c) { c.CreateLobby(1, 2); }, "OnCreateLobbyFailure()",
         "E Got an error on a create lobby request"},
        {[](auto& c) { c.SetLobbyProperties(kLobby, {}); }, "OnSetLobbyPropertiesFailure(42)",
         "E Got an error on a set lobby properties request"},
        {[](auto& c) { c.SetLobbyMemberProperties(kLobby, kMember, {}); },
         "OnSetLobbyMemberPropertiesFailure(42,777)",
         "E Got an error on a set lobby member properties request"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        LobbyFixture f;
        row.call(*f.client);
        // No status or body exists on this path, so the event arguments come only from what the
        // call was given: lobby 42, member 777.
        f.http->Fail(0);
        EXPECT_EQ(f.recorder.events, std::vector<std::string>{row.event});
        EXPECT_EQ(f.ListenerLines(), std::vector<std::string>{row.line});
    }
}

// Only f.client held the first client, so reassigning it drops that client while its join is still
// recorded in f.http.
TEST(LobbyWebApi, LateAnswerAfterTheClientWasReplaced) {
    // A second sign-in replaces the client while a join is in flight; the
    // answer still reaches the listeners through the registry, and touches
    // nothing of the destroyed client.
    LobbyFixture f;
    f.client->JoinLobby(kLobby);
    f.client = std::make_shared<PeerMultiplayerWebApiHttpClient>(f.log.root, f.http, f.endpoint,
                                                                 f.registry);
    // Request 0 is the first client's join; the replacement client has sent nothing. A 409 must
    // still arrive as reason 1, which shows the answer is decoded without the old client object.
    f.http->Answer(0, 409, "");
    EXPECT_EQ(f.recorder.events, std::vector<std::string>{"OnJoinLobbyFailure(42,1)"});
}

// No EventRecorder is attached here, so the registry has no listener for the server-list type. The
// answer is still processed, and the registry logs the miss exactly once at debug level.
TEST(LobbyWebApi, NoListenerRegistered) {
    backendtest::CapturingLog log;
    auto registry = std::make_shared<zentra::common::InternalListenerRegistry>(log.root);
    auto http = std::make_shared<RecordingHttpClient>();
    PeerMultiplayerWebApiHttpClient client(log.root, http, {true, "m.test", 0}, registry);
    client.GetServerList();
    http->Answer(0, 200, R"({"items":[]})");
    EXPECT_EQ(log.output->Count("No registered listeners of type 6", vyx::LOG_LEVEL_DEBUG), 1u);
}

}  // namespace
