// The token client over a scripted inner client: the sign-in outcome table,
// token storage and expiry, refresh on expiry and on 401, the bound on
// repeated 401s, a failed refresh, sign-out with queued requests, misuse
// errors; and the endpoint tables.
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/Time.h"
#include "ZentraPeer/Source/Backend/Auth/ZentraAuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Backend/Endpoints.h"
#include "tests/ZentraPeer/backend/BackendTestSupport.h"

namespace {

using backendtest::CapturingLog;
using backendtest::RecordingListener;
using vyx::AuthenticatedHttpClient;
using vyx::HttpRequest;
using vyx::HttpResponse;
using zentra::common::InternalListenerRegistry;

// Keeps every request it is given; the test answers them by index.
class ScriptedInner : public vyx::IHttpClient {
public:
    // One captured call: a copy of the request as sent, and the listener the client expects to
    // hear from.
    struct Sent {
        HttpRequest request;
        std::shared_ptr<IResponseListener> listener;
    };
    void SendRequest(HttpRequest& request,
                     const std::shared_ptr<IResponseListener>& listener) override {
        // Requests are never answered here. The test replies to them later by their position in
        // sent, which also counts everything the client has sent.
        sent.push_back({request, listener});
    }
    // Delivers a reply with the given status and body to the listener of sent[index]. The body
    // defaults to an empty JSON object.
    void Answer(size_t index, int status, const std::string& body = "{}") {
        HttpResponse response;
        response.SetStatusCode(status);
        response.SetBody(body);
        // Copied rather than referenced, because the listener may send further requests. The
        // push_back can then reallocate sent and leave a reference dangling.
        Sent entry = sent.at(index);
        entry.listener->OnResponse(entry.request, response);
    }
    // Makes a transfer end with no response at all, which the listener hears through OnFailure.
    void Fail(size_t index) {
        Sent entry = sent.at(index);
        entry.listener->OnFailure(entry.request);
    }
    std::string Query(size_t index, const std::string& name) const {
        const auto& query = sent.at(index).request.GetQueryParameters();
        auto it = query.find(name);
        return it == query.end() ? "<none>" : it->second;
    }
    std::string Authorization(size_t index) const {
        const std::string* value = sent.at(index).request.FindHeader("Authorization");
        return value == nullptr ? "<none>" : *value;
    }
    std::vector<Sent> sent;
};

// Turns each sign-in notification into a string so a case can compare the whole sequence at once.
// The not-registered event also carries the registration token it received.
class AuthRecorder : public vyx::IAuthInternalListener {
public:
    void OnAuthSuccess() override { events.push_back("success"); }
    void OnAuthFailureConnectionFailure() override { events.push_back("connection_failure"); }
    void OnAuthFailureInvalidCredentials() override { events.push_back("invalid_credentials"); }
    void OnAuthFailureSteamAccountNotRegistered(const std::string& token) override {
        events.push_back("not_registered:" + token);
    }
    void OnAuthFailureUnspecifiedReason() override { events.push_back("unspecified"); }
    std::vector<std::string> events;
};

// Counts how often the client reports that its authorization was lost.
class LostRecorder : public vyx::IAuthLostInternalListener {
public:
    void OnAuthLost() override { ++lost; }
    int lost = 0;
};

// Builds a token reply. expires_in is spliced in as a raw number and user_id raw as given, so the
// default "\"123\"" is a JSON string and callers pass a bare number to test refusals.
std::string TokenBody(const std::string& access, const std::string& refresh,
                      const std::string& expires = "3600", const std::string& user = "\"123\"") {
    return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh +
           R"(","expires_in":)" + expires + R"(,"user_id":)" + user + "}";
}

