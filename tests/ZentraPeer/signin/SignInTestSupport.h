// Fixtures of the sign-in tests: a peer context on the manual clock whose
// endpoint tables point at two loopback HTTPS servers (one per environment),
// a fake backend on each (token, users and user-data routes), the fake
// desktop service, a log capture of every record and raw traffic, recorders
// of sign-in results and facade events, and a fake NAT-detection client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Operations/SignInOperationListener.h"
#include "tests/support/CapturingLogOutput.h"
#include "tests/support/desktop/FakeDesktopService.h"
#include "tests/support/https/HttpsTestServer.h"

namespace signintest {

// Secrets and personal texts that no log line may carry.
inline const char* const kClientId = "game-id";
inline const char* const kClientSecret = "CLIENT-SECRET-7731";
inline const char* const kLogin = "login-ann-7731";
inline const char* const kPassword = "PASSWORD-7731";
inline const char* const kSteamTicket = "STEAM-TICKET-7731";
inline const char* const kPersonaName = "Persona-Ann-7731";
inline const char* const kRegistrationToken = "REGISTRATION-TOKEN-7731";
inline const char* const kDesktopRefreshToken = "DESKTOP-REFRESH-7731";
inline const char* const kUserName = kPersonaName;
inline constexpr uint64_t kUserRealId = 123;

// The CA every loopback server's certificate is signed by; the first call
// makes the HTTP clients trust it (ZENTRA_EXTRA_CA_FILE, read once).
const tdtest::TestCertificates& SharedCertificates();

using logtest::CapturedLine;
using logtest::CapturingOutput;

// Records every type-8 result as a short text.
class SignInRecorder : public zentra::peer::ISignInOperationListener {
public:
    void OnSignInSuccess(const vyx::UserID& userId, const std::string& userName) override {
        events.push_back("success:" + userId.ToString() + ":" + userName);
    }
    void OnSignInFailureServiceUnavailable() override { events.push_back("service_unavailable"); }
    void OnSignInFailureServiceNotSignedIn() override { events.push_back("not_signed_in"); }
    void OnSignInFailureConnectionFailure() override { events.push_back("connection_failure"); }
    void OnSignInFailureInvalidCredentials() override { events.push_back("invalid_credentials"); }
    void OnSignInFailureUnspecifiedReason() override { events.push_back("unspecified"); }
    std::vector<std::string> events;
};

// Facade events that write what they carry into a journal when they run on
// the caller's side.
class RecordingEventFactory : public zentra::peer::IFacadeEventFactory {
public:
    std::shared_ptr<zentra::peer::FacadeEvent> CreateAuthSuccessEvent(
        const vyx::UserID& userId, const std::string& userName) override;
    std::shared_ptr<zentra::peer::FacadeEvent> CreateAuthFailureEvent(
        zentra::peer::AuthFailureReason reason) override;
    std::shared_ptr<zentra::peer::FacadeEvent> CreateAuthLostEvent() override;
    std::shared_ptr<zentra::peer::FacadeEvent> CreateUpdateUserDataEvent(
        const vyx::Properties& userData) override;

    // Texts of the events that have run, in order.
    std::vector<std::string> Dispatched() const;
    std::vector<vyx::Properties> UserDataUpdates() const;
    void Add(const std::string& text, const vyx::Properties* data);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> dispatched_;
    std::vector<vyx::Properties> userData_;
};

// Counts detections; keeps the endpoint it was built for.
class FakeNatDetectionClient : public zentra::peer::INatDetectionClient {
public:
    explicit FakeNatDetectionClient(const vyx::ServiceEndpoint& endpoint) : endpoint(endpoint) {}
    void DetectNatType() override { ++detections; }
    vyx::ServiceEndpoint endpoint;
    int detections = 0;
};

// One environment's services on a loopback HTTPS server: the token service
// (password, refresh token and Steam ticket grants), the users service (user
// name, Steam sign-up) and the user data of kClientId. Answers can be
// replaced per route; a route can be held until released.
class FakeBackend {
public:
    explicit FakeBackend(const std::string& name);
    ~FakeBackend();

