// The lobby create, join, data and list operations of a host and a guest peer
// context against the loopback lobby web service and multiplayer server.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Api/InternalEvents.h"
#include "ZentraPeer/Source/Lobby/LobbyCreateOperation.h"
#include "ZentraPeer/Source/Lobby/LobbyJoinOperation.h"
#include "ZentraPeer/Source/Lobby/LobbyRetrievalOperations.h"
#include "ZentraPeer/Source/Lobby/ZentraLobbyPeer.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakPeer.h"
#include "tests/ZentraPeer/lobby/LobbyWorldSupport.h"
#include "tests/support/raknet/DeadPort.h"
#include "tests/support/raknet/Facilitator.h"
#include "tests/support/raknet/ManualClock.h"
#include "tests/support/raknet/UdpForwarder.h"

namespace lobbytest {
namespace {

using tdtest::LobbyFault;
using tdtest::LobbyRoute;
using zentra::peer::LobbyGetDataOperation;
using zentra::peer::LobbyGetListOperation;
using zentra::peer::LobbyJoinOperation;

// Runs the lobby create, list, data and join operations of a host side and a guest side of the
// LobbyWorld fixture against its fake lobby web service (service_), HTTPS server (https_) and
// scripted multiplayer server (server_). Each test sets any fault on a web-service route, or edits
// the server's script, before it queues the operation, because the operation reads the service and
// server as it runs. It then drives both sides with Pass, PumpUntil or RunToEnd, moving the manual
// clock with AdvanceSeconds where a time-out must fire. Checks read the side's dispatched texts,
// its context collection, its log output and the records kept by the service and the server.
std::vector<std::string> Texts(const LobbySide& side) {
    // Returns a copy, so a vector taken before later passes keeps its old entries; each entry is
    // one notification text such as "created <id> 0".
    return side.events->dispatched;
}

// Builds the operation without queuing it; a non-null cached record is handed to the operation,
// and the same-burst test below shows that a join given one sends no GET for the lobby.
std::shared_ptr<LobbyJoinOperation> Join(LobbySide& side, const vyx::LobbyID& id,
                                         const vyx::LobbyPtr& cached = nullptr) {
    return std::make_shared<LobbyJoinOperation>(side.root, side.peer.get(), id, cached);
}

// ---- create ----

TEST_F(LobbyWorld, CreateRequestPostsCreatedThenEnteredAndListsTheLobby) {
    // Runs the internal create event directly on the host peer instead of queuing a
    // LobbyCreateOperation; its arguments 2 and 4 are the same as those the create tests pass to
    // the operation.
    vyx::ContextLogger logger("CreateLobbyInternalEvent", host_->root);
    zentra::peer::CreateLobbyInternalEvent(2, 4).Execute(logger, host_->peer.get());
    // Two texts are awaited: the created one and then the entered one.
    ASSERT_TRUE(PumpUntil([&] { return Texts(*host_).size() >= 2; }));

    const std::vector<tdtest::LobbyServiceLobby> lobbies = service_->Lobbies();
    ASSERT_EQ(lobbies.size(), 1u);
    const tdtest::LobbyServiceLobby& record = lobbies.front();
    // LobbyOf turns the service's numeric id into the vyx::LobbyID that appears in the texts; a
    // result of 0 follows the id on success.
    const vyx::LobbyID id = LobbyOf(record.id);
    EXPECT_EQ(Texts(*host_), (std::vector<std::string>{"created " + id.ToString() + " 0",
                                                       "entered " + id.ToString() + " 0"}));
    zentra::peer::PeerLobbyContext* context = host_->Find(id);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->IsEntered());
    // The creator is the owner member, on the server it created the lobby on.
    EXPECT_EQ(context->GetLobbyMemberID().ToUint64(), record.owner);
    ASSERT_EQ(record.members.size(), 1u);
    EXPECT_EQ(record.members[0].userId, kHostUser);
    EXPECT_EQ(record.serverAddress, ServerAddress());
    // On the multiplayer server the new lobby holds just the owner member, and that member is also
    // its owner.
    EXPECT_EQ(server_->MembersOf(id.ToUint64()), std::vector<std::uint64_t>{record.owner});
    EXPECT_EQ(server_->OwnerOf(id.ToUint64()), record.owner);

