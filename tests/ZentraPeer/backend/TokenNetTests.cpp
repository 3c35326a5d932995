// The token client end to end over the threaded libcurl client and the
// loopback HTTPS server: a password sign-in then an authorised request, and
// a scan of every log line of several sign-in flows (all levels and the raw
// traffic) for passwords, secrets, tokens and tickets.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Backend/Auth/ZentraAuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Backend/Endpoints.h"
#include "ZentraPeer/Source/Backend/Http/ThreadedHttpClient.h"
#include "tests/ZentraPeer/backend/BackendTestSupport.h"
#include "tests/support/https/HttpsTestServer.h"

namespace {

using backendtest::CapturingLog;
using backendtest::PumpUntil;
using backendtest::RecordingListener;
using tdtest::RecordedRequest;
using tdtest::ScriptedResponse;
using vyx::HttpRequest;

// These strings serve twice: the fake service accepts them as credentials, and the log scan below
// searches every line and the raw traffic for them.
const char* kClientSecret = "CLIENT-SECRET-4242";
const char* kPassword = "Pa55-w0rd-SECRET";
const char* kSteamTicket = "STEAM-TICKET-SECRET";
const char* kRegistrationToken = "REGISTRATION-TOKEN-SECRET";

// Records each auth callback as one string, in call order, so a test can compare the whole
// sequence at once; the not-registered callback appends the token it received.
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

// A token service and one users resource: tokens are numbered, and the
// resource accepts only the newest access token.
class FakeServices {
public:
    // The route handlers capture this, so no request may reach them after this object is gone;
    // TearDown stops the server, and services_ is destroyed before server_ because it is declared
    // later.
    explicit FakeServices(tdtest::HttpsTestServer& server) {
        server.Route("GET", "token", [this](const RecordedRequest& r) { return Token(r); });
        server.Route("GET", "users/123", [this](const RecordedRequest& r) { return User(r); });
    }

    // Clears only the access token, so the users route answers 401 to every bearer while the
    // refresh token still works for getting a new pair.
    void RevokeCurrentToken() {
        std::lock_guard<std::mutex> lock(mutex_);
        validAccess_.clear();
    }
    // Returns a copy taken under the same lock the handlers hold, listing every access and refresh
    // token issued so far in issue order.
    std::vector<std::string> Secrets() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return issued_;
    }

private:
    // Client id and secret are checked before the grant, so bad client credentials give
    // invalid_client whatever the grant is; a refresh grant fails before the first issue because
    // validRefresh_ is still empty.
    ScriptedResponse Token(const RecordedRequest& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (r.Query("client_id") != "game-id" || r.Query("client_secret") != kClientSecret) {
            return ScriptedResponse::Json(401, R"({"error":"invalid_client"})");
        }
        const std::string grant = r.Query("grant_type");
        const bool ok = (grant == "password" && r.Query("username") == "ann" &&
                         r.Query("password") == kPassword) ||
                        (grant == "refresh_token" && !validRefresh_.empty() &&
                         r.Query("refresh_token") == validRefresh_);
        // A steam_ticket grant never sets ok, so a matching ticket always gets 404 with the
        // registration token and issues no tokens.
        if (grant == "steam_ticket" && r.Query("steam_ticket") == kSteamTicket) {
            return ScriptedResponse::Json(
                404, std::string(R"({"steam_registration_token":")") + kRegistrationToken + "\"}");
        }
        if (!ok) {
            return ScriptedResponse::Json(
                401, R"({"error":"invalid_grant","error_description":"wrong credentials"})");
        }
        // Each success issues a new numbered pair and replaces the previous one, e.g. the second
        // success gives ACCESS-TOKEN-2-SECRET, and REFRESH-TOKEN-1-SECRET stops being accepted.
        ++serial_;
        validAccess_ = "ACCESS-TOKEN-" + std::to_string(serial_) + "-SECRET";
        validRefresh_ = "REFRESH-TOKEN-" + std::to_string(serial_) + "-SECRET";
        issued_.push_back(validAccess_);
        issued_.push_back(validRefresh_);
        return ScriptedResponse::Json(200, "{\"access_token\":\"" + validAccess_ +
                                               "\",\"refresh_token\":\"" + validRefresh_ +
                                               "\",\"expires_in\":3600,\"user_id\":\"123\"}");
    }

