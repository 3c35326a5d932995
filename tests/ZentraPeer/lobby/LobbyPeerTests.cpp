// The lobby peer against the scripted multiplayer server and loopback ports
// where nobody answers: the search for a server (empty list, dead addresses,
// each address tried once), the clients attached on connection, the server
// lost (clients dropped, lobby left once), another lobby's server events
// ignored, and nothing of a destroyed lobby peer running afterwards.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Backend/RandomGenerator.h"
#include "ZentraPeer/Source/Lobby/ZentraLobbyPeer.h"
#include "tests/ZentraPeer/lobby/LobbyTestSupport.h"
#include "tests/support/multiplayer/ScriptedMultiplayerServer.h"

namespace {

using lobbytest::AddressOf;
using lobbytest::LobbyOf;
using raknet_test::DeadPort;
using zentra::peer::MultiplayerServerAddressProvider;
using zentra::peer::PeerLobbyContext;

// Creates lobby peer contexts with the fixture's Create, from a lobby id, a member id and a list
// of server addresses, and watches what they report: outcomes_ gets an initialized or error line
// per context, events_ the dispatched texts, output_ the log. The context tries the addresses in
// an order drawn from the shared RandomGenerator, so a test that needs a fixed order seeds it
// before Create. Dead-port attempts end only when raknetClock_ is moved, and server_ drops a lobby
// peer by closing its member's connection. kLobby and kMember are the default ids.
constexpr std::uint64_t kLobby = 77;
constexpr std::uint64_t kMember = 1001;

class LobbyPeer : public lobbytest::LobbyFixture {
protected:
    // The loopback host with the scripted server's port, the same form as the address in the logs.
    vyx::NetworkAddress ServerAddress() const {
        return vyx::NetworkAddress("127.0.0.1", server_.GetAddress().GetPort());
    }
    std::string Initialized(std::uint64_t lobby = kLobby) const {
        return "initialized " + LobbyOf(lobby).ToString();
    }
    std::string Error(std::uint64_t lobby = kLobby) const {
        return "error " + LobbyOf(lobby).ToString();
    }
    // count is the total number of outcome lines, so WaitInitialized(2) waits for a second
    // context.
    bool WaitInitialized(std::size_t count = 1) {
        return PumpUntil([&] { return outcomes_->lines.size() >= count; });
    }
    // Sums the five client slots as 0 or 1 each: 5 when all are attached, 0 when none are.
    static std::size_t ClientCount(const PeerLobbyContext& context) {
        return (context.GetNetworkingClient() != nullptr) +
               (context.GetMultiplayerServerLobbyClient() != nullptr) +
               (context.GetLobbyMembersClient() != nullptr) +
               (context.GetPeerConnectionsClient() != nullptr) +
               (context.GetMessagingClient() != nullptr);
    }
    // A seed of the shared generator with which `addresses` come out of a
    // provider with the one at `lastIndex` last.
    static std::uint32_t SeedPuttingLast(const std::vector<vyx::NetworkAddress>& addresses,
                                         std::size_t lastIndex) {
        // Tries seeds from 1 upward and replays a provider for each one, returning the first seed
        // that puts the wanted address last; if no seed does, the loop does not end.
        for (std::uint32_t seed = 1;; ++seed) {
            zentra::common::RandomGenerator::Seed(seed);
            MultiplayerServerAddressProvider provider(addresses);
            vyx::NetworkAddress address;
            vyx::NetworkAddress last;
            while (provider.GetNextAddress(address)) last = address;
            if (last == addresses[lastIndex]) return seed;
        }
    }