class TokenClientTest : public ::testing::Test {
protected:
    // The registry is built on the captured log, and both recorders are registered before the
    // client is created, so the client finds them from its first notification.
    void SetUp() override {
        registry_ = std::make_shared<InternalListenerRegistry>(log_.root);
        registry_->Register(vyx::IAuthInternalListener::GetTypeId(), &auth_);
        registry_->Register(vyx::IAuthLostInternalListener::GetTypeId(), &lost_);
        inner_ = std::make_shared<ScriptedInner>();
        // The client receives the game id, the client secret, the scripted inner client and the
        // auth endpoint that every token request is expected to target.
        client_ = zentra::common::CreateZentraAuthenticatedHttpClient(
            log_.root, &manager_, "game-id", "CLIENT-SECRET", inner_, {true, "auth.example", 0},
            registry_);
    }
    void TearDown() override {
        // Whatever the case did, no secret it used reached a log line.
        const std::string dump = log_.output->Dump();
        // The list holds every password, token, ticket and registration token that any case hands
        // the client or returns in a reply.
        for (const char* secret :
             {"CLIENT-SECRET", "PASSWORD", "OLD-REFRESH", "ACCESS-0", "ACCESS-1", "ACCESS-2",
              "REFRESH-0", "REFRESH-1", "REFRESH-2", "ACCESS-BOB", "REFRESH-BOB", "ACCESS-LATE",
              "REFRESH-LATE", "REFRESH-X", "TICKET", "REG-7"}) {
            EXPECT_EQ(dump.find(secret), std::string::npos) << secret << "\n" << dump;
        }
        // The client is released before the recorders are unregistered, so they stay registered
        // for as long as the client exists.
        client_.reset();
        registry_->Unregister(vyx::IAuthInternalListener::GetTypeId(), &auth_);
        registry_->Unregister(vyx::IAuthLostInternalListener::GetTypeId(), &lost_);
    }

    // Signs in with a password and answers that request at once. The last sent request is the
    // sign-in because every case calls this before sending anything else.
    void SignInAs(const std::string& access, const std::string& refresh,
                  const std::string& expires = "3600") {
        client_->SignIn("ann", "PASSWORD");
        inner_->Answer(inner_->sent.size() - 1, 200, TokenBody(access, refresh, expires));
        ASSERT_EQ(client_->GetState(), AuthenticatedHttpClient::kAuthorized);
    }

    // The request needs authentication by default; RequestsBeforeSignIn relies on that default to
    // get its exception.
    HttpRequest ApiRequest(const std::string& path = "users/123") {
        HttpRequest request;
        request.SetPath(path);
        return request;
    }

    // Declared before installed_, so the manual clock exists when it is installed and outlives it.
    // Time moves only through clock_.Advance, which makes expiry checks exact to the microsecond.
    vyx::ManualTimeProvider clock_;
    vyx::ScopedTimeProvider installed_{&clock_};
    CapturingLog log_;
    vyx::DataProcessorManager manager_;
    std::shared_ptr<InternalListenerRegistry> registry_;
    AuthRecorder auth_;
    LostRecorder lost_;
    std::shared_ptr<ScriptedInner> inner_;
    // Declared last, so it would be destroyed first; TearDown resets it explicitly anyway.
    std::shared_ptr<zentra::common::ZentraAuthenticatedHttpClient> client_;
};

// The three grants covered by the outcome table. Client credentials are checked separately.
enum class Grant { Password, RefreshToken, SteamTicket };

