// The matchmaking, networking, user, friends and logger facades over a facade
// context linked to a peer context, and the lobby-list filters.
#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/processing/ReceivedQueues.h"
#include "ZentraPeer/Source/Api/FriendsAndLoggerFacades.h"
#include "ZentraPeer/Source/Api/InternalEvents.h"
#include "ZentraPeer/Source/Api/MatchmakingFacade.h"
#include "ZentraPeer/Source/Api/NetworkingFacade.h"
#include "ZentraPeer/Source/Api/UserFacade.h"
#include "ZentraPeer/Source/Backend/Records/LobbyFilter.h"
#include "tests/ZentraPeer/api/ApiTestSupport.h"

namespace {

using namespace apitest;
using namespace zentra::peer;
using namespace zentra::peer::facade;

// The message of the public error that `call` throws; "" when none.
template <class F>
std::string ThrownMessage(F&& call) {
    // Only zentra::api::IError is caught. Any other exception escapes and fails the calling test.
    try {
        call();
    } catch (const zentra::api::IError& error) {
        return error.GetMsg();
    }
    return "";
}

// Converts the test helpers' internal id into the public ZentraID type through its 64-bit value.
// PublicUser below does the same for users.
ZentraID PublicLobby(uint64_t id) {
    return ZentraID(Lobby(id).ToUint64());
}
ZentraID PublicUser(uint64_t id) {
    return ZentraID(User(id).ToUint64());
}

class Matchmaking : public Sides {
protected:
    // Lobbies 3 and 4 entered and cached; this user (8) owns them as member 1.
    void EnterOwnedLobbies() {
        // With the signed-in id set to user 8, the owner checks see member 1 of lobbies 3 and 4 as
        // this user.
        facade->SetZentraID(User(8));
        for (uint64_t id : {3, 4}) {
            // MakeLobby(id, owner member, {member number → user}): owner member 1 maps to user 8,
            // and member 2 to user 9.
            facade->GetLobbyCache()->Put(MakeLobby(id, 1, {{1, 8}, {2, 9}}));
            facade->GetEnteredLobbies().insert(Lobby(id));
        }
    }

    // Declared after the Sides members, so the facade it is built from is already set up when it
    // is constructed.
    MatchmakingFacade matchmaking{facade};
};

TEST_F(Matchmaking, MemberLimit) {
    // 250 members is accepted and schedules one event. 251 throws before anything is scheduled,
    // which is why the count below stays at 1.
    matchmaking.CreateLobby(zentra::api::LOBBY_TYPE_PUBLIC, 250);
    EXPECT_EQ(ThrownMessage([&] { matchmaking.CreateLobby(zentra::api::LOBBY_TYPE_PUBLIC, 251); }),
              "CreateLobby: given users count (251) is greather than max users count (250)");
    EXPECT_EQ(Scheduled("CreateLobbyInternalEvent: lobbyType=2, maxMembers=250"), 1u);
    EXPECT_EQ(Scheduled("CreateLobbyInternalEvent"), 1u);

    // Before a sign-in there is no lobby web-API client: the create fails at
    // its first step; it never succeeds. The event queues the operation and
    // the runner starts it in a later pass.
    for (int pass = 0; pass < 3; ++pass) RunInternal();
    RunFacade();
    // A failed create reaches the listener as lobby 0 with result 1.
    EXPECT_EQ(listener.calls, std::vector<std::string>{"OnLobbyCreated(0,1)"});
    EXPECT_EQ(output->CountIn("MultiplayerServerAddressProviderCreator",
                              "No lobby web-API client: nobody is signed in"),
              1u);
}

// Before a sign-in the lobby list and join requests fail through their own
// listeners, one after the other. Leaving a lobby this peer is not in runs
// the leave operation, which tells the caller nothing.
TEST_F(Matchmaking, LobbyRequestsFailBeforeSignIn) {
    matchmaking.RequestLobbyList();
    matchmaking.JoinLobby(PublicLobby(3));
    matchmaking.LeaveLobby(PublicLobby(3));
    for (int pass = 0; pass < 3; ++pass) RunInternal();
    RunFacade();
    // The list fails with result 1 and the join with result 3, in the order they were requested.
    // The leave adds no listener call.
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"OnLobbyList(0,1)", "OnLobbyEntered(3,3)"}));
    EXPECT_EQ(output->CountIn("LobbyLeaveOperation", "NotifyFinished"), 1u);
    EXPECT_EQ(output->CountIn("ListRetriever", "No lobby web-API client"), 1u);
    EXPECT_EQ(output->CountIn("LobbyDataDownloader", "No lobby web-API client"), 1u);
}

