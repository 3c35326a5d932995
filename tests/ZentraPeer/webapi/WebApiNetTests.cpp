// The three web-API clients end to end: the token client over the threaded
// libcurl client signs in against the loopback HTTPS server, then every call
// of the lobby, users and gameplay clients goes out with the bearer token and
// its answer reaches the internal listeners. The log (all levels and the raw
// traffic) is then scanned for secrets.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Errors.h"
#include "ZentraPeer/Source/Backend/Auth/ZentraAuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Backend/Endpoints.h"
#include "ZentraPeer/Source/Backend/Http/ThreadedHttpClient.h"
#include "ZentraPeer/Source/WebApi/GameplayWebApiHttpClient.h"
#include "ZentraPeer/Source/WebApi/PeerMultiplayerWebApiHttpClient.h"
#include "ZentraPeer/Source/WebApi/UsersWebApiHttpClient.h"
#include "tests/ZentraPeer/webapi/WebApiTestSupport.h"
#include "tests/support/https/HttpsTestServer.h"

namespace {

using backendtest::CapturingLog;
using backendtest::PumpUntil;
using tdtest::RecordedRequest;
using tdtest::ScriptedResponse;

// These five distinct marker strings are searched for in every log line and in the raw traffic at
// the end of EveryCallEndToEnd.
const char kClientSecret[] = "CLIENT-SECRET-4242";
const char kPassword[] = "Pa55-w0rd-SECRET";
const char kAccessToken[] = "ACCESS-TOKEN-SECRET";
const char kRefreshToken[] = "REFRESH-TOKEN-SECRET";
const char kRegistrationToken[] = "REGISTRATION-TOKEN-SECRET";

// This member has no "properties", so the recorder renders it as "888/123{}" in lobbyText.
const std::string kMember = R"({"id":"888","user_id":"123"})";
const std::string kLobby = R"({"id":"42","member_max_count":4,"owner_member":)" + kMember +
                           R"(,"server_address":"127.0.0.1:7000","members":[)" + kMember +
                           R"(],"matchmaking":{"mode":"vs"}})";

class WebApiNetTest : public ::testing::Test {
protected:
    // The CA certificate is written to a temporary file and handed to the HTTP client as an extra
    // CA, so it accepts the loopback server's certificate. Routes are installed before any client
    // exists.
    void SetUp() override {
        certificates_ = tdtest::TestCertificates::Create();
        caFile_ = std::make_unique<tdtest::TemporaryFile>("td_webapi_ca_",
                                                          certificates_.caCertificatePem);
        server_ = std::make_unique<tdtest::HttpsTestServer>(certificates_);
        AddRoutes();

        vyx::HttpClientSettings settings;
        settings.extraCaFile = caFile_->GetPath();
        http_ =
            std::make_shared<zentra::common::ThreadedHttpClient>(log_.root, &manager_, 1, settings);
        registry_ = std::make_shared<zentra::common::InternalListenerRegistry>(log_.root);
        recorder_ = std::make_unique<webapitest::EventRecorder>(registry_);

        // All four service overrides point at the same loopback server, so one route table serves
        // auth, lobbies, users and gameplay.
        const std::string address = "127.0.0.1:" + std::to_string(server_->GetPort());
        zentra::common::EndpointOverrides overrides;
        overrides.auth = address;
        overrides.multiplayer = address;
        overrides.users = address;
        overrides.gameplay = address;
        endpoints_ = zentra::common::CreateProductionEndpointProvider(overrides);
        // The token client is both the transport for the three web-API clients and the identity
        // for users and gameplay, which is why auth_ is passed twice.
        auth_ = zentra::common::CreateZentraAuthenticatedHttpClient(
            log_.root, &manager_, "game-id", kClientSecret, http_, endpoints_->GetAuthEndpoint(),
            registry_);
        lobbies_ = std::make_shared<zentra::common::PeerMultiplayerWebApiHttpClient>(
            log_.root, auth_, endpoints_->GetMultiplayerEndpoint(), registry_);
        users_ = std::make_shared<zentra::common::UsersWebApiHttpClient>(
            log_.root, auth_, endpoints_->GetUsersEndpoint(), registry_, auth_, "game-id");
        gameplay_ = std::make_shared<zentra::common::GameplayWebApiHttpClient>(
            log_.root, auth_, endpoints_->GetGameplayEndpoint(), registry_, auth_, "game-id");
    }

