// The fifteen facade event kinds: what each writes into the facade context,
// which listener it calls and its trace text.
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Api/FacadeEvents.h"
#include "tests/ZentraPeer/api/ApiTestSupport.h"

namespace {

using namespace apitest;
using namespace zentra::peer;
using namespace zentra::peer::facade;

// One event kind under test. setUp optionally fills the context beforehand. make builds the event.
// traced is the expected IsLogged answer and text the expected ToString. calls lists the listener
// calls in order. check optionally inspects the context after dispatch.
struct EventCase {
    std::string name;
    std::function<void(FacadeContext&)> setUp;
    std::function<std::shared_ptr<FacadeEvent>()> make;
    bool traced;
    std::string text;
    std::vector<std::string> calls;
    std::function<void(FacadeContext&)> check;
};

// In the cases below, flags 5 reads back as channel 5 with isToServer 0, and 0x80 | 2 as channel 2
// with isToServer 1.
std::shared_ptr<NetworkPacket> Packet(const std::string& data, uint8_t flags, uint64_t sender) {
    auto packet = std::make_shared<NetworkPacket>(data, flags);
    packet->SetSender(User(sender));
    return packet;
}

const std::vector<EventCase>& Cases() {
    // Built once on the first call. The reference it returns stays valid for as long as ValuesIn
    // and the tests read it.
    static const std::vector<EventCase> cases = {
        {"auth success",
         nullptr,
         [] { return std::make_shared<AuthSuccessFacadeEvent>(User(7), "Alice"); },
         true,
         "AuthSuccessFacadeEvent: userID=7, username=<redacted>",
         {"OnAuthSuccess()"},
         [](FacadeContext& c) {
             // A successful sign-in writes both the id and the persona name into the context. Only
             // the trace text hides the name.
             EXPECT_EQ(c.GetZentraID(), User(7));
             EXPECT_EQ(c.GetPersonaName(), "Alice");
         }},
        {"auth failure",
         nullptr,
         [] { return std::make_shared<AuthFailureFacadeEvent>(5); },
         true,
         "AuthFailureFacadeEvent: reason=5",
         {"OnAuthFailure(5)"},
         [](FacadeContext& c) { EXPECT_FALSE(c.GetZentraID().IsValid()); }},
        {"auth lost",
         nullptr,
         [] { return std::make_shared<AuthLostFacadeEvent>(); },
         true,
         "AuthLostFacadeEvent",
         {"OnAuthLost()"},
         nullptr},
        {"leave lobby",
         [](FacadeContext& c) {
             // The lobby is put in all three places (cache, entered set, message log), so that the
             // check can show that leaving clears each one.
             c.GetLobbyCache()->Put(MakeLobby(3, 1, {{1, 8}}));
             c.GetEnteredLobbies().insert(Lobby(3));
             c.GetLobbyMessages()[Lobby(3)].Append(std::make_shared<LobbyMessage>("x", User(8)), 1);
         },
         [] { return std::make_shared<LeaveLobbyFacadeEvent>(Lobby(3)); },
         true,
         "LeaveLobbyFacadeEvent: lobbyID=3",
         {"OnLobbyLeft(3,0)"},
         [](FacadeContext& c) {
             // After the leave the lobby is gone from the entered set, its cached record is
             // dropped and its message log is removed.
             EXPECT_EQ(c.GetEnteredLobbies().count(Lobby(3)), 0u);
             EXPECT_FALSE(c.GetLobbyCache()->Find(Lobby(3)));
             EXPECT_EQ(c.GetLobbyMessages().count(Lobby(3)), 0u);
         }},
        {"lobby created",
         nullptr,
         [] {
             // A created lobby is both cached and entered. createResult 0 is the success value
             // these cases use.
             return std::make_shared<LobbyCreatedFacadeEvent>(MakeLobby(3, 1, {{1, 8}}), 0);
         },
         true,
         "LobbyCreatedFacadeEvent: lobbyID=3, createResult=0",
         {"OnLobbyCreated(3,0)"},
         [](FacadeContext& c) {
             EXPECT_TRUE(c.GetLobbyCache()->Find(Lobby(3)));
             EXPECT_EQ(c.GetEnteredLobbies().count(Lobby(3)), 1u);
         }},
        {"lobby creation failed",
         nullptr,
         [] { return std::make_shared<LobbyCreatedFacadeEvent>(nullptr, 1); },
         true,
         "LobbyCreatedFacadeEvent: lobbyID=0, createResult=1",
         {"OnLobbyCreated(0,1)"},
         [](FacadeContext& c) {
             // With a null lobby and result 1 the text shows lobbyID 0, and the context gains no
             // cached or entered lobby.
             EXPECT_EQ(c.GetLobbyCache()->GetCount(), 0u);
             EXPECT_TRUE(c.GetEnteredLobbies().empty());
         }},
        {"lobby entered",
         nullptr,
         [] {
             // lobbyMemberCount in the text comes from the two members in the record that was
             // passed in.
             return std::make_shared<LobbyEnteredFacadeEvent>(Lobby(3),
                                                              MakeLobby(3, 1, {{1, 8}, {2, 9}}), 0);
         },
         true,
         "LobbyEnteredFacadeEvent: lobbyID=3, enterResult=0, lobbyMemberCount=2",
         {"OnLobbyEntered(3,0)"},
         [](FacadeContext& c) { EXPECT_EQ(c.GetEnteredLobbies().count(Lobby(3)), 1u); }},
        {"lobby entry failed",
         nullptr,
         [] { return std::make_shared<LobbyEnteredFacadeEvent>(Lobby(3), nullptr, 2); },
         true,
         "LobbyEnteredFacadeEvent: lobbyID=3, enterResult=2, lobbyMemberCount=0",
         {"OnLobbyEntered(3,2)"},
         [](FacadeContext& c) { EXPECT_TRUE(c.GetEnteredLobbies().empty()); }},
        {"lobby list",
         nullptr,
         [] {
             // Two lobbies and a false failure flag give lobbiesCount=2 and result=0. The check
             // then shows that the context no longer holds the list once dispatch returns.
             auto list = std::make_shared<LobbyList>();
             list->Add(MakeLobby(3, 1, {}));
             list->Add(MakeLobby(4, 1, {}));
             return std::make_shared<LobbyListFacadeEvent>(list, false);
         },
         true,
         "LobbyListFacadeEvent: lobbiesCount=2, result=0",
         {"OnLobbyList(2,0)"},
         [](FacadeContext& c) { EXPECT_FALSE(c.GetLobbyList()); }},
        {"lobby list failed",
         nullptr,
         [] { return std::make_shared<LobbyListFacadeEvent>(nullptr, true); },
         true,
         "LobbyListFacadeEvent: lobbiesCount=0, result=1",
         {"OnLobbyList(0,1)"},
         nullptr},
        {"lobby data notify",
         nullptr,
         [] { return std::make_shared<LobbyDataNotifyFacadeEvent>(Lobby(3), vyx::UserID()); },
         true,
         "LobbyDataNotifyFacadeEvent: lobbyID=3, userID=0",
         {"OnLobbyDataUpdated(3,0)"},
         [](FacadeContext& c) { EXPECT_EQ(c.GetLobbyCache()->GetCount(), 0u); }},
        {"lobby data updated",
         nullptr,
         [] {
             // An update carries a full lobby record and caches it. The notify case above, with an
             // empty user, leaves the cache empty.
             return std::make_shared<LobbyDataUpdatedFacadeEvent>(MakeLobby(3, 1, {{1, 9}}),
                                                                  User(9));
         },
         true,
         "LobbyDataUpdatedFacadeEvent: lobbyID=3, userID=9, lobbyMemberCount=1",
         {"OnLobbyDataUpdated(3,9)"},
         [](FacadeContext& c) { EXPECT_TRUE(c.GetLobbyCache()->Find(Lobby(3))); }},
        {"member left",
         nullptr,
         [] {
             // stateChanged 2 is passed through to the listener as given. The record holds both
             // members when it is dispatched.
             return std::make_shared<LobbyMemberStateChangedFacadeEvent>(
                 MakeLobby(3, 1, {{1, 8}, {2, 9}}), User(9), 2);
         },
         true,
         "LobbyMemberStateChangedFacadeEvent: lobbyID=3, userID=9, stateChanged=2, "
         "lobbyMemberCount=2",
         {"OnLobbyMemberStateChanged(3,9,2)"},
         [](FacadeContext& c) {
             // The departed member leaves the cached record after the callback.
             ASSERT_TRUE(c.GetLobbyCache()->Find(Lobby(3)));
             // The record had members 8 and 9 before dispatch; one member, the departed user 9, is
             // removed from the cached record after the callback.
             EXPECT_EQ(c.GetLobbyCache()->Find(Lobby(3))->GetMembers().size(), 1u);
         }},
        {"lobby message",
         nullptr,
         [] {
             // The first message of a lobby gets id 0. Its content length of 5 is passed to the
             // listener as the last argument, and the event is not traced.
             return std::make_shared<LobbyMessageReceivedFacadeEvent>(
                 Lobby(3), std::make_shared<LobbyMessage>("hello", User(9)));
         },
         false,
         "LobbyMessageReceivedFacadeEvent: lobbyID=3, sender=9, contentLength=5",
         {"OnLobbyMessageReceived(3,9,0,5)"},
         [](FacadeContext& c) { EXPECT_EQ(c.GetLobbyMessages()[Lobby(3)].GetCount(), 1u); }},
        {"owner changed",
         nullptr,
         [] {
             // The owner-changed record names member 2 (user 9) as owner, and the event caches
             // that record.
             return std::make_shared<LobbyOwnerChangedFacadeEvent>(
                 MakeLobby(3, 2, {{1, 8}, {2, 9}}), User(9));
         },
         true,
         "LobbyOwnerChangedFacadeEvent: lobbyID=3, newOwnerID=9, lobbyMemberCount=2",
         {"OnLobbyOwnerChanged(3,9)"},
         [](FacadeContext& c) { EXPECT_TRUE(c.GetLobbyCache()->Find(Lobby(3))); }},
        {"packet",
         nullptr,
         [] { return std::make_shared<NetworkPacketReceivedFacadeEvent>(Packet("abc", 5, 9)); },
         false,
         "NetworkPacketReceivedFacadeEvent: sender=9, channel=5, isToServer=0, contentLength=3",
         {},
         [](FacadeContext& c) {
             // Without the 0x80 bit the packet lands in the client queue for its channel. The
             // listener list stays empty because no networking listener is named in calls.
             EXPECT_EQ(c.GetIncomingPackets().GetCount(5), 1u);
             EXPECT_EQ(c.GetServerIncomingPackets().GetCount(5), 0u);
         }},
        {"packet to the lobby",
         nullptr,
         [] {
             // With 0x80 set the packet goes to the server-side queue of channel 2 instead.
             return std::make_shared<NetworkPacketReceivedFacadeEvent>(Packet("abcd", 0x80 | 2, 9));
         },
         false,
         "NetworkPacketReceivedFacadeEvent: sender=9, channel=2, isToServer=1, contentLength=4",
         {},
         [](FacadeContext& c) {
             EXPECT_EQ(c.GetServerIncomingPackets().GetCount(2), 1u);
             EXPECT_EQ(c.GetIncomingPackets().GetCount(2), 0u);
         }},
        {"pings",
         nullptr,
         [] {
             // The ping table maps users to ping values. The expected text lists 9 first and 11
             // second, matching the order the table yields them in.
             auto table = std::make_shared<FacadeContext::PingTable>();
             (*table)[User(9)] = 42;
             (*table)[User(11)] = 7;
             return std::make_shared<UpdatePingsFacadeEvent>(table);
         },
         false,
         "UpdatePingsFacadeEvent: pings=(9->42, 11->7)",
         {},
         [](FacadeContext& c) {
             // The dispatched table replaces the context's ping table, so user 9 reads back as 42.
             ASSERT_TRUE(c.GetPingTable());
             EXPECT_EQ(c.GetPingTable()->at(User(9)), 42u);
         }},
        {"user data",
         nullptr,
         [] {
             // Two properties give the text "UserData entries: 2". The values themselves are
             // copied into the context.
             vyx::Properties data;
             data.Set("a", "1");
             data.Set("b", "2");
             return std::make_shared<UpdateUserDataFacadeEvent>(data);
         },
         true,
         "UpdateUserDataFacadeEvent: UserData entries: 2",
         {"OnUserDataUpdated()"},
         [](FacadeContext& c) { EXPECT_EQ(c.GetUserData().Get("b"), "2"); }},
    };
    return cases;
}

// Sides supplies the facade context, the recording listener and the root logger that the test body
// uses.
class FacadeEventKinds : public Sides, public ::testing::WithParamInterface<EventCase> {};

TEST_P(FacadeEventKinds, CacheListenerAndText) {
    const EventCase& c = GetParam();
    // setUp runs before make, so events built from a lobby id meet an already prepared context.
    if (c.setUp) c.setUp(*facade);
    const std::shared_ptr<FacadeEvent> event = c.make();
    EXPECT_EQ(event->IsLogged(), c.traced);
    EXPECT_EQ(event->ToString(), c.text);
    // rfind with start position 0 returns 0 only when the text begins with the event's name.
    EXPECT_EQ(event->ToString().rfind(event->GetName(), 0), 0u);

    vyx::ContextLogger logger("FacadeScheduler", root);
    // Dispatch both writes into the context and calls the listeners, so the expected calls and the
    // check are both judged after this single call.
    event->Dispatch(logger, facade.get());
    EXPECT_EQ(listener.calls, c.calls);
    if (c.check) c.check(*facade);
}

INSTANTIATE_TEST_SUITE_P(All, FacadeEventKinds, ::testing::ValuesIn(Cases()), [](const auto& info) {
    std::string name;
    // Test names must be made of letters, digits and underscores, so every other character becomes
    // '_'. For example, "lobby list failed" becomes lobby_list_failed.
    for (char ch : info.param.name) name += std::isalnum(ch) ? ch : '_';
    return name;
});

// The data of a lobby stays readable while OnLobbyLeft runs; the lobby list
// only while OnLobbyList runs; a departed member is still listed during its
// callback.
TEST_F(Sides, CachesDuringCallbacks) {
    vyx::ContextLogger logger("FacadeScheduler", root);
    // Lobby 3 is owned by member 1 (user 8) and has two members. Its "mode" property is read back
    // later from inside OnLobbyLeft.
    auto lobby = MakeLobby(3, 1, {{1, 8}, {2, 9}});
    lobby->GetProperties().Set("mode", "vs");
    facade->GetLobbyCache()->Put(lobby);
    facade->GetEnteredLobbies().insert(Lobby(3));

    size_t membersDuring = 0;
    // The hook runs inside the callback, so membersDuring records the cached record's member count
    // at that moment.
    listener.onMemberState = [&] {
        membersDuring = facade->GetLobbyCache()->Find(Lobby(3))->GetMembers().size();
    };
    // User 9 leaves with state 4. The record still lists both members while the listener runs and
    // loses the departed one afterwards.
    LobbyMemberStateChangedFacadeEvent(lobby, User(9), 4).Dispatch(logger, facade.get());
    EXPECT_EQ(membersDuring, 2u);
    EXPECT_EQ(facade->GetLobbyCache()->Find(Lobby(3))->GetMembers().size(), 1u);

    std::string dataDuring;
    listener.onLobbyLeft = [&] {
        // The leave removes the cached record, but only after OnLobbyLeft returns, so the property
        // is still readable inside the callback.
        dataDuring = facade->GetLobbyCache()->Find(Lobby(3))->GetProperties().Get("mode");
    };
    LeaveLobbyFacadeEvent(Lobby(3)).Dispatch(logger, facade.get());
    EXPECT_EQ(dataDuring, "vs");

    auto list = std::make_shared<LobbyList>();
    list->Add(MakeLobby(5, 1, {}));
    bool listDuring = false;
    // The list is set in the context only for the duration of OnLobbyList. After dispatch
    // GetLobbyList answers null.
    listener.onLobbyList = [&] { listDuring = facade->GetLobbyList() != nullptr; };
    LobbyListFacadeEvent(list, false).Dispatch(logger, facade.get());
    EXPECT_TRUE(listDuring);
    EXPECT_FALSE(facade->GetLobbyList());
}

// Message ids count from 0 per lobby and start again after the lobby was left.
TEST_F(Sides, MessageIdsPerLobby) {
    vyx::ContextLogger logger("FacadeScheduler", root);
    auto message = [](const char* text) { return std::make_shared<LobbyMessage>(text, User(9)); };
    // Messages "a" and "bb" get ids 0 and 1. After the leave, "c" starts again at id 0. The last
    // number in each call is the message length.
    LobbyMessageReceivedFacadeEvent(Lobby(3), message("a")).Dispatch(logger, facade.get());
    LobbyMessageReceivedFacadeEvent(Lobby(3), message("bb")).Dispatch(logger, facade.get());
    LeaveLobbyFacadeEvent(Lobby(3)).Dispatch(logger, facade.get());
    LobbyMessageReceivedFacadeEvent(Lobby(3), message("c")).Dispatch(logger, facade.get());
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"OnLobbyMessageReceived(3,9,0,1)",
                                        "OnLobbyMessageReceived(3,9,1,2)", "OnLobbyLeft(3,0)",
                                        "OnLobbyMessageReceived(3,9,0,1)"}));
}