    // Server id 900, which appears in the logs as serverID=900.
    mp_test::ScriptedMultiplayerServer server_{900};
};

TEST_F(LobbyPeer, AnEmptyServerListIsAnErrorAtOnce) {
    // An empty address list: the error line is already there when Create returns.
    PeerLobbyContext* context = Create(kLobby, kMember, {});
    // No pass has run: the error came from the context's construction.
    EXPECT_EQ(outcomes_->lines, std::vector<std::string>{Error()});
    EXPECT_EQ(output_->Count("Failed to connect to multiplayer server: no addresses to try",
                             vyx::LOG_LEVEL_ERROR),
              1u);
    EXPECT_FALSE(context->GetLobby()->IsConnectedWithServer());
    EXPECT_EQ(ClientCount(*context), 0u);
    // Thirty more passes add no second outcome.
    PumpFor(30);
    EXPECT_EQ(outcomes_->lines.size(), 1u);
}

TEST_F(LobbyPeer, OneDeadAddressIsOneErrorWithoutAWarning) {
    DeadPort dead;
    Create(kLobby, kMember, {AddressOf(dead)});
    // 6000 ms on RakNet's clock ends the attempt on the dead port.
    raknetClock_.AdvanceMs(6000);
    ASSERT_TRUE(WaitInitialized()) << output_->Dump();
    EXPECT_EQ(outcomes_->lines, std::vector<std::string>{Error()});
    EXPECT_EQ(output_->Count("Failed to connect to multiplayer server: address=" +
                                 AddressOf(dead).ToString() + "; no more addresses to try",
                             vyx::LOG_LEVEL_ERROR),
              1u);
    // With a single address there is no other server to try, so no warning is logged.
    EXPECT_EQ(output_->Count("trying another server"), 0u);
}

TEST_F(LobbyPeer, TwoDeadPortsAreTwoWarningsThenTheServerAndNoAddressTwice) {
    DeadPort dead1;
    DeadPort dead2;
    const std::vector<vyx::NetworkAddress> addresses{AddressOf(dead1), ServerAddress(),
                                                     AddressOf(dead2)};
    // The seed puts the server last, so both dead ports are tried and fail first.
    zentra::common::RandomGenerator::Seed(SeedPuttingLast(addresses, 1));
    PeerLobbyContext* context = Create(kLobby, kMember, addresses);

    // Each 6 s step ends one dead-port attempt, adding one warning each: 1, then 2.
    for (std::size_t failed = 1; failed <= 2; ++failed) {
        raknetClock_.AdvanceMs(6000);
        ASSERT_TRUE(PumpUntil([&] {
            return output_->Count("trying another server", vyx::LOG_LEVEL_WARNING) == failed;
        })) << output_->Dump();
    }
    ASSERT_TRUE(WaitInitialized()) << output_->Dump();
    EXPECT_EQ(outcomes_->lines, std::vector<std::string>{Initialized()});

    for (const DeadPort* dead : {&dead1, &dead2}) {
        EXPECT_EQ(output_->Count("Failed to connect to multiplayer server: address=" +
                                     AddressOf(*dead).ToString() + "; trying another server",
                                 vyx::LOG_LEVEL_WARNING),
                  1u);
    }
    // Every address is connected to exactly once, so no address is tried twice.
    for (const auto& address : addresses) {
        EXPECT_EQ(output_->Count("Connecting: address=" + address.ToString()), 1u)
            << address.ToString() << "\n"
            << output_->Dump();
    }
    EXPECT_EQ(output_->Count("Connected to multiplayer server: serverID=900, address=" +
                                 ServerAddress().ToString(),
                             vyx::LOG_LEVEL_INFO),
              1u);
    EXPECT_EQ(output_->Count("no more addresses"), 0u);
    EXPECT_TRUE(context->GetLobby()->IsConnectedWithServer());
    EXPECT_EQ(context->GetLobby()->GetServerAddress(), ServerAddress());
    EXPECT_EQ(ClientCount(*context), 5u);
    EXPECT_TRUE(server_.WaitFor([](const std::vector<std::string>& events) {
        for (const auto& event : events) {
            if (event == "connected 1001") return true;
        }
        return false;
    }));
}

TEST_F(LobbyPeer, ClientsAttachInOrderAndTheLobbyPeerUsesTheMemberIdAsGuid) {
    PeerLobbyContext* context = Create(kLobby, kMember, {ServerAddress()});
    ASSERT_TRUE(WaitInitialized()) << output_->Dump();
    // The RakPeer's GUID value is the member id, 1001.
    EXPECT_EQ(context->GetLobbyPeer()->GetRakPeer()->GetMyGUID().g, kMember);
    const std::vector<std::string> order{"Attaching MultiplayerServerConnection plugin",
                                         "Attaching NetworkingClient plugin",
                                         "Attaching MultiplayerServerLobbyRaknetClient plugin",
                                         "Attaching LobbyMembersRaknetClient plugin",
                                         "Attaching PeerConnectionsClient plugin",
                                         "Attaching RaknetMessagingClient plugin"};
    std::vector<std::string> seen;
    // Each line adds every order text it contains, so the texts must appear once each and in this
    // order.
    for (const auto& line : output_->Lines()) {
        for (const auto& text : order) {
            if (line.message.find(text) != std::string::npos) seen.push_back(text);
        }
    }
    EXPECT_EQ(seen, order);
}

TEST_F(LobbyPeer, ServerLostEmptiesTheSlotsAndLeavesTheLobbyOnce) {
    PeerLobbyContext* context = Create(kLobby, kMember, {ServerAddress()});
    ASSERT_TRUE(WaitInitialized()) << output_->Dump();
    ASSERT_EQ(ClientCount(*context), 5u);
    // Marks the context entered; after the server is lost, a leave operation is queued.
    context->SetEntered(true);
    const auto runner = peer_->GetOperationRunner();
    ASSERT_EQ(runner->GetQueuedCount(), 0u);

    // Closing member 1001 on the server cuts this lobby peer's connection.
    server_.Close(kMember);
    // Only the lobby peer's own processing, so that the queued leave has not
    // run yet when the slots are looked at.
    ASSERT_TRUE(Until([&] { context->GetLobbyPeer()->ProcessData(); },
                      [&] { return !context->GetLobby()->IsConnectedWithServer(); }))
        << output_->Dump();
    EXPECT_EQ(ClientCount(*context), 0u);
    // Exactly one leave is queued.
    EXPECT_EQ(runner->GetQueuedCount(), 1u);
    EXPECT_EQ(output_->Count(
                  "Disconnected from multiplayer server: address=" + ServerAddress().ToString(),
                  vyx::LOG_LEVEL_ERROR),
              1u);

    // The leave runs: the context goes, the caller hears of it once.
    ASSERT_TRUE(PumpUntil([&] { return !events_->dispatched.empty(); })) << output_->Dump();
    PumpFor(30);
    EXPECT_EQ(contexts_->Find(LobbyOf(kLobby)), nullptr);
    EXPECT_EQ(events_->dispatched, std::vector<std::string>{"left " + LobbyOf(kLobby).ToString()});
    // Still one disconnection log after the leave has run.
    EXPECT_EQ(output_->Count("Disconnected from multiplayer server"), 1u);
    EXPECT_EQ(outcomes_->lines, std::vector<std::string>{Initialized()});
}

TEST_F(LobbyPeer, AnotherLobbysServerEventsAreNotTaken) {
    Create(kLobby, kMember, {ServerAddress()});
    ASSERT_TRUE(WaitInitialized(1)) << output_->Dump();
    PeerLobbyContext* second = Create(kLobby + 1, kMember + 1, {ServerAddress()});
    ASSERT_TRUE(WaitInitialized(2)) << output_->Dump();
    // Each lobby peer took only its own connection.
    EXPECT_EQ(outcomes_->lines,
              (std::vector<std::string>{Initialized(kLobby), Initialized(kLobby + 1)}));
    EXPECT_EQ(output_->Count("Connected to multiplayer server: serverID=900"), 2u);

    // Only the first lobby's member is closed; the second lobby's connection to the same server
    // must survive.
    server_.Close(kMember);
    ASSERT_TRUE(PumpUntil([&] { return contexts_->Find(LobbyOf(kLobby)) == nullptr; }))
        << output_->Dump();
    PumpFor(50);
    EXPECT_EQ(contexts_->Find(LobbyOf(kLobby + 1)), second);
    EXPECT_TRUE(second->GetLobby()->IsConnectedWithServer());
    EXPECT_EQ(ClientCount(*second), 5u);
    EXPECT_EQ(output_->Count("Disconnected from multiplayer server"), 1u);
    // No leave was queued for the second lobby.
    EXPECT_EQ(peer_->GetOperationRunner()->GetQueuedCount(), 0u);
}

// Writes every call as a line.
class RecordingUpnpClient : public zentra::peer::IUpnpClient {
public:
    // Initialize and CheckFreePort always succeed and report the port free, so only the mapping
    // result varies.
    bool Initialize() override { return true; }
    bool CheckFreePort(const std::string&, bool& free) override {
        free = true;
        return true;
    }
    bool AddPortMapping(const std::string& externalPort, const std::string& internalPort,
                        const vyx::LobbyMemberID& member) override {
        calls.push_back("add " + externalPort + " " + internalPort + " " + member.ToString());
        // addResult decides whether the gateway takes the mapping.
        return addResult;
    }
    bool RemovePortMapping(const std::string& externalPort) override {
        calls.push_back("remove " + externalPort);
        return true;
    }
    bool addResult = true;
    std::vector<std::string> calls;
};

struct UpnpCase {
    const char* name;
    bool hasClient;
    bool mapped;  // the gateway took the mapping
};

class LobbyPeerUpnp : public LobbyPeer, public ::testing::WithParamInterface<UpnpCase> {};

// A mapping is added on connection; it is removed when the context goes, but only if it was taken.
TEST_P(LobbyPeerUpnp, MapsThePunchThroughPortOnConnectionAndRemovesItWhenItGoes) {
    const UpnpCase& c = GetParam();
    auto upnp = std::make_shared<RecordingUpnpClient>();
    upnp->addResult = c.mapped;
    if (c.hasClient) peer_->SetUpnpClient(upnp);
    PeerLobbyContext* context = Create(kLobby, kMember, {ServerAddress()});
    ASSERT_TRUE(WaitInitialized()) << output_->Dump();
    std::string external;
    std::string internal;
    ASSERT_TRUE(context->GetLobbyPeer() != nullptr);
    // Reads the mapped ports before the delete, so the expected calls can be built from them.
    const bool reported =
        static_cast<zentra::peer::PeerConnectionsClient*>(context->GetPeerConnectionsClient())
            ->GetUPNPPortMappings(external, internal);
    // Deleting the context is what triggers the removal of a taken mapping.
    contexts_->Delete(LobbyOf(kLobby));
    if (!c.hasClient) {
        EXPECT_TRUE(upnp->calls.empty());
        return;
    }
    ASSERT_TRUE(reported);
    std::vector<std::string> expected{"add " + external + " " + internal + " " +
                                      vyx::LobbyMemberID(kMember).ToString()};
    // A refused mapping gets no remove call.
    if (c.mapped) expected.push_back("remove " + external);
    EXPECT_EQ(upnp->calls, expected);
}

const UpnpCase kUpnpCases[] = {
    {"NoUpnpClient", false, false},
    {"MappingTaken", true, true},
    {"MappingRefused", true, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, LobbyPeerUpnp, ::testing::ValuesIn(kUpnpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Run under the sanitizer build too: a listener call or a warning task that
// reached the destroyed lobby peer would be a use after free.
TEST_F(LobbyPeer, NothingOfADestroyedLobbyPeerRunsAfterwards) {
    Create(kLobby, kMember, {ServerAddress()});
    ASSERT_TRUE(WaitInitialized()) << output_->Dump();

    // A slow network update cycle queues a warning task on the scheduler.
    vyx::Scheduler* scheduler = peer_->GetScheduler();
    const std::size_t queuedBefore = scheduler->GetQueuedCount();
    // (Moved in steps: the network thread measures from its last cycle.)
    ASSERT_TRUE(Until([&] { clock_.Advance(vyx::TimeInterval::FromMilliseconds(200)); },
                      [&] { return scheduler->GetQueuedCount() > queuedBefore; }));
    // Deleted while the warning task is still queued on the scheduler.
    contexts_->Delete(LobbyOf(kLobby));

    // Server-connection events reach every type-5 listener still registered.
    const vyx::NetworkAddress address = ServerAddress();
    const zentra::peer::MultiplayerServerID serverId(900);
    // Sends all three connection events to any listener still registered; none of the deleted
    // lobby peer's listeners may receive them.
    peer_->GetListenerRegistry()
        ->NotifyListeners<zentra::common::IMultiplayerServerConnectionListener>(
            [&](zentra::common::IMultiplayerServerConnectionListener* listener) {
                listener->OnConnected(serverId, address);
                listener->OnConnectionFailed(address);
                listener->OnDisconnected(serverId, address);
            });
    PumpFor(50);
    // The queued warning task never logs, since its lobby peer is gone.
    EXPECT_EQ(output_->Count("Recent network update cycle lasted"), 0u);
    // A single log line shows that no listener of this type was left to notify.
    EXPECT_EQ(output_->Count("No registered listeners of type 5"), 1u);
    EXPECT_EQ(outcomes_->lines, std::vector<std::string>{Initialized()});
    // Nothing was queued by the events, so no leave ran for the deleted lobby.
    EXPECT_EQ(peer_->GetOperationRunner()->GetQueuedCount(), 0u);
}

}  // namespace