    // The web-API clients are released before the token client and HTTP client they were built on.
    // The server is stopped only after the HTTP client is gone.
    void TearDown() override {
        gameplay_.reset();
        users_.reset();
        lobbies_.reset();
        auth_.reset();
        http_.reset();
        recorder_.reset();
        server_->Stop();
    }

    // Answers with `response` when the request carries the bearer token,
    // with 401 otherwise.
    void Authorized(const std::string& method, const std::string& path,
                    const ScriptedResponse& response) {
        // The response is captured by value, so the route keeps its copy after the
        // ScriptedResponse argument goes out of scope.
        server_->Route(method, path, [response](const RecordedRequest& r) {
            if (r.Header("Authorization") != std::string("Bearer ") + kAccessToken) {
                return ScriptedResponse::Json(401, R"({"error":"invalid_token"})");
            }
            return response;
        });
    }

    void AddRoutes() {
        // The credentials are checked in the query string. On success the route returns both
        // tokens and user_id "123", the id that later appears in every user path.
        server_->Route("GET", "token", [](const RecordedRequest& r) {
            if (r.Query("client_secret") != kClientSecret || r.Query("password") != kPassword) {
                return ScriptedResponse::Json(401, R"({"error":"invalid_grant"})");
            }
            return ScriptedResponse::Json(200, std::string(R"({"access_token":")") + kAccessToken +
                                                   R"(","refresh_token":")" + kRefreshToken +
                                                   R"(","expires_in":3600,"user_id":"123"})");
        });
        // Sign-up is authorised by the registration token rather than a bearer token. The route
        // always answers 409, which the users client turns into a success.
        server_->Route("POST", "users", [](const RecordedRequest& r) {
            if (r.Header("Authorization") !=
                std::string("SteamRegistrationToken ") + kRegistrationToken) {
                return ScriptedResponse::Json(401, "{}");
            }
            return ScriptedResponse::Json(409, R"({"error":"already_exists"})");
        });
        Authorized("GET", "servers",
                   ScriptedResponse::Json(200, R"({"items":[{"address":"127.0.0.1:7000"}]})"));
        Authorized("POST", "lobbies/matchmaking",
                   ScriptedResponse::Json(200, "{\"items\":[" + kLobby + "]}"));
        Authorized("POST", "lobbies", ScriptedResponse::Json(201, kLobby));
        Authorized("GET", "lobbies/42", ScriptedResponse::Json(200, kLobby));
        Authorized("POST", "lobbies/42/members", ScriptedResponse::Json(200, kMember));
        Authorized("POST", "lobbies/42", ScriptedResponse::Json(204, ""));
        Authorized("POST", "lobbies/42/members/888", ScriptedResponse::Json(204, ""));
        Authorized("GET", "users/123", ScriptedResponse::Json(200, R"({"username":"ann"})"));
        Authorized("GET", "users/123/clients/game-id/properties",
                   ScriptedResponse::Json(200, R"({"volume":{"value":"7"}})"));
        Authorized("POST", "users/123/clients/game-id/properties", ScriptedResponse::Json(204, ""));
        Authorized(
            "GET", "clients/game-id/users/123/stats",
            ScriptedResponse::Json(
                200, R"({"items":[{"stat_id":"12","stat_key":"wins","type":"int","value":3}]})"));
        Authorized("POST", "clients/game-id/users/123/stats/12", ScriptedResponse::Json(200, "{}"));
        Authorized("DELETE", "clients/game-id/users/123/stats", ScriptedResponse::Json(204, ""));
        // 5000000000 exceeds the 32-bit range. The expected event "kills:1=5000000000" requires it
        // to survive parsing intact.
        Authorized(
            "GET", "clients/game-id/global_stats",
            ScriptedResponse::Json(
                200,
                R"({"items":[{"stat_id":"1","stat_key":"kills","type":"int","value":5000000000}]})"));
        // With "date_unlocked" null, the expected event shows this achievement as locked.
        Authorized(
            "GET", "clients/game-id/users/123/achievements",
            ScriptedResponse::Json(
                200, R"({"items":[{"achievement_id":"5","achievement_key":"first","name":"F",)"
                     R"("description":"D","image_url_locked":"l","image_url_unlocked":"u",)"
                     R"("visible":false,"date_unlocked":null}]})"));
        Authorized("POST", "clients/game-id/users/123/achievements/5",
                   ScriptedResponse::Json(200, "{}"));
        Authorized("DELETE", "clients/game-id/users/123/achievements",
                   ScriptedResponse::Json(204, ""));
    }

