// The membership manager on lobby contexts with stand-in clients: the member
// lists moved by the server's notifications and the connection outcomes, the
// owner vote when the owner leaves, the reports to the server, and the events
// raised only for entered lobbies.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Lobby/LobbyMembershipManager.h"
#include "tests/ZentraPeer/lobby/LobbyClientFakes.h"

namespace {

using lobbytest::LobbyOf;
using lobbytest::UserOf;
using zentra::common::IMultiplayerServerClientLobbyMembersListener;
using zentra::common::IPeerConnectionsListener;

// Lobby 5, the default for every notification helper below.
constexpr std::uint64_t kMembersLobby = 5;

// Each helper delivers one notification from the server client or the peer connections client for
// lobby 5, only Joined can name another lobby, and then calls Pass.
class Membership : public lobbytest::FakeClientsFixture {
protected:
    void Joined(std::uint64_t member, std::uint64_t user, std::uint64_t lobby = kMembersLobby) {
        Notify<IMultiplayerServerClientLobbyMembersListener>(
            [&](IMultiplayerServerClientLobbyMembersListener* l) {
                l->OnMemberJoined(LobbyOf(lobby), vyx::ZentraLobbyMemberInfo(
                                                      vyx::LobbyMemberID(member), UserOf(user), 3));
            });
        Pass();
    }
    void Left(std::uint64_t member) {
        Notify<IMultiplayerServerClientLobbyMembersListener>(
            [&](IMultiplayerServerClientLobbyMembersListener* l) {
                l->OnMemberLeft(LobbyOf(kMembersLobby), vyx::LobbyMemberID(member));
            });
        Pass();
    }
    void VoteResult(std::uint64_t owner) {
        Notify<IMultiplayerServerClientLobbyMembersListener>(
            [&](IMultiplayerServerClientLobbyMembersListener* l) {
                l->OnNewOwnerVotingResult(LobbyOf(kMembersLobby), vyx::LobbyMemberID(owner));
            });
        Pass();
    }
    void Established(std::uint64_t member) {
        Notify<IPeerConnectionsListener>([&](IPeerConnectionsListener* l) {
            // The true argument appears in the log as isIncoming=1.
            l->OnConnectionWithPeerEstablished(LobbyOf(kMembersLobby), vyx::LobbyMemberID(member),
                                               true);
        });
        Pass();
    }
    void Closed(std::uint64_t member, bool lost) {
        Notify<IPeerConnectionsListener>([&](IPeerConnectionsListener* l) {
            l->OnConnectionWithPeerClosed(LobbyOf(kMembersLobby), vyx::LobbyMemberID(member), lost);
        });
        Pass();
    }
    void Failed(std::uint64_t member) {
        Notify<IPeerConnectionsListener>([&](IPeerConnectionsListener* l) {
            l->OnConnectionWithPeerFailed(LobbyOf(kMembersLobby), vyx::LobbyMemberID(member),
                                          "punch failed");
        });
        Pass();
    }
    // Member ids in list order, so the tests also check the order of the lists.
    std::vector<std::uint64_t> Ids(const vyx::LobbyMemberList& list) const {
        std::vector<std::uint64_t> ids;
        for (const auto& m : list) ids.push_back(m.GetInfo().GetMemberID().ToUint64());
        return ids;
    }

