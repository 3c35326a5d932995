// The three sign-in operations run straight on a peer context against the
// loopback backends (one per environment) and the fake desktop service:
// their step chains, the cause each failure reports, the environment the
// desktop service names, step time-outs on the manual clock with a late
// answer, a second sign-in, and a scan of every log line for secrets.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Operations/SignInOperations.h"
#include "ZentraPeer/Source/Operations/UserDataOperations.h"
#include "platform/steam/SteamStandin.h"
#include "tests/ZentraPeer/signin/SignInTestSupport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/StandInTicket.h"

namespace {

using signintest::FakeBackend;
using signintest::PeerFixture;
using tdtest::DesktopScript;
using tdtest::FakeDesktopService;
using tdtest::FakeDesktopServiceOptions;
using tdtest::ScriptedResponse;
using zentra::peer::SignInWithCredentialsOperation;
using zentra::peer::SignInWithSteamOperation;
using zentra::peer::SignInWithZentraOperation;

// The recorder text of a successful sign-in: the user ID the fake backends return, printed as 123,
// followed by the default user name.
const std::string kSuccess = std::string("success:123:") + signintest::kUserName;

class SignInTest : public PeerFixture {
protected:
    // Each factory builds an operation on the fixture's logger root and peer context, and nothing
    // runs until it is added to the runner.
    std::shared_ptr<SignInWithCredentialsOperation> Credentials(
        const std::string& password = signintest::kPassword) {
        return std::make_shared<SignInWithCredentialsOperation>(root_, peer_.get(),
                                                                signintest::kLogin, password);
    }
    std::shared_ptr<SignInWithSteamOperation> Steam() {
        return std::make_shared<SignInWithSteamOperation>(
            root_, peer_.get(), signintest::kSteamTicket, signintest::kPersonaName);
    }
    std::shared_ptr<SignInWithZentraOperation> Desktop() {
        return std::make_shared<SignInWithZentraOperation>(root_, peer_.get());
    }
    // environment is the number the fake desktop service reports: 0 leads to the production
    // backend and 1 to the test one, as the desktop tests below check; the settings are repointed
    // at the service's real port.
    std::unique_ptr<FakeDesktopService> StartDesktop(DesktopScript script,
                                                     uint32_t environment = 1) {
        FakeDesktopServiceOptions options;
        options.script = script;
        options.environment = environment;
        options.refreshToken = signintest::kDesktopRefreshToken;
        auto service = std::make_unique<FakeDesktopService>(options);
        UseDesktopServicePort(service->GetPort());
        return service;
    }
};

TEST_F(SignInTest, CredentialsLogInThenDownloadTheUserName) {
    // The streamed Dump is evaluated only when RunToEnd returns false, so the captured log is
    // printed only for a run that never finished.
    ASSERT_TRUE(RunToEnd(Credentials())) << output_->Dump();
    EXPECT_EQ(results_.events, std::vector<std::string>{kSuccess});
    // One token request with the password grant, then the user-name download, while the test
    // backend sees nothing.
    EXPECT_EQ(production_->RequestLines(),
              (std::vector<std::string>{"GET token", "GET " + FakeBackend::UserPath()}));
    const auto token = production_->Server().GetRequests().at(0);
    EXPECT_EQ(token.Query("grant_type"), "password");
    EXPECT_EQ(token.Query("username"), signintest::kLogin);
    EXPECT_EQ(test_->Server().GetRequestCount(), 0u);
    EXPECT_EQ(output_->CountIn("ClientLogger", "OnAuthSuccess"), 1u);
    EXPECT_EQ(output_->CountIn("UsernameDownloader", "OnGetUsernameSuccess"), 1u);
    EXPECT_EQ(output_->CountIn("SignInWithCredentialsOperation", "NotifyFinished"), 1u);
}

TEST_F(SignInTest, SteamWithoutAccountCreatesItAndLogsInAgain) {
    // The backend first answers the Steam token request as not registered, so the operation posts
    // a sign-up and asks for a token again before downloading the user name.
    production_->accountExists = false;
    ASSERT_TRUE(RunToEnd(Steam())) << output_->Dump();
    EXPECT_EQ(results_.events, std::vector<std::string>{kSuccess});
    EXPECT_EQ(production_->RequestLines(),
              (std::vector<std::string>{"GET token", "POST users", "GET token",
                                        "GET " + FakeBackend::UserPath()}));
    const auto signUp = production_->Server().GetRequests().at(1);
    // The sign-up body is JSON with the persona name as username, ending in a newline.
    EXPECT_EQ(signUp.body, std::string(R"({"username":")") + signintest::kPersonaName + "\"}\n");
    EXPECT_EQ(output_->CountIn("SteamAccountCreator", "OnSignUpWithSteamSuccess"), 1u);
    EXPECT_EQ(output_->CountIn("ClientLogger", "OnAuthSuccess"), 1u);
}

TEST_F(SignInTest, SteamWithAccountNeedsNoSignUp) {
    ASSERT_TRUE(RunToEnd(Steam())) << output_->Dump();
    EXPECT_EQ(results_.events, std::vector<std::string>{kSuccess});
    EXPECT_EQ(production_->RequestLines(),
              (std::vector<std::string>{"GET token", "GET " + FakeBackend::UserPath()}));
}

TEST_F(SignInTest, SteamSignUpAnsweredAlreadyExistsContinues) {
    production_->accountExists = false;
    // A 409 from the sign-up counts as going on: the second token request is still made and the
    // sign-in succeeds.
    production_->signUpStatus = 409;
    ASSERT_TRUE(RunToEnd(Steam())) << output_->Dump();
    EXPECT_EQ(results_.events, std::vector<std::string>{kSuccess});
    EXPECT_EQ(production_->Count("GET", "token"), 2u);
}

TEST_F(SignInTest, SteamSecondNotRegisteredAnswerFails) {
    production_->accountExists = false;
    // The sign-up answers, but the account still does not exist, so the second token request is
    // refused as not registered and the operation ends as unspecified without a user-name request.
    production_->signUpCreatesAccount = false;
    ASSERT_TRUE(RunToEnd(Steam())) << output_->Dump();
    EXPECT_EQ(results_.events, std::vector<std::string>{"unspecified"});
    EXPECT_EQ(production_->RequestLines(),
              (std::vector<std::string>{"GET token", "POST users", "GET token"}));
    EXPECT_EQ(output_->CountIn("ClientLogger", "OnAuthFailureSteamAccountNotRegistered"), 1u);
    EXPECT_EQ(output_->CountIn("SignInWithSteamOperation", "NotifyError"), 1u);
}

TEST_F(SignInTest, SteamSignUpRefusedFails) {
    production_->accountExists = false;
    // A 400 from the sign-up ends the flow before any second token request, hence the single token
    // GET.
    production_->signUpStatus = 400;
    ASSERT_TRUE(RunToEnd(Steam())) << output_->Dump();
    EXPECT_EQ(results_.events, std::vector<std::string>{"unspecified"});
    EXPECT_EQ(production_->Count("GET", "token"), 1u);
}

// How the token or user-name answer of a credentials sign-in ends it.
struct CredentialsCase {
    std::string name;
    std::vector<ScriptedResponse> token;  // empty: the normal token service
    int userNameStatus = 200;
    // When set, the production overrides are replaced with an auth endpoint on a port where
    // nothing listens.
    bool closedAuthPort = false;
    std::string expected;
};

// Lets gtest print a case as its name and expected cause instead of raw bytes.
void PrintTo(const CredentialsCase& c, std::ostream* os) {
    *os << c.name << " -> " << c.expected;
}

class CredentialsOutcomeTest : public SignInTest,
                               public ::testing::WithParamInterface<CredentialsCase> {};

TEST_P(CredentialsOutcomeTest, ReportsTheCause) {
    const CredentialsCase& c = GetParam();
    if (!c.token.empty()) production_->ScriptToken(c.token);
    production_->userNameStatus = c.userNameStatus;
    if (c.closedAuthPort) {
        zentra::common::EndpointOverrides production;
        production.auth = "127.0.0.1:" + std::to_string(signintest::ClosedLoopbackPort());
        production.users = production.multiplayer = production.gameplay = production_->Address();
        // The same table serves both environments, and NAT detection is left unset.
        Peer().SetEndpointOverrides(production, production);
    }
    ASSERT_TRUE(RunToEnd(Credentials())) << output_->Dump();
    EXPECT_EQ(results_.events, std::vector<std::string>{c.expected});
    // The user-name check is skipped only for the 404 case, where the log-in succeeded and the
    // download itself failed; for example, 403 also ends as unspecified but has a scripted token,
    // so it is still checked.
    if (c.expected != "unspecified" || !c.token.empty()) {
        EXPECT_EQ(production_->Count("GET", FakeBackend::UserPath()), 0u)
            << "no user name after a failed log-in";
    }
}

// 401 maps to invalid credentials, 403 to unspecified, an unreachable token service to a
// connection failure, and a 404 for the user name to unspecified.
INSTANTIATE_TEST_SUITE_P(
    Table, CredentialsOutcomeTest,
    ::testing::Values(CredentialsCase{"refused 401",
                                      {ScriptedResponse::Json(401, R"({"error":"x"})")},
                                      200,
                                      false,
                                      "invalid_credentials"},
                      CredentialsCase{"forbidden 403",
                                      {ScriptedResponse::Json(403, R"({"error":"x"})")},
                                      200,
                                      false,
                                      "unspecified"},
                      CredentialsCase{"no token service", {}, 200, true, "connection_failure"},
                      CredentialsCase{"user name not found", {}, 404, false, "unspecified"}),
    td::test::NameFromField());

// The ticket the game gets from the Steam stand-in signs in at the token
// service that knows the stand-in store's secret; a damaged one is refused.
TEST_F(SignInTest, SteamStandInTicketSignsInAndADamagedOneIsRefused) {
    char pattern[] = "/tmp/td-signin-steam-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::string ticket = tdtest::standInTicket(folder);
    // The backend checks tickets against the secret of the same store, so the ticket made there is
    // accepted; the folder can go once both values are read.
    production_->steamTicketSecret = steamstub::ticketSecret(folder);
    std::filesystem::remove_all(folder);
    ASSERT_FALSE(ticket.empty());
    ASSERT_FALSE(production_->steamTicketSecret.empty());
    const std::size_t size = ticket.size();
    auto steam = [&](const std::string& text) {
        return std::make_shared<SignInWithSteamOperation>(root_, peer_.get(), text,
                                                          signintest::kPersonaName);
    };
    ASSERT_TRUE(RunToEnd(steam(ticket))) << output_->Dump();
    // Flipping the lowest bit of the middle character damages the ticket while keeping its length.
    ticket[size / 2] = static_cast<char>(ticket[size / 2] ^ 0x01);
    ASSERT_TRUE(RunToEnd(steam(ticket))) << output_->Dump();
    EXPECT_EQ(results_.events, (std::vector<std::string>{kSuccess, "invalid_credentials"}));
}

TEST_F(SignInTest, DesktopServiceTestEnvironmentServesEveryLaterRequest) {
    // Environment 1 from the desktop service installs the test environment, so the refresh token
    // goes to the test backend's token service.
    auto service = StartDesktop(DesktopScript::kRefreshToken, 1);
    ASSERT_TRUE(RunToEnd(Desktop())) << output_->Dump();
    EXPECT_EQ(results_.events, std::vector<std::string>{kSuccess});
    EXPECT_EQ(service->GetRequestCount(), 1u);
    EXPECT_EQ(test_->RequestLines(),
              (std::vector<std::string>{"GET token", "GET " + FakeBackend::UserPath()}));
    EXPECT_EQ(test_->Server().GetRequests().at(0).Query("refresh_token"),
              signintest::kDesktopRefreshToken);
    EXPECT_EQ(production_->Server().GetRequestCount(), 0u);
    EXPECT_EQ(output_->CountIn("RefreshTokenRetriever", "OnGetAuthInfoSuccess"), 1u);

    // A later request of the signed-in user goes to the same environment.
    ASSERT_TRUE(RunToEnd(std::make_shared<zentra::peer::GetUserDataOperation>(root_, peer_.get())));
    // The later user-data request also reaches the test backend, and the only NAT client got port
    // 26001, so the environment chosen at sign-in persists.
    EXPECT_EQ(test_->Count("GET", FakeBackend::UserDataPath()), 1u);
    EXPECT_EQ(production_->Server().GetRequestCount(), 0u);
    ASSERT_EQ(natClients_.size(), 1u);
    EXPECT_EQ(natClients_[0]->endpoint.port, 26001);
}

TEST_F(SignInTest, DesktopServiceProductionEnvironment) {
    // Environment 0 selects the production backend instead.
    auto service = StartDesktop(DesktopScript::kRefreshToken, 0);
    ASSERT_TRUE(RunToEnd(Desktop())) << output_->Dump();
    EXPECT_EQ(results_.events, std::vector<std::string>{kSuccess});
    EXPECT_EQ(production_->Count("GET", "token"), 1u);
    EXPECT_EQ(test_->Server().GetRequestCount(), 0u);
}

// How the desktop service's answer ends a desktop-service sign-in that
// never reaches the token service.
struct DesktopCase {
    std::string name;
    DesktopScript script;
    // The number the fake service reports; 7 matches neither environment.
    uint32_t environment;
    std::string expected;
};

void PrintTo(const DesktopCase& c, std::ostream* os) {
    *os << c.name << " -> " << c.expected;
}

class DesktopFailureTest : public SignInTest, public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(DesktopFailureTest, ReportsTheCauseWithoutTokenRequest) {
    auto service = StartDesktop(GetParam().script, GetParam().environment);
    ASSERT_TRUE(RunToEnd(Desktop())) << output_->Dump();
    EXPECT_EQ(results_.events, std::vector<std::string>{GetParam().expected});
    EXPECT_EQ(production_->Server().GetRequestCount(), 0u);
    EXPECT_EQ(test_->Server().GetRequestCount(), 0u);
    // A failed desktop sign-in leaves the context without any endpoint provider's clients.
    EXPECT_EQ(Peer().GetUserAuthenticatedClient(), nullptr) << "no environment installed";
}

// Not found means nobody is signed in at the desktop service, while an unknown environment,
// malformed content or a wrong message type all end as unspecified.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopFailureTest,
    ::testing::Values(
        DesktopCase{"nobody signed in", DesktopScript::kNotFound, 1, "not_signed_in"},
        DesktopCase{"unknown environment", DesktopScript::kRefreshToken, 7, "unspecified"},
        DesktopCase{"malformed answer", DesktopScript::kMalformedContent, 1, "unspecified"},
        DesktopCase{"wrong message type", DesktopScript::kWrongType, 1, "unspecified"}),
    td::test::NameFromField());

