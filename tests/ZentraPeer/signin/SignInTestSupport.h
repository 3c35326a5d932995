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
#include "tests/support/services/FakeWebServices.h"

namespace signintest {

// Secrets and personal texts that no log line may carry.
inline const char* const kClientId = tdtest::kServicesClientId;
inline const char* const kClientSecret = tdtest::kServicesClientSecret;
inline const char* const kLogin = tdtest::kDefaultLogin;
inline const char* const kPassword = tdtest::kDefaultPassword;
inline const char* const kSteamTicket = tdtest::kDefaultSteamTicket;
inline const char* const kPersonaName = tdtest::kDefaultUserName;
inline const char* const kRegistrationToken = tdtest::kDefaultRegistrationToken;
inline const char* const kDesktopRefreshToken = tdtest::kDefaultDesktopRefreshToken;
inline const char* const kUserName = kPersonaName;
inline constexpr uint64_t kUserRealId = tdtest::kDefaultUserRealId;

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

// One environment's web services (token, users, user data) on a loopback
// HTTPS server trusted through SharedCertificates.
class FakeBackend : public tdtest::FakeWebServices {
public:
    explicit FakeBackend(const std::string& name) : FakeWebServices(name, SharedCertificates()) {}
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
