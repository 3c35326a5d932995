// The users web-API client over a recording HTTP client: request shapes,
// answers (sign-up 409 is a success, user data {} is empty), transfer
// failures, the client identifier check and a late answer.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/WebApi/UsersWebApiHttpClient.h"
#include "tests/ZentraPeer/webapi/WebApiTestSupport.h"

namespace {

using vyx::HttpRequest;
using webapitest::EventRecorder;
using webapitest::FixedIdentity;
using webapitest::LinesOf;
using webapitest::RecordingHttpClient;
using zentra::common::UsersWebApiHttpClient;

// User 77 is the target of GetUsername only. The user-data paths use the id 123 supplied by
// FixedIdentity.
const vyx::UserID kUser77(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, 77));

// The client is built in the constructor body, after every member initialiser has run. By then
// log, registry, http, identity and endpoint all exist, and only the client identifier varies per
// test.
struct UsersFixture {
    explicit UsersFixture(const std::string& clientId = "game-id_1") {
        client = std::make_shared<UsersWebApiHttpClient>(log.root, http, endpoint, registry,
                                                         identity, clientId);
    }

    backendtest::CapturingLog log;
    std::shared_ptr<zentra::common::InternalListenerRegistry> registry =
        std::make_shared<zentra::common::InternalListenerRegistry>(log.root);
    EventRecorder recorder{registry};
    std::shared_ptr<RecordingHttpClient> http = std::make_shared<RecordingHttpClient>();
    // The identity reports user 123, which is why the user-data paths read
    // "users/123/clients/<id>/properties".
    std::shared_ptr<FixedIdentity> identity = std::make_shared<FixedIdentity>(123);
    vyx::ServiceEndpoint endpoint{true, "users.test", 0};
    std::shared_ptr<UsersWebApiHttpClient> client;

    std::vector<std::string> ListenerLines() const {
        return LinesOf(*log.output, "UsersWebApiHttpClient::");
    }
};

using UsersCall = std::function<void(UsersWebApiHttpClient&)>;

// "old" is set and then marked unchanged, so it never appears in a body. "volume" and "name" are
// sent wrapped as {"value":...} and "gone" is sent as null. The quotes in "name" must arrive
// escaped.
vyx::Properties UserData() {
    vyx::Properties data;
    data.Set("old", "x");
    data.ResetChanged();
    data.Set("volume", "7");
    data.Set("name", "a \"b\"");
    data.Delete("gone");
    return data;
}