TEST_F(SignInTest, DesktopServiceThatCannotStartFailsWithoutWaiting) {
    // Nothing listens on the desktop-service port, and the start wait is 0.
    Peer().GetOperationRunner()->AddOperation(Desktop());
    // The fixture's closed port and zero start wait make the operation report service unavailable
    // without any move of the manual clock.
    ASSERT_TRUE(PumpUntil([&] { return !results_.events.empty(); })) << output_->Dump();
    EXPECT_EQ(results_.events, std::vector<std::string>{"service_unavailable"});
    EXPECT_EQ(Peer().GetOperationRunner()->GetQueuedCount(), 0u);
    EXPECT_EQ(production_->Server().GetRequestCount(), 0u);
    EXPECT_EQ(test_->Server().GetRequestCount(), 0u);
}

// Looking for a desktop service that is not there never holds the internal
// thread's pass: queued sign-ins wait their turn on the runner while the
// thread serves everything else, and each fails when its start wait ends.
TEST_F(SignInTest, QueuedDesktopSignInsLeaveEveryPassFree) {
    // A three-second start wait measured on the manual clock, while the port stays the fixture's
    // closed one.
    zentra::peer::DesktopServiceSettings settings = Peer().GetDesktopServiceSettings();
    settings.startWait = std::chrono::seconds(3);
    Peer().SetDesktopServiceSettings(settings);
    for (int i = 0; i < 3; ++i) Peer().GetOperationRunner()->AddOperation(Desktop());
    const auto begin = std::chrono::steady_clock::now();
    // Five passes must finish well under 500 ms of wall time, so no pass blocks on a start wait,
    // and all three operations must still be queued with no result.
    for (int pass = 0; pass < 5; ++pass) Pass();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
    EXPECT_TRUE(results_.events.empty());
    EXPECT_EQ(Peer().GetOperationRunner()->GetQueuedCount(), 3u);

    // The queued sign-ins wait their turn, so their start waits add up to 3 × 3 = 9 s, and twelve
    // one-second steps cover that with a margin.
    for (int second = 0; second < 12; ++second) AdvanceSeconds(1);
    Pass();
    EXPECT_EQ(results_.events, std::vector<std::string>(3, "service_unavailable"))
        << output_->Dump();
    EXPECT_EQ(Peer().GetOperationRunner()->GetQueuedCount(), 0u);
}

