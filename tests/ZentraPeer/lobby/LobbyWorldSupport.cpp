/*
 * Builds the two-sided world of the lobby tests: each LobbySide is a signed-in peer with its own
 * captured logging, caller side and lobby contexts, pointed at one loopback HTTPS service, and
 * LobbyWorld starts that service, a scripted multiplayer server and the host and guest sides. The
 * token route grants tokens only for the logins host and guest and binds each token to its user in
 * the lobby web service. Tests move everything with Pass, which runs the host's processing and
 * then the guest's once, while time moves only through the manual clock. ConnectionStandIn lets a
 * test set a member's connection state directly in a lobby context's records.
 */
#include "tests/ZentraPeer/lobby/LobbyWorldSupport.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "ZentraPeer/Source/Backend/Auth/AuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Backend/Endpoints.h"
#include "ZentraPeer/Source/Lobby/LobbyCreateOperation.h"
#include "tests/support/https/TestCertificates.h"

namespace lobbytest {

namespace {

// The CA of the loopback server; the first call makes the HTTP clients trust
// it (ZENTRA_EXTRA_CA_FILE is read once).
const tdtest::TestCertificates& Certificates() {
    // Function-local statics: the certificates, the temporary CA file and the environment variable
    // are each made once per process, and the file stays on disk for the whole run because the
    // static keeps it alive.
    static const tdtest::TestCertificates certificates = tdtest::TestCertificates::Create();
    static const tdtest::TemporaryFile caFile("td_lobby_ca_", certificates.caCertificatePem);
    static const bool installed = [] {
        setenv("ZENTRA_EXTRA_CA_FILE", caFile.GetPath().c_str(), 1);
        return true;
    }();
    (void)installed;
    return certificates;
}

// Any login other than these two maps to 0, which the token route answers with 401.
std::uint64_t UserOfLogin(const std::string& login) {
    if (login == "host") return 501;
    if (login == "guest") return 502;
    return 0;
}

}  // namespace

// ---- ConnectionStandIn ----

ConnectionStandIn::ConnectionStandIn(zentra::peer::PeerContext& peer,
                                     zentra::peer::PeerLobbyContextCollection& contexts)
    : registry_(peer.GetListenerRegistry()), contexts_(contexts) {
    // Registered under its own type id; the destructor unregisters the same cast pointer, so the
    // registry holds it only while the object lives.
    registry_->Register(GetTypeId(), static_cast<IPeerConnectionsListener*>(this));
}

ConnectionStandIn::~ConnectionStandIn() {
    registry_->Unregister(GetTypeId(), static_cast<IPeerConnectionsListener*>(this));
}

void ConnectionStandIn::Set(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& memberID,
                            int32_t state) {
    // An unknown lobby is ignored. The state is written into both the member list and the pending
    // list, so a member found in either gets it, and an absent member changes nothing.
    zentra::peer::PeerLobbyContext* context = contexts_.Find(lobbyID);
    if (context == nullptr) return;
    for (vyx::LobbyMemberList* list :
         {&context->GetLobby()->GetMembers(), &context->GetLobby()->GetPendingMembers()}) {
        auto it = list->FindByMemberID(memberID);
        if (it != list->end()) it->SetConnectionState(state);
    }
}

// ---- LobbySide ----

LobbySide::LobbySide(const std::string& sideName, const std::string& serviceAddress,
                     const std::string& clientSecret, const SignInStep& signIn)
    : name(sideName), output(std::make_shared<logtest::CapturingOutput>()) {
    auto core = std::make_shared<vyx::LoggingCore>();
    core->SetOutputs({output});
    root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001." + name);
    facade = std::make_shared<zentra::peer::FacadeContext>(root);
    peer = std::make_shared<zentra::peer::PeerContext>("game-id", clientSecret);
    peer->Initialize(root, true, 1);
    peer->SetFacadeScheduler(facade->GetFacadeScheduler());
    peer->SetLobbyFacadeEventFactory(events);
    contexts = std::make_shared<zentra::peer::PeerLobbyContextCollection>(root, peer.get());
    peer->SetLobbyContexts(contexts);
    connections = std::make_unique<ConnectionStandIn>(*peer, *contexts);

    zentra::common::EndpointOverrides overrides;
    // All four services share the one loopback HTTPS address; NAT detection gets its own loopback
    // address.
    overrides.auth = overrides.multiplayer = overrides.users = overrides.gameplay = serviceAddress;
    overrides.natDetection = "127.0.0.1:9";
    peer->SetEndpointProvider(zentra::common::CreateTestEndpointProvider(overrides));
    // A given sign-in step replaces the default, which signs in with the side's name and
    // "password"; with the default, names other than host and guest get 401.
    if (signIn) {
        signIn(*peer->GetUserAuthenticatedClient());
    } else {
        peer->GetUserAuthenticatedClient()->SignIn(name, "password");
    }
    // Both sides on open addresses, as the networking manager stores a
    // detected type: members connect directly, without a proxy.
    peer->SetNatType(0);
}

// The listener goes first while the registry lives, and the peer's link to the contexts is cleared
// before the peer is released.
LobbySide::~LobbySide() {
    connections.reset();
    contexts.reset();
    peer->SetLobbyContexts(nullptr);
    peer.reset();
    facade.reset();
}

void LobbySide::Pass() {
    peer->GetDataProcessorManager()->ProcessData();
    facade->GetDataProcessorManager()->ProcessData();
}

// Only adds to the runner; the operation advances during later passes.
void LobbySide::Queue(const std::shared_ptr<zentra::peer::InternalOperation>& operation) {
    peer->GetOperationRunner()->AddOperation(operation);
}

// ---- LobbyWorld ----

void LobbyWorld::SetUp() {
    const tdtest::TestCertificates& certificates = Certificates();
    // The clock scope is made before the servers and sides so they all read manual time, and
    // TearDown drops it last.
    clockScope_ = std::make_unique<vyx::ScopedTimeProvider>(&clock_);
    https_ = std::make_unique<tdtest::HttpsTestServer>(certificates);
    server_ = std::make_unique<mp_test::ScriptedMultiplayerServer>();
    mp_test::ServerScript script;
    script.joinEnteredDelayMs = 30;  // the entered notification comes after the join answer
    server_->SetScript(script);
    service_ = std::make_unique<tdtest::LobbyWebService>(*https_);
    service_->AttachServer(*server_);
    // Answers token requests: the username query picks the user, the token "ACCESS-" plus the user
    // id is bound to that user, and the JSON carries the token, a refresh token and the user id.
    https_->Route("GET", "token", [this](const tdtest::RecordedRequest& request) {
        const std::uint64_t user = UserOfLogin(request.Query("username"));
        if (user == 0) return tdtest::ScriptedResponse::Json(401, R"({"error":"invalid_grant"})");
        const std::string token = "ACCESS-" + std::to_string(user);
        service_->BindToken(token, user);
        return tdtest::ScriptedResponse::Json(
            200, "{\"access_token\":\"" + token + "\",\"refresh_token\":\"REFRESH-" +
                     std::to_string(user) + "\",\"expires_in\":3600,\"user_id\":\"" +
                     std::to_string(user) + "\"}");
    });
    const std::string address = "127.0.0.1:" + std::to_string(https_->GetPort());
    host_ = std::make_unique<LobbySide>("host", address);
    guest_ = std::make_unique<LobbySide>("guest", address);
    // SetUp stops the test here if both access tokens are not set within the default real timeout.
    ASSERT_TRUE(PumpUntil([this] {
        return !host_->peer->GetUserAuthenticatedClient()->GetAccessToken().empty() &&
               !guest_->peer->GetUserAuthenticatedClient()->GetAccessToken().empty();
    })) << "the sides did not sign in";
}

// Sides go before the service and servers they talk to; the HTTPS server is stopped before it is
// released.
void LobbyWorld::TearDown() {
    guest_.reset();
    host_.reset();
    service_.reset();
    server_.reset();
    if (https_) https_->Stop();
    https_.reset();
    clockScope_.reset();
}

void LobbyWorld::Pass() {
    host_->Pass();
    guest_->Pass();
}

bool LobbyWorld::PumpUntil(const std::function<bool()>& done, int realTimeoutMs) {
    return Until([this] { Pass(); }, done, realTimeoutMs);
}

bool LobbyWorld::RunToEnd(LobbySide& side,
                          const std::shared_ptr<zentra::peer::InternalOperation>& operation) {
    side.Queue(operation);
    // Done once the state has reached kFinished or a later state and the side's runner has nothing
    // queued, so operations it queued in turn have also run; false when the real timeout runs out.
    return PumpUntil([&] {
        return operation->GetState() >= zentra::peer::InternalOperation::kFinished &&
               side.peer->GetOperationRunner()->GetQueuedCount() == 0;
    });
}

void LobbyWorld::AdvanceSeconds(std::uint32_t seconds) {
    clock_.Advance(vyx::TimeInterval::FromSeconds(seconds));
    Pass();
}

vyx::LobbyID LobbyWorld::HostCreatesLobby() {
    auto create =
        std::make_shared<zentra::peer::LobbyCreateOperation>(host_->root, host_->peer.get(), 2, 4);
    EXPECT_TRUE(RunToEnd(*host_, create));
    EXPECT_EQ(create->GetControlContext().result, 0u);
    const auto& lobby = create->GetDataContext().lobby;
    return lobby ? lobby->GetLobbyID() : vyx::LobbyID();
}

size_t LobbyWorld::Received(const std::string& method, const std::string& path) const {
    size_t n = 0;
    // Counts recorded requests whose method and path both match exactly.
    for (const tdtest::RecordedRequest& r : https_->GetRequests()) {
        if (r.method == method && r.path == path) ++n;
    }
    return n;
}

std::string LobbyWorld::ServerAddress() const {
    return "127.0.0.1:" + std::to_string(server_->GetAddress().GetPort());
}

}  // namespace lobbytest