    // The empty check matters: after RevokeCurrentToken a bare "Bearer " header would otherwise
    // equal "Bearer " + validAccess_.
    ScriptedResponse User(const RecordedRequest& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (validAccess_.empty() || r.Header("Authorization") != "Bearer " + validAccess_) {
            return ScriptedResponse::Json(401, R"({"error":"invalid_token"})");
        }
        return ScriptedResponse::Json(200, R"({"user_id":"123","username":"ann"})");
    }

    // Mutable so the const Secrets can still lock it.
    mutable std::mutex mutex_;
    int serial_ = 0;
    std::string validAccess_;
    std::string validRefresh_;
    std::vector<std::string> issued_;
};

class TokenNetTest : public ::testing::Test {
protected:
    // Order matters: the CA file must exist before the HTTP client settings name it, the server
    // must exist before FakeServices adds routes to it, and the registry must hold auth_ before
    // the client can report sign-in results.
    void SetUp() override {
        certificates_ = tdtest::TestCertificates::Create();
        caFile_ =
            std::make_unique<tdtest::TemporaryFile>("td_token_ca_", certificates_.caCertificatePem);
        server_ = std::make_unique<tdtest::HttpsTestServer>(certificates_);
        services_ = std::make_unique<FakeServices>(*server_);

        vyx::HttpClientSettings settings;
        // Lets the HTTP client trust the loopback server's certificate, which is signed by the
        // test CA.
        settings.extraCaFile = caFile_->GetPath();
        http_ =
            std::make_shared<zentra::common::ThreadedHttpClient>(log_.root, &manager_, 1, settings);
        registry_ = std::make_shared<zentra::common::InternalListenerRegistry>(log_.root);
        registry_->Register(vyx::IAuthInternalListener::GetTypeId(), &auth_);

        // Auth and users both point at the same loopback address, which lets the first test expect
        // both requests on one connection.
        const std::string address = "127.0.0.1:" + std::to_string(server_->GetPort());
        zentra::common::EndpointOverrides overrides;
        overrides.auth = address;
        overrides.users = address;
        endpoints_ = zentra::common::CreateProductionEndpointProvider(overrides);
        client_ = zentra::common::CreateZentraAuthenticatedHttpClient(
            log_.root, &manager_, "game-id", kClientSecret, http_, endpoints_->GetAuthEndpoint(),
            registry_);
    }

    void TearDown() override {
        client_.reset();
        http_.reset();
        registry_->Unregister(vyx::IAuthInternalListener::GetTypeId(), &auth_);
        server_->Stop();
    }

    // count is cumulative over the test, since events are never cleared: the second test waits for
    // 1, 2, 3 and then 4 events.
    bool PumpUntilEvents(size_t count) {
        return PumpUntil([&] { manager_.ProcessData(); },
                         [&] { return auth_.events.size() >= count; });
    }

    // The request carries no Authorization header; the authenticated client has to add the bearer.
    // Comparing Calls() with its value before sending lets one listener be reused across several
    // calls.
    int GetUser(const std::shared_ptr<RecordingListener>& listener) {
        HttpRequest request;
        request.SetVersion(vyx::HttpMessage::HTTP_1_1);
        request.SetMethod(HttpRequest::GET);
        request.SetEndpoint(endpoints_->GetUsersEndpoint());
        request.SetPath("users/123");
        request.GetHeaders().emplace("Accept", "application/json");
        request.GetHeaders().emplace("Content-Type", "application/json");
        const int before = listener->Calls();
        client_->SendRequest(request, listener);
        EXPECT_TRUE(
            PumpUntil([&] { manager_.ProcessData(); }, [&] { return listener->Calls() > before; }))
            << log_.output->Dump();
        return listener->lastResponse.GetStatusCode();
    }

    tdtest::TestCertificates certificates_;
    std::unique_ptr<tdtest::TemporaryFile> caFile_;
    std::unique_ptr<tdtest::HttpsTestServer> server_;
    std::unique_ptr<FakeServices> services_;
    CapturingLog log_;
    vyx::DataProcessorManager manager_;
    std::shared_ptr<zentra::common::ThreadedHttpClient> http_;
    std::shared_ptr<zentra::common::InternalListenerRegistry> registry_;
    std::shared_ptr<zentra::common::IEndpointProvider> endpoints_;
    std::shared_ptr<zentra::common::ZentraAuthenticatedHttpClient> client_;
    AuthRecorder auth_;
};