    // The manager under test, built on the fixture's root and peer context.
    zentra::peer::LobbyMembershipManager manager_{root_, peer_.get()};
};

TEST_F(Membership, OwnerLeavesTheOthersVoteTheSmallestIdAndTheResultNamesItsUser) {
    // This peer is member 9; members 7 (owner), 4 and 9.
    auto& clients = Enter(kMembersLobby, 9, {{7, 70}, {4, 40}, {9, 90}}, 7);
    // Owner 7 leaves, so the members left are 4 and 9, and the lobby has no owner until the vote
    // result arrives.
    Left(7);
    EXPECT_FALSE(Record(kMembersLobby).HasOwner());
    EXPECT_EQ(Ids(Record(kMembersLobby).GetMembers()), (std::vector<std::uint64_t>{4, 9}));
    // The connection to 7 is closed and the vote goes to 4, the smallest remaining id, not to this
    // peer's own id 9.
    EXPECT_EQ(clients.calls, (std::vector<std::string>{"close 7", "vote 4"}));
    VoteResult(4);
    EXPECT_EQ(Record(kMembersLobby).GetOwner().ToUint64(), 4u);
    // Events name users: user 70 for the leaving member 7, then user 40 as owner after member 4
    // wins the vote.
    EXPECT_EQ(events_->dispatched, (std::vector<std::string>{"member 5 70 2", "owner 5 40"}));
    EXPECT_EQ(output_->Count("OnMemberLeft: Lobby Owner has left, voting for new owner which is 4"),
              1u);
}

TEST_F(Membership, ANonOwnerLeavingIsReportedAndClosedWithoutAVote) {
    auto& clients = Enter(kMembersLobby, 9, {{7, 70}, {4, 40}, {9, 90}}, 7);
    Left(4);
    // The second notice finds no member 4: one warning, and no second close or event.
    Left(4);  // no longer listed
    EXPECT_EQ(clients.calls, std::vector<std::string>{"close 4"});
    EXPECT_EQ(events_->dispatched, std::vector<std::string>{"member 5 40 2"});
    EXPECT_EQ(output_->Count("OnMemberLeft: lobby does not have member 4", vyx::LOG_LEVEL_WARNING),
              1u);
    EXPECT_EQ(Record(kMembersLobby).GetOwner().ToUint64(), 7u);
}

TEST_F(Membership, APeerConnectedBeforeItsAnnouncementKeepsItsConnectionWhenItJoins) {
    // This peer, 9, is alone and is the owner.
    auto& clients = Enter(kMembersLobby, 9, {{9, 90}}, 9);
    // Member 13 connects before the server announces it, so it goes into the connected list with
    // connection state 1.
    Established(13);
    ASSERT_EQ(Ids(Record(kMembersLobby).GetConnectedMembers()), std::vector<std::uint64_t>{13});
    EXPECT_EQ(Record(kMembersLobby).GetConnectedMembers()[0].GetConnectionState(), 1);
    // As owner this peer sends both its member data and the lobby data.
    EXPECT_EQ(clients.calls,
              (std::vector<std::string>{"member data to 13", "lobby data to 13", "report 13 0"}));
    // The announcement moves 13 into the members list with its connection state 1 and user 130,
    // and the connected list is emptied.
    Joined(13, 130);
    Joined(13, 130);  // a repeated notification lists it once
    EXPECT_TRUE(Record(kMembersLobby).GetConnectedMembers().empty());
    EXPECT_EQ(Ids(Record(kMembersLobby).GetMembers()), (std::vector<std::uint64_t>{9, 13}));
    EXPECT_EQ(Member(kMembersLobby, 13).GetConnectionState(), 1);
    EXPECT_EQ(Member(kMembersLobby, 13).GetInfo().GetUserID(), UserOf(130));
    // Each of the two announcements raises an event, though 13 is listed once.
    EXPECT_EQ(events_->dispatched, (std::vector<std::string>{"member 5 130 1", "member 5 130 1"}));
}

TEST_F(Membership, AGuestSendsOnlyItsMemberDataAndReportsNothingWithoutTheServer) {
    // Member 9 is a guest with 7 as owner, and the last argument marks it as not connected to the
    // multiplayer server.
    auto& clients = Enter(kMembersLobby, 9, {{7, 70}, {9, 90}}, 7, true, /*connected=*/false);
    Established(7);
    // Not being owner, it sends only its member data and, without the server, writes a warning and
    // no report.
    EXPECT_EQ(clients.calls, std::vector<std::string>{"member data to 7"});
    EXPECT_EQ(Member(kMembersLobby, 7).GetConnectionState(), 1);
    EXPECT_EQ(output_->Count("OnConnectionWithPeerEstablished - not connected with multiplayer "
                             "server: isIncoming=1",
                             vyx::LOG_LEVEL_WARNING),
              1u);
}

TEST_F(Membership, ClosedAndFailedConnections) {
    auto& clients = Enter(kMembersLobby, 9, {{7, 70}, {9, 90}}, 7);
    Established(13);  // connected, not announced
    clients.calls.clear();
    Closed(13, false);  // removed from the connected members
    Closed(7, true);    // listed: state back to 0, reported lost
    Closed(44, true);   // left already: nothing to report
    // A closed connection of unannounced 13 is reported with 1 and a lost one of member 7 with 2;
    // member 44 is in no list and is only logged.
    EXPECT_EQ(clients.calls, (std::vector<std::string>{"report 13 1", "report 7 2"}));
    EXPECT_TRUE(Record(kMembersLobby).GetConnectedMembers().empty());
    EXPECT_EQ(Member(kMembersLobby, 7).GetConnectionState(), 0);
    EXPECT_EQ(output_->Count("a member who left lobby just disconnected"), 1u);
    Failed(7);
    // A failed connection sets state 2 on member 7 but adds no report.
    EXPECT_EQ(Member(kMembersLobby, 7).GetConnectionState(), 2);
    EXPECT_EQ(clients.calls.size(), 2u) << "a failure is not reported";
    EXPECT_TRUE(events_->dispatched.empty());
}

TEST_F(Membership, BeforeTheLobbyIsEnteredListsChangeButNobodyIsTold) {
    // The lobby is not entered yet, so the lists and the owner change and the server still gets
    // the close and the vote, but no event is raised.
    auto& clients = Enter(kMembersLobby, 9, {{7, 70}, {9, 90}}, 7, /*entered=*/false);
    Joined(4, 40);
    Left(7);
    VoteResult(4);
    // Joined members are added after the existing ones: 9, then 4.
    EXPECT_EQ(Ids(Record(kMembersLobby).GetMembers()), (std::vector<std::uint64_t>{9, 4}));
    EXPECT_EQ(Record(kMembersLobby).GetOwner().ToUint64(), 4u);
    EXPECT_EQ(clients.calls, (std::vector<std::string>{"close 7", "vote 4"}));
    EXPECT_TRUE(events_->dispatched.empty());
    // A lobby without a context.
    Joined(4, 40, 6);
    EXPECT_EQ(output_->Count("OnMemberJoined: lobby 6 not found", vyx::LOG_LEVEL_WARNING), 1u);
}

}  // namespace
