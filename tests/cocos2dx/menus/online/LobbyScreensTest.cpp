// The party room, the lobby browser and the private lobby search over two
// stand-in peer-library clients that share one lobby service.
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cocos2dx/common/menus/online/LobbyBrowserPresenter.h"
#include "cocos2dx/common/menus/online/PartyRoomPresenter.h"
#include "cocos2dx/common/menus/online/PrivateLobbyPresenter.h"
#include "tests/cocos2dx/menus/online/OnlineFixture.h"

namespace menus {
namespace {

using zentra::api::ZentraID;

// Fixture for one lobby shared by two party rooms, one per peer client. hostCreates must run
// before guestJoins, because the guest's browser only finds a lobby the host has already created
// and described. Both presenters are members built from the base fixture's links, which already
// exist when these initialisers run.
class PartyRoomTest : public menutest::OnlineTest {
protected:
    // The values the host writes into its lobby. Here game 2 becomes "game"="2", stage 3 becomes
    // "stage"="3", and privateLobby false becomes "private"="0", as the first test checks.
    PartyLobbySettings hostSettings() {
        PartyLobbySettings settings;
        settings.game = 2;
        settings.arcade = false;
        settings.privateLobby = false;
        settings.stage = 3;
        settings.difficulty = 3;
        return settings;
    }
    // The host's party room: lobby created, data and name written.
    void hostCreates() {
        // The delegate is set before begin so that the create answer, delivered by settle, reaches
        // this room and not another screen.
        host_.client.delegate = &hostRoom_;
        // begin returns true on the host side, where no lobby is held yet; compare the guest's
        // false in guestJoins.
        ASSERT_TRUE(hostRoom_.begin());
        // The first settle delivers the create answer. The following pass writes the name, and
        // hostPass_ keeps that pass so the first test can check nameWritten.
        settle();
        hostPass_ = hostRoom_.pass();
        // The second settle carries the name and data writes through to the shared service.
        settle();
        // A lobby id of 0 means no lobby is held, which is what the failure tests expect after
        // leaving.
        ASSERT_NE(hostRoom_.lobbyId(), 0u);
    }
    // The guest finds the lobby in the browser, joins it, and opens its party room.
    void guestJoins() {
        // The browser exists only inside this helper. The guest's delegate is moved to guestRoom_
        // before the browser goes out of scope.
        LobbyBrowserPresenter browser(guest_.link());
        guest_.client.delegate = &browser;
        browser.requestList();
        settle();
        // takeFlags hands over the pending flags, so each event is seen once; the list must have
        // changed and hold the one lobby.
        ASSERT_TRUE(browser.takeFlags() & LobbyBrowserPresenter::kRowsChanged);
        ASSERT_EQ(browser.page().rows.size(), 1u);
        browser.selectRow(0);
        int selected = -1;
        // The local game 2 equals the lobby's "game"="2", so the join is posted without calling
        // the switch callback.
        ASSERT_TRUE(browser.join(2, [&](int game) { selected = game; }).posted);
        EXPECT_EQ(selected, -1) << "same game: no switch";
        settle();
        ASSERT_TRUE(browser.takeFlags() & LobbyBrowserPresenter::kLobbyJoined);
        guest_.client.delegate = &guestRoom_;
        // begin returns false once a lobby is already held. That makes this presenter the guest,
        // and no create is posted.
        EXPECT_FALSE(guestRoom_.begin()) << "a held lobby makes the guest side";
        // Settling delivers the enter and member updates. Each room then needs one pass to read
        // the new member list; the results are not needed here.
        settle();
        hostRoom_.pass();
        guestRoom_.pass();
    }

