// The peer context as the library's context factory builds it, with the
// managers of the internal thread, linked to a caller side and run by hand:
// a sign-in success leads to a NAT detection against a loopback detection
// server whose type the peer context keeps, and a leave request for an
// entered lobby reaches the caller once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "ZentraPeer/Source/Api/MatchmakingFacade.h"
#include "ZentraPeer/Source/Api/PeerThread.h"
#include "ZentraPeer/Source/Backend/Endpoints.h"
#include "ZentraPeer/Source/Lobby/MultiplayerServerAddressProvider.h"
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/Operations/SignInOperationListener.h"
#include "ZentraPeer/Source/Transport/DesktopServiceClient.h"
#include "tests/ZentraPeer/api/ApiTestSupport.h"
#include "tests/ZentraPeer/lobby/LobbyTestSupport.h"
#include "tests/support/raknet/NatTypeDetectionServer.h"

namespace {

using apitest::Lobby;
using apitest::RecordingListener;
using zentra::peer::PeerContext;

class Wiring : public ::testing::Test {
protected:
    Wiring() {
        auto core = std::make_shared<vyx::LoggingCore>();
        core->SetOutputs({output});
        root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.test");
        facade = std::make_shared<zentra::peer::FacadeContext>(root);
        zentra::peer::PeerContextFactory().Create(peer, root, "client", "secret");
        facade->SetInternalScheduler(peer->GetInternalScheduler());
        peer->SetFacadeScheduler(facade->GetFacadeScheduler());
        listener.RegisterAll(*facade->GetListenerRegistry());
        managers = std::make_unique<zentra::peer::PeerManagers>(root, peer);
    }
    ~Wiring() override {
        // As the internal thread stops: the managers, then the peer context.
        managers.reset();
        peer.reset();
        facade.reset();
    }

