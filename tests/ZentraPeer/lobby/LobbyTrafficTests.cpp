// The caller's outgoing traffic and the ping watcher on lobby contexts with
// stand-in clients: packets offered to every connected lobby in order, lobby
// messages to their lobby, both done at once; ping tables posted only when
// they change, and the ping log emptied by each log pass.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Lobby/DebugManager.h"
#include "ZentraPeer/Source/Lobby/SendOperations.h"
#include "tests/ZentraPeer/lobby/LobbyClientFakes.h"

namespace {

using lobbytest::LobbyOf;
using lobbytest::UserOf;
using zentra::peer::InternalOperation;
using zentra::peer::OutgoingPacket;
using zentra::peer::OutgoingPackets;

class Traffic : public lobbytest::FakeClientsFixture {
protected:
    static std::shared_ptr<OutgoingPacket> Packet(const vyx::ZentraID& to, const std::string& data,
                                                  uint32_t sendType, uint8_t channel,
                                                  uint8_t throughServer = 0) {
        auto packet = std::make_shared<OutgoingPacket>();
        packet->recipient = to;
        packet->data = data;
        packet->sendType = sendType;
        packet->channel = channel;
        packet->throughServer = throughServer;
        return packet;
    }
    std::shared_ptr<InternalOperation> SendPackets(const OutgoingPackets& packets) {
        auto op = std::make_shared<zentra::peer::SendPacketsOperation>(root_, peer_.get(), packets);
        zentra::peer::RunAtOnce(op);
        return op;
    }
    std::shared_ptr<InternalOperation> SendMessage(std::uint64_t lobby, const std::string& text) {
        auto op = std::make_shared<zentra::peer::SendLobbyMessageOperation>(root_, peer_.get(),
                                                                            LobbyOf(lobby), text);
        zentra::peer::RunAtOnce(op);
        return op;
    }
};

TEST_F(Traffic, PacketsGoInOrderToEveryConnectedLobby) {
    auto& first = Enter(10, 1, {{1, 100}, {2, 200}}, 1);
    auto& unconnected = Enter(20, 1, {{1, 100}}, 1, true, /*connected=*/false);
    auto& third = Enter(30, 1, {{1, 100}, {3, 300}}, 1);
    auto op = SendPackets({Packet(UserOf(200), "a", 1, 5), Packet(UserOf(300), "b", 0, 2, 1),
                           // Lobby 10's own id: lobby 30 refuses it and is skipped.
                           Packet(LobbyOf(10), "c", 1, 0)});
    EXPECT_EQ(op->GetState(), InternalOperation::kFinished);
    // Each client decides what is its own; the stand-in takes every user.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"packet 200 a reliable ch5",
                                                     "packet 300 b unreliable server ch2",
                                                     "packet 10 c reliable ch0"}));
    EXPECT_EQ(third.calls, (std::vector<std::string>{"packet 200 a reliable ch5",
                                                     "packet 300 b unreliable server ch2"}));
    EXPECT_TRUE(unconnected.calls.empty());
    EXPECT_EQ(output_->Count("Lobby context is not connected with multiplayer server",
                             vyx::LOG_LEVEL_WARNING),
              3u)
        << "once per packet and unconnected lobby";
    EXPECT_EQ(Queued(), 0u) << "done without the runner";
}

TEST_F(Traffic, NoPacketsOrNoLobbySendsNothingAndFinishes) {
    EXPECT_EQ(SendPackets({Packet(UserOf(2), "a", 1, 0)})->GetState(),
              InternalOperation::kFinished);
    auto& clients = Enter(10, 1, {{1, 100}}, 1);
    EXPECT_EQ(SendPackets({})->GetState(), InternalOperation::kFinished);
    EXPECT_TRUE(clients.calls.empty());
    EXPECT_EQ(output_->Count("not connected"), 0u);
}

TEST_F(Traffic, LobbyMessagesGoToTheirLobbyOnly) {
    auto& in = Enter(10, 1, {{1, 100}, {2, 200}}, 1);
    auto& other = Enter(20, 1, {{1, 100}}, 1);
    EXPECT_EQ(SendMessage(10, "hello")->GetState(), InternalOperation::kFinished);
    EXPECT_EQ(in.calls, std::vector<std::string>{"message hello"});
    EXPECT_TRUE(other.calls.empty());
    EXPECT_EQ(SendMessage(99, "lost")->GetState(), InternalOperation::kFailed);
    EXPECT_EQ(output_->Count("Event to send message to lobby 99 which we are not in",
                             vyx::LOG_LEVEL_WARNING),
              1u);
    EXPECT_EQ(output_->CountIn("SendLobbyMessageOperation", "NotifyError"), 1u);
}

class Pings : public lobbytest::FakeClientsFixture {
protected:
    void Second() {
        clock_.Advance(vyx::TimeInterval::FromSeconds(1));
        Pass();
    }
    zentra::peer::DebugManager manager_{root_, peer_.get(), vyx::TimeInterval::FromSeconds(60)};
};

TEST_F(Pings, TheTableIsPostedWhenItChangesAndNotWhileItIsStable) {
    Pass();  // first gather: no lobby, equal to the empty table
    EXPECT_TRUE(events_->pings.empty());
    // Member 3 has no ping yet, member 4 has no valid user.
    auto& clients = Enter(10, 1, {{1, 100}, {2, 200}, {3, 300}, {4, 0}}, 1);
    Enter(20, 1, {{1, 100}, {5, 500}}, 1, true, /*connected=*/false).pings = {{5, 9}};
    clients.pings = {{2, 31}, {4, 7}};
    Second();
    Second();
    Second();
    ASSERT_EQ(events_->pings.size(), 1u);
    EXPECT_EQ(events_->dispatched, std::vector<std::string>{"pings 200=31"});
    clients.pings[2] = 33;
    Second();
    Second();
    EXPECT_EQ(events_->dispatched, (std::vector<std::string>{"pings 200=31", "pings 200=33"}));
    // The member is gone: its entry drops out and the smaller table is posted.
    contexts_->Delete(LobbyOf(10));
    Second();
    EXPECT_EQ(events_->dispatched.back(), "pings");
}

TEST_F(Pings, TheLogPassWritesTheSamplesOfEachMemberAndForgetsThem) {
    auto& clients = Enter(10, 1, {{1, 100}, {2, 200}, {4, 0}}, 1);
    clients.pings = {{2, 31}, {4, 7}};
    Pass();  // both run at once: one sample gathered, then logged and forgotten
    EXPECT_EQ(output_->Count("Lobby 10, Member 2, Pings: 31", vyx::LOG_LEVEL_INFO), 1u)
        << output_->Dump();
    clients.pings[2] = 30;
    Second();
    clients.pings[2] = 33;
    Second();
    manager_.LogPings();
    EXPECT_EQ(output_->Count("Lobby 10, Member 2, Pings: 30,33", vyx::LOG_LEVEL_INFO), 1u);
    EXPECT_EQ(output_->Count("Lobby 10, Member 4, Pings: 7,7", vyx::LOG_LEVEL_INFO), 1u);
    EXPECT_EQ(output_->Count("Member 1,"), 0u) << "no ping to itself";
    EXPECT_TRUE(manager_.GetPingHistory().empty());
    clients.pings[2] = 35;
    Second();
    manager_.LogPings();
    EXPECT_EQ(output_->Count("Lobby 10, Member 2, Pings: 35", vyx::LOG_LEVEL_INFO), 1u);
}

}  // namespace