    tdtest::HttpsTestServer& Server() { return *server_; }
    std::string Address() const;
    // Paths as the server records them.
    static std::string UserPath() { return "users/123"; }
    static std::string UserDataPath() { return "users/123/clients/game-id/properties"; }

    // Token answers: the next answers to every token request, in turn (the
    // last repeats); empty: the normal behaviour below.
    void ScriptToken(std::vector<tdtest::ScriptedResponse> responses);
    // The Steam ticket is unknown (404 with a registration token) until the
    // sign-up has been made, when accountExists is false.
    bool accountExists = true;
    // When set, the Steam tickets accepted are the Steam stand-in's tickets
    // signed with this secret (its store's ticket secret), not kSteamTicket.
    std::vector<uint8_t> steamTicketSecret;
    // Sign-up answer status; a 2xx or 409 answer leaves the account existing
    // unless signUpCreatesAccount is false.
    int signUpStatus = 201;
    bool signUpCreatesAccount = true;
    int userNameStatus = 200;
    int userDataGetStatus = 200;
    int userDataSetStatus = 200;
    // The service's stored user data (name to value).
    std::map<std::string, std::string> userData;
    // While set, the user-name route waits for Release before answering.
    void HoldUserName();
    // User-name requests that have reached the route (held ones included).
    std::atomic<int> userNameArrivals{0};
    void Release();

    size_t Count(const std::string& method, const std::string& path) const;
    // The recorded requests in arrival order as "METHOD path".
    std::vector<std::string> RequestLines() const;
    std::vector<std::string> Issued() const;

private:
    tdtest::ScriptedResponse Token(const tdtest::RecordedRequest& r);
    tdtest::ScriptedResponse SignUp(const tdtest::RecordedRequest& r);
    tdtest::ScriptedResponse UserName(const tdtest::RecordedRequest& r);
    tdtest::ScriptedResponse UserDataGet(const tdtest::RecordedRequest& r);
    tdtest::ScriptedResponse UserDataSet(const tdtest::RecordedRequest& r);

    std::string name_;
    std::unique_ptr<tdtest::HttpsTestServer> server_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool hold_ = false;
    std::vector<tdtest::ScriptedResponse> tokenScript_;
    size_t tokenScriptNext_ = 0;
    int serial_ = 0;
    std::vector<std::string> issued_;
};

// A port on 127.0.0.1 where nothing listens.
uint16_t ClosedLoopbackPort();

// A peer context over the two fake environments, on the manual clock.
class PeerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    zentra::peer::PeerContext& Peer() { return *peer_; }
    // One processing pass of the internal side, then of the caller's side.
    void Pass();
    // Passes until `done` holds (at most 15 s of wall time for loopback
    // traffic); false when it never did.
    bool PumpUntil(const std::function<bool()>& done);
    // Runs the operation on the runner until it has ended.
    bool RunToEnd(const std::shared_ptr<zentra::peer::InternalOperation>& operation);
    // Moves the manual clock and runs one pass.
    void AdvanceSeconds(uint32_t seconds);
    // Points the desktop-service settings at `port` with a short start wait.
    void UseDesktopServicePort(uint16_t port);

    vyx::ManualTimeProvider clock_;
    std::unique_ptr<vyx::ScopedTimeProvider> clockScope_;
    std::shared_ptr<CapturingOutput> output_;
    std::shared_ptr<vyx::ILoggerRoot> root_;
    std::unique_ptr<FakeBackend> production_;
    std::unique_ptr<FakeBackend> test_;
    std::shared_ptr<zentra::peer::FacadeContext> facade_;
    std::shared_ptr<zentra::peer::PeerContext> peer_;
    std::shared_ptr<RecordingEventFactory> events_;
    std::vector<std::shared_ptr<FakeNatDetectionClient>> natClients_;
    SignInRecorder results_;
};

}  // namespace signintest