// A join request carries its own copy of the cached record.
TEST(InternalEvents, JoinCarriesACopyOfTheCachedLobby) {
    // The cached record is emptied after the event is built, and the event still sees one member,
    // so the event holds its own copy.
    auto cached = MakeLobby(3, 1, {{1, 8}});
    const JoinLobbyInternalEvent join(Lobby(3), cached);
    cached->GetMembers().clear();
    ASSERT_TRUE(join.GetCachedLobby());
    EXPECT_EQ(join.GetCachedLobby()->GetMembers().size(), 1u);
    EXPECT_EQ(join.ToString(), "JoinLobbyInternalEvent: lobbyID=3, hasCachedLobby=1");
    EXPECT_EQ(JoinLobbyInternalEvent(Lobby(3), nullptr).ToString(),
              "JoinLobbyInternalEvent: lobbyID=3, hasCachedLobby=0");
    // Message and packet events are left out of the trace, while the stats-and-achievements event
    // is traced.
    EXPECT_FALSE(SendLobbyMessageInternalEvent(Lobby(3), "hi").IsLogged());
    EXPECT_FALSE(SendP2PPacketsInternalEvent({}).IsLogged());
    EXPECT_TRUE(StoreStatsAndAchievementsInternalEvent({}, {}).IsLogged());
}

TEST_F(Matchmaking, KeyValueAndMessageLimits) {
    const ZentraID lobby = PublicLobby(3);
    // The counted length includes the terminating NUL: 1022 'k's count as 1023 and pass, while
    // 1023 count as 1024 and are refused.
    EXPECT_EQ(
        ThrownMessage([&] { matchmaking.GetLobbyData(lobby, std::string(1022, 'k').c_str()); }),
        "");
    EXPECT_EQ(
        ThrownMessage([&] { matchmaking.GetLobbyData(lobby, std::string(1023, 'k').c_str()); }),
        "GetLobbyData: given key has 1024 characters, which is more than max key size (1023)");
    // Values follow the same rule with a bound of 4096: 4095 characters count as 4096 and pass,
    // and 4096 count as 4097 and throw.
    EXPECT_EQ(ThrownMessage(
                  [&] { matchmaking.SetLobbyData(lobby, "k", std::string(4095, 'v').c_str()); }),
              "");
    EXPECT_EQ(
        ThrownMessage(
            [&] { matchmaking.SetLobbyData(lobby, "k", std::string(4096, 'v').c_str()); }),
        "SetLobbyData: given value has 4097 characters, which is more than max value size (4096)");

    EnterOwnedLobbies();
    const std::string ok(4095, 'm');
    // Sending needs the lobby to be entered, which EnterOwnedLobbies provides. The size plus one
    // is compared with 4096, so 4095 passes and 4096 throws.
    EXPECT_TRUE(matchmaking.SendLobbyMessage(lobby, ok.data(), 4095));
    const std::string tooLong(4096, 'm');
    EXPECT_EQ(ThrownMessage([&] { matchmaking.SendLobbyMessage(lobby, tooLong.data(), 4096); }),
              "SendLobbyMessage: given message has 4097 characters, which is more than max "
              "message size (4096)");
    // The given size counts, not the position of the first NUL byte.
    const std::string zeros(5000, '\0');
    // The given size of 5000 is checked even though every byte is NUL, so the message counts as
    // 5001 characters.
    EXPECT_EQ(ThrownMessage([&] { matchmaking.SendLobbyMessage(lobby, zeros.data(), 5000); }),
              "SendLobbyMessage: given message has 5001 characters, which is more than max "
              "message size (4096)");
}

TEST_F(Matchmaking, IdentifierChecks) {
    // A user id where a lobby is expected throws, and so does an empty id. An unknown lobby
    // answers an empty owner instead of throwing.
    EXPECT_EQ(ThrownMessage([&] { matchmaking.GetNumLobbyMembers(PublicUser(9)); }),
              "Not the ID of a lobby");
    EXPECT_EQ(ThrownMessage([&] { matchmaking.JoinLobby(ZentraID()); }),
              "Input ZentraID is invalid");
    EXPECT_EQ(matchmaking.GetLobbyOwner(PublicLobby(77)), ZentraID());
}

TEST_F(Matchmaking, OneFlushEventPerLobby) {
    EnterOwnedLobbies();
    // Setting "a" twice collapses to one pair. The delete of "c" counts as a pair too, giving 3
    // for lobby 3, and the null value gives 1 for lobby 4.
    EXPECT_TRUE(matchmaking.SetLobbyData(PublicLobby(3), "a", "1"));
    EXPECT_TRUE(matchmaking.SetLobbyData(PublicLobby(3), "a", "2"));
    EXPECT_TRUE(matchmaking.SetLobbyData(PublicLobby(3), "b", "1"));
    EXPECT_TRUE(matchmaking.DeleteLobbyData(PublicLobby(3), "c"));
    EXPECT_TRUE(matchmaking.SetLobbyData(PublicLobby(4), "a", nullptr));
    matchmaking.SetLobbyMemberData(PublicLobby(3), "x", "y");
    // Nothing leaves before the flush; the cache is untouched.
    EXPECT_EQ(Scheduled("SetLobbyDataInternalEvent"), 0u);
    // Pending changes are not visible in reads: "a" still reads "" before the flush.
    EXPECT_STREQ(matchmaking.GetLobbyData(PublicLobby(3), "a"), "");

    // Each flush schedules one data event per lobby and a separate event for member data.
    matchmaking.SendPendingLobbyData();
    EXPECT_EQ(Scheduled("SetLobbyDataInternalEvent: lobbyID=3, keyValue pairs count=3"), 1u);
    EXPECT_EQ(Scheduled("SetLobbyDataInternalEvent: lobbyID=4, keyValue pairs count=1"), 1u);
    EXPECT_EQ(Scheduled("SetLobbyMemberDataInternalEvent: lobbyID=3, keyValue pairs count=1"), 1u);
    // A second flush with nothing pending schedules nothing, so the count stays at 2.
    matchmaking.SendPendingLobbyData();
    EXPECT_EQ(Scheduled("SetLobbyDataInternalEvent"), 2u);
}