TEST_F(TokenNetTest, PasswordSignInThenAuthorisedRequest) {
    client_->SignIn("ann", kPassword);
    ASSERT_TRUE(PumpUntilEvents(1)) << log_.output->Dump();
    EXPECT_EQ(auth_.events, std::vector<std::string>{"success"});
    // The user_id "123" in the token reply becomes the real id 123.
    EXPECT_EQ(client_->GetUserID().GetRealId(), 123u);

    auto listener = std::make_shared<RecordingListener>();
    EXPECT_EQ(GetUser(listener), 200);
    EXPECT_EQ(listener->lastResponse.GetBody(), R"({"user_id":"123","username":"ann"})");

    const auto requests = server_->GetRequests();
    // Exactly two requests means the sign-in needed no retry and the users call was not refreshed.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "token");
    EXPECT_EQ(requests[0].Query("grant_type"), "password");
    // The password grant goes out without an Authorization header.
    EXPECT_EQ(requests[0].HeaderCount("Authorization"), 0u);
    EXPECT_EQ(requests[1].path, "users/123");
    EXPECT_EQ(requests[1].Header("Authorization"), "Bearer " + client_->GetAccessToken());
    EXPECT_EQ(requests[1].connection, requests[0].connection) << "one kept-alive connection";
}

TEST_F(TokenNetTest, NoSecretInAnyLogLine) {
    // Password sign-in, an authorised request, a revoked token (401, refresh,
    // resend), sign-out, a refresh-token sign-in, a wrong password and a
    // Steam ticket of an unregistered account.
    client_->SignIn("ann", kPassword);
    ASSERT_TRUE(PumpUntilEvents(1));
    auto listener = std::make_shared<RecordingListener>();
    EXPECT_EQ(GetUser(listener), 200);
    services_->RevokeCurrentToken();
    // After the revoke, the users call first gets 401; the client refreshes (serial 2) and
    // resends, so the listener still sees 200.
    EXPECT_EQ(GetUser(listener), 200) << log_.output->Dump();
    // The serial 2 refresh token is saved here and used after SignOut to sign in again, which
    // issues serial 3.
    const std::string refresh = client_->GetRefreshToken();
    client_->SignOut();
    client_->SignInWithRefreshToken(refresh);
    ASSERT_TRUE(PumpUntilEvents(2));
    client_->SignOut();
    // The wrong password gets invalid_grant 401 and issues no tokens, so the secret count stays at
    // three replies.
    client_->SignIn("ann", "WRONG-PASSWORD-SECRET");
    ASSERT_TRUE(PumpUntilEvents(3));
    client_->SignInWithSteamTicket(kSteamTicket);
    ASSERT_TRUE(PumpUntilEvents(4));
    EXPECT_EQ(auth_.events,
              (std::vector<std::string>{"success", "success", "invalid_credentials",
                                        std::string("not_registered:") + kRegistrationToken}));

    std::vector<std::string> secrets = services_->Secrets();
    // Six is two tokens for each of the three successes: the password sign-in, the refresh after
    // the revoke and the refresh-token sign-in.
    ASSERT_EQ(secrets.size(), 6u) << "three token replies";
    // Adds the inputs the client sent, so eleven strings are searched in all.
    for (const char* s :
         {kClientSecret, kPassword, kSteamTicket, kRegistrationToken, "WRONG-PASSWORD-SECRET"}) {
        secrets.push_back(s);
    }

    const std::vector<std::string> raw = log_.output->Raw();
    const auto lines = log_.output->Lines();
    ASSERT_FALSE(raw.empty());
    std::string traffic;
    // The raw chunks are joined, so a secret split across two chunks is still found.
    for (const std::string& text : raw) traffic += text;
    // The scan is only meaningful when the traffic really was logged.
    EXPECT_NE(traffic.find("GET /token?"), std::string::npos);
    EXPECT_NE(traffic.find("Authorization: (redacted)"), std::string::npos);
    EXPECT_NE(traffic.find("\"access_token\":\"(redacted)\""), std::string::npos);
    // A debug line must have been captured, or the scan would have skipped the most verbose level.
    bool sawDebug = false;
    for (const auto& line : lines) {
        sawDebug = sawDebug || line.level == vyx::LOG_LEVEL_DEBUG;
        // Every captured line is checked against every secret; a failure prints the line's context
        // and text.
        for (const std::string& secret : secrets) {
            EXPECT_EQ(line.message.find(secret), std::string::npos)
                << "[" << line.context << "] " << line.message;
        }
    }
    EXPECT_TRUE(sawDebug);
    for (const std::string& secret : secrets) {
        EXPECT_EQ(traffic.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
