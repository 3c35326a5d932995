// The lobby data set operations and the lobby data manager on lobby contexts
// with stand-in clients: what reaches the web service and the members, when
// each step finishes, refused and unanswered changes undone, the owner rule,
// and which received data is stored and reported to the caller.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Lobby/LobbyDataManager.h"
#include "ZentraPeer/Source/Lobby/LobbySetDataOperations.h"
#include "tests/ZentraPeer/lobby/LobbyClientFakes.h"

namespace {

using lobbytest::LobbyOf;
using lobbytest::UserOf;
using lobbytest::Values;
using zentra::common::ILobbyMembersClientListener;
using zentra::common::IPeerMultiplayerWebApiLobbyMemberPropertiesListener;
using zentra::common::IPeerMultiplayerWebApiLobbyPropertiesListener;
using zentra::peer::LobbyDataChanges;
using zentra::peer::LobbySetDataOperation;
using zentra::peer::LobbySetMemberDataOperation;

// Lobby 5 with member 11 as its owner and member 12 as a guest; the expected request, log and
// event strings below are built from these numbers, such as "member 5/12".
constexpr std::uint64_t kLobby = 5;
constexpr std::uint64_t kOwner = 11;
constexpr std::uint64_t kGuest = 12;

// Each helper starts one operation or delivers one notification through the fake clients, then
// calls Pass so that the work this queues has run before the test checks.
class LobbyDataSet : public lobbytest::FakeClientsFixture {
protected:
    // Builds the lobby-data operation for the given lobby and hands it to Run; the returned
    // pointer lets the test follow its state afterwards.
    std::shared_ptr<LobbySetDataOperation> SetData(const LobbyDataChanges& changes,
                                                   std::uint64_t lobby = kLobby) {
        auto op =
            std::make_shared<LobbySetDataOperation>(root_, peer_.get(), LobbyOf(lobby), changes);
        Run(op);
        return op;
    }
    std::shared_ptr<LobbySetMemberDataOperation> SetMemberData(const LobbyDataChanges& changes,
                                                               std::uint64_t lobby = kLobby) {
        auto op = std::make_shared<LobbySetMemberDataOperation>(root_, peer_.get(), LobbyOf(lobby),
                                                                changes);
        Run(op);
        return op;
    }
    // Delivers the web service's success or refusal for lobby 5, which is the answer a running
    // lobby-data step waits for.
    void WebAnswersLobby(bool success) {
        Notify<IPeerMultiplayerWebApiLobbyPropertiesListener>(
            [success](IPeerMultiplayerWebApiLobbyPropertiesListener* l) {
                success ? l->OnSetLobbyPropertiesSuccess(LobbyOf(kLobby))
                        : l->OnSetLobbyPropertiesFailure(LobbyOf(kLobby));
            });
        Pass();
    }
    // The member answer also names a member, so the tests can aim it at the guest or at the owner.
    void WebAnswersMember(bool success, std::uint64_t member) {
        Notify<IPeerMultiplayerWebApiLobbyMemberPropertiesListener>(
            [success, member](IPeerMultiplayerWebApiLobbyMemberPropertiesListener* l) {
                const vyx::LobbyMemberID id(member);
                success ? l->OnSetLobbyMemberPropertiesSuccess(LobbyOf(kLobby), id)
                        : l->OnSetLobbyMemberPropertiesFailure(LobbyOf(kLobby), id);
            });
        Pass();
    }
    // Sends lobby data back with empty properties and a maximum of 4; the tests vary only the
    // lobby id.
    void LobbyDataComesBack(std::uint64_t lobby) {
        Notify<ILobbyMembersClientListener>([lobby](ILobbyMembersClientListener* l) {
            l->OnLobbyPropertiesChanged(LobbyOf(lobby), vyx::Properties(), 4);
        });
        Pass();
    }
    // The data defaults to empty; the tests vary the lobby and the member to show which copy a
    // step accepts.
    void MemberDataComesBack(std::uint64_t lobby, std::uint64_t member,
                             const vyx::Properties& data = {}) {
        Notify<ILobbyMembersClientListener>([&](ILobbyMembersClientListener* l) {
            l->OnLobbyMemberPropertiesChanged(LobbyOf(lobby), vyx::LobbyMemberID(member), data);
        });
        Pass();
    }
};

TEST_F(LobbyDataSet, OwnerChangeGoesToTheServiceInOneRequestThenToTheMembers) {
    auto& clients = Enter(kLobby, kOwner, {{kOwner, 1}, {kGuest, 2}}, kOwner);
    Record(kLobby).GetProperties().Set("old", "x");
    // With its mark reset, "old" is stored data that the request below deletes, not a pending
    // change of its own.
    Record(kLobby).GetProperties().ResetChanged();
    auto op = SetData({{"start", "1"}, {"map", "2"}, {"old", ""}});
    // Name order; the empty value deletes.
    EXPECT_EQ(web_->requests, std::vector<std::string>{"lobby 5: map=2 start=1 -old"});
    // The record already shows the change before the service answers, and no member has been told
    // yet.
    EXPECT_EQ(Values(Record(kLobby).GetProperties()), "map=2 start=1");
    EXPECT_EQ(lobbytest::Changes(Record(kLobby).GetProperties()), "") << "marks cleared";
    EXPECT_TRUE(clients.calls.empty());

    // Only after the service accepts is the data broadcast to the members; the step then waits for
    // that broadcast to come back for lobby 5.
    WebAnswersLobby(true);
    EXPECT_EQ(clients.calls, std::vector<std::string>{"broadcast lobby data"});
    // Another lobby's copy leaves the step waiting.
    LobbyDataComesBack(kLobby + 1);
    EXPECT_TRUE(op->IsRunning());
    LobbyDataComesBack(kLobby);
    EXPECT_EQ(op->GetState(), zentra::peer::InternalOperation::kFinished);
    // Nothing is left queued once the step has finished.
    EXPECT_EQ(Queued(), 0u);
    EXPECT_TRUE(events_->dispatched.empty()) << "the operation raises no event itself";
}

// Member 12 is a guest with 11 as owner, so the step fails at once: one warning, no request, no
// broadcast, an empty record and no event.
TEST_F(LobbyDataSet, ANonOwnerCannotChangeLobbyData) {
    auto& clients = Enter(kLobby, kGuest, {{kOwner, 1}, {kGuest, 2}}, kOwner);
    auto op = SetData({{"start", "1"}});
    EXPECT_EQ(op->GetState(), zentra::peer::InternalOperation::kFailed);
    EXPECT_EQ(output_->Count("Try to set data to lobby 5 which we are not the owner",
                             vyx::LOG_LEVEL_WARNING),
              1u);
    EXPECT_TRUE(web_->requests.empty());
    EXPECT_TRUE(clients.calls.empty());
    EXPECT_TRUE(Record(kLobby).GetProperties().IsEmpty());
    EXPECT_TRUE(events_->dispatched.empty());
}

// Without an Enter call lobby 5 has no context; each of the two operations logs the same warning,
// which gives a count of 2.
TEST_F(LobbyDataSet, ChangesForALobbyWeAreNotInFailAtOnce) {
    auto lobbyData = SetData({{"a", "1"}});
    auto memberData = SetMemberData({{"a", "1"}});
    EXPECT_EQ(lobbyData->GetState(), zentra::peer::InternalOperation::kFailed);
    EXPECT_EQ(memberData->GetState(), zentra::peer::InternalOperation::kFailed);
    EXPECT_EQ(
        output_->Count("Try to set data to lobby 5 which we are not in", vyx::LOG_LEVEL_WARNING),
        2u);
    EXPECT_TRUE(web_->requests.empty());
}

// A guest may set its own member data: the request carries lobby 5 and member 12, the member
// record changes at once, and only the broadcast for lobby 5 and member 12 finishes the step.
TEST_F(LobbyDataSet, MemberDataWaitsForItsOwnCopyOfTheBroadcast) {
    auto& clients = Enter(kLobby, kGuest, {{kOwner, 1}, {kGuest, 2}}, kOwner);
    auto op = SetMemberData({{"ready", "1"}});
    EXPECT_EQ(web_->requests, std::vector<std::string>{"member 5/12: ready=1"});
    EXPECT_EQ(Values(Member(kLobby, kGuest).GetProperties()), "ready=1");
    WebAnswersMember(true, kGuest);
    EXPECT_EQ(clients.calls, std::vector<std::string>{"broadcast member data"});
    MemberDataComesBack(kLobby, kOwner);
    MemberDataComesBack(kLobby + 1, kGuest);
    EXPECT_TRUE(op->IsRunning()) << "another member's or lobby's data is not ours";
    MemberDataComesBack(kLobby, kGuest);
    EXPECT_EQ(op->GetState(), zentra::peer::InternalOperation::kFinished);
}

// A change the service refuses, or does not answer within 10 s, never went to
// the other members: it is taken back so the record shows what they see.
struct UndoCase {
    // Suffix of the generated test name, taken by the lambda in the instantiation.
    const char* name;
    // Chooses the owner's member record and the member-data operation instead of the lobby record
    // and the lobby-data operation.
    bool memberData;
    // When true, the clock runs out the 10 s wait instead of the service refusing.
    bool timeout;
};

class UnsentChanges : public LobbyDataSet, public ::testing::WithParamInterface<UndoCase> {};

// Before the change: keep=k map=1 gone=g. The changes set map to 2, delete gone and add new=n,
// which gives keep=k map=2 new=n until the failure; after it the three old values return and new
// is gone.
TEST_P(UnsentChanges, AreUndoneAndLogged) {
    const UndoCase c = GetParam();
    auto& clients = Enter(kLobby, kOwner, {{kOwner, 1}, {kGuest, 2}}, kOwner);
    vyx::Properties& data =
        c.memberData ? Member(kLobby, kOwner).GetProperties() : Record(kLobby).GetProperties();
    data.Set("keep", "k");
    data.Set("map", "1");
    data.Set("gone", "g");
    data.ResetChanged();
    const LobbyDataChanges changes = {{"map", "2"}, {"gone", ""}, {"new", "n"}};
    // Both branches are converted to the base operation type so that the conditional has one
    // result type.
    auto op = c.memberData
                  ? std::shared_ptr<zentra::peer::InternalOperation>(SetMemberData(changes))
                  : SetData(changes);
    EXPECT_EQ(Values(data), "keep=k map=2 new=n");
    if (c.timeout) {
        clock_.Advance(vyx::TimeInterval::FromSeconds(10));
        Pass();  // the time-out fails the step,
        Pass();  // the runner then reports the failure
        // 10000000 us is the 10 s the clock was advanced.
        EXPECT_EQ(output_->Count("Timeout was reached after 10000000 us"), 1u);
    } else if (c.memberData) {
        WebAnswersMember(false, kOwner);
        EXPECT_EQ(output_->Count("OnSetLobbyMemberPropertiesFailure", vyx::LOG_LEVEL_ERROR), 1u);
    } else {
        WebAnswersLobby(false);
        EXPECT_EQ(output_->Count("OnSetLobbyPropertiesFailure", vyx::LOG_LEVEL_ERROR), 1u);
    }
    EXPECT_EQ(op->GetState(), zentra::peer::InternalOperation::kFailed);
    // Same names and values as before; the order of restored names may differ.
    vyx::Properties expected;
    expected.Set("keep", "k");
    expected.Set("map", "1");
    expected.Set("gone", "g");
    for (const auto& p : expected) EXPECT_EQ(data.Get(p.GetName()), p.GetValue()) << p.GetName();
    // A count of 3 shows that new, added by the change, was removed rather than kept.
    EXPECT_EQ(data.GetCount(), 3u) << Values(data);
    EXPECT_EQ(lobbytest::Changes(data), "") << "no marks left for the next request";
    EXPECT_EQ(output_->Count("change of lobby 5: undone", vyx::LOG_LEVEL_WARNING), 1u);
    EXPECT_TRUE(clients.calls.empty()) << "nothing was broadcast";
    EXPECT_EQ(Queued(), 0u);
}

// Four cases: a refusal and a time-out, each for lobby data and for member data.
INSTANTIATE_TEST_SUITE_P(Cases, UnsentChanges,
                         ::testing::Values(UndoCase{"LobbyDataRefused", false, false},
                                           UndoCase{"MemberDataRefused", true, false},
                                           UndoCase{"LobbyDataUnanswered", false, true},
                                           UndoCase{"MemberDataUnanswered", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The service accepted start=1 but the lobby's own copy never comes back: after 10 s the step
// fails, yet the record keeps start=1 and nothing is logged as undone.
TEST_F(LobbyDataSet, ABroadcastThatNeverComesBackFailsButKeepsTheAcceptedChange) {
    Enter(kLobby, kOwner, {{kOwner, 1}}, kOwner);
    auto op = SetData({{"start", "1"}});
    WebAnswersLobby(true);
    clock_.Advance(vyx::TimeInterval::FromSeconds(10));
    Pass();
    Pass();
    EXPECT_EQ(op->GetState(), zentra::peer::InternalOperation::kFailed);
    EXPECT_EQ(Record(kLobby).GetProperties().Get("start"), "1") << "the service has it";
    EXPECT_EQ(output_->Count("undone"), 0u);
}

// Adds a data manager built on the same root and peer context, which handles the members client's
// notifications in these tests.
class LobbyDataReceived : public LobbyDataSet {
protected:
    zentra::peer::LobbyDataManager manager_{root_, peer_.get()};
};

// The lobby is joined but not entered. The received data replaces the record whole: the stale key
// is gone, the maximum becomes 6 and the record is marked received, but no event is raised.
TEST_F(LobbyDataReceived, LobbyDataReplacesTheRecordAndIsReportedOnlyOnceEntered) {
    Enter(kLobby, kGuest, {{kOwner, 1}, {kGuest, 2}}, kOwner, /*entered=*/false);
    Record(kLobby).GetProperties().Set("stale", "1");
    vyx::Properties data;
    data.Set("start", "1");
    Notify<ILobbyMembersClientListener>([&](ILobbyMembersClientListener* l) {
        l->OnLobbyPropertiesChanged(LobbyOf(kLobby), data, 6);
    });
    Pass();
    EXPECT_EQ(Values(Record(kLobby).GetProperties()), "start=1");
    EXPECT_EQ(Record(kLobby).GetMaxMembers(), 6u);
    EXPECT_TRUE(Record(kLobby).ArePropertiesReceived());
    EXPECT_TRUE(events_->dispatched.empty()) << "not entered yet";

    // Once the lobby is entered, the same data raises one event, and the lobby handed to the
    // caller carries the received value.
    contexts_->Find(LobbyOf(kLobby))->SetEntered(true);
    Notify<ILobbyMembersClientListener>([&](ILobbyMembersClientListener* l) {
        l->OnLobbyPropertiesChanged(LobbyOf(kLobby), data, 6);
    });
    Pass();
    EXPECT_EQ(events_->dispatched, std::vector<std::string>{"data 5 0"});
    ASSERT_EQ(events_->lobbies.size(), 1u);
    EXPECT_EQ(events_->lobbies[0]->GetProperties().Get("start"), "1");

    // The count is read without a Pass, so the warning for unknown lobby 9 is already written
    // while the notification is handled.
    Notify<ILobbyMembersClientListener>(
        [&](ILobbyMembersClientListener* l) { l->OnLobbyPropertiesChanged(LobbyOf(9), data, 6); });
    EXPECT_EQ(output_->Count("Received lobby properties changed: lobbyID=9; lobby not found",
                             vyx::LOG_LEVEL_WARNING),
              1u);
}

// Member 13 is only in the connected list, with a default user id, and member 99 is in neither
// list.
TEST_F(LobbyDataReceived, MemberDataIsStoredOnTheEntryFoundAndReportedWithItsUser) {
    Enter(kLobby, kOwner, {{kOwner, 1}, {kGuest, 2}}, kOwner);
    vyx::LobbyMember early;
    early.SetInfo(vyx::ZentraLobbyMemberInfo(vyx::LobbyMemberID(13), vyx::UserID(), 0));
    Record(kLobby).GetConnectedMembers().push_back(early);
    vyx::Properties ready;
    ready.Set("ready", "1");

    MemberDataComesBack(kLobby, kGuest, {});  // empty before and after
    EXPECT_TRUE(Member(kLobby, kGuest).ArePropertiesReceived());
    // An empty update over empty data still marks the member received but raises no event.
    EXPECT_EQ(output_->Count("not notifying since they were and still are empty"), 1u);
    MemberDataComesBack(kLobby, kGuest, ready);
    MemberDataComesBack(kLobby, kGuest, ready);  // the same again is reported again
    MemberDataComesBack(kLobby, 13, ready);      // connected before announced: user 0
    MemberDataComesBack(kLobby, 99, ready);      // in no list
    EXPECT_EQ(Values(Member(kLobby, kGuest).GetProperties()), "ready=1");
    EXPECT_EQ(Values(Record(kLobby).GetConnectedMembers()[0].GetProperties()), "ready=1");
    // Three events: two for guest 12 with user 2 and one for member 13 with user 0; the empty
    // update and member 99 raise none.
    EXPECT_EQ(events_->dispatched, (std::vector<std::string>{"data 5 2", "data 5 2", "data 5 0"}));
    EXPECT_EQ(
        output_->Count("memberID=99; member not found in any collection", vyx::LOG_LEVEL_WARNING),
        1u);
}

// As owner, the step's own broadcast coming back both finishes the step and is reported once to
// the caller through the manager.
TEST_F(LobbyDataReceived, OwnBroadcastFinishesTheSetAndReachesTheCaller) {
    Enter(kLobby, kOwner, {{kOwner, 1}, {kGuest, 2}}, kOwner);
    auto op = SetData({{"start", "1"}});
    WebAnswersLobby(true);
    // A copy of the record as accepted serves as the echoed data.
    vyx::Properties echoed = Record(kLobby).GetProperties();
    Notify<ILobbyMembersClientListener>([&](ILobbyMembersClientListener* l) {
        l->OnLobbyPropertiesChanged(LobbyOf(kLobby), echoed, 4);
    });
    Pass();
    EXPECT_EQ(op->GetState(), zentra::peer::InternalOperation::kFinished);
    EXPECT_EQ(events_->dispatched, std::vector<std::string>{"data 5 0"});
}

}  // namespace