TEST_F(Matchmaking, RefusalsDependOnLobbyState) {
    EnterOwnedLobbies();
    // Lobby 5: entered and cached, owned by member 2 (user 9).
    facade->GetLobbyCache()->Put(MakeLobby(5, 2, {{1, 8}, {2, 9}}));
    facade->GetEnteredLobbies().insert(Lobby(5));
    EXPECT_FALSE(matchmaking.SetLobbyData(PublicLobby(5), "a", "1"));
    EXPECT_EQ(output->Count("SetLobbyData(" + std::to_string(Lobby(5).ToUint64()) +
                                "): Trying to set lobby data which we are not the owner.",
                            vyx::LOG_LEVEL_WARNING),
              1u);
    // Lobby 6 is neither entered nor cached, so the delete is refused with its own message.
    EXPECT_FALSE(matchmaking.DeleteLobbyData(PublicLobby(6), "a"));
    EXPECT_EQ(output->Count("Trying to delete lobby data which we are not in."), 1u);
    // Entered but not cached: member data is still accepted.
    facade->GetEnteredLobbies().insert(Lobby(7));
    matchmaking.SetLobbyMemberData(PublicLobby(7), "x", "y");
    matchmaking.SendPendingLobbyData();
    EXPECT_EQ(Scheduled("SetLobbyMemberDataInternalEvent: lobbyID=7"), 1u);
}

// A message to a lobby the caller is not in is not refused where it is sent:
// it is posted and answered true like any other (its limits still checked
// first), and the internal side, which has no context for the lobby, drops
// it without building a send.
TEST_F(Matchmaking, ALobbyMessageToALobbyNotEnteredIsPostedAndDroppedInside) {
    EnterOwnedLobbies();
    // The queue length is taken before the send so that the accepted message shows as exactly one
    // more queued item, while the oversized one adds none.
    const size_t queued = peer->GetScheduler()->GetQueuedCount();
    EXPECT_TRUE(matchmaking.SendLobbyMessage(PublicLobby(6), "hi", 2));
    EXPECT_EQ(output->Count("Trying to send a message to a lobby"), 0u);
    EXPECT_EQ(peer->GetScheduler()->GetQueuedCount(), queued + 1);
    const std::string tooLong(4096, 'm');
    EXPECT_NE(
        ThrownMessage([&] { matchmaking.SendLobbyMessage(PublicLobby(6), tooLong.data(), 4096); }),
        "");
    EXPECT_EQ(peer->GetScheduler()->GetQueuedCount(), queued + 1);
    // After three internal passes no SendLobbyMessageOperation has logged anything, so no send was
    // built for lobby 6.
    for (int pass = 0; pass < 3; ++pass) RunInternal();
    EXPECT_EQ(output->Count("SendLobbyMessageOperation"), 0u);
}

TEST_F(Matchmaking, FiltersTravelWithTheNextListRequestOnly) {
    // Both filters are collected, including one with comparison type 9, and the count of 2 shows
    // neither is rejected here.
    matchmaking.AddRequestLobbyListStringFilter("mode", "vs", zentra::api::LOBBY_COMPARISON_EQUAL);
    matchmaking.AddRequestLobbyListNumericalFilter(
        "mode", 3, static_cast<zentra::api::LobbyComparisonType>(9));
    // The first request takes every collected filter and empties the collection, so the second
    // request carries 0 filters.
    matchmaking.RequestLobbyList();
    matchmaking.RequestLobbyList();
    EXPECT_EQ(Scheduled("RequestLobbyListInternalEvent: filtersCount=2"), 1u);
    EXPECT_EQ(Scheduled("RequestLobbyListInternalEvent: filtersCount=0"), 1u);
}

