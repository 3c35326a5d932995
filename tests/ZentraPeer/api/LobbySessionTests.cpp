// Host and guests as the library assembles itself, in one lobby over
// loopback: lobby data and member data set through the matchmaking facade
// reach every member, a refused set is taken back, the owner vote after the
// owner left, game packets and lobby messages between the members, and
// traffic that does not wait behind a running data set.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ZentraPeer/api/ApiTestSupport.h"
#include "tests/support/CapturingLogOutput.h"
#include "tests/support/lobbysession/LobbySession.h"

namespace {

using lobbysession::Node;
using lobbysession::Public;
using lobbysession::Session;
using zentra::api::ZentraID;

constexpr std::uint64_t kHost = 1001;
constexpr std::uint64_t kGuest = 1002;

class LobbySession : public ::testing::Test {
protected:
    LobbySession() {
        auto core = std::make_shared<vyx::LoggingCore>();
        core->SetOutputs({output});
        root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.test");
        session = std::make_unique<Session>(root);
    }
    ~LobbySession() override { session.reset(); }

    // Adds the nodes, registers a recording listener on each and enters.
    void Start(const std::vector<std::uint64_t>& members) {
        for (std::uint64_t id : members) {
            Node& node = session->Add(id);
            listeners.push_back(std::make_unique<apitest::RecordingListener>());
            listeners.back()->RegisterAll(*node.Facade().GetListenerRegistry());
        }
        ASSERT_TRUE(session->Enter()) << output->Dump();
        // The owner sends its lobby data to each member as their connection
        // stands; on a loaded machine that can come in after the members are
        // ready. Every guest has it before a test begins, so what a test
        // hears afterwards comes from what the test did.
        ASSERT_TRUE(session->PumpUntil([&] {
            for (std::size_t i = 1; i < listeners.size(); ++i)
                if (!Heard(i, "OnLobbyDataUpdated(77,0)")) return false;
            return true;
        })) << output->Dump();
        session->PassAll();
        for (auto& l : listeners) l->calls.clear();
    }
    Node& N(std::size_t i) { return *session->Nodes()[i]; }
    apitest::RecordingListener& L(std::size_t i) { return *listeners[i]; }
    static ZentraID LobbyId() { return Public(lobbysession::LobbyOf(Session::kLobby)); }
    bool Heard(std::size_t i, const std::string& call) {
        for (const auto& c : L(i).calls)
            if (c == call) return true;
        return false;
    }
    std::size_t Requests(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : session->Web().GetRequests()) n += r.path == path;
        return n;
    }

    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider clockScope{&clock};
    std::shared_ptr<logtest::CapturingOutput> output = std::make_shared<logtest::CapturingOutput>();
    std::shared_ptr<vyx::ILoggerRoot> root;
    std::vector<std::unique_ptr<apitest::RecordingListener>> listeners;
    std::unique_ptr<Session> session;
};

TEST_F(LobbySession, OwnerLobbyDataReachesTheGuestAndAGuestCannotSetIt) {
    Start({kHost, kGuest});
    EXPECT_TRUE(N(0).Matchmaking().SetLobbyData(LobbyId(), "start", "1"));
    ASSERT_TRUE(session->PumpUntil([&] { return Heard(1, "OnLobbyDataUpdated(77,0)"); }))
        << output->Dump();
    EXPECT_STREQ(N(1).Matchmaking().GetLobbyData(LobbyId(), "start"), "1");
    ASSERT_TRUE(session->PumpUntil([&] { return Heard(0, "OnLobbyDataUpdated(77,0)"); }));
    EXPECT_STREQ(N(0).Matchmaking().GetLobbyData(LobbyId(), "start"), "1");
    ASSERT_EQ(Requests(Session::LobbyDataPath()), 1u);
    EXPECT_NE(session->Web().GetRequests()[0].body.find("\"start\""), std::string::npos);

    // The guest is refused by its facade: nothing is queued or sent.
    EXPECT_FALSE(N(1).Matchmaking().SetLobbyData(LobbyId(), "start", "2"));
    session->PassAll();
    EXPECT_EQ(N(1).Peer().GetOperationRunner()->GetQueuedCount(), 0u);
    EXPECT_EQ(Requests(Session::LobbyDataPath()), 1u);
}

TEST_F(LobbySession, MemberDataTravelsBothWays) {
    Start({kHost, kGuest});
    N(1).Matchmaking().SetLobbyMemberData(LobbyId(), "ready", "1");
    N(0).Matchmaking().SetLobbyMemberData(LobbyId(), "side", "left");
    const std::string guestData = "OnLobbyDataUpdated(77," + std::to_string(kGuest) + ")";
    const std::string hostData = "OnLobbyDataUpdated(77," + std::to_string(kHost) + ")";
    ASSERT_TRUE(session->PumpUntil([&] { return Heard(0, guestData) && Heard(1, hostData); }))
        << output->Dump();
    EXPECT_STREQ(N(0).Matchmaking().GetLobbyMemberData(LobbyId(), Public(N(1).User()), "ready"),
                 "1");
    EXPECT_STREQ(N(1).Matchmaking().GetLobbyMemberData(LobbyId(), Public(N(0).User()), "side"),
                 "left");
    EXPECT_EQ(Requests(Session::MemberDataPath(kGuest)), 1u);
    EXPECT_EQ(Requests(Session::MemberDataPath(kHost)), 1u);
}