    // An empty filter set, so every lobby with a server address should be listed; here that is the
    // host's lobby alone.
    auto list = std::make_shared<LobbyGetListOperation>(guest_->root, guest_->peer.get(),
                                                        zentra::common::LobbyFilterSet{});
    ASSERT_TRUE(RunToEnd(*guest_, list));
    ASSERT_EQ(guest_->events->lists.size(), 1u);
    ASSERT_EQ(guest_->events->lists[0].size(), 1u);
    EXPECT_EQ(guest_->events->lists[0][0]->GetLobbyID(), id);
    EXPECT_EQ(guest_->events->lists[0][0]->GetServerAddress().ToString(), ServerAddress());
}

// One create failure: the web-service route and fault to inject, whether the server script refuses
// the create, a log text that must appear at least once, and whether a Delete of the context is
// expected.
struct CreateFailureCase {
    const char* name;
    LobbyRoute route;
    LobbyFault fault;
    bool serverRefuses;
    const char* log;
    bool contextDeleted;  // a delete of the lobby's context was asked for
};

class LobbyCreateFailure : public LobbyWorld,
                           public ::testing::WithParamInterface<CreateFailureCase> {};

// In every case the host gets only "created - 1", with "-" where a lobby id would stand and 1 as
// the result, and no context is left behind.
TEST_P(LobbyCreateFailure, PostsOnlyCreatedWithResultOneAndLeavesNoContext) {
    const CreateFailureCase& c = GetParam();
    // kNone injects no web-service fault; only the ServerRefuses case uses it, and that case fails
    // on the multiplayer server instead.
    if (c.fault != LobbyFault::kNone) service_->SetFault(c.route, c.fault);
    if (c.serverRefuses) {
        // The script is copied, changed and set back, so its other fields keep their values.
        mp_test::ServerScript script = server_->GetScript();
        script.refuseCreate = true;
        server_->SetScript(script);
    }
    auto create =
        std::make_shared<zentra::peer::LobbyCreateOperation>(host_->root, host_->peer.get(), 2, 4);
    ASSERT_TRUE(RunToEnd(*host_, create));
    EXPECT_EQ(Texts(*host_), std::vector<std::string>{"created - 1"});
    EXPECT_EQ(host_->contexts->Size(), 0u);
    EXPECT_GE(host_->output->Count(c.log), 1u) << c.log;
    // Only the server refusal comes after a context has been made, so only that case logs a
    // Delete; the web-service failures end before any context exists.
    EXPECT_EQ(host_->output->CountIn("PeerLobbyContextCollection", "Delete("),
              c.contextDeleted ? 1u : 0u);
}

// The name lambda makes each case's name the test's suffix, for example
// Faults/LobbyCreateFailure.ServerRefuses.
INSTANTIATE_TEST_SUITE_P(
    Faults, LobbyCreateFailure,
    ::testing::Values(CreateFailureCase{"ServerList500", LobbyRoute::kServers,
                                        LobbyFault::kServerError, false, "OnGetServerListFailure",
                                        false},
                      CreateFailureCase{"Create409", LobbyRoute::kCreate, LobbyFault::kConflict,
                                        false, "OnCreateLobbyFailure", false},
                      CreateFailureCase{"CreateBroken", LobbyRoute::kCreate, LobbyFault::kBroken,
                                        false, "OnCreateLobbyFailure", false},
                      CreateFailureCase{"ServerRefuses", LobbyRoute::kCreate, LobbyFault::kNone,
                                        true, "OnLobbyCreatingError", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LobbyWorld, EmptyServerListFailsTheCreateBeforeAnyLobbyIsMade) {
    // This second service registers its routes on the same HTTPS server, so the fixture's service_
    // no longer answers and the host's token has to be bound again.
    tdtest::LobbyWebService bare(*https_);  // lists no server; replaces the routes
    bare.BindToken("ACCESS-501", kHostUser);
    auto create =
        std::make_shared<zentra::peer::LobbyCreateOperation>(host_->root, host_->peer.get(), 2, 4);
    ASSERT_TRUE(RunToEnd(*host_, create));
    EXPECT_EQ(Texts(*host_), std::vector<std::string>{"created - 1"});
    // The create stops as soon as the list arrives empty, so no POST makes a lobby, as the last
    // check confirms.
    EXPECT_EQ(host_->output->Count("Received empty server list while creating lobby"), 1u);
    EXPECT_TRUE(bare.Lobbies().empty());
}

TEST_F(LobbyWorld, UnreachableServerFailsTheCreateAndDeletesTheNewContext) {
    raknet_test::DeadPort dead;
    tdtest::LobbyWebService bare(*https_);  // lists only a port where nobody answers
    bare.BindToken("ACCESS-501", kHostUser);
    // The only listed server address is the dead port, so the lobby is created on the service and
    // then cannot be reached.
    bare.AddServerAddress("127.0.0.1:" + std::to_string(dead.Port()));
    auto create =
        std::make_shared<zentra::peer::LobbyCreateOperation>(host_->root, host_->peer.get(), 2, 4);
    host_->Queue(create);
    // The context appears once the service has created the lobby and the connection starts; time
    // is moved only after that.
    ASSERT_TRUE(PumpUntil([&] { return host_->contexts->Size() == 1; }));
    // Ten seconds on the manual clock end the attempt on the dead port; the following Pass lets
    // the operation finish as failed.
    AdvanceSeconds(10);
    Pass();
    EXPECT_EQ(create->GetState(), zentra::peer::InternalOperation::kFailed);
    EXPECT_EQ(Texts(*host_), std::vector<std::string>{"created - 1"});
    EXPECT_EQ(host_->contexts->Size(), 0u);
    EXPECT_EQ(host_->output->CountIn("PeerLobbyContextCollection", "Delete("), 1u);
    EXPECT_EQ(bare.Lobbies().size(), 1u);  // the web service keeps it: nobody removes it
}

TEST_F(LobbyWorld, SilentCreateFailsAfterTenSecondsOnTheManualClock) {
    // With kSilent the create route never answers, so only the operation's time-out can end it.
    service_->SetFault(LobbyRoute::kCreate, LobbyFault::kSilent);
    auto create =
        std::make_shared<zentra::peer::LobbyCreateOperation>(host_->root, host_->peer.get(), 2, 4);
    host_->Queue(create);
    // Waits until the POST has reached the service, so the clock is moved only after the request
    // is out.
    ASSERT_TRUE(PumpUntil([&] { return Received("POST", "lobbies") == 1; }));
    // Nine seconds leave the operation running; the tenth reaches the limit logged as 10000000 us,
    // that is 10 s.
    AdvanceSeconds(9);
    EXPECT_EQ(create->GetState(), zentra::peer::InternalOperation::kRunning);
    AdvanceSeconds(1);
    Pass();
    EXPECT_EQ(Texts(*host_), std::vector<std::string>{"created - 1"});
    EXPECT_EQ(host_->output->Count("Timeout was reached after 10000000 us"), 1u);
}

// ---- list and data ----

struct ListCase {
    // The filters of one list request and the expected answer, as indices into the four lobbies
    // added by the test.
    const char* name;
    std::vector<zentra::common::LobbyFilterPtr> filters;
    std::vector<int> expected;  // indices of the lobbies below, in answer order
};

class LobbyListFilters : public LobbyWorld, public ::testing::WithParamInterface<ListCase> {};

// Four lobbies are on the test server and a fifth has an empty server address; the answer must
// hold the expected lobbies in the expected order and nothing else.
TEST_P(LobbyListFilters, ReturnTheMatchingLobbiesInServiceOrder) {
    const std::string address = ServerAddress();
    const std::vector<std::uint64_t> ids = {
        service_->AddLobby(4, 601, address, {{"mode", "versus"}, {"level", "3"}}),
        service_->AddLobby(4, 602, address, {{"mode", "coop"}, {"level", "10"}}),
        service_->AddLobby(4, 603, address, {{"mode", "versus"}, {"level", "7"}}),
        service_->AddLobby(4, 604, address, {{"mode", "versus"}}),
    };
    service_->AddLobby(4, 605, "", {{"mode", "versus"}});  // not on a server: never listed
    // A fresh filter set is built from the case's vector for each run.
    zentra::common::LobbyFilterSet filters(GetParam().filters.begin(), GetParam().filters.end());
    auto list = std::make_shared<LobbyGetListOperation>(guest_->root, guest_->peer.get(), filters);
    ASSERT_TRUE(RunToEnd(*guest_, list));
    ASSERT_EQ(guest_->events->lists.size(), 1u);
    std::vector<std::uint64_t> got;
    for (const auto& lobby : guest_->events->lists[0])
        got.push_back(lobby->GetLobbyID().GetRealId());
    std::vector<std::uint64_t> want;
    // Maps the case's indices to the service ids, so got is compared element by element, order
    // included.
    for (int i : GetParam().expected) want.push_back(ids[i]);
    EXPECT_EQ(got, want);
    // The list text carries the lobby count, for example "list 2" for the NumericalGreater case.
    EXPECT_EQ(Texts(*guest_), std::vector<std::string>{"list " + std::to_string(want.size())});
}

// The expectations trace as follows: "coop" is lobby 1 alone; NumericalGreater against 5 keeps
// levels 10 and 7; against 7 with mode "versus" the answer is levels 3 and 7; NearValueOrders from
// 8 gives 7, 10, 3 and then the lobby with no level; and lobby 3, which has no level, never
// appears in a numerical case.
INSTANTIATE_TEST_SUITE_P(
    Filters, LobbyListFilters,
    ::testing::Values(
        ListCase{"None", {}, {0, 1, 2, 3}},
        ListCase{"StringEqual",
                 {std::make_shared<zentra::common::StringLobbyFilter>("mode", "coop", 0)},
                 {1}},
        ListCase{"StringNotEqual",
                 {std::make_shared<zentra::common::StringLobbyFilter>("mode", "coop", 1)},
                 {0, 2, 3}},
        ListCase{"NumericalGreater",
                 {std::make_shared<zentra::common::NumericalLobbyFilter>("level", 5, 2)},
                 {1, 2}},
        ListCase{"NumericalLessOrEqualAndString",
                 {std::make_shared<zentra::common::NumericalLobbyFilter>("level", 7, 5),
                  std::make_shared<zentra::common::StringLobbyFilter>("mode", "versus", 0)},
                 {0, 2}},
        ListCase{"NearValueOrders",
                 {std::make_shared<zentra::common::NearValueLobbyFilter>("level", 8)},
                 {2, 1, 0, 3}},
        ListCase{"NoMatch",
                 {std::make_shared<zentra::common::StringLobbyFilter>("mode", "solo", 0)},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LobbyWorld, FailedListReportsAnIoFailure) {
    // Every answer fails: the HTTP client sends a request again after a 5xx.
    service_->SetFault(LobbyRoute::kList, LobbyFault::kServerError);
    auto failed = std::make_shared<LobbyGetListOperation>(guest_->root, guest_->peer.get(),
                                                          zentra::common::LobbyFilterSet{});
    ASSERT_TRUE(RunToEnd(*guest_, failed));
    EXPECT_EQ(Texts(*guest_), std::vector<std::string>{"list 0 failure"});
    // Only one error log, although the client repeats the request after each 5xx: the failure is
    // reported once, when the retries are over.
    EXPECT_EQ(guest_->output->Count("OnGetLobbyListFailure", vyx::LOG_LEVEL_ERROR), 1u);

    // A silent service: the failure comes after 10 s on the manual clock.
    service_->SetFault(LobbyRoute::kList, LobbyFault::kSilent);
    auto silent = std::make_shared<LobbyGetListOperation>(guest_->root, guest_->peer.get(),
                                                          zentra::common::LobbyFilterSet{});
    guest_->Queue(silent);
    // Counts the matchmaking POSTs so far, so the pump waits for this operation's own request and
    // not the earlier one.
    const size_t sent = Received("POST", "lobbies/matchmaking");
    ASSERT_TRUE(PumpUntil([&] { return Received("POST", "lobbies/matchmaking") > sent; }));
    AdvanceSeconds(10);
    Pass();
    // The second failure text is added after the first, since dispatched was not cleared.
    EXPECT_EQ(Texts(*guest_), (std::vector<std::string>{"list 0 failure", "list 0 failure"}));
}

// A found lobby comes back through the updated event with its properties; an unknown id only logs
// an error.
TEST_F(LobbyWorld, DataRequestStoresTheRecordOrOnlyLogsTheFailure) {
    const std::uint64_t id = service_->AddLobby(4, 601, ServerAddress(), {{"mode", "coop"}});
    auto data =
        std::make_shared<LobbyGetDataOperation>(guest_->root, guest_->peer.get(), LobbyOf(id));
    ASSERT_TRUE(RunToEnd(*guest_, data));
    ASSERT_EQ(guest_->events->updated.size(), 1u);
    EXPECT_EQ(guest_->events->updated[0]->GetLobbyID(), LobbyOf(id));
    EXPECT_EQ(guest_->events->updated[0]->GetProperties().Get("mode"), "coop");

    auto missing = std::make_shared<LobbyGetDataOperation>(guest_->root, guest_->peer.get(),
                                                           LobbyOf(id + 1000));
    ASSERT_TRUE(RunToEnd(*guest_, missing));
    EXPECT_EQ(guest_->events->dispatched.size(), 1u);  // nothing for the failure
    EXPECT_EQ(guest_->output->Count("OnGetLobbyFailure", vyx::LOG_LEVEL_ERROR), 1u);
}

// ---- join ----

struct JoinFailureCase {
    // fullLobby adds the lobby with 1 rather than 4 as AddLobby's first argument; result is the
    // number expected after the id in the entered text.
    const char* name;
    LobbyFault fault;
    bool fullLobby;
    uint32_t result;
};

class LobbyJoinFailure : public LobbyWorld,
                         public ::testing::WithParamInterface<JoinFailureCase> {};

// Each refusal yields "entered <id> <result> -" and happens before any network step: no context is
// made or deleted and the server logs no join.
TEST_P(LobbyJoinFailure, WebServiceRefusalsGiveTheirResultsAndBuildNothing) {
    const JoinFailureCase& c = GetParam();
    const std::uint64_t id = service_->AddLobby(c.fullLobby ? 1 : 4, 601, ServerAddress());
    if (c.fault != LobbyFault::kNone) service_->SetFault(LobbyRoute::kJoin, c.fault);
    auto join = Join(*guest_, LobbyOf(id));
    ASSERT_TRUE(RunToEnd(*guest_, join));
    EXPECT_EQ(Texts(*guest_), std::vector<std::string>{"entered " + LobbyOf(id).ToString() + " " +
                                                       std::to_string(c.result) + " -"});
    EXPECT_EQ(guest_->contexts->Size(), 0u);
    EXPECT_EQ(guest_->output->CountIn("PeerLobbyContextCollection", "Delete("), 0u);
    EXPECT_EQ(server_->CountEvents("join"), 0u);
}

// The traced mapping is 404 to 1, 409 and the full lobby to 2, and 500 and a broken transport to
// 3.
INSTANTIATE_TEST_SUITE_P(
    Refusals, LobbyJoinFailure,
    ::testing::Values(JoinFailureCase{"NotFound404", LobbyFault::kNotFound, false, 1},
                      JoinFailureCase{"Conflict409", LobbyFault::kConflict, false, 2},
                      JoinFailureCase{"FullLobby", LobbyFault::kNone, true, 2},
                      JoinFailureCase{"ServerError500", LobbyFault::kServerError, false, 3},
                      JoinFailureCase{"Transport", LobbyFault::kBroken, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LobbyWorld, JoinOfAnUnknownLobbyFailsAtTheDownload) {
    // Without a cached record the join first downloads the lobby; the GET fails for this unknown
    // id, which gives result 3.
    auto join = Join(*guest_, LobbyOf(424242));
    ASSERT_TRUE(RunToEnd(*guest_, join));
    EXPECT_EQ(Texts(*guest_), std::vector<std::string>{"entered 424242 3 -"});
    EXPECT_EQ(guest_->output->Count("OnGetLobbyFailure", vyx::LOG_LEVEL_ERROR), 1u);
}

// Marks what the lobby-data manager records when the owner's data arrives.
void MarkLobbyData(LobbySide& side, const vyx::LobbyID& id) {
    side.Find(id)->GetLobby()->SetPropertiesReceived(true);
}
void MarkMemberData(LobbySide& side, const vyx::LobbyID& id, const vyx::LobbyMemberID& member) {
    auto& members = side.Find(id)->GetLobby()->GetMembers();
    members.FindByMemberID(member)->SetPropertiesReceived(true);
}

// The join announces entry only when the owner's connection is established and both the lobby data
// and the owner's member data have been received; each condition is held back in turn.
TEST_F(LobbyWorld, JoinEntersOnlyAfterTheOwnerConnectionAndBothDataSets) {
    // The host creates the lobby and is in it as its owner before the guest joins.
    const vyx::LobbyID id = HostCreatesLobby();
    const vyx::LobbyMemberID owner = host_->Find(id)->GetLobbyMemberID();
    auto join = Join(*guest_, id);
    guest_->Queue(join);

    // Waits at the last step until the owner's connection is established.
    ASSERT_TRUE(PumpUntil([&] {
        zentra::peer::PeerLobbyContext* context = guest_->Find(id);
        if (context == nullptr) return false;
        const auto& members = context->GetLobby()->GetMembers();
        auto it = members.FindByMemberID(owner);
        return guest_->output->Count("OnLobbyEntered") >= 1 && it != members.end() &&
               it->GetConnectionState() == vyx::LobbyMember::CONNECTION_ESTABLISHED;
    }));
    // Five extra passes show that the connection alone does not finish the join.
    for (int i = 0; i < 5; ++i) Pass();
    EXPECT_TRUE(Texts(*guest_).empty());
    EXPECT_EQ(join->GetState(), zentra::peer::InternalOperation::kRunning);

    // Sets the lobby's properties-received flag by hand; the owner's member data is still missing.
    MarkLobbyData(*guest_, id);
    for (int i = 0; i < 3; ++i) Pass();
    EXPECT_TRUE(Texts(*guest_).empty()) << "entered before the owner's member data";

    // The last missing condition; a single Pass is then enough for the entered text.
    MarkMemberData(*guest_, id, owner);
    Pass();
    ASSERT_EQ(Texts(*guest_), std::vector<std::string>{"entered " + id.ToString() + " 0"});
    zentra::peer::PeerLobbyContext* context = guest_->Find(id);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->IsEntered());
    const vyx::Lobby& lobby = *guest_->events->entered.at(0);
    EXPECT_EQ(lobby.GetOwner(), owner);
    ASSERT_EQ(lobby.GetMembers().size(), 2u);  // the guest itself, then the owner
    EXPECT_EQ(lobby.GetMembers()[0].GetInfo().GetMemberID(), context->GetLobbyMemberID());
    EXPECT_EQ(lobby.GetMembers()[0].GetInfo().GetUserID().GetRealId(), kGuestUser);
    EXPECT_EQ(lobby.GetMembers()[1].GetInfo().GetMemberID(), owner);
    // The web service gave the guest a fresh member id.
    const auto record = service_->Find(id.GetRealId());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->members.size(), 2u);
    // The guest's member id is the service's second member entry.
    EXPECT_EQ(record->members[1].memberId, context->GetLobbyMemberID().ToUint64());
    EXPECT_NE(record->members[1].memberId, owner.ToUint64());
}

// The server holds its join answers back until they are released, so the answer and the entered
// notification can be sent in one burst.
TEST_F(LobbyWorld, EnteredNotificationInTheSameBurstAsTheJoinAnswerStillEnters) {
    mp_test::ServerScript script = server_->GetScript();
    script.holdJoinAnswers = true;
    server_->SetScript(script);
    const vyx::LobbyID id = HostCreatesLobby();
    const vyx::LobbyMemberID owner = host_->Find(id)->GetLobbyMemberID();
    // The guest joins with the record of its lobby list: no download.
    auto list = std::make_shared<LobbyGetListOperation>(guest_->root, guest_->peer.get(),
                                                        zentra::common::LobbyFilterSet{});
    ASSERT_TRUE(RunToEnd(*guest_, list));
    ASSERT_EQ(guest_->events->lists.at(0).size(), 1u);
    // Drops the list text, so only the join's texts remain to check.
    guest_->events->dispatched.clear();
    auto join = Join(*guest_, id, guest_->events->lists[0][0]);
    guest_->Queue(join);
    // The join request is out and the server keeps both answers; the pong to
    // the ping the guest sent before the join has been taken.
    ASSERT_TRUE(PumpUntil([&] {
        return server_->CountEvents("join ") == 1 &&
               guest_->output->Count("Received pong from 900") >= 1;
    }));
    zentra::peer::PeerLobbyContext* joining = guest_->Find(id);
    ASSERT_NE(joining, nullptr);
    auto* guestPeer =
        dynamic_cast<RakNet::internal::RakPeer*>(joining->GetLobbyPeer()->GetRakPeer());
    ASSERT_NE(guestPeer, nullptr);
    const RakNet::RakNetGUID server(server_->GetGuid());
    // Nothing from the server is queued at the guest's RakPeer yet, so the release below is what
    // delivers both answers.
    ASSERT_EQ(guestPeer->QueuedMessagesFrom(server), 0u);
    // Both answers leave together; the guest's next pass starts only once its
    // network thread has queued both, so that one pass delivers them.
    ASSERT_EQ(server_->ReleaseHeldJoinAnswers(), 2u);
    // Real-time wait of up to ten seconds, because the guest's network thread runs independently
    // of the pumped passes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (guestPeer->QueuedMessagesFrom(server) < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(guestPeer->QueuedMessagesFrom(server), 2u);
    guest_->Pass();
    // The notification that arrived with the answer was kept for PeersConnector and not dropped.
    EXPECT_EQ(guest_->output->Count("kept for PeersConnector"), 1u);

    ASSERT_TRUE(PumpUntil([&] {
        zentra::peer::PeerLobbyContext* context = guest_->Find(id);
        if (context == nullptr) return false;
        auto& members = context->GetLobby()->GetMembers();
        auto it = members.FindByMemberID(owner);
        return it != members.end() &&
               it->GetConnectionState() == vyx::LobbyMember::CONNECTION_ESTABLISHED;
    }));
    MarkLobbyData(*guest_, id);
    MarkMemberData(*guest_, id, owner);
    ASSERT_TRUE(PumpUntil([&] { return !Texts(*guest_).empty(); }));
    EXPECT_EQ(Texts(*guest_), std::vector<std::string>{"entered " + id.ToString() + " 0"});
    // With the cached record the guest never asks for the lobby's data and no downloader runs.
    EXPECT_EQ(Received("GET", "lobbies/" + id.ToString()), 0u);
    EXPECT_EQ(guest_->output->Count("LobbyDataDownloader"), 0u);
}

// The owner's connection state in the guest's record of the lobby.
std::int32_t OwnerState(LobbySide& guest, const vyx::LobbyID& id, const vyx::LobbyMemberID& owner) {
    zentra::peer::PeerLobbyContext* context = guest.Find(id);
    if (context == nullptr) return -1;
    const auto& members = context->GetLobby()->GetMembers();
    auto it = members.FindByMemberID(owner);
    return it == members.end() ? -1 : it->GetConnectionState();
}

// Every connection attempt to the owner is refused (no punch-through, no
// proxy server): the join tries again and again within its time-out and
// reports the failure only when the time-out ends.
TEST_F(LobbyWorld, FailedMemberConnectionIsRetriedUntilTheJoinTimesOut) {
    constexpr auto kRunning = zentra::peer::InternalOperation::kRunning;
    // Punch-through is answered as unresponsive and the proxy reports that no servers are online,
    // so every connection attempt to the owner is refused.
    raknet_test::FacilitatorScript refusing;
    refusing.punchRefusal = RakNet::ID_NAT_TARGET_UNRESPONSIVE;
    refusing.proxy = raknet_test::FacilitatorScript::Proxy::kNoServersOnline;
    server_->SetTraversalScript(refusing);
    const vyx::LobbyID id = HostCreatesLobby();
    const vyx::LobbyMemberID owner = host_->Find(id)->GetLobbyMemberID();
    auto join = Join(*guest_, id);
    guest_->Queue(join);
    ASSERT_TRUE(PumpUntil([&] {
        return OwnerState(*guest_, id, owner) == vyx::LobbyMember::CONNECTION_FAILED;
    })) << guest_->output->Dump();
    // A failed connection does not end the join: it is still running and nothing has been
    // dispatched.
    for (int i = 0; i < 5; ++i) Pass();
    EXPECT_EQ(join->GetState(), kRunning);
    EXPECT_TRUE(Texts(*guest_).empty());

    // 59 s of retries, each answered with the same refusal.
    for (int second = 0; second < 59 && join->GetState() == kRunning; ++second) {
        AdvanceSeconds(1);
        // Long enough for the keep-alive's pongs and a retry's refusals.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        // The result is ignored: the pump only gives each second time to settle before the clock
        // moves on.
        PumpUntil(
            [&] {
                return std::chrono::steady_clock::now() >= settled &&
                       OwnerState(*guest_, id, owner) == vyx::LobbyMember::CONNECTION_FAILED;
            },
            2000);
    }
    EXPECT_EQ(join->GetState(), kRunning);
    EXPECT_TRUE(Texts(*guest_).empty());
    // Over 59 s, a retry every second would give up to 59; the upper bound of 30 checks that the
    // delays grow.
    const std::size_t retries = guest_->output->Count("Retrying the connection with");
    EXPECT_GE(retries, 5u);
    EXPECT_LE(retries, 30u) << "retries back off";

    // The sixtieth second reaches the join's limit, logged as 60000000 us, and the join fails with
    // result 3.
    AdvanceSeconds(1);
    Pass();
    EXPECT_EQ(join->GetState(), zentra::peer::InternalOperation::kFailed);
    EXPECT_EQ(Texts(*guest_), std::vector<std::string>{"entered " + id.ToString() + " 3 -"});
    EXPECT_EQ(guest_->output->CountIn("PeersConnector", "Timeout was reached after 60000000 us"),
              1u);
    // The failed join's context has been removed.
    EXPECT_EQ(guest_->Find(id), nullptr);
}

// The first attempt's handshake datagrams are all lost (the forwarder's link
// is cut while it runs): the join connects on a later attempt and enters.
TEST_F(LobbyWorld, MemberConnectionWhoseFirstHandshakeIsLostIsRetried) {
    raknet_test::UdpForwarder forwarder;
    // The forwarder serves as the proxy and punch-through is refused, so the connection to the
    // owner goes through the forwarder.
    server_->AddProxyServer(&forwarder);
    raknet_test::FacilitatorScript proxyOnly;
    proxyOnly.punchRefusal = RakNet::ID_NAT_TARGET_UNRESPONSIVE;
    server_->SetTraversalScript(proxyOnly);
    const vyx::LobbyID id = HostCreatesLobby();
    const vyx::LobbyMemberID owner = host_->Find(id)->GetLobbyMemberID();
    // RakNet's own clock, moved separately from the fixture's clock, controls the handshake's
    // tries.
    raknet_test::ManualClock raknetClock;
    // The link is cut before the join is queued, so the first attempt's datagrams are lost; Cut(0)
    // below restores it.
    forwarder.Cut(600000);
    auto join = Join(*guest_, id);
    guest_->Queue(join);
    ASSERT_TRUE(PumpUntil([&] { return guest_->output->Count("Trying to connect to") == 1; }))
        << guest_->output->Dump();
    // The predicate is never true: this pumps a fixed number of times so that the attempt sends
    // its tries.
    PumpUntil([] { return false; }, 100);
    // The attempt's 12 tries 500 ms apart end unanswered.
    raknetClock.AdvanceMs(6000);
    ASSERT_TRUE(PumpUntil([&] {
        return OwnerState(*guest_, id, owner) == vyx::LobbyMember::CONNECTION_FAILED;
    })) << guest_->output->Dump();
    forwarder.Cut(0);
    for (int i = 0; i < 5; ++i) Pass();
    EXPECT_EQ(join->GetState(), zentra::peer::InternalOperation::kRunning);

    // One second on the manual clock brings the retry, which now passes the restored link.
    AdvanceSeconds(1);
    ASSERT_TRUE(PumpUntil([&] {
        return OwnerState(*guest_, id, owner) == vyx::LobbyMember::CONNECTION_ESTABLISHED;
    })) << guest_->output->Dump();
    EXPECT_EQ(guest_->output->Count("Retrying the connection with"), 1u);
    // Two forwardings, matching the two attempts: the lost one and the successful retry.
    EXPECT_EQ(forwarder.GetForwardingCount(), 2u);
    MarkLobbyData(*guest_, id);
    MarkMemberData(*guest_, id, owner);
    ASSERT_TRUE(PumpUntil([&] { return !Texts(*guest_).empty(); }));
    EXPECT_EQ(Texts(*guest_), std::vector<std::string>{"entered " + id.ToString() + " 0"});
}

// The host is already in the lobby, so the join is answered from the live context.
TEST_F(LobbyWorld, JoinOfTheLobbyAlreadyEnteredReportsItEnteredAgainAndKeepsIt) {
    const vyx::LobbyID id = HostCreatesLobby();
    zentra::peer::PeerLobbyContext* live = host_->Find(id);
    ASSERT_NE(live, nullptr);
    const size_t requests = https_->GetRequestCount();
    auto again = Join(*host_, id);
    ASSERT_TRUE(RunToEnd(*host_, again));
    EXPECT_EQ(Texts(*host_).back(), "entered " + id.ToString() + " 0");
    EXPECT_EQ(host_->Find(id), live);
    EXPECT_TRUE(live->IsEntered());
    // No web request and no server join: nothing is fetched or sent for a lobby that is already
    // entered.
    EXPECT_EQ(https_->GetRequestCount(), requests);
    EXPECT_EQ(server_->CountEvents("join"), 0u);
    EXPECT_EQ(host_->output->Count("is already entered: reporting it entered again"), 1u);
}

// ---- the data routes of the service, through the lobby web-API client ----

class SetOutcomes : public zentra::common::IPeerMultiplayerWebApiLobbyPropertiesListener,
                    public zentra::common::IPeerMultiplayerWebApiLobbyMemberPropertiesListener {
public:
    // Registers as both listener types in the peer's registry and unregisters in the destructor,
    // so the registry must outlive the object; the registry_ handle keeps it.
    explicit SetOutcomes(zentra::peer::PeerContext& peer) : registry_(peer.GetListenerRegistry()) {
        registry_->Register(IPeerMultiplayerWebApiLobbyPropertiesListener::GetTypeId(),
                            static_cast<IPeerMultiplayerWebApiLobbyPropertiesListener*>(this));
        registry_->Register(
            IPeerMultiplayerWebApiLobbyMemberPropertiesListener::GetTypeId(),
            static_cast<IPeerMultiplayerWebApiLobbyMemberPropertiesListener*>(this));
    }
    ~SetOutcomes() override {
        registry_->Unregister(IPeerMultiplayerWebApiLobbyPropertiesListener::GetTypeId(),
                              static_cast<IPeerMultiplayerWebApiLobbyPropertiesListener*>(this));
        registry_->Unregister(
            IPeerMultiplayerWebApiLobbyMemberPropertiesListener::GetTypeId(),
            static_cast<IPeerMultiplayerWebApiLobbyMemberPropertiesListener*>(this));
    }
    void OnSetLobbyPropertiesSuccess(const vyx::LobbyID&) override { lines.push_back("data ok"); }
    void OnSetLobbyPropertiesFailure(const vyx::LobbyID&) override {
        lines.push_back("data refused");
    }
    void OnSetLobbyMemberPropertiesSuccess(const vyx::LobbyID&,
                                           const vyx::LobbyMemberID&) override {
        lines.push_back("member ok");
    }
    void OnSetLobbyMemberPropertiesFailure(const vyx::LobbyID&,
                                           const vyx::LobbyMemberID&) override {
        lines.push_back("member refused");
    }
    // One line per outcome, in the order the registry delivers them.
    std::vector<std::string> lines;

private:
    std::shared_ptr<zentra::common::InternalListenerRegistry> registry_;
};

TEST_F(LobbyWorld, DataRoutesLetOnlyTheOwnerAndEachMemberChangeTheirData) {
    // The owner is kHostUser, so the host's client acts as owner and the guest as someone else.
    const std::uint64_t id = service_->AddLobby(4, kHostUser, ServerAddress(), {{"stale", "x"}});
    const std::uint64_t hostMember = service_->Find(id)->owner;
    SetOutcomes hostOutcomes(*host_->peer);
    SetOutcomes guestOutcomes(*guest_->peer);
    auto hostClient = host_->peer->GetPeerMultiplayerWebApiClient();
    auto guestClient = guest_->peer->GetPeerMultiplayerWebApiClient();

    vyx::Properties changes;
    changes.Set(vyx::Property("start", "1"));
    changes.Delete("stale");
    // Both sides send the same changes; only the owner's request is applied.
    hostClient->SetLobbyProperties(LobbyOf(id), changes);
    guestClient->SetLobbyProperties(LobbyOf(id), changes);
    ASSERT_TRUE(PumpUntil(
        [&] { return hostOutcomes.lines.size() == 1 && guestOutcomes.lines.size() == 1; }));
    EXPECT_EQ(hostOutcomes.lines, std::vector<std::string>{"data ok"});
    EXPECT_EQ(guestOutcomes.lines, std::vector<std::string>{"data refused"});
    // "stale" is deleted and "start" is set, so the owner's request alone gives exactly this data.
    EXPECT_EQ(service_->Find(id)->data, (std::map<std::string, std::string>{{"start", "1"}}));

    vyx::Properties mine;
    mine.Set(vyx::Property("ready", "yes"));
    hostClient->SetLobbyMemberProperties(LobbyOf(id), vyx::LobbyMemberID(hostMember), mine);
    // The guest tries to set the host's member data and is refused; only the member itself may
    // change it.
    guestClient->SetLobbyMemberProperties(LobbyOf(id), vyx::LobbyMemberID(hostMember), mine);
    ASSERT_TRUE(PumpUntil(
        [&] { return hostOutcomes.lines.size() == 2 && guestOutcomes.lines.size() == 2; }));
    EXPECT_EQ(hostOutcomes.lines.back(), "member ok");
    EXPECT_EQ(guestOutcomes.lines.back(), "member refused");
    // Member 0 is the host, and it holds only the host's change.
    EXPECT_EQ(service_->Find(id)->members.at(0).data,
              (std::map<std::string, std::string>{{"ready", "yes"}}));
}

}  // namespace
}  // namespace lobbytest