TEST_F(Matchmaking, LobbyListReadableInsideTheListenerOnly) {
    std::vector<ZentraID> seen;
    // The hook reads indices 0 to 2 while the list exists. Index 2 is past the two lobbies and
    // answers an empty id.
    listener.onLobbyList = [&] {
        seen.push_back(matchmaking.GetLobbyByIndex(0));
        seen.push_back(matchmaking.GetLobbyByIndex(1));
        seen.push_back(matchmaking.GetLobbyByIndex(2));
        // A listed lobby's data request is answered from the list.
        EXPECT_TRUE(matchmaking.RequestLobbyData(PublicLobby(4)));
    };
    auto list = std::make_shared<LobbyList>();
    list->Add(MakeLobby(4, 1, {}));
    list->Add(MakeLobby(3, 1, {}));
    facade->GetFacadeScheduler()->Schedule(std::make_shared<LobbyListFacadeEvent>(list, false));
    RunFacade();
    EXPECT_EQ(seen, (std::vector<ZentraID>{PublicLobby(4), PublicLobby(3), ZentraID()}));
    // Outside the callback the list is gone, so index 0 answers an empty id.
    EXPECT_EQ(matchmaking.GetLobbyByIndex(0), ZentraID());
    EXPECT_EQ(Scheduled("RequestLobbyDataInternalEvent"), 0u);
    RunFacade();
    EXPECT_EQ(listener.calls.back(), "OnLobbyDataUpdated(4,0)");
    // Outside the callback, a lobby that is not entered is fetched.
    matchmaking.RequestLobbyData(PublicLobby(4));
    EXPECT_EQ(Scheduled("RequestLobbyDataInternalEvent"), 1u);
}

TEST_F(Matchmaking, ReadsFromTheCache) {
    // The fourth argument sets the maximum member count to 6. Owner member 1 is user 8.
    auto lobby = MakeLobby(3, 1, {{1, 8}, {2, 9}}, 6);
    lobby->GetProperties().Set("name", "ROOM");
    // GetMembers()[1] is the second member, user 9, whose "playerName" is read below.
    lobby->GetMembers()[1].GetProperties().Set("playerName", "Bob");
    facade->GetLobbyCache()->Put(lobby);
    EXPECT_EQ(matchmaking.GetMaxNumLobbyMembers(PublicLobby(3)), 6u);
    EXPECT_EQ(matchmaking.GetNumLobbyMembers(PublicLobby(3)), 2u);
    EXPECT_EQ(matchmaking.GetLobbyMemberByIndex(PublicLobby(3), 1), PublicUser(9));
    EXPECT_EQ(matchmaking.GetLobbyMemberByIndex(PublicLobby(3), 2), ZentraID());
    EXPECT_EQ(matchmaking.GetLobbyOwner(PublicLobby(3)), PublicUser(8));
    EXPECT_STREQ(matchmaking.GetLobbyMemberData(PublicLobby(3), PublicUser(9), "playerName"),
                 "Bob");
    // A one-byte key buffer has room only for the terminator, so the key reads as "" while the
    // call still answers true. The 8-byte value buffer holds "ROOM".
    char key[1] = {'x'};
    char value[8];
    EXPECT_TRUE(matchmaking.GetLobbyDataByIndex(PublicLobby(3), 0, key, 1, value, 8));
    EXPECT_EQ(key[0], '\0');
    EXPECT_STREQ(value, "ROOM");
    // The lobby has a single property, so index 1 answers false.
    EXPECT_FALSE(matchmaking.GetLobbyDataByIndex(PublicLobby(3), 1, key, 1, value, 8));

    facade->GetLobbyMessages()[Lobby(3)].Append(std::make_shared<LobbyMessage>("hello", User(9)),
                                                5);
    ZentraID sender;
    char text[3];
    // A 3-byte buffer receives "hel" without a terminator, and the answer is 3. The repeat read
    // gives 3 again, so reading does not remove the message. The absent id 1 answers 0.
    EXPECT_EQ(matchmaking.GetLobbyMessage(PublicLobby(3), 0, sender, text, 3), 3u);
    EXPECT_EQ(std::string(text, 3), "hel");
    EXPECT_EQ(sender, PublicUser(9));
    EXPECT_EQ(matchmaking.GetLobbyMessage(PublicLobby(3), 0, sender, text, 3), 3u);
    EXPECT_EQ(matchmaking.GetLobbyMessage(PublicLobby(3), 1, sender, text, 3), 0u);
}

// What one member's lobby messages can make this side hold: beyond the
// count or the byte bound of the lobby, the oldest messages go; ids go on
// counting, a dropped id reads as absent, and the drops are logged.
struct MessageFlood {
    // count is how many messages one member sends to lobby 3, and size is the length of each.
    const char* name;
    size_t count;
    size_t size;
};

void PrintTo(const MessageFlood& c, std::ostream* os) {
    *os << c.name;
}

class LobbyMessageBounds : public Matchmaking, public ::testing::WithParamInterface<MessageFlood> {
protected:
    // Message i: its number, then padding up to the case's size.
    static std::string Text(size_t i, size_t size) {
        // The number prefix keeps every message distinct. resize never cuts below the prefix,
        // because it pads with 'm' up to the larger of size and the prefix length.
        std::string text = std::to_string(i) + ":";
        text.resize(std::max(size, text.size()), 'm');
        return text;
    }
};