    // Pumps until the recorder holds `count` events; returns the last one.
    std::string Await(size_t count) {
        EXPECT_TRUE(PumpUntil([&] { manager_.ProcessData(); },
                              [&] { return recorder_->events.size() >= count; }))
            << log_.output->Dump();
        // When pumping times out, the method returns "(none)" instead of indexing past the end, so
        // the caller's comparison fails rather than the test crashing.
        return recorder_->events.size() >= count ? recorder_->events[count - 1] : "(none)";
    }

    tdtest::TestCertificates certificates_;
    std::unique_ptr<tdtest::TemporaryFile> caFile_;
    std::unique_ptr<tdtest::HttpsTestServer> server_;
    CapturingLog log_;
    vyx::DataProcessorManager manager_;
    std::shared_ptr<zentra::common::ThreadedHttpClient> http_;
    std::shared_ptr<zentra::common::InternalListenerRegistry> registry_;
    std::unique_ptr<webapitest::EventRecorder> recorder_;
    std::shared_ptr<zentra::common::IEndpointProvider> endpoints_;
    std::shared_ptr<zentra::common::ZentraAuthenticatedHttpClient> auth_;
    std::shared_ptr<zentra::common::PeerMultiplayerWebApiHttpClient> lobbies_;
    std::shared_ptr<zentra::common::UsersWebApiHttpClient> users_;
    std::shared_ptr<zentra::common::GameplayWebApiHttpClient> gameplay_;
};

// Only successes are counted; the test just waits for one sign-in to finish. The failure callbacks
// are present only to satisfy the interface.
class AuthRecorder : public vyx::IAuthInternalListener {
public:
    void OnAuthSuccess() override { ++successes; }
    void OnAuthFailureConnectionFailure() override {}
    void OnAuthFailureInvalidCredentials() override {}
    void OnAuthFailureSteamAccountNotRegistered(const std::string&) override {}
    void OnAuthFailureUnspecifiedReason() override {}
    int successes = 0;
};