TEST_F(LobbySession, ARefusedSetIsUndoneAndNobodyHearsOfIt) {
    Start({kHost, kGuest});
    session->Web().Script("POST", Session::LobbyDataPath(),
                          {tdtest::ScriptedResponse::Json(409, "{}")});
    EXPECT_TRUE(N(0).Matchmaking().SetLobbyData(LobbyId(), "start", "1"));
    ASSERT_TRUE(session->PumpUntil([&] {
        return output->Count("The web service did not accept the lobby data change") == 1;
    })) << output->Dump();
    session->PassAll();
    EXPECT_EQ(N(0).Context(Session::kLobby)->GetLobby()->GetProperties().Get("start"), "");
    EXPECT_EQ(N(1).Context(Session::kLobby)->GetLobby()->GetProperties().Get("start"), "");
    EXPECT_STREQ(N(0).Matchmaking().GetLobbyData(LobbyId(), "start"), "");
    EXPECT_FALSE(Heard(0, "OnLobbyDataUpdated(77,0)"));
    EXPECT_FALSE(Heard(1, "OnLobbyDataUpdated(77,0)"));
}

TEST_F(LobbySession, WhenTheOwnerLeavesTheOthersVoteTheSmallestMemberId) {
    Start({kHost, 1003, kGuest});
    N(0).Matchmaking().LeaveLobby(LobbyId());
    const std::string change = "OnLobbyOwnerChanged(77," + std::to_string(kGuest) + ")";
    // The server decides on the first vote; both remaining members vote.
    ASSERT_TRUE(session->PumpUntil([&] {
        return Heard(1, change) && Heard(2, change) && session->Server().CountEvents("vote") == 2;
    })) << output->Dump();
    for (const char* voter : {"1003", "1002"}) {
        EXPECT_EQ(
            session->Server().CountEvents(
                "vote lobby=" + std::to_string(lobbysession::LobbyOf(Session::kLobby).ToUint64()) +
                " member=1002 from=" + std::string(voter)),
            1u)
            << voter;
    }
    EXPECT_EQ(session->Server().OwnerOf(lobbysession::LobbyOf(Session::kLobby).ToUint64()), kGuest);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(N(i).Matchmaking().GetLobbyOwner(LobbyId()), Public(N(2).User()));
        EXPECT_TRUE(Heard(i, "OnLobbyMemberStateChanged(77," + std::to_string(kHost) + ",2)"));
    }
}

TEST_F(LobbySession, ReliablePacketsArriveInOrderFromTheirSender) {
    Start({kHost, kGuest});
    constexpr int kCount = 500;
    for (int i = 0; i < kCount; ++i) {
        const std::string data = std::to_string(i);
        ASSERT_TRUE(N(0).Networking().SendP2PPacket(Public(N(1).User()), data.data(),
                                                    static_cast<uint32_t>(data.size()),
                                                    zentra::api::P2P_SEND_RELIABLE, 1));
        if (i % 50 == 49) session->PassAll();  // several batches
    }
    std::vector<std::string> got;
    ASSERT_TRUE(session->PumpUntil([&] {
        char buffer[16];
        uint32_t size = 0;
        ZentraID sender;
        while (N(1).Networking().ReadP2PPacket(buffer, sizeof buffer, &size, sender, 1)) {
            EXPECT_EQ(sender, Public(N(0).User()));
            got.emplace_back(buffer, size);
        }
        return got.size() == kCount;
    })) << got.size();
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[i], std::to_string(i));
}

TEST_F(LobbySession, AnUnreliableBurstIsNeverReordered) {
    Start({kHost, kGuest});
    for (int i = 0; i < 200; ++i) {
        const std::string data = std::to_string(i);
        N(0).Networking().SendP2PPacket(Public(N(1).User()), data.data(),
                                        static_cast<uint32_t>(data.size()),
                                        zentra::api::P2P_SEND_UNRELIABLE, 2);
    }
    std::vector<int> got;
    session->PumpUntil(
        [&] {
            char buffer[16];
            uint32_t size = 0;
            ZentraID sender;
            while (N(1).Networking().ReadP2PPacket(buffer, sizeof buffer, &size, sender, 2))
                got.push_back(std::stoi(std::string(buffer, size)));
            return got.size() == 200;
        },
        2000);
    ASSERT_FALSE(got.empty());
    for (std::size_t i = 1; i < got.size(); ++i) ASSERT_LT(got[i - 1], got[i]);
}