TEST_P(LobbyMessageBounds, OldestGoAndIdsGoOn) {
    const size_t count = GetParam().count;
    const size_t size = GetParam().size;
    for (size_t i = 0; i < count; ++i) {
        facade->GetFacadeScheduler()->Schedule(std::make_shared<LobbyMessageReceivedFacadeEvent>(
            Lobby(3), std::make_shared<LobbyMessage>(Text(i, size), User(9))));
        // The facade queue is drained every 64 messages and after the last one.
        if (i % 64 == 63 || i + 1 == count) RunFacade();
    }
    // kept is the smallest of the count, the message bound and the number of size-byte messages
    // that fit the byte bound, but at least one, so the newest message survives even when one
    // message alone exceeds the byte bound.
    const size_t kept = std::max<size_t>(
        1, std::min({count, LobbyMessageLog::kMaxMessages, LobbyMessageLog::kMaxBytes / size}));
    // For CountBound, count is kMaxMessages + 76. Where the byte bound allows more, kept is
    // kMaxMessages and firstKept is 76.
    const size_t firstKept = count - kept;
    ASSERT_FALSE(listener.calls.empty());
    // Ids keep counting through the drops, so the last call reports id count - 1 with the full
    // size.
    EXPECT_EQ(listener.calls.back(), "OnLobbyMessageReceived(3,9," + std::to_string(count - 1) +
                                         "," + std::to_string(size) + ")");

    std::vector<char> text(size + 1);
    ZentraID sender;
    // The oldest kept message and the newest are both read in full and must match the text sent
    // under their ids.
    for (const size_t id : {firstKept, count - 1}) {
        ASSERT_EQ(matchmaking.GetLobbyMessage(PublicLobby(3), static_cast<uint32_t>(id), sender,
                                              text.data(), static_cast<uint32_t>(text.size())),
                  size)
            << id;
        EXPECT_EQ(std::string(text.data(), size), Text(id, size));
    }
    if (firstKept > 0) {
        // Id 0 and the last dropped id both read as absent, answering 0.
        for (const size_t id : {size_t{0}, firstKept - 1}) {
            EXPECT_EQ(matchmaking.GetLobbyMessage(PublicLobby(3), static_cast<uint32_t>(id), sender,
                                                  text.data(), 8),
                      0u)
                << id;
        }
        // One line at the first drop and at every doubling of the count.
        const size_t lines = output->Count("dropped", vyx::LOG_LEVEL_WARNING);
        EXPECT_GE(lines, 1u);
        EXPECT_LE(lines, 12u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Floods, LobbyMessageBounds,
    ::testing::Values(MessageFlood{"UnderTheBounds", 40, 100},
                      MessageFlood{"CountBound", LobbyMessageLog::kMaxMessages + 76, 8},
                      MessageFlood{"ByteBound", 300, 4000},
                      MessageFlood{"LargestMessages", 20, 64 * 1024}),
    [](const ::testing::TestParamInfo<MessageFlood>& info) { return info.param.name; });

class Networking : public Sides {
protected:
    // Schedules one received packet for the given sender and runs the facade at once, so it is
    // queued when Receive returns.
    void Receive(const std::string& data, uint8_t flags, uint64_t sender = 9) {
        auto packet = std::make_shared<NetworkPacket>(data, flags);
        packet->SetSender(User(sender));
        facade->GetFacadeScheduler()->Schedule(
            std::make_shared<NetworkPacketReceivedFacadeEvent>(packet));
        RunFacade();
    }

    // Both facades share one context: client reads the client queues and server reads the server
    // queues.
    NetworkingFacade client{facade, false};
    NetworkingFacade server{facade, true};
};

TEST_F(Networking, Channel65ReadsChannel1) {
    Receive("abc", 1);
    uint32_t size = 0;
    // The packet was received on channel 1, and asking on channel 65 finds it with size 3.
    EXPECT_TRUE(client.IsP2PPacketAvailable(&size, 65));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(server.IsP2PPacketAvailable(&size, 1));
    char buffer[8] = {};
    ZentraID sender;
    // A read on 65 takes the channel 1 packet together with its sender, after which channel 1 is
    // empty.
    EXPECT_TRUE(client.ReadP2PPacket(buffer, sizeof buffer, &size, sender, 65));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(sender, PublicUser(9));
    EXPECT_FALSE(client.IsP2PPacketAvailable(&size, 1));
}

TEST_F(Networking, SmallBufferTakesThePacketAnyway) {
    Receive(std::string(100, 'p'), 0x80 | 4);
    std::vector<char> buffer(64, 0);
    uint32_t size = 0;
    ZentraID sender;
    // Peek leaves the packet in place. Read then reports the full size of 100, copies only the
    // first 64 bytes and still removes the packet.
    EXPECT_TRUE(server.PeekP2PPacket(buffer.data(), 64, &size, sender, 4));
    EXPECT_TRUE(server.ReadP2PPacket(buffer.data(), 64, &size, sender, 4));
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(std::string(buffer.data(), 64), std::string(64, 'p'));
    EXPECT_FALSE(server.ReadP2PPacket(buffer.data(), 64, &size, sender, 4));
}

TEST_F(Networking, QueuesAreBounded) {
    // kMaxQueuedPacketsPerChannel + 1 packets, named "0" upward, go to channel 2. The oldest, "0",
    // is dropped, so the first read returns "1" and a single warning is logged.
    for (size_t i = 0; i <= kMaxQueuedPacketsPerChannel; ++i) Receive(std::to_string(i), 2);
    EXPECT_EQ(facade->GetIncomingPackets().GetCount(2), kMaxQueuedPacketsPerChannel);
    char buffer[8] = {};
    uint32_t size = 0;
    ZentraID sender;
    ASSERT_TRUE(client.ReadP2PPacket(buffer, sizeof buffer, &size, sender, 2));
    EXPECT_EQ(std::string(buffer, size), "1");
    EXPECT_EQ(output->Count("dropped its oldest packet", vyx::LOG_LEVEL_WARNING), 1u);
}

// Unread channels of one side hold at most the side's byte bound: packets of
// 16 KiB on eight channels, in turn, leave only the newest on each channel,
// and the other side keeps its own packets.
TEST_F(Networking, UnreadChannelsHoldAtMostTheSideBound) {
    constexpr size_t kSize = 16 * 1024;
    constexpr int kChannels = 8;
    constexpr int kRounds = 64;
    // The lobby packets arrive on the server side before and after the flood. The two reads at the
    // end show that the flood did not touch them.
    Receive("lobby-1", 0x80 | 1);
    for (int round = 0; round < kRounds; ++round) {
        for (int channel = 0; channel < kChannels; ++channel) {
            std::string data = std::to_string(round) + ":";
            data.resize(kSize, 'p');
            Receive(data, static_cast<uint8_t>(channel));
        }
    }
    Receive("lobby-2", 0x80 | 1);

    size_t packets = 0;
    size_t bytes = 0;
    int oldestRound = kRounds;
    std::vector<char> buffer(kSize);
    for (int channel = 0; channel < kChannels; ++channel) {
        uint32_t size = 0;
        ZentraID sender;
        int previous = -1;
        while (client.ReadP2PPacket(buffer.data(), kSize, &size, sender,
                                    static_cast<uint8_t>(channel))) {
            // stoi stops at the ':', so the first 8 bytes give the round number, for example
            // "63:ppppp" gives 63.
            const int round = std::stoi(std::string(buffer.data(), 8));
            EXPECT_GT(round, previous) << "channel " << channel;
            previous = round;
            oldestRound = std::min(oldestRound, round);
            ++packets;
            // Each packet counts its size plus the fixed kPacketCost, the same cost used to work
            // out how many 16 KiB packets fit in kMaxBytes.
            bytes += size + IncomingPacketQueues::kPacketCost;
        }
        // Every channel keeps its newest packet, from round 63.
        EXPECT_EQ(previous, kRounds - 1) << "the newest packet of channel " << channel;
    }
    EXPECT_LE(bytes, IncomingPacketQueues::kMaxBytes);
    EXPECT_EQ(packets,
              IncomingPacketQueues::kMaxBytes / (kSize + IncomingPacketQueues::kPacketCost));
    // With packets spread evenly over 8 channels, no kept packet is older than about packets / 8
    // rounds back from the last one.
    EXPECT_GE(oldestRound, kRounds - static_cast<int>(packets) / kChannels - 1);
    EXPECT_GE(output->Count("dropped", vyx::LOG_LEVEL_WARNING), 1u);

    char text[8] = {};
    uint32_t size = 0;
    ZentraID sender;
    ASSERT_TRUE(server.ReadP2PPacket(text, sizeof text, &size, sender, 1));
    EXPECT_EQ(std::string(text, size), "lobby-1");
    ASSERT_TRUE(server.ReadP2PPacket(text, sizeof text, &size, sender, 1));
    EXPECT_EQ(std::string(text, size), "lobby-2");
}

// A listener that does not read leaves the older packets alone: only the
// packet it was told about leaves the queue.
TEST_F(Networking, ListenerTakesOnlyItsOwnPacket) {
    // "old" is queued before the listener exists, so the listener is never told about it.
    Receive("old", 3);
    struct Quiet : zentra::api::INetworkingListener {
        void OnP2PPacketAvailable(uint32_t size, uint8_t channel) override {
            seen.push_back({size, channel});
        }
        std::vector<std::pair<uint32_t, uint8_t>> seen;
    } quiet;
    facade->GetListenerRegistry()->Register(9, &quiet);
    Receive("newer", 3);
    Receive("lobby", 0x80 | 3);
    facade->GetListenerRegistry()->Unregister(9, &quiet);
    // Only "newer" (5 bytes, channel 3) is reported. The lobby packet on the server side does not
    // reach this listener.
    EXPECT_EQ(quiet.seen, (std::vector<std::pair<uint32_t, uint8_t>>{{5, 3}}));
    char buffer[8] = {};
    uint32_t size = 0;
    ZentraID sender;
    // The packet the listener was told about, "newer", has been taken from the queue, while "old"
    // is still there to be read.
    ASSERT_TRUE(client.ReadP2PPacket(buffer, sizeof buffer, &size, sender, 3));
    EXPECT_EQ(std::string(buffer, size), "old");
    EXPECT_FALSE(client.IsP2PPacketAvailable(&size, 3));
    EXPECT_TRUE(server.IsP2PPacketAvailable(&size, 3));
}

TEST_F(Networking, SendsLeaveAsOneBatch) {
    // Both sends only buffer and answer true. Nothing is scheduled until SendPendingPackets.
    EXPECT_TRUE(client.SendP2PPacket(PublicUser(9), "ab", 2, zentra::api::P2P_SEND_RELIABLE, 6));
    EXPECT_TRUE(client.SendP2PPacket(PublicUser(9), "c", 1, zentra::api::P2P_SEND_UNRELIABLE, 0));
    client.SendPendingPackets();
    // The second flush finds nothing pending, so one send operation carries both packets.
    client.SendPendingPackets();
    RunInternal();
    // One send operation for both packets; without a lobby it sends nothing.
    EXPECT_EQ(output->CountIn("SendPacketsOperation", "NotifyFinished"), 1u) << output->Dump();
    EXPECT_EQ(output->CountIn("PacketsSender", "PacketsSender"), 1u);
}

TEST_F(Networking, Pings) {
    facade->SetZentraID(User(8));
    // The signed-in user's ping to itself is 0. An unknown user, or a lobby with no cached record,
    // answers -1.
    EXPECT_EQ(client.GetPingWith(PublicUser(8)), 0);
    EXPECT_EQ(client.GetPingWith(PublicUser(9)), -1);
    EXPECT_EQ(client.GetPingWith(PublicLobby(3)), -1);
    auto table = std::make_shared<FacadeContext::PingTable>();
    (*table)[User(9)] = 31;
    facade->SetPingTable(table);
    facade->GetLobbyCache()->Put(MakeLobby(3, 2, {{1, 8}, {2, 9}}));
    // Lobby 3 is owned by member 2 (user 9), and the lobby's ping is that owner's 31.
    EXPECT_EQ(client.GetPingWith(PublicLobby(3)), 31);
    EXPECT_EQ(ThrownMessage([&] { client.GetPingWith(ZentraID()); }), "Input ZentraID is invalid");
}

class UserFacadeTest : public Sides {
protected:
    UserFacade user{facade};
};

TEST_F(UserFacadeTest, SignedInStateAndData) {
    EXPECT_FALSE(user.SignedIn());
    // Before sign-in the id is still of user type, with real id 0. A missing key reads as "".
    EXPECT_EQ(user.GetZentraID().GetIdType(), ZentraID::TYPE_USER);
    EXPECT_EQ(user.GetZentraID().GetRealId(), 0u);
    EXPECT_STREQ(user.GetUserData("missing"), "");

    vyx::Properties data;
    data.Set("k", "abcdef");
    facade->SetUserData(data);
    char key[4] = "zz";
    char value[4] = "zz";
    // "abcdef" in a 4-byte buffer becomes "abc" plus the terminator. The key "k" fits.
    EXPECT_TRUE(user.GetUserDataByIndex(0, key, 4, value, 4));
    EXPECT_STREQ(key, "k");
    EXPECT_STREQ(value, "abc");
    char untouched[4] = "zz";
    // There is no index 1, so the call answers false and leaves both buffers as they were.
    EXPECT_FALSE(user.GetUserDataByIndex(1, untouched, 4, untouched, 4));
    EXPECT_STREQ(untouched, "zz");
}

TEST_F(UserFacadeTest, ChangesLeaveAsOneEvent) {
    // A flush with nothing pending schedules nothing, so the one event counted below comes from
    // the second flush.
    user.SendPendingUserData();
    user.SetUserData("a", "1");
    user.SetUserData("a", "2");
    user.DeleteUserData("b");
    user.SetUserData("c", nullptr);
    // Pending user data is not readable before it is sent.
    EXPECT_STREQ(user.GetUserData("a"), "");
    user.SendPendingUserData();
    user.SendPendingUserData();
    EXPECT_EQ(Scheduled("SetUserDataInternalEvent"), 1u);
    EXPECT_EQ(Scheduled("SetUserDataInternalEvent: keyValue pairs count=3"), 1u);
}

// No event's text carries a login, a password or a persona name.
TEST_F(UserFacadeTest, SignInTextsAreRedacted) {
    user.SignInWithCredentials("alice@example.org", "hunter2");
    const char ticket[4] = {1, 0, 0, 2};
    user.SignInWithSteam(ticket, 4, "Alice Persona");
    EXPECT_EQ(Scheduled("SignInWithCredentialsInternalEvent: login=<redacted>"), 1u);
    EXPECT_EQ(Scheduled("encryptedAppTicketLength=4, personaName=<redacted>"), 1u);
    // Every captured log line is searched, not only the scheduled event text, for the login, the
    // password and the persona name.
    for (const auto& line : output->Lines()) {
        EXPECT_EQ(line.message.find("alice@example.org"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("hunter2"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("Alice Persona"), std::string::npos) << line.message;
    }
}

TEST_F(Sides, FriendsAndLogger) {
    FriendsFacade friends(facade);
    // Reading the persona name before any sign-in throws the unauthorized-access error.
    try {
        friends.GetPersonaName();
        ADD_FAILURE() << "no error";
    } catch (const zentra::api::FacadeUnauthorizedAccessError& error) {
        EXPECT_EQ(error.ToString(false), "ZentraUnauthorizedAccessError: Not signed in");
    }
    vyx::ContextLogger logger("FacadeScheduler", root);
    // After a sign-in and then a lost sign-in, the persona name stays readable.
    AuthSuccessFacadeEvent(User(7), "Alice").Dispatch(logger, facade.get());
    AuthLostFacadeEvent().Dispatch(logger, facade.get());
    EXPECT_STREQ(friends.GetPersonaName(), "Alice");

    LoggerFacade external(facade);
    // The caller's format string is applied. A "%n%n" passed as an argument to "%s" is logged as
    // plain text.
    external.Info("value %d", 2);
    external.Info("%s", "%n%n");
    EXPECT_EQ(output->CountIn("External", "value 2"), 1u);
    EXPECT_EQ(output->CountIn("External", "%n%n"), 1u);
}

TEST(LobbyFilters, AccessorsByKind) {
    using namespace zentra::common;
    // A near-value filter carries only an int. Asking it for a comparison type or a string throws
    // NotImplementedError, as the wrong getter does on the other kinds.
    const NearValueLobbyFilter near("elo", -3);
    EXPECT_EQ(near.GetIntValue(), -3);
    EXPECT_EQ(near.GetType(), kLobbyFilterNearValue);
    try {
        near.GetComparisonType();
        ADD_FAILURE() << "no error";
    } catch (const vyx::NotImplementedError& error) {
        EXPECT_EQ(error.ToString(true), "NotImplementedError");
    }
    EXPECT_THROW(near.GetStringValue(), vyx::NotImplementedError);
    EXPECT_THROW(StringLobbyFilter("a", "b", 1).GetIntValue(), vyx::NotImplementedError);
    EXPECT_THROW(NumericalLobbyFilter("a", 1, 1).GetStringValue(), vyx::NotImplementedError);
    // A numerical comparison of 9 reads as Equal, and a string comparison of 5 reads as
    // LessOrEqual.
    EXPECT_EQ(NumericalLobbyFilter("a", 1, 9).GetComparisonType(), kLobbyComparisonEqual);
    EXPECT_EQ(StringLobbyFilter("a", "b", 5).GetComparisonType(), kLobbyComparisonLessOrEqual);
}

TEST(LobbyFilters, LessIsAStrictOrderAndTheSetKeepsEveryFilter) {
    using namespace zentra::common;
    // Listed in ascending order: by key first, then by kind (string, numerical, near), then by
    // value, then by comparison type. For example, ("a","x",1) comes before ("a","y",0).
    const std::vector<LobbyFilterPtr> ordered = {
        std::make_shared<StringLobbyFilter>("a", "x", 0),
        std::make_shared<StringLobbyFilter>("a", "x", 1),
        std::make_shared<StringLobbyFilter>("a", "y", 0),
        std::make_shared<NumericalLobbyFilter>("a", -1, 0),
        std::make_shared<NumericalLobbyFilter>("a", 2, 0),
        std::make_shared<NearValueLobbyFilter>("a", 0),
        std::make_shared<StringLobbyFilter>("b", "a", 0),
    };
    for (size_t i = 0; i < ordered.size(); ++i) {
        for (size_t j = 0; j < ordered.size(); ++j) {
            // Less must be true exactly when i < j. This checks every pair, including each filter
            // with itself.
            EXPECT_EQ(ordered[i]->Less(*ordered[j]), i < j) << i << " " << j;
        }
    }
    LobbyFilterSet set;
    // Two filters that compare equal under Less are both kept, so the set's size is 2.
    set.insert(std::make_shared<NumericalLobbyFilter>("n", 1, 0));
    set.insert(std::make_shared<NumericalLobbyFilter>("n", 1, 0));
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