TEST_F(WebApiNetTest, EveryCallEndToEnd) {
    // The sign-up needs no signed-in user; the service says the account
    // exists already, which counts as success.
    users_->SignUpWithSteamRegistrationToken(kRegistrationToken, {{"username", "ann"}});
    EXPECT_EQ(Await(1), "OnSignUpWithSteamSuccess()");

    // Before any sign-in, calls that need a token are refused by the token
    // client; the error passes through and nothing is reported.
    EXPECT_THROW(users_->GetUserData(), vyx::InvalidStateError);
    EXPECT_THROW(lobbies_->GetServerList(), vyx::InvalidStateError);
    EXPECT_THROW(gameplay_->DeleteUserAchievements(), vyx::InvalidStateError);
    EXPECT_EQ(recorder_->events.size(), 1u);

    AuthRecorder auth;
    // The registry receives the address of a stack object, and it is unregistered before the steps
    // begin.
    registry_->Register(vyx::IAuthInternalListener::GetTypeId(), &auth);
    auth_->SignIn("ann", kPassword);
    ASSERT_TRUE(PumpUntil([&] { manager_.ProcessData(); }, [&] { return auth.successes == 1; }))
        << log_.output->Dump();
    registry_->Unregister(vyx::IAuthInternalListener::GetTypeId(), &auth);

    const std::string lobbyText =
        "lobby=42 max=4 owner=888 server=127.0.0.1:7000 members=[888/123{}] data={mode=vs}";
    // The same Properties object feeds the lobby, member and user-data steps. The bodies differ
    // only in wrapping: "matchmaking", "properties", or per-key {"value":...}.
    vyx::Properties data;
    data.Set("mode", "coop");
    data.Delete("old");
    const vyx::LobbyID lobby(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, 42));
    const vyx::UserID user(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, 123));

    struct Step {
        std::function<void()> call;
        std::string event;
        std::string method;
        std::string path;
        std::string body;
    };
    // The steps run in order. Each one must add exactly one event and one server request before
    // the next starts, because the loop checks counts against a running total.
    const Step steps[] = {
        {[&] { lobbies_->GetServerList(); }, "OnGetServerListSuccess(127.0.0.1:7000)", "GET",
         "servers", ""},
        {[&] { lobbies_->CreateLobby(1, 4); }, "OnCreateLobbySuccess(" + lobbyText + ")", "POST",
         "lobbies", "{\"member_max_count\":4}\n"},
        {[&] { lobbies_->GetLobbyList({}); }, "OnGetLobbyListSuccess(" + lobbyText + ")", "POST",
         "lobbies/matchmaking", "{\"filters\":[]}\n"},
        {[&] { lobbies_->GetLobby(lobby); }, "OnGetLobbySuccess(" + lobbyText + ")", "GET",
         "lobbies/42", ""},
        {[&] { lobbies_->JoinLobby(lobby); }, "OnJoinLobbySuccess(42,888)", "POST",
         "lobbies/42/members", "{}\n"},
        {[&] { lobbies_->SetLobbyProperties(lobby, data); }, "OnSetLobbyPropertiesSuccess(42)",
         "POST", "lobbies/42", "{\"matchmaking\":{\"mode\":\"coop\",\"old\":null}}\n"},
        {[&] { lobbies_->SetLobbyMemberProperties(lobby, vyx::LobbyMemberID(888), data); },
         "OnSetLobbyMemberPropertiesSuccess(42,888)", "POST", "lobbies/42/members/888",
         "{\"properties\":{\"mode\":\"coop\",\"old\":null}}\n"},
        {[&] { users_->GetUsername(user); }, "OnGetUsernameSuccess(123,ann)", "GET", "users/123",
         ""},
        {[&] { users_->GetUserData(); }, "OnGetUserDataSuccess({volume=7})", "GET",
         "users/123/clients/game-id/properties", ""},
        {[&] { users_->SetUserData(data); }, "OnSetUserDataSuccess()", "POST",
         "users/123/clients/game-id/properties", "{\"mode\":{\"value\":\"coop\"},\"old\":null}\n"},
        {[&] { gameplay_->GetUserStats(user); }, "OnGetUserStatsSuccess(123,wins#12:1=3)", "GET",
         "clients/game-id/users/123/stats", ""},
        {[&] { gameplay_->UpdateUserStat(12, 4); }, "OnUpdateUserStatSuccess(12)", "POST",
         "clients/game-id/users/123/stats/12", "{\"value\":4}\n"},
        {[&] { gameplay_->UpdateUserStat(12, 4.5f); }, "OnUpdateUserStatSuccess(12)", "POST",
         "clients/game-id/users/123/stats/12", "{\"value\":4.5}\n"},
        {[&] { gameplay_->DeleteUserStats(); }, "OnDeleteUserStatsSuccess()", "DELETE",
         "clients/game-id/users/123/stats", ""},
        {[&] { gameplay_->GetGlobalStats(7); }, "OnGetGlobalStatsSuccess(kills:1=5000000000)",
         "GET", "clients/game-id/global_stats", ""},
        {[&] { gameplay_->GetUserAchievements(user); },
         "OnGetUserAchievementsSuccess(123,first#5:locked)", "GET",
         "clients/game-id/users/123/achievements", ""},
        {[&] { gameplay_->UnlockUserAchievement(5, vyx::TimePoint(1433161805000000ull)); },
         "OnUnlockUserAchievementSuccess(5)", "POST", "clients/game-id/users/123/achievements/5",
         "{\"date_unlocked\":\"2015-06-01T12:30:05+00:00\"}\n"},
        {[&] { gameplay_->ClearUserAchievement(5); }, "OnClearUserAchievementSuccess(5)", "POST",
         "clients/game-id/users/123/achievements/5", "{\"date_unlocked\":null}\n"},
        {[&] { gameplay_->DeleteUserAchievements(); }, "OnDeleteUserAchievementsSuccess()",
         "DELETE", "clients/game-id/users/123/achievements", ""},
    };

    // Only the sign-up and the token request reached the server before the steps. The sign-up sent
    // its fields and a single Authorization header.
    const auto before = server_->GetRequests();
    ASSERT_EQ(before.size(), 2u) << "the sign-up and the token request";
    EXPECT_EQ(before[0].path, "users");
    EXPECT_EQ(before[0].body, "{\"username\":\"ann\"}\n");
    EXPECT_EQ(before[0].HeaderCount("Authorization"), 1u);
    // expected counts recorder events, starting with the sign-up. The server has always seen one
    // more request than that, since the token request raises no event on the recorder.
    size_t expected = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.event);
        step.call();
        ++expected;
        EXPECT_EQ(Await(expected), step.event);
        const auto requests = server_->GetRequests();
        ASSERT_EQ(requests.size(), expected + 1);
        const RecordedRequest& r = requests.back();
        EXPECT_EQ(r.method, step.method);
        EXPECT_EQ(r.path, step.path);
        // The only query parameter is the "_vyx_request_id" the client adds, so the whole query
        // must equal that one pair.
        EXPECT_EQ(r.query, "_vyx_request_id=" + r.Query("_vyx_request_id"));
        EXPECT_EQ(r.body, step.body);
        EXPECT_EQ(r.version, 11);
        EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + kAccessToken);
        EXPECT_EQ(r.Header("Accept"), "application/json");
        EXPECT_EQ(r.Header("Content-Type"), "application/json");
    }
    // A total equal to the running count shows that no answer was reported twice and none arrived
    // late.
    EXPECT_EQ(recorder_->events.size(), expected) << "nothing was reported twice";

    // No secret in any log line or in the logged traffic.
    std::string traffic;
    // The raw entries are concatenated so the search can find a secret even if it is split across
    // chunks. The redacted header and a request line prove the traffic was actually logged.
    for (const std::string& text : log_.output->Raw()) traffic += text;
    EXPECT_NE(traffic.find("Authorization: (redacted)"), std::string::npos);
    EXPECT_NE(traffic.find("POST /lobbies/42/members"), std::string::npos);
    for (const char* secret :
         {kClientSecret, kPassword, kAccessToken, kRefreshToken, kRegistrationToken}) {
        EXPECT_EQ(traffic.find(secret), std::string::npos) << secret;
        for (const auto& line : log_.output->Lines()) {
            EXPECT_EQ(line.message.find(secret), std::string::npos)
                << "[" << line.context << "] " << line.message;
        }
    }
}