TEST_F(SignInTest, StepTimesOutAfterTenSecondsAndTheLateAnswerChangesNothing) {
    // The backend holds its user-name reply, so the download step waits until the test releases
    // it.
    production_->HoldUserName();
    auto operation = Credentials();
    Peer().GetOperationRunner()->AddOperation(operation);
    // Waits in wall time until the held request has reached the backend before moving the manual
    // clock.
    ASSERT_TRUE(PumpUntil([&] { return production_->userNameArrivals == 1; })) << output_->Dump();

    // Nine seconds stay under the limit; the tenth reaches the ten-second step limit, logged as
    // 10000000 us (10 × 1,000,000).
    AdvanceSeconds(9);
    EXPECT_TRUE(results_.events.empty());
    AdvanceSeconds(1);
    Pass();
    EXPECT_EQ(results_.events, std::vector<std::string>{"unspecified"});
    EXPECT_EQ(output_->CountIn("UsernameDownloader", "Timeout was reached after 10000000 us"), 1u);
    EXPECT_EQ(Peer().GetOperationRunner()->GetQueuedCount(), 0u);

    // The held answer now arrives: the step ignores it.
    production_->Release();
    // Waits until the client's own listener logs the late success, which proves the reply was
    // delivered.
    ASSERT_TRUE(PumpUntil([&] {
        return output_->CountIn("UsersWebApiHttpClient::GetUsernameListener",
                                "Succeeded to get username") == 1;
    })) << output_->Dump();
    Pass();
    EXPECT_EQ(results_.events, std::vector<std::string>{"unspecified"});
    // The timed-out step does not pass the answer on, so no second result appears.
    EXPECT_EQ(output_->CountIn("UsernameDownloader", "OnGetUsernameSuccess"), 0u);
    // The timed-out step still existed (this test holds its operation) and
    // ignored the answer; dropping the operation unregisters it.
    EXPECT_EQ(Peer().GetListenerRegistry()->GetListenerGroup(25)->GetCount(), 1u);
    // Dropping the test's last reference destroys the step, which unregisters it, and group 25
    // goes from one listener to none.
    operation.reset();
    EXPECT_EQ(Peer().GetListenerRegistry()->GetListenerGroup(25)->GetCount(), 0u);
}