// One sign-in outcome row: the grant to use, the reply's status and body, the single notification
// expected, and log lines that must each appear at least once.
struct OutcomeCase {
    std::string name;
    Grant grant;
    int status;  // 0: the transfer fails without a response
    std::string body;
    std::string event;
    std::vector<std::string> warnings;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class TokenOutcomeTest : public TokenClientTest,
                         public ::testing::WithParamInterface<OutcomeCase> {};

// Checks the token request's shape for every grant before answering it: a GET to "token" on the
// auth endpoint, with no Authorization header and the client id and secret as query parameters.
TEST_P(TokenOutcomeTest, OneNotification) {
    const OutcomeCase& c = GetParam();
    switch (c.grant) {
        case Grant::Password:
            client_->SignIn("ann", "PASSWORD");
            break;
        case Grant::RefreshToken:
            client_->SignInWithRefreshToken("OLD-REFRESH");
            break;
        case Grant::SteamTicket:
            client_->SignInWithSteamTicket("TICKET");
            break;
    }
    // A sign-in sends exactly one request, so index 0 is the token request.
    ASSERT_EQ(inner_->sent.size(), 1u);
    const HttpRequest& sent = inner_->sent[0].request;
    EXPECT_EQ(sent.GetPath(), "token");
    EXPECT_EQ(sent.GetMethod(), HttpRequest::GET);
    EXPECT_EQ(sent.GetEndpoint(), (vyx::ServiceEndpoint{true, "auth.example", 0}));
    EXPECT_EQ(sent.FindHeader("Authorization"), nullptr);
    EXPECT_EQ(inner_->Query(0, "client_id"), "game-id");
    EXPECT_EQ(inner_->Query(0, "client_secret"), "CLIENT-SECRET");
    switch (c.grant) {
        case Grant::Password:
            EXPECT_EQ(inner_->Query(0, "grant_type"), "password");
            EXPECT_EQ(inner_->Query(0, "username"), "ann");
            EXPECT_EQ(inner_->Query(0, "password"), "PASSWORD");
            break;
        case Grant::RefreshToken:
            EXPECT_EQ(inner_->Query(0, "grant_type"), "refresh_token");
            EXPECT_EQ(inner_->Query(0, "refresh_token"), "OLD-REFRESH");
            break;
        case Grant::SteamTicket:
            EXPECT_EQ(inner_->Query(0, "grant_type"), "steam_ticket");
            EXPECT_EQ(inner_->Query(0, "steam_ticket"), "TICKET");
            break;
    }
    if (c.status == 0) {
        inner_->Fail(0);
    } else {
        inner_->Answer(0, c.status, c.body);
    }
    // Each sign-in gives exactly one notification and no auth-lost report. The state ends
    // authorized only when that notification was success.
    EXPECT_EQ(auth_.events, std::vector<std::string>{c.event}) << log_.output->Dump();
    EXPECT_EQ(lost_.lost, 0);
    EXPECT_EQ(client_->GetState(), c.event == "success" ? AuthenticatedHttpClient::kAuthorized
                                                        : AuthenticatedHttpClient::kNotSignedIn);
    for (const std::string& warning : c.warnings) {
        EXPECT_GE(log_.output->Count(warning), 1u) << warning << "\n" << log_.output->Dump();
    }
}

// The two fields of this body are logged joined, as "invalid_grant: bad password", which the
// password_401 row expects.
const char* kBadGrant = R"({"error":"invalid_grant","error_description":"bad password"})";

// The rows trace the mapping. 401 means invalid credentials. A steam 404 carrying
// steam_registration_token means not registered. No response means connection failure. Every other
// failure, including a 404 to a password grant, is unspecified. A negative expires_in reads as a
// wrong-type field, and user_id must be a string of digits.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenOutcomeTest,
    ::testing::Values(
        OutcomeCase{"password_ok", Grant::Password, 200, TokenBody("A", "R"), "success", {}},
        OutcomeCase{"refresh_ok", Grant::RefreshToken, 200, TokenBody("A", "R"), "success", {}},
        OutcomeCase{"steam_ok", Grant::SteamTicket, 200, TokenBody("A", "R"), "success", {}},
        OutcomeCase{"password_401",
                    Grant::Password,
                    401,
                    kBadGrant,
                    "invalid_credentials",
                    {"Failed to get token: invalid_grant: bad password",
                     "Failed to authenticate: invalid credentials"}},
        OutcomeCase{"password_400",
                    Grant::Password,
                    400,
                    "",
                    "unspecified",
                    {"Failed to get token: Invalid error response: Invalid JSON",
                     "Failed to authenticate: responseCode=400"}},
        OutcomeCase{"no_response",
                    Grant::Password,
                    0,
                    "",
                    "connection_failure",
                    {"Got an error on token request", "Failed to authenticate: no response"}},
        OutcomeCase{"body_not_json",
                    Grant::Password,
                    200,
                    "<html>",
                    "unspecified",
                    {"Invalid JSON", "Failed to authenticate: responseCode=200"}},
        OutcomeCase{"no_expires_in",
                    Grant::Password,
                    200,
                    R"({"access_token":"A","refresh_token":"R","user_id":"1"})",
                    "unspecified",
                    {"There is no field called \"expires_in\" of desired type"}},
        OutcomeCase{"negative_expires_in",
                    Grant::Password,
                    200,
                    TokenBody("A", "R", "-5"),
                    "unspecified",
                    {"There is no field called \"expires_in\" of desired type"}},
        OutcomeCase{"user_id_number",
                    Grant::Password,
                    200,
                    TokenBody("A", "R", "60", "123"),
                    "unspecified",
                    {"There is no field called \"user_id\" of desired type",
                     "Failed to authenticate: responseCode=200"}},
        OutcomeCase{"user_id_letters",
                    Grant::RefreshToken,
                    200,
                    TokenBody("A", "R", "60", "\"12a\""),
                    "unspecified",
                    {"Failed to parse field \"user_id\": 12a as specified type"}},
        OutcomeCase{"steam_not_registered",
                    Grant::SteamTicket,
                    404,
                    R"({"steam_registration_token":"REG-7"})",
                    "not_registered:REG-7",
                    {"Failed to authenticate: Steam account not registered"}},
        OutcomeCase{"steam_404_without_token",
                    Grant::SteamTicket,
                    404,
                    "{}",
                    "unspecified",
                    {"Failed to authenticate: responseCode=404"}},
        OutcomeCase{"password_404",
                    Grant::Password,
                    404,
                    kBadGrant,
                    "unspecified",
                    {"Failed to authenticate: responseCode=404"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(TokenClientTest, AcceptedReplyStoresTokensHeaderExpiryAndUser) {
    const vyx::TimePoint start = clock_.GetTime();
    SignInAs("ACCESS-1", "REFRESH-1");
    EXPECT_EQ(auth_.events, std::vector<std::string>{"success"});
    EXPECT_EQ(client_->GetAccessToken(), "ACCESS-1");
    EXPECT_EQ(client_->GetRefreshToken(), "REFRESH-1");
    // An expires_in of 3600 seconds becomes 3600000000 microseconds added to the sign-in time; the
    // manual clock did not move in between.
    EXPECT_EQ(client_->GetAccessTokenExpiry().ToMicroseconds(),
              start.ToMicroseconds() + 3600000000ull);
    // The string "123" from the reply becomes the real id inside the user id.
    EXPECT_EQ(client_->GetUserID(), vyx::UserID(vyx::ZentraID::FromRealId(2, 123)));

    // Its own Authorization header is replaced, whatever the request's flag.
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = ApiRequest();
    // Even with authentication turned off and a lowercase authorization header of its own, a
    // signed-in client's request goes out carrying the bearer token as its Authorization header.
    request.SetRequiresAuthentication(false);
    request.GetHeaders().emplace("authorization", "Basic xyz");
    client_->SendRequest(request, listener);
    ASSERT_EQ(inner_->sent.size(), 2u);
    EXPECT_EQ(inner_->sent[1].request.GetHeaders().count("Authorization"), 1u);
    EXPECT_EQ(inner_->Authorization(1), "Bearer ACCESS-1");
    inner_->Answer(1, 200, "{\"ok\":1}");
    EXPECT_EQ(listener->responses, 1);

    // A user id above 56 bits keeps its low 56 bits; sign-out keeps it.
    client_->SignOut();
    client_->SignIn("bob", "PASSWORD");
    // 1152921504606846983 is 2^60 + 7. Keeping the low 56 bits drops the 2^60 bit and leaves 7.
    inner_->Answer(2, 200, TokenBody("A2", "R2", "60", "\"1152921504606846983\""));
    EXPECT_EQ(client_->GetUserID().GetRealId(), 7u);
    client_->SignOut();
    // The user id survives sign-out, while both tokens are cleared.
    EXPECT_EQ(client_->GetUserID().GetRealId(), 7u);
    EXPECT_TRUE(client_->GetAccessToken().empty());
    EXPECT_TRUE(client_->GetRefreshToken().empty());
}

TEST_F(TokenClientTest, RequestsBeforeSignIn) {
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest needsAuth = ApiRequest();
    // With nobody signed in, a request that needs authentication throws InvalidStateError before
    // anything reaches the inner client.
    try {
        client_->SendRequest(needsAuth, listener);
        FAIL() << "no exception";
    } catch (const vyx::InvalidStateError& e) {
        EXPECT_STREQ(e.GetMsg(),
                     "Unable to send a request for which authentication is required while not "
                     "authenticated");
    }
    EXPECT_TRUE(inner_->sent.empty());
    HttpRequest open = ApiRequest("users/signup");
    open.SetRequiresAuthentication(false);
    // A request that needs no authentication passes through with its own Authorization header
    // untouched while not signed in.
    open.GetHeaders().emplace("Authorization", "Bearer registration");
    client_->SendRequest(open, listener);
    ASSERT_EQ(inner_->sent.size(), 1u);
    EXPECT_EQ(inner_->Authorization(0), "Bearer registration");
    // A 401 on a request that needs no authentication reaches its caller.
    inner_->Answer(0, 401);
    EXPECT_EQ(listener->lastResponse.GetStatusCode(), 401);
}

TEST_F(TokenClientTest, MisuseThrows) {
    // The sign-in is left unanswered, so the client sits between sign-in and authorization.
    client_->SignIn("ann", "PASSWORD");
    // Still state 0 while the reply is under way.
    EXPECT_THROW(client_->SignOut(), vyx::InvalidStateError);
    inner_->Answer(0, 200, TokenBody("A", "R"));
    // Once authorized, each of the four sign-in forms throws "Already signed in" and sends
    // nothing, as the count of one sent request below shows.
    for (int i = 0; i < 4; ++i) {
        try {
            switch (i) {
                case 0:
                    client_->SignIn("ann", "PASSWORD");
                    break;
                case 1:
                    client_->SignInWithSteamTicket("T");
                    break;
                case 2:
                    client_->SignInWithRefreshToken("R");
                    break;
                case 3:
                    client_->SignIn(std::list<std::string>{});
                    break;
            }
            ADD_FAILURE() << "sign-in " << i << " did not throw";
        } catch (const vyx::InvalidStateError& e) {
            EXPECT_STREQ(e.GetMsg(), "Already signed in");
        }
    }
    EXPECT_EQ(inner_->sent.size(), 1u);
    // A successful sign-out reports the lost authorization once. A second sign-out throws "Not
    // signed in" and reports nothing more.
    client_->SignOut();
    EXPECT_EQ(lost_.lost, 1);
    try {
        client_->SignOut();
        ADD_FAILURE() << "no exception";
    } catch (const vyx::InvalidStateError& e) {
        EXPECT_STREQ(e.GetMsg(), "Not signed in");
    }
    EXPECT_EQ(lost_.lost, 1);
}

TEST_F(TokenClientTest, ClientCredentialsScopesAndBinaryTicket) {
    // A client-credentials sign-in joins the scopes with commas into one scope parameter. An empty
    // list sends no scope parameter at all.
    client_->SignIn(std::list<std::string>{"a", "b"});
    EXPECT_EQ(inner_->Query(0, "grant_type"), "client_credentials");
    EXPECT_EQ(inner_->Query(0, "scope"), "a,b");
    // Each attempt ends with a 400 reply, which leaves the client not signed in, so the next
    // sign-in is not refused as already signed in.
    inner_->Answer(0, 400);
    client_->SignIn(std::list<std::string>{});
    EXPECT_EQ(inner_->Query(1, "scope"), "<none>");
    inner_->Answer(1, 400);
    // A ticket holding a zero byte and high bytes is passed verbatim as the query parameter, while
    // the log shows only its length.
    const std::string ticket("\x00\x01\xff\x80z", 5);
    client_->SignInWithSteamTicket(ticket);
    EXPECT_EQ(inner_->Query(2, "steam_ticket"), ticket);
    EXPECT_EQ(log_.output->Count("Performing a sign in request: steamAppTicket=(5 bytes)"), 1u);
}

TEST_F(TokenClientTest, ExpiryQueuesAndOneRefreshSendsAllInOrder) {
    // With expires_in 60, the token is still valid at exactly 60 seconds and counts as expired
    // only 1 microsecond later.
    SignInAs("ACCESS-1", "REFRESH-1", "60");
    clock_.Advance(vyx::TimeInterval::FromSeconds(60));
    client_->ProcessData();
    EXPECT_EQ(client_->GetState(), AuthenticatedHttpClient::kAuthorized) << "expiry itself is fine";
    clock_.Advance(vyx::TimeInterval::FromMicroseconds(1));
    client_->ProcessData();
    EXPECT_EQ(client_->GetState(), AuthenticatedHttpClient::kExpired);
    // Expiry alone sends no refresh; a refresh is sent only when a request needs the token.
    EXPECT_EQ(inner_->sent.size(), 1u) << "no refresh while nothing waits";

    auto listener = std::make_shared<RecordingListener>();
    // Three requests arriving while expired are queued behind a single refresh request.
    for (const char* path : {"a", "b", "c"}) {
        HttpRequest request = ApiRequest(path);
        client_->SendRequest(request, listener);
    }
    ASSERT_EQ(inner_->sent.size(), 2u) << "exactly one refresh for the burst";
    EXPECT_EQ(inner_->Query(1, "grant_type"), "refresh_token");
    EXPECT_EQ(inner_->Query(1, "refresh_token"), "REFRESH-1");
    // The refresh reply restores kAuthorized but sends nothing by itself. The queued requests
    // leave on the next ProcessData, in arrival order and with the new token.
    inner_->Answer(1, 200, TokenBody("ACCESS-2", "REFRESH-2"));
    EXPECT_EQ(client_->GetState(), AuthenticatedHttpClient::kAuthorized);
    EXPECT_EQ(auth_.events.size(), 1u) << "a refresh notifies nothing";
    EXPECT_EQ(inner_->sent.size(), 2u) << "sent by the next pass";
    client_->ProcessData();
    ASSERT_EQ(inner_->sent.size(), 5u);
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(inner_->Authorization(i), "Bearer ACCESS-2");
    EXPECT_EQ(inner_->sent[2].request.GetPath(), "a");
    EXPECT_EQ(inner_->sent[4].request.GetPath(), "c");
    EXPECT_EQ(log_.output->Count("Sending 3 scheduled requests"), 1u);
}

// The processing thread sleeps between passes when nothing is due: a signed-in
// client wants its pass when the access token runs out, and every pass while
// requests wait for a fresh one.
TEST_F(TokenClientTest, QuietUntilTheTokenRunsOutAndNeverWhileRequestsWait) {
    // GetQuietTime gives how long the client may wait before its next pass: NothingPending when
    // not signed in, the time left on the token when authorized, and zero once the token is past
    // expiry.
    EXPECT_EQ(client_->GetQuietTime(clock_.GetTime()), vyx::NothingPending());
    SignInAs("ACCESS-1", "REFRESH-1", "60");
    EXPECT_EQ(client_->GetQuietTime(clock_.GetTime()), vyx::TimeInterval::FromSeconds(60));
    clock_.Advance(vyx::TimeInterval::FromSeconds(60) + vyx::TimeInterval::FromMicroseconds(1));
    EXPECT_EQ(client_->GetQuietTime(clock_.GetTime()), vyx::TimeInterval());
    client_->ProcessData();
    ASSERT_EQ(client_->GetState(), AuthenticatedHttpClient::kExpired);
    // Expired with nothing queued, the client has nothing to wait for. A queued request then makes
    // a pass due at once.
    EXPECT_EQ(client_->GetQuietTime(clock_.GetTime()), vyx::NothingPending());
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = ApiRequest("a");
    client_->SendRequest(request, listener);
    EXPECT_EQ(client_->GetQuietTime(clock_.GetTime()), vyx::TimeInterval());
}

TEST_F(TokenClientTest, UnauthorizedOnceRefreshesAndResends) {
    SignInAs("ACCESS-1", "REFRESH-1");
    auto first = std::make_shared<RecordingListener>();
    auto second = std::make_shared<RecordingListener>();
    HttpRequest a = ApiRequest("a");
    HttpRequest b = ApiRequest("b");
    client_->SendRequest(a, first);
    client_->SendRequest(b, second);
    // sent holds the sign-in at 0, a at 1 and b at 2. The 401 for a, which carried the current
    // token, invalidates that token and sends one refresh as request 3.
    inner_->Answer(1, 401);
    EXPECT_EQ(client_->GetState(), AuthenticatedHttpClient::kExpired);
    EXPECT_EQ(log_.output->Count(
                  "It was current authorization header that failed; invalidating access token"),
              1u);
    ASSERT_EQ(inner_->sent.size(), 4u);
    EXPECT_EQ(inner_->Query(3, "grant_type"), "refresh_token");
    inner_->Answer(3, 200, TokenBody("ACCESS-2", "REFRESH-2"));
    // The second request carried the older token: queued again, no new refresh.
    inner_->Answer(2, 401);
    EXPECT_EQ(client_->GetState(), AuthenticatedHttpClient::kAuthorized);
    EXPECT_EQ(inner_->sent.size(), 4u);
    client_->ProcessData();
    // Both queued requests go out on the next pass in their original order, a at 4 and b at 5,
    // carrying ACCESS-2.
    ASSERT_EQ(inner_->sent.size(), 6u);
    EXPECT_EQ(inner_->sent[4].request.GetPath(), "a");
    EXPECT_EQ(inner_->Authorization(4), "Bearer ACCESS-2");
    EXPECT_EQ(inner_->sent[5].request.GetPath(), "b");
    inner_->Answer(4, 200);
    inner_->Answer(5, 200);
    EXPECT_EQ(first->responses, 1);
    EXPECT_EQ(first->lastResponse.GetStatusCode(), 200);
    EXPECT_EQ(second->lastResponse.GetStatusCode(), 200);
}

TEST_F(TokenClientTest, RepeatedUnauthorizedStopsAfterTheBound) {
    SignInAs("ACCESS-0", "REFRESH-0");
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest request = ApiRequest();
    client_->SendRequest(request, listener);
    int refreshes = 0;
    // The service refuses this request whatever the token.
    for (int round = 0; round < 10 && listener->Calls() == 0; ++round) {
        const size_t last = inner_->sent.size() - 1;
        if (inner_->Query(last, "grant_type") == "refresh_token") {
            ++refreshes;
            inner_->Answer(last, 200, TokenBody("ACCESS-" + std::to_string(round), "REFRESH-X"));
            client_->ProcessData();
        } else {
            inner_->Answer(last, 401);
        }
    }
    // Once the bound is reached, the final 401 goes to the caller. There is therefore one refresh
    // fewer than the number of refusals in a row.
    ASSERT_EQ(listener->responses, 1);
    EXPECT_EQ(listener->lastResponse.GetStatusCode(), 401);
    EXPECT_EQ(refreshes, AuthenticatedHttpClient::kMaxUnauthorizedInARow - 1);
    EXPECT_EQ(log_.output->Count("Giving up on a request refused 3 times in a row"), 1u);
}

TEST_F(TokenClientTest, FailedRefreshLosesAuthAndFailsQueuedRequests) {
    // expires_in 10 and an 11-second advance put the client in kExpired, so the two requests below
    // queue behind the refresh sent as request 1.
    SignInAs("ACCESS-1", "REFRESH-1", "10");
    clock_.Advance(vyx::TimeInterval::FromSeconds(11));
    client_->ProcessData();
    auto listener = std::make_shared<RecordingListener>();
    HttpRequest a = ApiRequest("a");
    HttpRequest b = ApiRequest("b");
    client_->SendRequest(a, listener);
    client_->SendRequest(b, listener);
    ASSERT_EQ(inner_->sent.size(), 2u);
    // The refresh is refused. The client reports auth lost, stays kExpired instead of returning to
    // not signed in, and fails both queued requests instead of holding them.
    inner_->Answer(1, 400, kBadGrant);
    EXPECT_EQ(lost_.lost, 1);
    EXPECT_EQ(client_->GetState(), AuthenticatedHttpClient::kExpired);
    EXPECT_EQ(listener->failures, 2) << "queued requests are failed, not held";
    EXPECT_EQ(client_->GetScheduledRequestCount(), 0u);
    EXPECT_EQ(log_.output->Count("Failed to refresh authentication", vyx::LOG_LEVEL_WARNING), 1u);
    EXPECT_EQ(auth_.events.size(), 1u);

    // A transfer failure of a refresh ends the same way.
    HttpRequest c = ApiRequest("c");
    // Still expired, the client sends another refresh for c as request 2. Failing that transfer
    // also reports auth lost and fails c.
    client_->SendRequest(c, listener);
    ASSERT_EQ(inner_->sent.size(), 3u);
    inner_->Fail(2);
    EXPECT_EQ(lost_.lost, 2);
    EXPECT_EQ(listener->failures, 3);
}

TEST_F(TokenClientTest, SignOutDropsQueuedRequestsAndLateAnswers) {
    SignInAs("ACCESS-1", "REFRESH-1", "10");
    auto inFlight = std::make_shared<RecordingListener>();
    auto inFlight2 = std::make_shared<RecordingListener>();
    HttpRequest x = ApiRequest("x");
    HttpRequest y = ApiRequest("y");
    // x and y go out with the token. The 11-second advance then expires it, so q is queued and a
    // refresh is sent as request 3.
    client_->SendRequest(x, inFlight);
    client_->SendRequest(y, inFlight2);
    clock_.Advance(vyx::TimeInterval::FromSeconds(11));
    client_->ProcessData();
    auto queued = std::make_shared<RecordingListener>();
    HttpRequest q = ApiRequest("queued");
    client_->SendRequest(q, queued);
    ASSERT_EQ(inner_->sent.size(), 4u);  // sign-in, x, y, refresh
    // Sign-out reports auth lost once and discards q without calling its listener.
    client_->SignOut();
    EXPECT_EQ(lost_.lost, 1);
    EXPECT_EQ(client_->GetScheduledRequestCount(), 0u);

    // The refresh reply and a 401 for the old user find no client.
    inner_->Answer(3, 200, TokenBody("ACCESS-LATE", "REFRESH-LATE"));
    EXPECT_EQ(log_.output->Count("Parent client gone; ignoring the response"), 1u);
    inner_->Answer(1, 401);
    EXPECT_EQ(log_.output->Count("Parent client gone; ignoring the authorization failure"), 1u);
    EXPECT_EQ(inFlight->Calls(), 0);
    // y's ordinary 200 reply still reaches its listener after sign-out.
    inner_->Answer(2, 200);
    EXPECT_EQ(inFlight2->responses, 1) << "other late replies still reach their callers";

    // The next user never sends the old user's requests.
    client_->SignIn("bob", "PASSWORD");
    inner_->Answer(4, 200, TokenBody("ACCESS-BOB", "REFRESH-BOB"));
    client_->ProcessData();
    EXPECT_EQ(inner_->sent.size(), 5u);
    EXPECT_EQ(queued->Calls(), 0);
    EXPECT_EQ(client_->GetAccessToken(), "ACCESS-BOB");
}

TEST_F(TokenClientTest, DestroyedClientDropsLateReplies) {
    // The sign-in is still unanswered when the client is destroyed. Both a late reply and a late
    // failure for it are logged and dropped, and no notification reaches the recorder.
    client_->SignIn("ann", "PASSWORD");
    client_.reset();
    inner_->Answer(0, 200, TokenBody("A", "R"));
    inner_->Fail(0);
    EXPECT_EQ(log_.output->Count("Parent client gone; ignoring the response"), 1u);
    EXPECT_EQ(log_.output->Count("Parent client gone; ignoring the error"), 1u);
    EXPECT_TRUE(auth_.events.empty());
}

TEST(EndpointTables, BuiltInTablesAndOverrides) {
    using namespace zentra::common;
    const EndpointOverrides none;
    auto production = CreateProductionEndpointProvider(none);
    auto test = CreateTestEndpointProvider(none);
    const vyx::ServiceEndpoint& auth = production->GetAuthEndpoint();
    EXPECT_TRUE(auth.secure);
    EXPECT_EQ(auth.port, 0);
    // Each call returns the same stored endpoint object rather than a fresh copy.
    EXPECT_EQ(&auth, &production->GetAuthEndpoint());
    // In both tables the four service endpoints are secure, with port 0 and a non-empty host. NAT
    // detection is plain on port 6001 and is the same in both tables.
    for (auto* provider : {production.get(), test.get()}) {
        for (const vyx::ServiceEndpoint* e :
             {&provider->GetAuthEndpoint(), &provider->GetMultiplayerEndpoint(),
              &provider->GetUsersEndpoint(), &provider->GetGameplayEndpoint()}) {
            EXPECT_TRUE(e->secure);
            EXPECT_EQ(e->port, 0);
            EXPECT_FALSE(e->host.empty());
        }
        EXPECT_FALSE(provider->GetNatDetectionEndpoint().secure);
        EXPECT_EQ(provider->GetNatDetectionEndpoint().port, 6001);
    }
    EXPECT_EQ(production->GetNatDetectionEndpoint(), test->GetNatDetectionEndpoint());
    EXPECT_NE(production->GetAuthEndpoint().host, test->GetAuthEndpoint().host);
    EXPECT_NE(production->GetUsersEndpoint().host, test->GetUsersEndpoint().host);

    // A default-constructed provider returns default endpoints.
    const EndpointProvider empty;
    EXPECT_EQ(empty.GetGameplayEndpoint(), vyx::ServiceEndpoint());
    EXPECT_EQ(empty.GetNatDetectionEndpoint(), vyx::ServiceEndpoint());

    // FromLookup asks the lookup for each ZENTRA_ENDPOINT_ name. A value is either a host or
    // host:port.
    const EndpointOverrides overrides =
        EndpointOverrides::FromLookup([](const std::string& name) -> std::optional<std::string> {
            if (name == "ZENTRA_ENDPOINT_AUTH") return "127.0.0.1:8443";
            if (name == "ZENTRA_ENDPOINT_USERS") return "localhost";
            if (name == "ZENTRA_ENDPOINT_GAMEPLAY") return "h:99999";
            if (name == "ZENTRA_ENDPOINT_MULTIPLAYER") return ":5";
            if (name == "ZENTRA_ENDPOINT_DESKTOP_SERVICE") return "127.0.0.1:19977";
            return std::nullopt;
        });
    auto overridden = CreateTestEndpointProvider(overrides);
    EXPECT_EQ(overridden->GetAuthEndpoint(), (vyx::ServiceEndpoint{true, "127.0.0.1", 8443}));
    EXPECT_EQ(overridden->GetUsersEndpoint(), (vyx::ServiceEndpoint{true, "localhost", 0}));
    // "h:99999" has a port above 65535 and ":5" has an empty host, so neither endpoint changes
    // from the test table.
    EXPECT_EQ(overridden->GetGameplayEndpoint(), test->GetGameplayEndpoint()) << "bad port ignored";
    EXPECT_EQ(overridden->GetMultiplayerEndpoint(), test->GetMultiplayerEndpoint());

    // The desktop service's address is outside the tables: applied on its own.
    vyx::ServiceEndpoint desktop{false, "127.0.0.1", 9977};
    // Only the port changes here, from 9977 to 19977, and the endpoint's secure flag is kept.
    ApplyEndpointOverride(overrides.desktopService, desktop);
    EXPECT_EQ(desktop, (vyx::ServiceEndpoint{false, "127.0.0.1", 19977}));
    // A port of 0 in an override is ignored, leaving 19977.
    ApplyEndpointOverride(std::string("127.0.0.1:0"), desktop);
    EXPECT_EQ(desktop.port, 19977) << "port 0 ignored";
}

}  // namespace