// These routes are added after sign-in. The global-stats route replaces the one AddRoutes set up,
// since the test expects its HTML answer rather than the stats.
TEST_F(WebApiNetTest, FailuresEndToEnd) {
    // Status answers from the real service path: a full lobby, a lobby that
    // is gone, and an answer that is not JSON.
    AuthRecorder auth;
    registry_->Register(vyx::IAuthInternalListener::GetTypeId(), &auth);
    auth_->SignIn("ann", kPassword);
    ASSERT_TRUE(PumpUntil([&] { manager_.ProcessData(); }, [&] { return auth.successes == 1; }));
    registry_->Unregister(vyx::IAuthInternalListener::GetTypeId(), &auth);

    Authorized("POST", "lobbies/43/members", ScriptedResponse::Json(409, R"({"error":"full"})"));
    Authorized("POST", "lobbies/44/members", ScriptedResponse::Json(404, R"({"error":"gone"})"));
    Authorized("GET", "clients/game-id/global_stats", ScriptedResponse::Json(200, "<html>"));
    lobbies_->JoinLobby(vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, 43)));
    // 409 maps to reason 1 and 404 to reason 0, matching the codes seen in the unit tests over the
    // fake client.
    EXPECT_EQ(Await(1), "OnJoinLobbyFailure(43,1)");
    lobbies_->JoinLobby(vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, 44)));
    EXPECT_EQ(Await(2), "OnJoinLobbyFailure(44,0)");
    gameplay_->GetGlobalStats(1);
    EXPECT_EQ(Await(3), "OnGetGlobalStatsFailure()");
    // Only the HTML answer logs "Invalid JSON", so it appears exactly once. The full-lobby warning
    // also appears once, for lobby 43.
    EXPECT_EQ(log_.output->Count("Invalid JSON", vyx::LOG_LEVEL_WARNING), 1u);
    EXPECT_EQ(log_.output->Count("Failed to join lobby: lobby is full", vyx::LOG_LEVEL_WARNING),
              1u);
}

}  // namespace