TEST_F(SignInTest, TimeoutWhileWaitingForTheTokenService) {
    // A silent token reply never answers, so only the ten-second step limit ends the sign-in.
    production_->ScriptToken({ScriptedResponse::Silent()});
    Peer().GetOperationRunner()->AddOperation(Credentials());
    ASSERT_TRUE(PumpUntil([&] { return production_->Count("GET", "token") == 1; }));
    // Once the request has arrived, ten seconds on the manual clock reach that limit.
    AdvanceSeconds(10);
    Pass();
    EXPECT_EQ(results_.events, std::vector<std::string>{"unspecified"});
    EXPECT_EQ(output_->CountIn("ClientLogger", "Timeout was reached"), 1u);
}

TEST_F(SignInTest, SecondSignInRunsOnAFreshSetOfClients) {
    ASSERT_TRUE(RunToEnd(Credentials()));
    const auto firstAuth = Peer().GetUserAuthenticatedClient();
    const auto firstUsers = Peer().GetUsersWebApiClient();
    const std::string firstAccess = firstAuth->GetAccessToken();
    ASSERT_FALSE(firstAccess.empty());

    auto second = Steam();
    // Built before its first token request.
    EXPECT_NE(Peer().GetUserAuthenticatedClient(), firstAuth);
    EXPECT_NE(Peer().GetUsersWebApiClient(), firstUsers);
    EXPECT_TRUE(Peer().GetUserAuthenticatedClient()->GetAccessToken().empty());
    ASSERT_TRUE(RunToEnd(second));
    EXPECT_EQ(results_.events, (std::vector<std::string>{kSuccess, kSuccess}));
    // The new access token differs from the first, and the NAT factory ran twice, once for each
    // installed set of clients.
    EXPECT_NE(Peer().GetUserAuthenticatedClient()->GetAccessToken(), firstAccess);
    EXPECT_EQ(natClients_.size(), 2u);
}