// Registering twice calls once; one Unregister removes it.
TEST_F(Sides, RegisteringTwiceCallsOnce) {
    vyx::ContextLogger logger("FacadeScheduler", root);
    // The same pointer is registered again under key 7. A single AuthLost still produces exactly
    // one recorded call.
    facade->GetListenerRegistry()->Register(7, static_cast<zentra::api::IAuthListener*>(&listener));
    AuthLostFacadeEvent().Dispatch(logger, facade.get());
    EXPECT_EQ(listener.calls.size(), 1u);
    // After one Unregister the next AuthLost records nothing, so the count stays at 1.
    facade->GetListenerRegistry()->Unregister(7,
                                              static_cast<zentra::api::IAuthListener*>(&listener));
    AuthLostFacadeEvent().Dispatch(logger, facade.get());
    EXPECT_EQ(listener.calls.size(), 1u);
}

// A packet of another INetworkPacket kind than the library's own.
class ForeignPacket : public zentra::peer::INetworkPacket {
public:
    // Points into bytes, so a change to bytes after queuing would show through any queued packet
    // that shares this object rather than copying it.
    const uint8_t* GetData() const override {
        return reinterpret_cast<const uint8_t*>(bytes.data());
    }
    uint32_t GetSize() const override { return static_cast<uint32_t>(bytes.size()); }
    // The channel is fixed at 7, and both IsFromServer and IsToLobby answer true.
    uint8_t GetChannel() const override { return 7; }
    bool IsFromServer() const override { return true; }
    bool IsToLobby() const override { return true; }
    vyx::ZentraID GetSender() const override { return User(9); }
    // A public member, so the test can overwrite the content after the packet has been queued.
    std::string bytes = "xyz";
};