    void Pass() {
        peer->GetDataProcessorManager()->ProcessData();
        facade->GetDataProcessorManager()->ProcessData();
    }
    bool PumpUntil(const std::function<bool()>& done, int realTimeoutMs = 10000) {
        return lobbytest::Until([this] { Pass(); }, done, realTimeoutMs);
    }
    size_t Listeners(uint32_t type) const {
        return peer->GetListenerRegistry()->GetListenerGroup(type)->GetCount();
    }

    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider clockScope{&clock};
    std::shared_ptr<logtest::CapturingOutput> output = std::make_shared<logtest::CapturingOutput>();
    std::shared_ptr<vyx::ILoggerRoot> root;
    RecordingListener listener;
    std::shared_ptr<zentra::peer::FacadeContext> facade;
    std::shared_ptr<PeerContext> peer;
    std::unique_ptr<zentra::peer::PeerManagers> managers;
};

TEST_F(Wiring, FactoryGivesLobbyContextsAndLobbyEventsAndManagersListenWhileTheyLive) {
    ASSERT_NE(zentra::peer::LobbyContextsOf(*peer), nullptr);
    EXPECT_EQ(zentra::peer::LobbyContextsOf(*peer)->Size(), 0u);
    EXPECT_NE(peer->GetLobbyFacadeEventFactory(), nullptr);
    EXPECT_NE(peer->GetFacadeEventFactory(), nullptr);
    EXPECT_EQ(peer->GetNatType(), zentra::peer::kNatTypeUnknown);
    // Sign-in results (8) and auth loss (29) for the auth manager; packets
    // (19), lobby messages (23) and NAT results (28) for the networking one;
    // received lobby data (3) for the lobby data manager; server membership
    // notices (18) and member connections (4) for the membership manager.
    const auto types = {3u, 4u, 8u, 18u, 19u, 23u, 28u, 29u};
    for (uint32_t type : types) EXPECT_EQ(Listeners(type), 1u) << type;
    // The ping watcher's two tasks wait on the scheduler.
    EXPECT_GE(peer->GetScheduler()->GetQueuedCount(), 2u);
    managers.reset();
    for (uint32_t type : types) EXPECT_EQ(Listeners(type), 0u) << type;
}

TEST_F(Wiring, SignInSuccessDetectsTheNatTypeAgainstTheDetectionServer) {
    raknet_test::DetectionServerOptions options;
    options.port = 0;
    options.scriptedType = RakNet::NAT_TYPE_PORT_RESTRICTED;
    raknet_test::NatTypeDetectionServer server(options);

    zentra::common::EndpointOverrides test;
    test.natDetection = "127.0.0.1:" + std::to_string(server.GetAddress().GetPort());
    peer->SetEndpointOverrides({}, test);
    peer->SetEndpointProvider(peer->CreateEndpointProvider(zentra::peer::ENVIRONMENT_TYPE_TEST));
    ASSERT_NE(peer->GetNatDetectionClient(), nullptr) << "the production client is installed";

    // What a finished sign-in operation reports.
    peer->GetListenerRegistry()->NotifyListeners<zentra::peer::ISignInOperationListener>(
        [](zentra::peer::ISignInOperationListener* l) {
            l->OnSignInSuccess(apitest::User(8), "u");
        });
    ASSERT_TRUE(PumpUntil([&] { return peer->GetNatType() == 3; }))
        << "NAT type " << peer->GetNatType();
    Pass();
    EXPECT_EQ(listener.calls, std::vector<std::string>{"OnAuthSuccess()"});
    EXPECT_EQ(server.GetResultsSent(), 1u);
}

TEST_F(Wiring, LeavingAnEnteredLobbyReachesTheCallerOnce) {
    constexpr uint64_t kLobby = 42;
    auto* contexts = zentra::peer::LobbyContextsOf(*peer);
    ASSERT_NE(contexts, nullptr);
    contexts
        ->CreateLobbyContext(apitest::MakeLobby(kLobby, 1, {{1, 8}}), vyx::LobbyMemberID(1),
                             std::make_shared<zentra::peer::MultiplayerServerAddressProvider>(
                                 std::vector<vyx::NetworkAddress>{}))
        ->SetEntered(true);
    facade->GetLobbyCache()->Put(apitest::MakeLobby(kLobby, 1, {{1, 8}}));
    facade->GetEnteredLobbies().insert(Lobby(kLobby));

    zentra::peer::facade::MatchmakingFacade matchmaking(facade);
    const zentra::api::ZentraID id(Lobby(kLobby).ToUint64());
    matchmaking.LeaveLobby(id);
    matchmaking.LeaveLobby(id);
    ASSERT_TRUE(PumpUntil([&] {
        return output->CountIn("LobbyLeaveOperation", "NotifyFinished") == 2 &&
               peer->GetOperationRunner()->GetQueuedCount() == 0;
    }));
    Pass();

    EXPECT_EQ(listener.calls, std::vector<std::string>{"OnLobbyLeft(42,0)"});
    EXPECT_EQ(contexts->Find(Lobby(kLobby)), nullptr);
    EXPECT_EQ(facade->GetEnteredLobbies().count(Lobby(kLobby)), 0u);
    EXPECT_EQ(facade->GetLobbyCache()->Find(Lobby(kLobby)), nullptr);
}

// A leave the caller asks for logs under the lobby's scope (lobby id, own
// member id), as the leave after a lost server does.
TEST_F(Wiring, ACallersLeaveLogsInTheLobbysScope) {
    constexpr uint64_t kLobby = 42;
    zentra::peer::LobbyContextsOf(*peer)
        ->CreateLobbyContext(apitest::MakeLobby(kLobby, 1, {{1, 8}}), vyx::LobbyMemberID(1),
                             std::make_shared<zentra::peer::MultiplayerServerAddressProvider>(
                                 std::vector<vyx::NetworkAddress>{}))
        ->SetEntered(true);
    facade->GetEnteredLobbies().insert(Lobby(kLobby));

    zentra::peer::facade::MatchmakingFacade matchmaking(facade);
    matchmaking.LeaveLobby(zentra::api::ZentraID(Lobby(kLobby).ToUint64()));
    ASSERT_TRUE(PumpUntil([&] {
        return output->CountIn("LobbyLeaveOperation", "NotifyFinished") == 1;
    })) << output->Dump();
    size_t lines = 0;
    for (const auto& line : output->Lines()) {
        if (line.context != "LobbyLeaveOperation" && line.context != "LobbyLeaver") continue;
        ++lines;
        EXPECT_EQ(line.message.rfind("[42:1] ", 0), 0u) << line.context << ": " << line.message;
    }
    EXPECT_GE(lines, 2u);
}

}  // namespace
