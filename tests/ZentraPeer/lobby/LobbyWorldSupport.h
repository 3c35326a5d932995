// Fixture of the lobby create, join and retrieval tests: one loopback HTTPS
// server that issues tokens and serves the lobby web service, one scripted
// multiplayer server sharing the service's lobbies, and two signed-in peer
// contexts ("host", user 501, and "guest", user 502) in this process, each
// with its own caller side, lobby contexts and recorded lobby events. Time-outs
// run on the manual clock.
//
// The lobby-data and membership managers are not part of these tests: a
// stand-in per side applies the peer-connection outcomes (type 4) to the lobby
// records as the membership manager does, and a test marks lobby and member
// data received itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "ZentraPeer/Source/Backend/Auth/AuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/P2P/PeerConnectionsClient.h"
#include "tests/ZentraPeer/lobby/LobbyTestSupport.h"
#include "tests/support/CapturingLogOutput.h"
#include "tests/support/https/HttpsTestServer.h"
#include "tests/support/lobby/LobbyWebService.h"
#include "tests/support/multiplayer/ScriptedMultiplayerServer.h"

namespace lobbytest {

// Applies connection outcomes to the members of the lobby's record, as the
// membership manager does: established 1, failed 2.
class ConnectionStandIn : public zentra::common::IPeerConnectionsListener {
public:
    ConnectionStandIn(zentra::peer::PeerContext& peer,
                      zentra::peer::PeerLobbyContextCollection& contexts);
    ~ConnectionStandIn() override;
    ConnectionStandIn(const ConnectionStandIn&) = delete;
    ConnectionStandIn& operator=(const ConnectionStandIn&) = delete;

    void OnConnectionWithPeerEstablished(const vyx::LobbyID& lobbyID,
                                         const vyx::LobbyMemberID& memberID, bool) override {
        Set(lobbyID, memberID, vyx::LobbyMember::CONNECTION_ESTABLISHED);
    }
    void OnConnectionWithPeerClosed(const vyx::LobbyID&, const vyx::LobbyMemberID&, bool) override {
    }
    void OnConnectionWithPeerFailed(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& memberID,
                                    const std::string&) override {
        Set(lobbyID, memberID, vyx::LobbyMember::CONNECTION_FAILED);
    }

private:
    void Set(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& memberID, int32_t state);

    std::shared_ptr<zentra::common::InternalListenerRegistry> registry_;
    zentra::peer::PeerLobbyContextCollection& contexts_;
};

// One peer context with its caller side.
struct LobbySide {
    // Starts the side's sign-in on its client.
    using SignInStep = std::function<void(vyx::IUserAuthenticatedClient&)>;

    // Signs in with the name as login and "password" unless `signIn` is
    // given; the peer context is the client "game-id" with `clientSecret`.
    LobbySide(const std::string& name, const std::string& serviceAddress,
              const std::string& clientSecret = "game-secret", const SignInStep& signIn = nullptr);
    ~LobbySide();

    void Pass();
    // Runs the operation on the side's runner (it starts at the next pass).
    void Queue(const std::shared_ptr<zentra::peer::InternalOperation>& operation);
    zentra::peer::PeerLobbyContext* Find(const vyx::LobbyID& lobbyID) const {
        return contexts->Find(lobbyID);
    }

    std::string name;
    std::shared_ptr<logtest::CapturingOutput> output;
    std::shared_ptr<vyx::ILoggerRoot> root;
    std::shared_ptr<RecordingLobbyEvents> events = std::make_shared<RecordingLobbyEvents>();
    std::shared_ptr<zentra::peer::FacadeContext> facade;
    std::shared_ptr<zentra::peer::PeerContext> peer;
    std::shared_ptr<zentra::peer::PeerLobbyContextCollection> contexts;
    std::unique_ptr<ConnectionStandIn> connections;
};

class LobbyWorld : public ::testing::Test {
protected:
    static constexpr std::uint64_t kHostUser = 501;
    static constexpr std::uint64_t kGuestUser = 502;

    void SetUp() override;
    void TearDown() override;

    // One pass of both sides.
    void Pass();
    // Passes until `done` holds (real-time bound); false when it never did.
    bool PumpUntil(const std::function<bool()>& done, int realTimeoutMs = 10000);
    // Runs the operation on the side until it has ended.
    bool RunToEnd(LobbySide& side, const std::shared_ptr<zentra::peer::InternalOperation>& op);
    // Moves the manual clock and runs one pass.
    void AdvanceSeconds(std::uint32_t seconds);
    // Creates a lobby on the host (max 4 members) and returns its id; fails
    // the test when the create does not succeed.
    vyx::LobbyID HostCreatesLobby();
    // Requests of this method and path that reached the HTTPS server.
    size_t Received(const std::string& method, const std::string& path) const;
    // A multiplayer-server address as the web service lists it.
    std::string ServerAddress() const;

    vyx::ManualTimeProvider clock_;
    std::unique_ptr<vyx::ScopedTimeProvider> clockScope_;
    std::unique_ptr<tdtest::HttpsTestServer> https_;
    std::unique_ptr<mp_test::ScriptedMultiplayerServer> server_;
    std::unique_ptr<tdtest::LobbyWebService> service_;
    std::unique_ptr<LobbySide> host_;
    std::unique_ptr<LobbySide> guest_;
};

}  // namespace lobbytest