// The lobby side's events: the library's own packet is queued as it is; a
// packet of another kind is queued as a copy with the same bytes, channel,
// flags and sender.
TEST_F(Sides, LobbyEventFactoryQueuesPacketsForTheCaller) {
    vyx::ContextLogger logger("FacadeScheduler", root);
    LobbyFacadeEventFactory factory;
    // flags 0x80 | 2 send the library's own packet to the server queue of channel 2.
    auto own = Packet("abc", 0x80 | 2, 9);
    factory.CreateNetworkPacketReceivedEvent(own)->Dispatch(logger, facade.get());
    ASSERT_EQ(facade->GetServerIncomingPackets().GetCount(2), 1u);
    // The queued entry is the same shared pointer that was passed in, not a copy.
    EXPECT_EQ(*facade->GetServerIncomingPackets().Front(2), own);

    auto foreign = std::make_shared<ForeignPacket>();
    factory.CreateNetworkPacketReceivedEvent(foreign)->Dispatch(logger, facade.get());
    ASSERT_EQ(facade->GetServerIncomingPackets().GetCount(7), 1u);
    const auto copy = *facade->GetServerIncomingPackets().Front(7);
    // The source is overwritten after queuing, and the queued copy still reads "xyz", so the copy
    // holds its own bytes.
    foreign->bytes = "---";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy->GetData()), copy->GetSize()), "xyz");
    // The low bits carry channel 7, and 0x80 and 0x40 are set as well. This packet answers true to
    // both IsFromServer and IsToLobby.
    EXPECT_EQ(copy->GetFlags(), 0x80 | 0x40 | 7);
    EXPECT_EQ(copy->GetSender(), User(9));

    // The leave resets the message ids of lobby 3, so the following message is reported with id 0
    // and length 2.
    factory.CreateLeaveLobbyEvent(Lobby(3))->Dispatch(logger, facade.get());
    factory
        .CreateLobbyMessageReceivedEvent(Lobby(3), std::make_shared<LobbyMessage>("hi", User(9)))
        ->Dispatch(logger, facade.get());
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"OnLobbyLeft(3,0)", "OnLobbyMessageReceived(3,9,0,2)"}));
}

}  // namespace