// Sign-up is the only unauthenticated call, and the only one that adds an Authorization header,
// built as "SteamRegistrationToken " plus the token. Every other users call requires
// authentication and carries just the two JSON headers. Sign-up logs its start at level D, the
// rest at level I.
TEST(UsersWebApi, RequestShapes) {
    struct Row {
        const char* name;
        UsersCall call;
        HttpRequest::Method method;
        std::string path;
        std::string body;
        bool authenticated;
        std::string authorization;  // "" when the request carries none
        std::string startLog;
    };
    // The expected bodies list keys in sorted order, not insertion order: "email" comes before
    // "username", and "gone", "name", "volume" likewise. An empty Properties still sends "{}".
    const Row rows[] = {
        {"sign up",
         [](auto& c) {
             c.SignUpWithSteamRegistrationToken("REG-TOKEN", {{"username", "ann"}});
         },
         HttpRequest::POST, "users", "{\"username\":\"ann\"}\n", false,
         "SteamRegistrationToken REG-TOKEN",
         "D Performing a sign up with registration token request"},
        {"sign up, several fields",
         [](auto& c) {
             c.SignUpWithSteamRegistrationToken("T", {{"username", "ann"}, {"email", "a@b.c"}});
         },
         HttpRequest::POST, "users", "{\"email\":\"a@b.c\",\"username\":\"ann\"}\n", false,
         "SteamRegistrationToken T", "D Performing a sign up with registration token request"},
        {"user name", [](auto& c) { c.GetUsername(kUser77); }, HttpRequest::GET, "users/77", "",
         true, "", "I Performing a get username request"},
        {"get user data", [](auto& c) { c.GetUserData(); }, HttpRequest::GET,
         "users/123/clients/game-id_1/properties", "", true, "",
         "I Performing a get user data request"},
        {"set user data", [](auto& c) { c.SetUserData(UserData()); }, HttpRequest::POST,
         "users/123/clients/game-id_1/properties",
         "{\"gone\":null,\"name\":{\"value\":\"a \\\"b\\\"\"},\"volume\":{\"value\":\"7\"}}\n",
         true, "", "I Performing a set user data request"},
        {"set user data, nothing changed", [](auto& c) { c.SetUserData({}); }, HttpRequest::POST,
         "users/123/clients/game-id_1/properties", "{}\n", true, "",
         "I Performing a set user data request"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UsersFixture f;
        row.call(*f.client);
        ASSERT_EQ(f.http->calls.size(), 1u);
        const HttpRequest& r = f.http->calls[0].request;
        EXPECT_EQ(r.GetMethod(), row.method);
        EXPECT_EQ(r.GetPath(), row.path);
        EXPECT_EQ(r.GetBody(), row.body);
        EXPECT_EQ(r.GetVersion(), vyx::HttpMessage::HTTP_1_1);
        EXPECT_EQ(r.GetEndpoint(), f.endpoint);
        EXPECT_EQ(r.RequiresAuthentication(), row.authenticated);
        EXPECT_TRUE(r.GetQueryParameters().empty());
        EXPECT_EQ(r.GetRetries(), 3);
        EXPECT_EQ(r.GetTimeout(), 3);
        vyx::HttpHeaders expected{{"Accept", "application/json"},
                                  {"Content-Type", "application/json"}};
        // Authorization is added only for sign-up rows, so for all other calls any extra header
        // would make the header comparison fail.
        if (!row.authorization.empty()) expected.emplace("Authorization", row.authorization);
        EXPECT_EQ(r.GetHeaders(), expected);
        EXPECT_EQ(LinesOf(*f.log.output, "UsersWebApiHttpClient"),
                  std::vector<std::string>{row.startLog});
    }
}

// Each row answers request 0 once and expects one event plus its log lines. A 409 on sign-up
// counts as success, logged as a warning. A username must be a JSON string. Each user-data entry
// must be an object with a string "value"; other fields such as "updated" are ignored, and an
// empty string value is accepted.
TEST(UsersWebApi, Answers) {
    struct Row {
        const char* name;
        UsersCall call;
        int status;
        std::string body;
        std::string event;
        std::vector<std::string> lines;
    };
    const auto signUp = [](auto& c) { c.SignUpWithSteamRegistrationToken("T", {}); };
    const auto name = [](auto& c) { c.GetUsername(kUser77); };
    const auto getData = [](auto& c) { c.GetUserData(); };
    const auto setData = [](auto& c) { c.SetUserData(UserData()); };
    const Row rows[] = {
        {"sign up, created",
         signUp,
         201,
         "",
         "OnSignUpWithSteamSuccess()",
         {"D Succeeded to sign up with Steam registration token"}},
        {"sign up, already signed up",
         signUp,
         409,
         R"({"error":"conflict"})",
         "OnSignUpWithSteamSuccess()",
         {"W No need to sign up with Steam registration token: already signed up"}},
        {"sign up, refused",
         signUp,
         400,
         "",
         "OnSignUpWithSteamFailure()",
         {"W Failed to sign up with Steam registration token"}},
        {"name",
         name,
         200,
         R"({"username":"ann","user_id":"77"})",
         "OnGetUsernameSuccess(77,ann)",
         {"I Succeeded to get username: userID=77"}},
        {"name, not found",
         name,
         404,
         "",
         "OnGetUsernameFailure(77)",
         {"W Failed to get username: userID=77"}},
        {"name, missing",
         name,
         200,
         R"({"user_id":"77"})",
         "OnGetUsernameFailure(77)",
         {"W There is no field called \"username\" of desired type",
          "W Failed to get username: userID=77"}},
        {"name, a number",
         name,
         200,
         R"({"username":5})",
         "OnGetUsernameFailure(77)",
         {"W There is no field called \"username\" of desired type",
          "W Failed to get username: userID=77"}},
        {"name, not JSON",
         name,
         200,
         "<html>",
         "OnGetUsernameFailure(77)",
         {"W Invalid JSON", "W Failed to get username: userID=77"}},
        {"name, a percent sign in the text",
         name,
         200,
         R"({"username":"%s%n"})",
         "OnGetUsernameSuccess(77,%s%n)",
         {"I Succeeded to get username: userID=77"}},
        {"data",
         getData,
         200,
         R"({"volume":{"value":"7","updated":"x"},"a":{"value":""}})",
         "OnGetUserDataSuccess({a=,volume=7})",
         {"I Succeeded to get user data"}},
        {"data, empty",
         getData,
         200,
         "{}",
         "OnGetUserDataSuccess({})",
         {"I Succeeded to get user data"}},
        {"data, array",
         getData,
         200,
         "[]",
         "OnGetUserDataFailure()",
         {"W The root of parsed JSON is not an object", "W Failed to get user data"}},
        {"data, flat value",
         getData,
         200,
         R"({"volume":"7"})",
         "OnGetUserDataFailure()",
         {"W Invalid JSON object value", "W Failed to get user data"}},
        {"data, no value",
         getData,
         200,
         R"({"volume":{}})",
         "OnGetUserDataFailure()",
         {"W There is no field called \"value\" of desired type", "W Failed to get user data"}},
        {"data, status", getData, 500, "", "OnGetUserDataFailure()", {"W Failed to get user data"}},
        {"set", setData, 204, "", "OnSetUserDataSuccess()", {"I Succeeded to set user data"}},
        {"set, status", setData, 400, "", "OnSetUserDataFailure()", {"W Failed to set user data"}},
    };
    // Failed parses log the parser's warning before the call's own failure line. Status failures
    // log only the call's line.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UsersFixture f;
        row.call(*f.client);
        ASSERT_EQ(f.http->calls.size(), 1u);
        f.http->Answer(0, row.status, row.body);
        EXPECT_EQ(f.recorder.events, std::vector<std::string>{row.event});
        EXPECT_EQ(f.ListenerLines(), row.lines);
    }
}