    // hostRoom_ carries the settings to write. guestRoom_ gets default settings because it reads
    // the host's lobby.
    PartyRoomPresenter hostRoom_{host_.link(), hostSettings()};
    PartyRoomPresenter guestRoom_{guest_.link(), {}};
    // The pass from hostCreates, kept for tests that check what the first pass after creation did.
    PartyRoomPresenter::FramePass hostPass_;
};

TEST_F(PartyRoomTest, HostWritesLobbyDataAndUpperCasedName) {
    hostCreates();
    EXPECT_TRUE(hostPass_.nameWritten);
    const auto& data = service_.find(hostRoom_.lobbyId())->data;
    const std::map<std::string, std::string> expected = {
        {"start", "0"}, {"game", "2"},       {"mode", "1"},           {"private", "0"},
        {"stage", "3"}, {"difficulty", "2"}, {"name", "ANN'S LOBBY"},
    };
    // The data map must match exactly, so any extra or missing key fails. The name is the player's
    // name upper-cased with "'S LOBBY" added.
    EXPECT_EQ(data, expected);
    // count reads the fake client's command log; exactly one create was issued.
    EXPECT_EQ(host_.client.count("CreateLobby"), 1);
    PartyRoomPresenter::Players alone = hostRoom_.players();
    EXPECT_EQ(alone.memberCount, 1);
    EXPECT_TRUE(alone.startVisible);
    // A lone host sees the start button, but it stays disabled until a second member arrives.
    EXPECT_FALSE(alone.startEnabled) << "grey while alone";
    EXPECT_FALSE(alone.launchingVisible);
    EXPECT_EQ(alone.names[0], "Ann");
    EXPECT_EQ(alone.names[1], "") << "the second column waits";
}

TEST_F(PartyRoomTest, SecondCreateWhilePendingIsNotPosted) {
    // createPending makes the manager report a create already in flight. begin still answers true
    // and keeps the host role, but posts nothing.
    host_.client.manager.createPending.store(true);
    EXPECT_TRUE(hostRoom_.begin());
    EXPECT_TRUE(host_.posted.empty());
    EXPECT_TRUE(hostRoom_.hostRole());
}

TEST_F(PartyRoomTest, BothSidesSeeTwoMembersAndStartOnce) {
    hostCreates();
    guestJoins();
    // Both rooms build the same member view: the owner always fills the first column, whichever
    // side is asking.
    for (PartyRoomPresenter* room : {&hostRoom_, &guestRoom_}) {
        PartyRoomPresenter::Players players = room->players();
        EXPECT_EQ(players.memberCount, 2);
        EXPECT_EQ(players.names[0], "Ann") << "the owner's column";
        EXPECT_EQ(players.names[1], "Bob");
        EXPECT_TRUE(players.launchingVisible);
    }
    // Only the host's start is enabled, and only with two members; the guest has no start button
    // at all.
    EXPECT_TRUE(hostRoom_.players().startEnabled);
    EXPECT_FALSE(guestRoom_.players().startVisible) << "only the host starts";
    EXPECT_EQ(guestRoom_.lobbyName(), "ANN'S LOBBY");

    // The owner starts as local player 1, with the other member's id as the remote peer.
    const PartyRoomPresenter::Start hostStart = hostRoom_.startOnlineGame();
    EXPECT_EQ(hostStart.localPlayer, 1);
    EXPECT_EQ(hostStart.remoteId, guest_.client.user());
    settle();
    // The guest starts when "start" = "1" arrives; the host hears its own
    // "start" back and runs the start again without a second session.
    PartyRoomPresenter::FramePass guestPass = guestRoom_.pass();
    // The guest learns of the start only from the lobby data ("start"="1") that the host's settle
    // wrote.
    ASSERT_TRUE(guestPass.startGame);
    const PartyRoomPresenter::Start guestStart = guestRoom_.startOnlineGame();
    // The guest side plays as local player 2 against the owner's id.
    EXPECT_EQ(guestStart.localPlayer, 2);
    EXPECT_EQ(guestStart.remoteId, host_.client.user());
    PartyRoomPresenter::FramePass hostPass = hostRoom_.pass();
    ASSERT_TRUE(hostPass.startGame);
    // The host's own "start" value comes back to it and triggers startGame again. This second
    // startOnlineGame posts nothing, so each client records StartMultiPlayer exactly once.
    EXPECT_FALSE(hostRoom_.startOnlineGame().startPosted);
    settle();
    EXPECT_EQ(host_.client.count("StartMultiPlayer"), 1);
    EXPECT_EQ(guest_.client.count("StartMultiPlayer"), 1);
    // Commands are logged with their key and value, so this checks that the guest never wrote
    // "start" at all.
    EXPECT_EQ(guest_.client.count("SetLobbyData start=1"), 0) << "the guest never writes start";
    EXPECT_EQ(service_.find(hostRoom_.lobbyId())->data["start"], "1");

    // A lobby error lets the start be requested again.
    hostRoom_.onLobbyError();
    // onLobbyError clears the latch that stopped the second start, so the next startOnlineGame
    // posts again.
    EXPECT_TRUE(hostRoom_.startOnlineGame().startPosted);
}

TEST_F(PartyRoomTest, GuestLeavingGreysTheStartAgain) {
    hostCreates();
    guestJoins();
    ASSERT_TRUE(hostRoom_.players().startEnabled);
    // leave returns true because a lobby is held and a leave is posted.
    EXPECT_TRUE(guestRoom_.leave());
    settle();
    // The host's next pass notices the member list shrank, and the start goes back to disabled.
    EXPECT_TRUE(hostRoom_.pass().playersChanged);
    PartyRoomPresenter::Players players = hostRoom_.players();
    EXPECT_EQ(players.memberCount, 1);
    EXPECT_FALSE(players.startEnabled);
    EXPECT_EQ(players.names[1], "") << "the old name is not shown";
}

TEST_F(PartyRoomTest, BackWithoutLobbyPostsNoLeave) {
    host_.client.manager.createPending.store(true);
    hostRoom_.begin();
    // With only a pending create and no lobby id, leave returns false and leaves the posted queue
    // empty.
    EXPECT_FALSE(hostRoom_.leave());
    EXPECT_TRUE(host_.posted.empty());
}

TEST_F(PartyRoomTest, FailuresLeaveTheLobbyAndNameTheirMessage) {
    // Table of enter results and the message each must name. The out-of-range value 77 falls back
    // to the generic join error.
    const struct {
        zentra::api::LobbyEnterResult result;
        const char* key;
    } cases[] = {
        {zentra::api::LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST, "lobby_not_found"},
        {zentra::api::LOBBY_ENTER_RESULT_LOBBY_IS_FULL, "lobby_full_party"},
        {zentra::api::LOBBY_ENTER_RESULT_ERROR, "lobby_error_join"},
        {static_cast<zentra::api::LobbyEnterResult>(77), "lobby_error_join"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh room per case, so no message or lobby carries over from the previous case.
        PartyRoomPresenter room(guest_.link(), {});
        // The success enter comes first, so the room holds lobby 5 when the failing result arrives
        // and has a lobby to leave.
        room.onLobbyEntered(ZentraID(uint64_t{5}), zentra::api::LOBBY_ENTER_RESULT_SUCCESS);
        room.onLobbyEntered(ZentraID(uint64_t{5}), c.result);
        // The log is cleared so that the count below sees only the leave caused by the failure.
        guest_.client.commands.clear();
        const PartyRoomPresenter::FramePass pass = room.pass();
        ASSERT_NE(pass.messageKey, nullptr);
        EXPECT_STREQ(pass.messageKey, c.key);
        guest_.emulatorPass();
        // The leave is posted and appears in the command log after one emulator pass. The room
        // then forgets the lobby id.
        EXPECT_EQ(guest_.client.count("LeaveCurrentLobby"), 1);
        EXPECT_EQ(room.lobbyId(), 0u);
    }
}

TEST_F(PartyRoomTest, CreateFailureShowsItsMessage) {
    // createFails makes the service answer the create with a failure. The room shows
    // "lobby_error_create", writes no name and holds no lobby to leave.
    service_.createFails = true;
    host_.client.delegate = &hostRoom_;
    hostRoom_.begin();
    settle();
    const PartyRoomPresenter::FramePass pass = hostRoom_.pass();
    ASSERT_NE(pass.messageKey, nullptr);
    EXPECT_STREQ(pass.messageKey, "lobby_error_create");
    EXPECT_FALSE(pass.nameWritten);
    EXPECT_EQ(host_.client.count("LeaveCurrentLobby"), 0) << "no lobby held";
}

// What ends a party room besides the lobby's own answers: a command the
// library refused (recorded by the client), a refused or lost sign-in. Each
// is shown with its words, and a lobby held is left.
struct RoomFailureCase {
    // Case name, used both by PrintTo and by the test-name generator of the instantiation.
    const char* name;
    // True runs the full hostCreates. False stops at a create that was posted and then dropped.
    bool lobbyHeld;
    // Injects the failure into the room or its client after the setup.
    std::function<void(PartyRoomPresenter&, zentra::test::FakeLobbyClient&)> fail;
    const char* key;
    // Second message key for a reason line; nullptr when a case has none.
    const char* reasonKey;
    // Text passed along from the refusal, such as the library's reason; empty for sign-in
    // failures.
    std::string detail;
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const RoomFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PartyRoomFailures : public PartyRoomTest,
                          public ::testing::WithParamInterface<RoomFailureCase> {};

TEST_P(PartyRoomFailures, AreShownAndLeaveTheLobby) {
    const RoomFailureCase& c = GetParam();
    if (c.lobbyHeld) {
        hostCreates();
    } else {
        host_.client.delegate = &hostRoom_;
        ASSERT_TRUE(hostRoom_.begin());
        // The posted create is dropped, so the room stays in its creating state when the failure
        // arrives.
        host_.posted.clear();  // the create never answers
    }
    // The log is cleared so that the LeaveCurrentLobby count reflects only what the failure itself
    // caused.
    host_.client.commands.clear();
    c.fail(hostRoom_, host_.client);
    const PartyRoomPresenter::FramePass pass = hostRoom_.pass();
    // Without a message the room would keep waiting, since no answer is coming.
    ASSERT_NE(pass.messageKey, nullptr) << "the room would wait for ever";
    EXPECT_STREQ(pass.messageKey, c.key);
    EXPECT_STREQ(pass.reasonKey, c.reasonKey);
    EXPECT_EQ(pass.detail, c.detail);
    EXPECT_FALSE(pass.startGame);
    host_.emulatorPass();
    // A leave is issued only when a lobby was actually held; a room still creating has nothing to
    // leave.
    EXPECT_EQ(host_.client.count("LeaveCurrentLobby"), c.lobbyHeld ? 1 : 0);
    EXPECT_EQ(hostRoom_.lobbyId(), 0u);
    // The failure is reported in one pass only; the next pass shows no message.
    EXPECT_EQ(hostRoom_.pass().messageKey, nullptr) << "shown once";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PartyRoomFailures,
    ::testing::Values(
        RoomFailureCase{"CreateRefused", false,
                        [](PartyRoomPresenter&, zentra::test::FakeLobbyClient& client) {
                            // A refused create, recorded under its command name. It maps to the
                            // create error, and the library's reason becomes the detail text.
                            client.manager.reportCommandFailure(
                                "create lobby", "the peer library is not initialised");
                        },
                        "lobby_error_create", nullptr, "the peer library is not initialised"},
        RoomFailureCase{"NameRefused", true,
                        [](PartyRoomPresenter&, zentra::test::FakeLobbyClient& client) {
                            // A refused lobby data write during naming is also reported as a
                            // create failure, and the lobby already held is left.
                            client.manager.reportCommandFailure("set lobby data",
                                                                "refused by the peer library");
                        },
                        "lobby_error_create", nullptr, "refused by the peer library"},
        RoomFailureCase{
            "SignInLost", true,
            [](PartyRoomPresenter& room, zentra::test::FakeLobbyClient&) { room.onAuthLost(); },
            "login_failed", "login_lost", ""},
        RoomFailureCase{"SignInRefusedWhileCreating", false,
                        [](PartyRoomPresenter& room, zentra::test::FakeLobbyClient&) {
                            // A sign-in refused for a connection failure maps to its own reason
                            // key, even while the create is still pending.
                            room.onAuthFailure(
                                zentra::api::IAuthListener::FAILURE_REASON_CONNECTION_FAILURE);
                        },
                        "login_failed", "login_failed_connection", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PartyRoomTest, FailureFromBeforeTheRoomIsNotItsOwn) {
    // This failure is recorded before the room begins. The room must not take it as a failure of
    // its own.
    host_.client.manager.reportCommandFailure("request lobby list", "an earlier screen's");
    host_.client.delegate = &hostRoom_;
    ASSERT_TRUE(hostRoom_.begin());
    EXPECT_EQ(hostRoom_.pass().messageKey, nullptr);
}

TEST_F(PartyRoomTest, OwnerChangeWritesTheNameOnlyForTheNewOwner) {
    hostCreates();
    guestJoins();
    // Ann's side hears that Ann stays owner's opposite: the owner is Bob.
    guestRoom_.onLobbyOwnerChanged(ZentraID(guestRoom_.lobbyId()), ZentraID(host_.client.user()));
    // The notification names the host as new owner. The guest is not that owner, so it writes no
    // name.
    EXPECT_FALSE(guestRoom_.pass().nameWritten) << "another member became owner";
    // The service's owner is changed first, so the snapshot taken on the notification sees the
    // guest as owner.
    service_.find(hostRoom_.lobbyId())->owner = guest_.client.user();
    guestRoom_.onLobbyOwnerChanged(ZentraID(guestRoom_.lobbyId()), ZentraID(guest_.client.user()));
    EXPECT_TRUE(guestRoom_.pass().nameWritten);
    settle();
    // The new owner rewrites the name from its own player name, upper-cased: Bob becomes "BOB'S
    // LOBBY".
    EXPECT_EQ(guest_.client.count("SetLobbyData name=BOB'S LOBBY"), 1);
    EXPECT_TRUE(guestRoom_.players().startVisible) << "the new owner hosts";
    // The local player number follows the owner in the latest snapshot, so the guest now starts as
    // player 1.
    EXPECT_EQ(guestRoom_.startOnlineGame().localPlayer, 1) << "owner from the last snapshot";
}

TEST_F(PartyRoomTest, SnapshotReadsOnlyItsOwnLobbyAndBoundsTheMembers) {
    hostCreates();
    // Data of a lobby the screen does not show is ignored.
    host_.client.commands.clear();
    // This pass takes any pending change first, so the check below sees only what the foreign
    // lobby's update caused.
    hostRoom_.pass();
    // Id 999 is not this room's lobby, so the update must not mark the players as changed.
    hostRoom_.onLobbyDataUpdated(ZentraID(uint64_t{999}), ZentraID());
    EXPECT_FALSE(hostRoom_.pass().playersChanged);
    // A long multi-byte player name is cut at a character boundary.
    auto& lobby = *service_.find(hostRoom_.lobbyId());
    // The name is 254 ASCII bytes followed by two 2-byte characters, 258 bytes in all.
    std::string longName(254, 'a');
    longName += "\xC3\xA9\xC3\xA9";  // "éé" crosses byte 255
    lobby.memberData[host_.client.user()]["playerName"] = longName;
    // updateLobbyData re-reads the snapshot directly, without waiting for a callback.
    hostRoom_.updateLobbyData();
    // Only the 254 ASCII bytes remain: the first "é" is dropped whole rather than split between
    // its two bytes.
    EXPECT_EQ(hostRoom_.players().names[0], std::string(254, 'a'));
}

// --- Lobby browser ---

class LobbyBrowserTest : public menutest::OnlineTest {
protected:
    // A lobby the browser accepts. Tests change one key at a time to make it unlisted.
    static std::map<std::string, std::string> lobbyData(const std::string& name) {
        return {{"name", name}, {"start", "0"}, {"private", "0"},   {"game", "1"},
                {"mode", "0"},  {"stage", "2"}, {"difficulty", "1"}};
    }
    // The browser runs on the guest's link; each test points the guest's delegate at it before
    // requesting a list.
    LobbyBrowserPresenter browser_{guest_.link()};
};

// The 15 listed lobbies fill pages of 7, so they split 7, 7 and 1 over 3 pages.
TEST_F(LobbyBrowserTest, FifteenOpenLobbiesMakeThreePagesAndBadOnesAreHidden) {
    for (int i = 0; i < 15; ++i)
        service_.addLobby(1000 + i * 10, lobbyData("L" + std::to_string(i)));
    // The lobby named FULL, the started one and the bad ones must all be left out, leaving only
    // names that start with 'L'.
    service_.addLobby(5000, lobbyData("FULL"), 2);
    auto started = lobbyData("STARTED");
    started["start"] = "1";
    service_.addLobby(5010, started);
    // Each entry breaks one value: a game out of range or negative, a difficulty, mode or stage
    // out of range, a game that is not a whole number, and a difficulty too large for an int.
    const std::pair<const char*, const char*> bad[] = {
        {"game", "3"},   {"game", "-1"}, {"difficulty", "9"},           {"mode", "2"},
        {"stage", "99"}, {"game", "1x"}, {"difficulty", "99999999999"},
    };
    for (const auto& [key, value] : bad) {
        auto data = lobbyData("BAD");
        data[key] = value;
        service_.addLobby(6000, data);
    }
    guest_.client.delegate = &browser_;
    browser_.requestList();
    settle();
    // The request is shaped in this order: free slots, "start" and "private" filters, then the
    // list request itself.
    EXPECT_EQ(guest_.client.commands,
              (std::vector<std::string>{"SlotsAvailable", "Filter start=0", "Filter private=0",
                                        "RequestLobbyList"}));
    ASSERT_TRUE(browser_.takeFlags() & LobbyBrowserPresenter::kRowsChanged);
    const char* pages[] = {"1/3", "2/3", "3/3"};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(pages[p]);
        const LobbyBrowserPresenter::Page page = browser_.page();
        EXPECT_EQ(page.pageText, pages[p]);
        // Pages 1 and 2 hold 7 rows; page 3 holds the 15th lobby alone.
        EXPECT_EQ(page.rows.size(), p < 2 ? 7u : 1u);
        // The previous arrow appears only after page 1, and the next arrow only before page 3.
        EXPECT_EQ(page.previousArrow, p > 0);
        EXPECT_EQ(page.nextArrow, p < 2);
        for (const LobbyRecord& row : page.rows) EXPECT_EQ(row.name[0], 'L');
        // nextPage returns false on the last page and stays there, which previousPage then shows
        // by going back to 2/3.
        EXPECT_EQ(browser_.nextPage(), p < 2);
    }
    EXPECT_TRUE(browser_.previousPage());
    EXPECT_EQ(browser_.page().pageText, "2/3");
}

TEST_F(LobbyBrowserTest, EmptyListIsOnePageWithoutArrows) {
    guest_.client.delegate = &browser_;
    browser_.requestList();
    settle();
    const LobbyBrowserPresenter::Page page = browser_.page();
    // An empty list still counts as page 1 of 1.
    EXPECT_EQ(page.pageText, "1/1");
    EXPECT_TRUE(page.rows.empty());
    EXPECT_FALSE(page.previousArrow);
    EXPECT_FALSE(page.nextArrow);
}

TEST_F(LobbyBrowserTest, LateDataIsAskedForAndListedWhenItArrives) {
    const uint64_t late = service_.addLobby(1000, lobbyData("LATE"));
    // dataLate holds this lobby's data back from the list answer, so the browser must ask for it
    // separately.
    service_.find(late)->dataLate = true;
    guest_.client.delegate = &browser_;
    browser_.requestList();
    guest_.emulatorPass();
    ASSERT_EQ(browser_.page().rows.size(), 1u);
    EXPECT_EQ(browser_.page().rows[0].name, "LATE");
    // Exactly one data request: the browser asked once for the late lobby and listed it when the
    // answer came.
    EXPECT_EQ(guest_.client.dataRequests, 1);
}

TEST_F(LobbyBrowserTest, JoiningAnotherGameSwitchesFirstAndFailureReenables) {
    auto data = lobbyData("OTHER");
    // The lobby's game 0 differs from the local game 2 passed to join below.
    data["game"] = "0";
    service_.addLobby(1000, data);
    guest_.client.delegate = &browser_;
    browser_.requestList();
    settle();
    browser_.selectRow(0);
    std::vector<std::string> order;
    guest_.client.commands.clear();
    // The callback records how many posts existed when it ran, which shows the game switch happens
    // before the join is posted.
    const LobbyBrowserPresenter::Join join = browser_.join(2, [&](int game) {
        order.push_back("select " + std::to_string(game) + " after " +
                        std::to_string(guest_.posted.size()) + " posts");
    });
    EXPECT_EQ(join.switchedToGame, 0);
    EXPECT_EQ(order, std::vector<std::string>{"select 0 after 0 posts"});
    EXPECT_TRUE(browser_.joining());
    // While a join is in flight, a second join is neither posted nor blocking.
    EXPECT_FALSE(browser_.join(2, nullptr).posted) << "one join at a time";
    // The enter result is forced only after the join is posted; the settle below then delivers a
    // failed enter.
    service_.forcedEnterResult = zentra::api::LOBBY_ENTER_RESULT_ERROR;
    settle();
    EXPECT_TRUE(browser_.takeFlags() & LobbyBrowserPresenter::kLobbyJoinFailed);
    // joinFailed is the screen's acknowledgement; it is what clears the joining state.
    browser_.joinFailed();
    EXPECT_FALSE(browser_.joining());
}

// A join that fails, a list that fails or is refused, a lost sign-in: the
// browser says what failed instead of listing nothing.
struct BrowserFailureCase {
    // Case name for printing and for the generated test name.
    const char* name;
    // Injects the failure after a list of one lobby has been shown and its row selected.
    std::function<void(zentra::test::LobbyService&, LobbyBrowserPresenter&,
                       zentra::test::FakeLobbyClient&)>
        fail;
    const char* key;
    const char* reasonKey;
    std::string detail;
};

void PrintTo(const BrowserFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class LobbyBrowserFailures : public LobbyBrowserTest,
                             public ::testing::WithParamInterface<BrowserFailureCase> {};

TEST_P(LobbyBrowserFailures, AreShown) {
    service_.addLobby(1000, lobbyData("ONE"));
    guest_.client.delegate = &browser_;
    // The screen is entered before the list is requested, as it would be before the first list.
    browser_.enter();
    browser_.requestList();
    settle();
    // Flags from the first list are discarded so that only the failure's flags are read below.
    browser_.takeFlags();
    browser_.selectRow(0);
    GetParam().fail(service_, browser_, guest_.client);
    settle();
    const uint32_t flags = browser_.takeFlags();
    // A join failure needs joinFailed before the failure is taken, as the screen itself would do.
    if (flags & LobbyBrowserPresenter::kLobbyJoinFailed) browser_.joinFailed();
    OnlineFailure failure;
    // takeFailure turns the flags into an OnlineFailure with its message key, reason key and
    // detail.
    ASSERT_TRUE(browser_.takeFailure(flags, failure));
    EXPECT_STREQ(failure.key, GetParam().key);
    EXPECT_STREQ(failure.reasonKey, GetParam().reasonKey);
    EXPECT_EQ(failure.detail, GetParam().detail);
    EXPECT_FALSE(browser_.joining());
    // After the failure has been taken, fresh flags yield none: it is shown once.
    EXPECT_FALSE(browser_.takeFailure(browser_.takeFlags(), failure)) << "shown once";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LobbyBrowserFailures,
    ::testing::Values(
        BrowserFailureCase{"JoinFull",
                           [](zentra::test::LobbyService& service, LobbyBrowserPresenter& browser,
                              zentra::test::FakeLobbyClient&) {
                               // A full lobby answer on join maps to "lobby_full_party".
                               service.forcedEnterResult =
                                   zentra::api::LOBBY_ENTER_RESULT_LOBBY_IS_FULL;
                               browser.join(1, nullptr);
                           },
                           "lobby_full_party", nullptr, ""},
        BrowserFailureCase{"JoinGone",
                           [](zentra::test::LobbyService& service, LobbyBrowserPresenter& browser,
                              zentra::test::FakeLobbyClient&) {
                               // An enter into a lobby that no longer exists maps to
                               // "lobby_not_found".
                               service.forcedEnterResult =
                                   zentra::api::LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST;
                               browser.join(1, nullptr);
                           },
                           "lobby_not_found", nullptr, ""},
        BrowserFailureCase{"JoinRefused",
                           [](zentra::test::LobbyService&, LobbyBrowserPresenter& browser,
                              zentra::test::FakeLobbyClient& client) {
                               // The join is posted, then recorded as refused by the library; the
                               // refusal's reason becomes the detail.
                               browser.join(1, nullptr);
                               client.manager.reportCommandFailure("join lobby", "not initialised");
                           },
                           "lobby_error_join", nullptr, "not initialised"},
        BrowserFailureCase{"ListFailed",
                           [](zentra::test::LobbyService& service, LobbyBrowserPresenter& browser,
                              zentra::test::FakeLobbyClient&) {
                               // The service fails the next list answer. This names the list
                               // failure rather than showing an empty list.
                               service.listFails = true;
                               browser.requestList();
                           },
                           "lobby_list_failed", nullptr, ""},
        BrowserFailureCase{"ListRefused",
                           [](zentra::test::LobbyService&, LobbyBrowserPresenter&,
                              zentra::test::FakeLobbyClient& client) {
                               // A refused list request with no answer at all is still reported as
                               // a list failure, with its reason.
                               client.manager.reportCommandFailure("request lobby list",
                                                                   "not initialised");
                           },
                           "lobby_list_failed", nullptr, "not initialised"},
        BrowserFailureCase{"SignInLost",
                           [](zentra::test::LobbyService&, LobbyBrowserPresenter& browser,
                              zentra::test::FakeLobbyClient&) { browser.onAuthLost(); },
                           "login_failed", "login_lost", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LobbyBrowserTest, FailedListShowsNoRows) {
    service_.addLobby(1000, lobbyData("ONE"));
    guest_.client.delegate = &browser_;
    browser_.requestList();
    settle();
    // A good list comes first, so the check below shows the failed list removing rows that were
    // already shown.
    ASSERT_EQ(browser_.page().rows.size(), 1u);
    service_.listFails = true;
    browser_.requestList();
    settle();
    EXPECT_TRUE(browser_.takeFlags() & LobbyBrowserPresenter::kListFailed);
    EXPECT_TRUE(browser_.page().rows.empty());
    // With no rows, the page text falls back to 1/1.
    EXPECT_EQ(browser_.page().pageText, "1/1");
}

// --- Private lobby ---

class PrivateLobbyTest : public menutest::OnlineTest {
protected:
    // Private search data has only the keys the search reads: name, start and game.
    static std::map<std::string, std::string> named(const std::string& name) {
        return {{"name", name}, {"start", "0"}, {"game", "1"}};
    }
    // Runs one complete search: delegate set, search started, answers settled, then one pass with
    // local game 1. The pass records any game switch in selected_.
    PrivateLobbyPresenter::FramePass search(PrivateLobbyPresenter& screen, bool create,
                                            const std::string& text) {
        guest_.client.delegate = &screen;
        EXPECT_TRUE(screen.startSearch(create, text));
        settle();
        // The callback stores the game the screen switches to, so tests can check it; -1 means no
        // switch.
        return screen.pass(1, [this](int game) { selected_ = game; });
    }
    PrivateLobbyPresenter private_{guest_.link()};
    int selected_ = -1;
};

TEST_F(PrivateLobbyTest, JoinRuleIgnoresLetterCase) {
    // The default name is the player's name upper-cased with "'S LOBBY" added.
    EXPECT_EQ(private_.defaultName(), "BOB'S LOBBY");
    // The player's own default name is refused in any letter case.
    EXPECT_FALSE(private_.joinAllowed("bob's lobby"));
    EXPECT_FALSE(private_.joinAllowed("BOB'S LOBBY"));
    EXPECT_TRUE(private_.joinAllowed("OTHER"));
}

TEST_F(PrivateLobbyTest, LateDataDecidesAndFullOrStartedNeverMatch) {
    // A full lobby, a started one and one with another name, all with late
    // data, then the free one of the name.
    const uint64_t full = service_.addLobby(1000, named("ROOM"), 1);
    const uint64_t started = service_.addLobby(1010, named("ROOM"));
    const uint64_t other = service_.addLobby(1020, named("HALL"));
    // Three lobbies are named ROOM. Only the last is neither full nor started, so it is the only
    // one that can match.
    const uint64_t free = service_.addLobby(1030, named("ROOM"));
    service_.find(started)->data["start"] = "1";
    for (uint64_t id : {full, started, other, free}) service_.find(id)->dataLate = true;
    // The search is started with no delegate set, so the list answer delivered by the emulator
    // pass is lost.
    ASSERT_TRUE(private_.startSearch(false, "room"));
    // The typed text is upper-cased before it is sought, matching how hosts write their names.
    EXPECT_EQ(private_.soughtName(), "ROOM") << "upper-cased like the host's name";
    EXPECT_FALSE(private_.startSearch(false, "room")) << "one search at a time";
    guest_.emulatorPass();  // the list answer reaches no delegate yet
    guest_.client.delegate = &private_;
    // The list callback is called by hand with a count of 3, as the service would send when
    // filtering by name.
    private_.onLobbyList(3, false);  // "HALL" is not listed: the filter is the name
    // Each of the 3 listed lobbies has late data, so each one is asked for.
    EXPECT_EQ(guest_.client.dataRequests, 3) << "every lobby of the name was asked for";
    // The first lobby fills up between the list and its data answer.
    service_.find(full)->members.push_back(1001);
    settle();
    const PrivateLobbyPresenter::FramePass pass = private_.pass(1, nullptr);
    // The free lobby's game equals the local game 1, so the join is posted without a switch (-1).
    EXPECT_TRUE(pass.joinPosted);
    EXPECT_EQ(pass.switchedToGame, -1);
    settle();
    EXPECT_EQ(service_.find(free)->members.size(), 2u) << "the free lobby was joined";
    EXPECT_TRUE(private_.pass(1, nullptr).entered);
    // After entering, the presenter clears the client's delegate so the party room can take the
    // callbacks.
    EXPECT_EQ(guest_.client.delegate, nullptr) << "the entered lobby hands over to the party room";
}

TEST_F(PrivateLobbyTest, OnlyAnswersForAskedLobbiesCount) {
    const uint64_t late = service_.addLobby(1000, named("ROOM"));
    service_.find(late)->dataLate = true;
    // A create search, so any lobby found under the name makes the name taken.
    ASSERT_TRUE(private_.startSearch(true, "ROOM"));
    guest_.emulatorPass();  // the list answer reaches no delegate yet
    guest_.client.delegate = &private_;
    // The lobby's data is late, so its request is posted but its answer stays queued.
    private_.onLobbyList(1, false);  // asks for the lobby's data; the answer waits
    EXPECT_EQ(guest_.client.dataRequests, 1);
    // An update for an id never asked for must not conclude the search.
    private_.onLobbyDataUpdated(ZentraID(uint64_t{424242}), ZentraID());
    const PrivateLobbyPresenter::FramePass early = private_.pass(1, nullptr);
    EXPECT_EQ(early.messageKey, nullptr) << "an answer for another lobby decided";
    EXPECT_FALSE(early.nameFree);
    // process delivers the queued data answer for the asked lobby, which concludes the search.
    guest_.client.process();
    const PrivateLobbyPresenter::FramePass pass = private_.pass(1, nullptr);
    ASSERT_NE(pass.messageKey, nullptr);
    EXPECT_STREQ(pass.messageKey, "lobby_already_exists");
}

TEST_F(PrivateLobbyTest, ConclusionsNameTheirMessages) {
    service_.addLobby(1000, named("TAKEN"));
    auto badGame = named("BADGAME");
    badGame["game"] = "5";
    service_.addLobby(1010, badGame);
    service_.addLobby(1020, named("FULLROOM"), 2);
    // Create searches conclude on whether the name is free. Join searches that find nothing
    // usable, including a full lobby, say "lobby_not_found"; an unusable game value says
    // "lobby_error_join".
    const struct {
        bool create;
        const char* text;
        const char* key;
        bool nameFree;
    } cases[] = {
        {true, "taken", "lobby_already_exists", false},
        {true, "fresh", nullptr, true},
        {false, "missing", "lobby_not_found", false},
        {false, "fullroom", "lobby_not_found", false},
        {false, "badgame", "lobby_error_join", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh screen per case, so an earlier conclusion does not affect the next search.
        PrivateLobbyPresenter screen(guest_.link());
        const PrivateLobbyPresenter::FramePass pass = search(screen, c.create, c.text);
        EXPECT_EQ(pass.nameFree, c.nameFree);
        if (c.key == nullptr) {
            EXPECT_EQ(pass.messageKey, nullptr);
        } else {
            ASSERT_NE(pass.messageKey, nullptr);
            EXPECT_STREQ(pass.messageKey, c.key);
        }
        // No case posts a join: a create search never joins, and the join cases find nothing
        // usable.
        EXPECT_FALSE(pass.joinPosted);
        if (c.key != nullptr) {
            // Once a message ends the search, the screen is no longer busy.
            EXPECT_FALSE(screen.searching()) << "a new search may start";
        }
    }
}

TEST_F(PrivateLobbyTest, JoinOfAnotherGameSwitchesFirstAndFailureShowsJoinError) {
    auto data = named("ELSEWHERE");
    // Game 2 differs from the local game 1 that search passes, so the screen must switch first.
    data["game"] = "2";
    const uint64_t lobby = service_.addLobby(1000, data);
    // A full answer is forced on the enter. Here it maps to the join error, not to
    // "lobby_full_party" as in the browser.
    service_.forcedEnterResult = zentra::api::LOBBY_ENTER_RESULT_LOBBY_IS_FULL;
    const PrivateLobbyPresenter::FramePass pass = search(private_, false, "elsewhere");
    EXPECT_TRUE(pass.joinPosted);
    // The switch callback saw game 2 before the join was posted.
    EXPECT_EQ(selected_, 2);
    settle();
    const PrivateLobbyPresenter::FramePass failed = private_.pass(1, nullptr);
    ASSERT_NE(failed.messageKey, nullptr);
    EXPECT_STREQ(failed.messageKey, "lobby_error_join");
    // The lobby still has only its owner, so no join took effect.
    EXPECT_EQ(service_.find(lobby)->members.size(), 1u);
}

// A search whose list fails or is refused, a join the library refuses, a
// lost sign-in: the search stops being busy and says what failed (a failed
// list is not "no such lobby").
struct SearchFailureCase {
    // Case name, as in the other tables.
    const char* name;
    // Injects the failure after the search has started and before the settle.
    std::function<void(zentra::test::LobbyService&, zentra::test::FakeLobbyClient&,
                       PrivateLobbyPresenter&)>
        fail;
    const char* key;
    const char* reasonKey;
    std::string detail;
};

void PrintTo(const SearchFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PrivateSearchFailures : public PrivateLobbyTest,
                              public ::testing::WithParamInterface<SearchFailureCase> {};

TEST_P(PrivateSearchFailures, EndTheSearchWithTheirMessage) {
    guest_.client.delegate = &private_;
    // reset clears any earlier search state before the new search starts.
    private_.reset();
    ASSERT_TRUE(private_.startSearch(false, "ROOM"));
    GetParam().fail(service_, guest_.client, private_);
    settle();
    const PrivateLobbyPresenter::FramePass pass =
        private_.pass(1, [this](int game) { selected_ = game; });
    // A failure with no message would leave the search busy for ever.
    ASSERT_NE(pass.messageKey, nullptr) << "the search would stay busy";
    EXPECT_STREQ(pass.messageKey, GetParam().key);
    EXPECT_STREQ(pass.reasonKey, GetParam().reasonKey);
    EXPECT_EQ(pass.detail, GetParam().detail);
    EXPECT_FALSE(private_.searching());
    EXPECT_FALSE(pass.joinPosted);
    // A new search is accepted once the failure has ended the old one.
    EXPECT_TRUE(private_.startSearch(true, "ROOM")) << "a new search may start";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrivateSearchFailures,
    ::testing::Values(
        SearchFailureCase{"ListFailed",
                          [](zentra::test::LobbyService& service, zentra::test::FakeLobbyClient&,
                             PrivateLobbyPresenter&) { service.listFails = true; },
                          "lobby_list_failed", nullptr, ""},
        SearchFailureCase{"ListRefused",
                          [](zentra::test::LobbyService&, zentra::test::FakeLobbyClient& client,
                             PrivateLobbyPresenter&) {
                              // The refused request never answers.
                              client.delegate = nullptr;
                              // The refusal's reason becomes the message detail.
                              client.manager.reportCommandFailure("request lobby list",
                                                                  "not initialised");
                          },
                          "lobby_list_failed", nullptr, "not initialised"},
        SearchFailureCase{"SignInLost",
                          [](zentra::test::LobbyService&, zentra::test::FakeLobbyClient& client,
                             PrivateLobbyPresenter& screen) {
                              // The delegate is removed so the list answer cannot conclude the
                              // search before the sign-in loss does.
                              client.delegate = nullptr;
                              screen.onAuthLost();
                          },
                          "login_failed", "login_lost", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrivateLobbyTest, RefusedJoinSaysWhy) {
    service_.addLobby(1000, named("ROOM"));
    PrivateLobbyPresenter::FramePass pass = search(private_, false, "room");
    ASSERT_TRUE(pass.joinPosted);
    // With the delegate gone, only the recorded refusal can end the join.
    guest_.client.delegate = nullptr;  // the refused join never answers
    guest_.client.manager.reportCommandFailure("join lobby", "not initialised");
    pass = private_.pass(1, nullptr);
    ASSERT_NE(pass.messageKey, nullptr);
    EXPECT_STREQ(pass.messageKey, "lobby_error_join");
    EXPECT_EQ(pass.detail, "not initialised");
    // The refused join ends the search, so a new one may start.
    EXPECT_FALSE(private_.searching());
}

}  // namespace
}  // namespace menus