TEST_F(SignInTest, SuccessWithoutListenersIsOnlyLogged) {
    // With the only sign-in listener removed, the success reaches no one: the registry logs that
    // type 8 has no listeners, and no facade event runs.
    Peer().GetListenerRegistry()->Unregister(zentra::peer::ISignInOperationListener::GetTypeId(),
                                             &results_);
    ASSERT_TRUE(RunToEnd(Credentials()));
    EXPECT_EQ(output_->CountIn("GenericListenerRegistry", "No registered listeners of type 8"), 1u);
    EXPECT_TRUE(results_.events.empty());
    EXPECT_TRUE(events_->Dispatched().empty());
    // Registered again so that TearDown's Unregister finds it.
    Peer().GetListenerRegistry()->Register(zentra::peer::ISignInOperationListener::GetTypeId(),
                                           &results_);
}

// Every flow's every log record (all levels) and the raw traffic, scanned for
// the login, the password, the ticket, the persona name and every token.
TEST_F(SignInTest, NoSecretOrPersonalTextInAnyLogLine) {
    // Four flows, including a wrong password and a Steam sign-up, produce the log lines to scan.
    ASSERT_TRUE(RunToEnd(Credentials()));
    ASSERT_TRUE(RunToEnd(Credentials("WRONG-PASSWORD-7731")));
    production_->accountExists = false;
    ASSERT_TRUE(RunToEnd(Steam()));
    auto service = StartDesktop(DesktopScript::kRefreshToken, 1);
    ASSERT_TRUE(RunToEnd(Desktop()));
    EXPECT_EQ(results_.events,
              (std::vector<std::string>{kSuccess, "invalid_credentials", kSuccess, kSuccess}));

    std::vector<std::string> secrets = production_->Issued();
    for (const std::string& s : test_->Issued()) secrets.push_back(s);
    // Three successful token replies each add two issued strings to the backends' lists.
    ASSERT_EQ(secrets.size(), 6u) << "three token replies";
    for (const char* s : {signintest::kClientSecret, signintest::kPassword, "WRONG-PASSWORD-7731",
                          signintest::kSteamTicket, signintest::kRegistrationToken,
                          signintest::kDesktopRefreshToken}) {
        secrets.push_back(s);
    }
    const std::vector<std::string> personal = {signintest::kLogin, signintest::kPersonaName};

    const auto lines = output_->Lines();
    // Keeps the scan from passing on an almost empty log: it must cover a real number of lines.
    ASSERT_GT(lines.size(), 100u);
    for (const auto& line : lines) {
        for (const std::string& secret : secrets) {
            EXPECT_EQ(line.message.find(secret), std::string::npos)
                << "[" << line.context << "] " << line.message;
        }
        // The HTTP client's own lines are checked below.
        if (line.context == "HttpClient") continue;
        // Personal texts are checked in every other context, while secrets were checked in all of
        // them.
        for (const std::string& text : personal) {
            EXPECT_EQ(line.message.find(text), std::string::npos)
                << "[" << line.context << "] " << line.message;
        }
    }
    std::string traffic;
    for (const std::string& text : output_->Raw()) traffic += text;
    // The raw capture must contain the token request, or an empty capture would pass the scan.
    ASSERT_NE(traffic.find("GET /token?"), std::string::npos) << "traffic was logged";
    for (const std::string& secret : secrets) {
        EXPECT_EQ(traffic.find(secret), std::string::npos) << secret;
    }
}

// The HTTP client (Backend/Http) writes the token request's URL at debug
// level and the raw traffic with the "username" query parameter and JSON
// member in clear: the login and the persona name reach its log lines.
// Enable once its redaction covers "username".
TEST_F(SignInTest, HttpClientKeepsLoginAndPersonaNameOutOfItsLog) {
    // Collects every log message and raw capture from a credentials sign-in and a Steam sign-up,
    // then looks for the login and the persona name anywhere in them.
    ASSERT_TRUE(RunToEnd(Credentials()));
    production_->accountExists = false;
    ASSERT_TRUE(RunToEnd(Steam()));
    std::string text;
    for (const auto& line : output_->Lines()) text += line.message + "\n";
    for (const std::string& raw : output_->Raw()) text += raw;
    EXPECT_EQ(text.find(signintest::kLogin), std::string::npos);
    EXPECT_EQ(text.find(signintest::kPersonaName), std::string::npos);
}

}  // namespace