TEST_F(LobbySession, LobbyMessagesAreNumberedOnBothSides) {
    Start({kHost, kGuest});
    EXPECT_TRUE(N(0).Matchmaking().SendLobbyMessage(LobbyId(), "hi", 2));
    EXPECT_TRUE(N(1).Matchmaking().SendLobbyMessage(LobbyId(), "yo!", 3));
    const std::string host = std::to_string(kHost);
    const std::string guest = std::to_string(kGuest);
    ASSERT_TRUE(session->PumpUntil([&] {
        return L(0).calls.size() >= 2 && L(1).calls.size() >= 2;
    })) << output->Dump();
    // Each member, the sender included, numbers what it receives from 0 in
    // arrival order; which of the two arrives first may differ per member.
    for (std::size_t i : {0u, 1u}) {
        ASSERT_EQ(L(i).calls.size(), 2u) << i;
        std::vector<std::string> got = L(i).calls;
        std::sort(got.begin(), got.end());
        const bool hostFirst = L(i).calls[0].find("," + host + ",") != std::string::npos;
        const std::vector<std::string> expected = {
            "OnLobbyMessageReceived(77," + host + (hostFirst ? ",0,2)" : ",1,2)"),
            "OnLobbyMessageReceived(77," + guest + (hostFirst ? ",1,3)" : ",0,3)")};
        EXPECT_EQ(got, expected) << i;
    }
}

// Whether the sender is in the lobby is not tested where a message is sent:
// a message to a lobby it is not in is accepted, and the library, which has
// no context for that lobby, drops it; it reaches nobody.
TEST_F(LobbySession, AMessageToALobbyNotEnteredIsAcceptedAndReachesNobody) {
    Start({kHost, kGuest});
    const ZentraID elsewhere = Public(lobbysession::LobbyOf(Session::kLobby + 1));
    EXPECT_TRUE(N(1).Matchmaking().SendLobbyMessage(elsewhere, "lost", 4));
    // A message to the lobby afterwards marks when everything sent before it
    // has had its chance to arrive.
    EXPECT_TRUE(N(1).Matchmaking().SendLobbyMessage(LobbyId(), "mark", 4));
    const std::string mark = "OnLobbyMessageReceived(77," + std::to_string(kGuest) + ",0,4)";
    ASSERT_TRUE(session->PumpUntil([&] { return !L(0).calls.empty() && !L(1).calls.empty(); }))
        << output->Dump();
    session->PassAll();
    // Each member's first message is the mark, numbered 0.
    for (std::size_t i : {0u, 1u}) EXPECT_EQ(L(i).calls, std::vector<std::string>{mark}) << i;
}

TEST_F(LobbySession, PingsReachTheCallerThroughThePingTable) {
    Start({kHost, kGuest});
    const ZentraID host = Public(N(0).User());
    EXPECT_EQ(N(1).Networking().GetPingWith(host), -1) << "no table yet";
    // The watcher gathers once a second (manual clock) and posts a table
    // that differs from the last one.
    ASSERT_TRUE(session->PumpUntil([&] {
        clock.Advance(vyx::TimeInterval::FromSeconds(1));
        return N(1).Networking().GetPingWith(host) >= 0;
    })) << output->Dump();
    EXPECT_EQ(N(1).Networking().GetPingWith(Public(N(1).User())), 0) << "to itself";
}

TEST_F(LobbySession, TrafficDoesNotWaitBehindARunningDataSet) {
    Start({kHost, kGuest});
    session->Web().Script("POST", Session::LobbyDataPath(), {tdtest::ScriptedResponse::Silent()});
    EXPECT_TRUE(N(0).Matchmaking().SetLobbyData(LobbyId(), "start", "1"));
    ASSERT_TRUE(session->PumpUntil([&] { return Requests(Session::LobbyDataPath()) == 1; }));
    ASSERT_EQ(N(0).Peer().GetOperationRunner()->GetQueuedCount(), 1u) << "the set waits";
    ASSERT_TRUE(N(0).Networking().SendP2PPacket(Public(N(1).User()), "go", 2,
                                                zentra::api::P2P_SEND_RELIABLE, 0));
    EXPECT_TRUE(N(0).Matchmaking().SendLobbyMessage(LobbyId(), "msg", 3));
    uint32_t size = 0;
    ASSERT_TRUE(session->PumpUntil([&] {
        return N(1).Networking().IsP2PPacketAvailable(&size, 0) &&
               Heard(1, "OnLobbyMessageReceived(77," + std::to_string(kHost) + ",0,3)");
    })) << output->Dump();
    EXPECT_EQ(N(0).Peer().GetOperationRunner()->GetQueuedCount(), 1u) << "still waiting";
}

}  // namespace
