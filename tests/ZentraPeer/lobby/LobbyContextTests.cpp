// The lobby contexts and their collection on a peer context: look-ups that
// find nothing, deleting a lobby without a context, a second context for the
// same lobby, a new context's state and logging scope, iteration order and
// the stop hook that clears every entered flag.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Lobby/ZentraLobbyPeer.h"
#include "tests/ZentraPeer/lobby/LobbyTestSupport.h"

namespace {

using lobbytest::LobbyOf;
using zentra::peer::PeerLobbyContext;

using LobbyContexts = lobbytest::LobbyFixture;

// Lobby 5 has a context and lobby 6 has none: Find returns null, Delete only writes one warning
// naming lobby 6, and the size of 1 and the context of lobby 5 are untouched.
TEST_F(LobbyContexts, FindAndDeleteWithoutAContextChangeNothing) {
    Create(5, 1001, {});
    EXPECT_EQ(contexts_->Find(LobbyOf(6)), nullptr);
    contexts_->Delete(LobbyOf(6));
    EXPECT_EQ(
        output_->Count("Try to delete lobby " + LobbyOf(6).ToString() + " which was not found",
                       vyx::LOG_LEVEL_WARNING),
        1u);
    EXPECT_EQ(contexts_->Size(), 1u);
    EXPECT_NE(contexts_->Find(LobbyOf(5)), nullptr);
}

TEST_F(LobbyContexts, ASecondContextForALobbyReplacesTheFirst) {
    Create(5, 1001, {});
    // Same lobby id 5 with member 1002: the collection keeps one entry, keyed by lobby, and that
    // entry now points at this second context.
    PeerLobbyContext* second = Create(5, 1002, {});
    EXPECT_EQ(contexts_->Size(), 1u);
    EXPECT_EQ(contexts_->Find(LobbyOf(5)), second);
    EXPECT_EQ(second->GetLobbyMemberID().ToUint64(), 1002u);
    // The first lobby peer was stopped before the second started.
    EXPECT_EQ(output_->Count("[5:1001] <destructor>"), 1u) << output_->Dump();
    EXPECT_EQ(output_->Count("[5:1002] <destructor>"), 0u);
}

TEST_F(LobbyContexts, ANewContextIsNotEnteredHasNoClientsAndLogsInItsLobbyScope) {
    PeerLobbyContext* context = Create(5, 1001, {});
    EXPECT_FALSE(context->IsEntered());
    EXPECT_EQ(context->GetNetworkingClient(), nullptr);
    EXPECT_EQ(context->GetMessagingClient(), nullptr);
    EXPECT_EQ(context->GetMultiplayerServerLobbyClient(), nullptr);
    EXPECT_EQ(context->GetLobbyMembersClient(), nullptr);
    EXPECT_EQ(context->GetPeerConnectionsClient(), nullptr);
    EXPECT_EQ(context->GetPeerContext(), peer_.get());
    EXPECT_EQ(context->GetListenerRegistry(), peer_->GetListenerRegistry());
    // The lobby peer's RakPeer takes its GUID from the member id given to Create, here 1001.
    EXPECT_EQ(context->GetLobbyPeer()->GetRakPeer()->GetMyGUID().g, 1001u);
    // The debug line is written in the scope of the lobby and member, and the constructor line
    // appears under the PeerLobbyContext scope as "[5:1001]".
    EXPECT_EQ(output_->Count("[" + LobbyOf(5).ToString() + ", 1001] CreateLobbyContext",
                             vyx::LOG_LEVEL_DEBUG),
              1u)
        << output_->Dump();
    EXPECT_EQ(output_->CountIn("PeerLobbyContext", "[5:1001] <constructor>"), 1u)
        << output_->Dump();
}

TEST_F(LobbyContexts, IterationFollowsTheLobbyIds) {
    // Created out of order as 30, 10, 20, with member ids 1030, 1010 and 1020; iteration must
    // still give 10, 20, 30.
    for (std::uint64_t id : {30u, 10u, 20u}) Create(id, 1000 + id, {});
    std::vector<std::uint64_t> order;
    for (auto it = contexts_->Begin(); it != contexts_->End(); ++it) {
        order.push_back(it->first.GetRealId());
        // Each key is the id of the lobby its own context holds.
        EXPECT_EQ(it->second->GetLobby()->GetLobbyID(), it->first);
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{10, 20, 30}));
}

TEST_F(LobbyContexts, ThePeerContextsStopHookClearsEveryEnteredFlag) {
    Create(10, 1001, {})->SetEntered(true);
    Create(20, 1002, {})->SetEntered(true);
    // One call on the peer context reaches both contexts, lobby 10 and lobby 20, which had been
    // marked entered.
    peer_->ClearLobbyEnteredFlags();
    EXPECT_FALSE(contexts_->Find(LobbyOf(10))->IsEntered());
    EXPECT_FALSE(contexts_->Find(LobbyOf(20))->IsEntered());
}

TEST_F(LobbyContexts, DestroyingTheCollectionStopsEveryLobbyPeerInIdOrder) {
    // Created as 20 then 10, yet the destructors are logged as 10 then 20, which is the
    // collection's id order, not insertion order.
    Create(20, 1002, {});
    Create(10, 1001, {});
    // The peer context's reference is cleared first so that it does not refer to the collection
    // destroyed by the reset.
    peer_->SetLobbyContexts(nullptr);
    contexts_.reset();
    std::vector<std::string> order;
    // Only the destructor lines are kept, in the order they were logged.
    for (const auto& line : output_->Lines()) {
        if (line.message.find("<destructor>") != std::string::npos) order.push_back(line.message);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"[10:1001] <destructor>", "[20:1002] <destructor>"}));
}

}  // namespace