// A transfer failure on each users call gives its failure event and a single level-E line. Only
// the username line carries the requested user id.
TEST(UsersWebApi, TransferFailures) {
    struct Row {
        UsersCall call;
        std::string event;
        std::string line;
    };
    const Row rows[] = {
        {[](auto& c) { c.SignUpWithSteamRegistrationToken("T", {}); }, "OnSignUpWithSteamFailure()",
         "E Got an error on a sign up with Steam registration token request"},
        {[](auto& c) { c.GetUsername(kUser77); }, "OnGetUsernameFailure(77)",
         "E Got an error on a get username request: userID=77"},
        {[](auto& c) { c.GetUserData(); }, "OnGetUserDataFailure()",
         "E Got an error on a get user data request"},
        {[](auto& c) { c.SetUserData({}); }, "OnSetUserDataFailure()",
         "E Got an error on a set user data request"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        UsersFixture f;
        row.call(*f.client);
        f.http->Fail(0);
        EXPECT_EQ(f.recorder.events, std::vector<std::string>{row.event});
        EXPECT_EQ(f.ListenerLines(), std::vector<std::string>{row.line});
    }
}

// Accepted identifiers use only ASCII letters, digits, '-' and '_'. The rejected list covers
// empty, slash, query, fragment, space, percent-escape, non-ASCII bytes and newline. For each one,
// both user-data calls fail synchronously with no request recorded and two error lines.
// GetUsername and sign-up, whose paths omit the identifier, still record their two requests.
TEST(UsersWebApi, ClientIdMustBeAPlainPathSegment) {
    // An identifier that could add segments, a query or a fragment to the
    // path is never sent; the call fails at once. Calls without the
    // identifier in their path still go out.
    for (const std::string bad :
         {"", "../admin", "a/b", "x?y=1", "x#y", "a b", "%2F", "caf\xc3\xa9", "a\nb"}) {
        SCOPED_TRACE(bad);
        UsersFixture f(bad);
        f.client->GetUserData();
        f.client->SetUserData(UserData());
        // The check runs before anything reaches the HTTP client, so a refusal never shows up as a
        // recorded request.
        EXPECT_TRUE(f.http->calls.empty());
        EXPECT_EQ(f.recorder.events,
                  (std::vector<std::string>{"OnGetUserDataFailure()", "OnSetUserDataFailure()"}));
        EXPECT_EQ(f.log.output->Count("Not sending the request: the client identifier",
                                      vyx::LOG_LEVEL_ERROR),
                  2u);
        f.client->GetUsername(kUser77);
        f.client->SignUpWithSteamRegistrationToken("T", {});
        EXPECT_EQ(f.http->calls.size(), 2u);
    }
    // This identifier uses every accepted character class and must appear verbatim, unescaped, in
    // the path.
    UsersFixture good("Az09-_");
    good.client->GetUserData();
    ASSERT_EQ(good.http->calls.size(), 1u);
    EXPECT_EQ(good.http->calls[0].request.GetPath(), "users/123/clients/Az09-_/properties");
}

// Rejected tokens are empty, contain CR/LF, DEL or an embedded NUL. Each makes sign-up fail
// without a request and logs one error. That error must not contain "TOKEN" anywhere in the full
// dump.
TEST(UsersWebApi, RegistrationTokenCannotAddHeaderLines) {
    // The token is a secret: a refused one is not logged either.
    for (const std::string& bad :
         {std::string(), std::string("TOKEN\r\nX-Injected: 1"), std::string("TOKEN\nX: 1"),
          std::string("TOKEN\x7f"), std::string("TOKEN\0X", 7)}) {
        // PrintToString escapes the control bytes, so the trace stays readable when a row fails.
        SCOPED_TRACE(testing::PrintToString(bad));
        UsersFixture f;
        f.client->SignUpWithSteamRegistrationToken(bad, {{"username", "ann"}});
        EXPECT_TRUE(f.http->calls.empty());
        EXPECT_EQ(f.recorder.events, std::vector<std::string>{"OnSignUpWithSteamFailure()"});
        EXPECT_EQ(f.log.output->Count("Not sending the request: the registration token",
                                      vyx::LOG_LEVEL_ERROR),
                  1u);
        EXPECT_EQ(f.log.output->Dump().find("TOKEN"), std::string::npos);
    }
    UsersFixture f;
    // Spaces, '+', '/' and '=' are allowed and must pass into the header unaltered.
    f.client->SignUpWithSteamRegistrationToken("TOKEN with blanks+/=", {});
    ASSERT_EQ(f.http->calls.size(), 1u);
    // FindHeader's result is dereferenced directly, so this line also assumes the header exists.
    EXPECT_EQ(*f.http->calls[0].request.FindHeader("Authorization"),
              "SteamRegistrationToken TOKEN with blanks+/=");
}

// Both requests are answered only after the client and its identity have been released. They are
// answered in reverse order, and the events follow delivery order. The user-data answer therefore
// decodes without the identity, whose id was already fixed into the path when the call was made.
TEST(UsersWebApi, LateAnswerAfterTheClientWasReplaced) {
    UsersFixture f;
    f.client->GetUsername(kUser77);
    f.client->GetUserData();
    f.client.reset();
    f.identity.reset();
    f.http->Answer(1, 200, R"({"k":{"value":"v"}})");
    f.http->Answer(0, 200, R"({"username":"ann"})");
    EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"OnGetUserDataSuccess({k=v})",
                                                           "OnGetUsernameSuccess(77,ann)"}));
}

}  // namespace
