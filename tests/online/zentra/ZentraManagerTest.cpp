// The game's client of the peer library against a fake of the library's
// public interface: sign-in by store ticket and through the desktop service,
// the notifications reaching the delegate, library errors caught and
// reported as the command's failure, the comparison table and the cap on a
// lobby message's length.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/EmulatorThread.h"
#include "online/zentra/LobbyComparison.h"
#include "online/zentra/ZentraManager.h"
#include "platform/steam/SteamStandin.h"
#include "tests/support/CaseNames.h"
#include "tests/support/zentra/FakeZentra.h"

namespace {

namespace api = zentra::api;
using online::ZentraManager;
using zentra::test::FakeZentra;

// Lobby 9 and member 7. The recording delegate prints an id by its number alone, so these appear
// as "9" and "7" in the expected lines of the notification table.
const api::ZentraID kLobby = api::ZentraID::FromRealId(api::ZentraID::TYPE_LOBBY, 9);
const api::ZentraID kMember = api::ZentraID::FromRealId(api::ZentraID::TYPE_USER, 7);

// Records every notification it hears, one line each.
class RecordingDelegate : public online::ZentraDelegate {
public:
    void onAuthSuccess() override { log.push_back("auth success"); }
    // The reason is logged as its numeric value, so the invalid-credentials reason in the table is
    // expected as "auth failure 5". The returned flag is what the manager reads when deciding
    // whether a failed sign-in shuts the library down: true sets shutdownRequested, false keeps
    // the library.
    bool onAuthFailure(api::IAuthListener::FailureReason reason) override {
        log.push_back("auth failure " + std::to_string(reason));
        return shutDownOnFailure;
    }
    // Same rule as a failure: the returned flag decides whether losing the sign-in shuts the
    // library down.
    bool onAuthLost() override {
        log.push_back("auth lost");
        return shutDownOnFailure;
    }
    // The bool goes through std::to_string as an integer, so OnLobbyList(3, false) is logged as
    // "list 3 0".
    void onLobbyList(uint32_t count, bool ioFailure) override {
        log.push_back("list " + std::to_string(count) + " " + std::to_string(ioFailure));
    }
    // The result is logged as its enum number. LOBBY_CREATE_RESULT_SUCCESS on lobby 9 gives
    // "created 9 0".
    void onLobbyCreated(api::ZentraID lobby, api::LobbyCreateResult result) override {
        log.push_back("created " + id(lobby) + " " + std::to_string(result));
    }
    void onLobbyEntered(api::ZentraID lobby, api::LobbyEnterResult result) override {
        log.push_back("entered " + id(lobby) + " " + std::to_string(result));
    }
    // The change is logged by number. LOBBY_MEMBER_STATE_CHANGED_LEFT for member 7 in lobby 9
    // gives "member 9 7 2".
    void onLobbyMemberStateChanged(api::ZentraID lobby, api::ZentraID member,
                                   api::LobbyMemberStateChange change) override {
        log.push_back("member " + id(lobby) + " " + id(member) + " " + std::to_string(change));
    }
    // Only the message's id and announced length reach the delegate, never its bytes. The length
    // cap is tested against this entry.
    void onLobbyMessageReceived(api::ZentraID lobby, api::ZentraID sender, uint32_t messageId,
                                uint32_t length) override {
        log.push_back("message " + id(lobby) + " " + id(sender) + " " + std::to_string(messageId) +
                      " " + std::to_string(length));
    }
    void onLobbyDataUpdated(api::ZentraID lobby, api::ZentraID member) override {
        log.push_back("data " + id(lobby) + " " + id(member));
    }
    void onLobbyOwnerChanged(api::ZentraID lobby, api::ZentraID owner) override {
        log.push_back("owner " + id(lobby) + " " + id(owner));
    }
    // Logged so CommandsReachTheLibraryAndKeepThePendingFlags can see manager.updateLobbyData pass
    // straight through to the delegate.
    void updateLobbyData() override { log.push_back("update"); }
    // The library's second argument to OnLobbyLeft does not reach the delegate, so only the lobby
    // is logged.
    void onLobbyLeft(api::ZentraID lobby) override { log.push_back("left " + id(lobby)); }

    // Prints the id's number but not its type, so a lobby and a user with the same number look
    // alike. An empty ZentraID prints 0, which is why the LobbyData case expects "data 9 0".
    static std::string id(api::ZentraID z) { return std::to_string(z.GetRealId()); }

    // One entry per delegate call, in arrival order. Tests compare the whole vector, so an extra
    // or repeated call fails them.
    std::vector<std::string> log;
    // False by default, so the delegate keeps the library unless a test asks otherwise.
    bool shutDownOnFailure = false;
};

// A manager on the fake library, with the commands it posts kept for the
// test to run, and an emulator host (no thread) whose pass services it.
class ZentraManagerTest : public ::testing::Test {
protected:
    // The seams hand the manager `fake` as its library, count resets instead of performing one,
    // and collect posted commands instead of running them. A test therefore decides when posted
    // work runs (runPosted). fake, resets and posted are declared before manager, so they already
    // exist when it is built.
    ZentraManagerTest()
        : manager(ZentraManager::Seams{
              [this] { return &fake; }, [this] { ++resets; },
              [this](std::unique_ptr<emu::EmuCommand> c) { posted.emplace_back(std::move(c)); }}) {
        // The host reaches the manager through online.zentra. That is how
        // emu::servicePeerLibrary(*host) services it in the auth-failure test.
        online.zentra = &manager;
        host = std::make_unique<emu::EmulatorHost>(
            emu::EmulatorHost::Options{&commands, &events, &online, false});
    }
    // The host holds pointers to commands, events and online, so it is destroyed first, while the
    // delegate and the manager still exist.
    ~ZentraManagerTest() override { host.reset(); }

    // Signs in with a 17-digit identifier and a 64-character secret, then clears the call log.
    // Counts taken afterwards then exclude set-up's Init, nine Register calls and the first
    // SignInWithZentra.
    void initialise() {
        ASSERT_TRUE(manager.init("12345678901234567", std::string(64, 'a').c_str()));
        fake.clearLog();
    }
    // The pending commands are swapped out before running. A command that posts another one adds
    // it to `posted` for the next call rather than to the vector being iterated.
    void runPosted() {
        std::vector<std::unique_ptr<emu::EmuCommand>> now;
        now.swap(posted);
        for (auto& c : now) c->execute(*host);
    }
    // Delivers one notification through the library's processing pass.
    void notify(std::function<void()> notification) {
        // Notifications queued with deliver reach the listeners only inside the manager's
        // processing pass. A listener's exception therefore surfaces as a "process data" failure
        // (see ThrowingNotificationIsReportedAndProcessingGoesOn).
        fake.deliver(std::move(notification));
        manager.processData();
    }
    // Returns the name of the reported failed command, or an empty string when none is reported.
    // The error text is dropped.
    std::string failedCommand() {
        std::string command, error;
        return manager.takeCommandFailure(command, error) ? command : std::string();
    }

    FakeZentra fake;
    // Incremented by the reset seam. A shutdown after a failed sign-in is expected to bring it to
    // 1.
    int resets = 0;
    // Commands the manager posts for the emulator thread. The store's ticket answer, heard on the
    // main thread, lands here as one command.
    std::vector<std::unique_ptr<emu::EmuCommand>> posted;
    ZentraManager manager;
    emu::EmuCommandQueue commands;
    emu::EmuEventQueue events;
    emu::OnlineServices online;
    std::unique_ptr<emu::EmulatorHost> host;
    // Not installed by default. Tests that want notifications heard call setDelegate, and
    // WithoutDelegateDoNotFail leaves it out on purpose.
    RecordingDelegate delegate;
};

// --- Initialisation and sign-in -----------------------------------------------------

// The eight notifications of the lobby screens and the sign-in, then the
// lobby's loss.
TEST_F(ZentraManagerTest, InitRegistersTheNineListenersOnceAndSignsInOnce) {
    // With no store user, init has to sign in through the desktop service (SignInWithZentra) right
    // away.
    ASSERT_EQ(SteamUser(), nullptr);  // no store running: the desktop service signs in
    ASSERT_TRUE(manager.init("12345678901234567", "secret"));
    EXPECT_TRUE(manager.initialised);
    EXPECT_EQ(fake.initIdentifier, "12345678901234567");
    using namespace api;
    // The auth listener is registered first, then the eight lobby listeners. The auth-failure test
    // expects unregistration in exactly the reverse order.
    EXPECT_EQ(fake.registrationOrder(),
              (std::vector<ListenerType>{AUTH, LOBBY_LIST, LOBBY_CREATED, LOBBY_ENTERED,
                                         LOBBY_MEMBER_STATE, LOBBY_MESSAGE, LOBBY_DATA,
                                         LOBBY_OWNER_CHANGE, LOBBY_LEFT}));
    EXPECT_NE(fake.listener<IAuthListener>(), nullptr);
    EXPECT_EQ(fake.count("SignInWithZentra"), 1);
    // A second init after success: no second registration, no second sign-in.
    ASSERT_TRUE(manager.init("12345678901234567", "secret"));
    EXPECT_EQ(fake.count("Init"), 1);
    EXPECT_EQ(fake.count("Register"), 9);
    EXPECT_EQ(fake.count("SignInWithZentra"), 1);
}

TEST_F(ZentraManagerTest, ThrowingInitIsReportedAndTheNextInitStartsOver) {
    // throwOn makes the named library call throw. init has to catch it, return false and record
    // "init" with the library's message as the failed command.
    fake.throwOn = {"Init"};
    EXPECT_NO_THROW(EXPECT_FALSE(manager.init("1", "2")));
    EXPECT_FALSE(manager.initialised);
    EXPECT_EQ(fake.count("Register"), 0);
    std::string command, error;
    ASSERT_TRUE(manager.takeCommandFailure(command, error));
    EXPECT_EQ(command, "init");
    EXPECT_NE(error.find("Init refused by the test"), std::string::npos) << error;
    // With the throw gone, init starts over and registers all nine listeners, so the failed
    // attempt left nothing half set up.
    fake.throwOn.clear();
    EXPECT_TRUE(manager.init("1", "2"));
    EXPECT_EQ(fake.count("Register"), 9);
}

TEST_F(ZentraManagerTest, RegistrationFailureStopsTheLibraryAgain) {
    // A failed registration makes init stop the library once with Shutdown and never ask for a
    // sign-in.
    fake.throwOn = {"Register"};
    EXPECT_FALSE(manager.init("1", "2"));
    EXPECT_FALSE(manager.initialised);
    EXPECT_EQ(fake.count("Shutdown"), 1);
    EXPECT_EQ(fake.count("SignInWithZentra"), 0);
}

TEST_F(ZentraManagerTest, SignedInUserIsNotSignedInAgain) {
    initialise();
    notify([&] { fake.listener<api::IAuthListener>()->OnAuthSuccess(); });
    // Clearing the flag lets init run again. Because the earlier AuthSuccess left a signed-in
    // user, it asks for no new sign-in.
    manager.initialised = false;  // as after a failed processing pass elsewhere
    ASSERT_TRUE(manager.init("1", "2"));
    EXPECT_EQ(fake.count("SignInWithZentra"), 0);
}

// The store stand-in running on a folder of the test's own.
class StoreSignIn : public ZentraManagerTest {
protected:
    void SetUp() override {
        // The folder is named after the process id and wiped first, so leftovers from an earlier
        // run with the same id cannot leak in. The store folder must be set before SteamAPI_Init.
        folder_ = std::filesystem::temp_directory_path() /
                  ("zentra_client_store_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        steamstub::setStoreFolder(folder_.string());
        ASSERT_TRUE(SteamAPI_Init());
        ASSERT_TRUE(steamstub::setUser(76561197960287930ull, "Tarvek Fan"));
    }
    void TearDown() override {
        // Undoes SetUp in reverse and also resets the faults that TicketAnswers installs, so later
        // cases see a healthy store.
        SteamAPI_Shutdown();
        steamstub::resetFaults();
        steamstub::setStoreFolder("");
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

TEST_F(StoreSignIn, TicketAnswerPostsTheStoreSignInToTheEmulatorThread) {
    ASSERT_TRUE(manager.init("1", "2"));
    EXPECT_EQ(fake.count("SignInWithSteam") + fake.count("SignInWithZentra"), 0);
    // The ticket answer is delivered on the thread that runs the callbacks. The manager does not
    // call the library there; it posts one command, and only runPosted makes the store sign-in
    // happen.
    SteamAPI_RunCallbacks();                      // the answer, on this (the main) thread
    EXPECT_EQ(fake.count("SignInWithSteam"), 0);  // not called off the emulator thread
    ASSERT_EQ(posted.size(), 1u);
    runPosted();
    ASSERT_EQ(fake.count("SignInWithSteam"), 1);
    EXPECT_EQ(fake.steamPersona, "Tarvek Fan");
    // The ticket handed to the library must check out against the store folder's secret and carry
    // the user set in SetUp.
    const auto contents =
        steamstub::checkTicket(fake.steamTicket, steamstub::ticketSecret(folder_.string()));
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->steamId, 76561197960287930ull);
}

// One ticket answer from the store and how many store and desktop sign-ins it must lead to.
struct TicketCase {
    const char* name;
    EResult result;
    bool ioFailure;
    int storeSignIns, desktopSignIns;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const TicketCase& c, std::ostream* os) {
    *os << c.name;
}

class TicketAnswers : public StoreSignIn, public ::testing::WithParamInterface<TicketCase> {};

TEST_P(TicketAnswers, DecideTheSignIn) {
    // Faults are installed before init, so the ticket request that init makes gets the faulty
    // answer.
    steamstub::Faults faults;
    faults.ticketResult = GetParam().result;
    faults.callResultIoFailure = GetParam().ioFailure;
    steamstub::setFaults(faults);
    ASSERT_TRUE(manager.init("1", "2"));
    SteamAPI_RunCallbacks();
    runPosted();
    EXPECT_EQ(fake.count("SignInWithSteam"), GetParam().storeSignIns);
    EXPECT_EQ(fake.count("SignInWithZentra"), GetParam().desktopSignIns);
    // In every row the sign-in stays open: neither a refused ticket nor an I/O failure marks it
    // ended.
    EXPECT_FALSE(manager.signInEnded);
}

// An OK ticket gives one store sign-in. A failed or no-connection result falls back to one desktop
// sign-in. An I/O failure, even with an OK result, asks neither.
INSTANTIATE_TEST_SUITE_P(Table, TicketAnswers,
                         ::testing::Values(TicketCase{"Ticket", k_EResultOK, false, 1, 0},
                                           TicketCase{"Refused", k_EResultFail, false, 0, 1},
                                           TicketCase{"NoConnection", k_EResultNoConnection, false,
                                                      0, 1},
                                           TicketCase{"IoFailure", k_EResultOK, true, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The store's answer comes after shutdown. Whatever it posts has to find the library gone and call
// nothing.
TEST_F(StoreSignIn, TicketArrivingAfterShutdownSignsNothingIn) {
    ASSERT_TRUE(manager.init("1", "2"));
    manager.shutdown();
    SteamAPI_RunCallbacks();
    runPosted();
    EXPECT_EQ(fake.count("SignInWithSteam"), 0);
}

// --- Notifications ------------------------------------------------------------------------

struct NotificationCase {
    // deliver calls exactly one listener method on the library's registered listener; heard is the
    // single log line that call must produce.
    const char* name;
    std::function<void(FakeZentra&)> deliver;
    std::string heard;
};

void PrintTo(const NotificationCase& c, std::ostream* os) {
    *os << c.name;
}

class Notifications : public ZentraManagerTest,
                      public ::testing::WithParamInterface<NotificationCase> {};

// The log has to equal exactly one line, so each notification produces one delegate call and no
// more.
TEST_P(Notifications, ReachTheDelegate) {
    initialise();
    manager.setDelegate(&delegate);
    notify([&] { GetParam().deliver(fake); });
    EXPECT_EQ(delegate.log, std::vector<std::string>{GetParam().heard});
}

// With no delegate set, every notification still passes through the pass without recording a
// command failure.
TEST_P(Notifications, WithoutDelegateDoNotFail) {
    initialise();
    notify([&] { GetParam().deliver(fake); });
    EXPECT_TRUE(delegate.log.empty());
    std::string command, error;
    EXPECT_FALSE(manager.takeCommandFailure(command, error)) << command << ": " << error;
}

// Expected lines carry enum values as numbers. For example, LOBBY_ENTER_RESULT_LOBBY_IS_FULL is
// expected as "entered 9 2".
INSTANTIATE_TEST_SUITE_P(
    Table, Notifications,
    ::testing::Values(
        NotificationCase{"AuthSuccess",
                         [](FakeZentra& f) { f.listener<api::IAuthListener>()->OnAuthSuccess(); },
                         "auth success"},
        NotificationCase{"AuthFailure",
                         [](FakeZentra& f) {
                             f.listener<api::IAuthListener>()->OnAuthFailure(
                                 api::IAuthListener::FAILURE_REASON_INVALID_CREDENTIALS);
                         },
                         "auth failure 5"},
        NotificationCase{"AuthLost",
                         [](FakeZentra& f) { f.listener<api::IAuthListener>()->OnAuthLost(); },
                         "auth lost"},
        NotificationCase{
            "LobbyList",
            [](FakeZentra& f) { f.listener<api::ILobbyListListener>()->OnLobbyList(3, false); },
            "list 3 0"},
        NotificationCase{"LobbyCreated",
                         [](FakeZentra& f) {
                             f.listener<api::ILobbyCreatedListener>()->OnLobbyCreated(
                                 kLobby, api::LOBBY_CREATE_RESULT_SUCCESS);
                         },
                         "created 9 0"},
        NotificationCase{"LobbyEntered",
                         [](FakeZentra& f) {
                             f.listener<api::ILobbyEnteredListener>()->OnLobbyEntered(
                                 kLobby, api::LOBBY_ENTER_RESULT_LOBBY_IS_FULL);
                         },
                         "entered 9 2"},
        NotificationCase{
            "MemberState",
            [](FakeZentra& f) {
                f.listener<api::ILobbyMemberStateListener>()->OnLobbyMemberStateChanged(
                    kLobby, kMember, api::LOBBY_MEMBER_STATE_CHANGED_LEFT);
            },
            "member 9 7 2"},
        NotificationCase{"Message",
                         [](FakeZentra& f) {
                             f.listener<api::ILobbyMessageListener>()->OnLobbyMessageReceived(
                                 kLobby, kMember, 4, 12);
                         },
                         "message 9 7 4 12"},
        NotificationCase{"LobbyData",
                         [](FakeZentra& f) {
                             f.listener<api::ILobbyDataListener>()->OnLobbyDataUpdated(
                                 kLobby, api::ZentraID());
                         },
                         "data 9 0"},
        NotificationCase{"MemberData",
                         [](FakeZentra& f) {
                             f.listener<api::ILobbyDataListener>()->OnLobbyDataUpdated(kLobby,
                                                                                       kMember);
                         },
                         "data 9 7"},
        NotificationCase{"LobbyLeft",
                         [](FakeZentra& f) {
                             f.listener<api::ILobbyLeftListener>()->OnLobbyLeft(kLobby, false);
                         },
                         "left 9"},
        NotificationCase{"OwnerChange",
                         [](FakeZentra& f) {
                             f.listener<api::ILobbyOwnerChangeListener>()->OnLobbyOwnerChanged(
                                 kLobby, kMember);
                         },
                         "owner 9 7"}),
    [](const auto& info) { return std::string(info.param.name); });

// After auth success the manager keeps the id and the name that the library reports for the
// signed-in user ("Ann" from `fake`).
TEST_F(ZentraManagerTest, AuthSuccessKeepsTheUserAndItsName) {
    initialise();
    manager.setDelegate(&delegate);
    notify([&] { fake.listener<api::IAuthListener>()->OnAuthSuccess(); });
    EXPECT_EQ(manager.ownId.load(), fake.userId);
    EXPECT_EQ(manager.userName(), "Ann");
}

TEST_F(ZentraManagerTest, EnteredLobbyBecomesCurrentOnlyOnSuccess) {
    initialise();
    auto* entered = fake.listener<api::ILobbyEnteredListener>();
    // A failed entry leaves the current lobby empty; only LOBBY_ENTER_RESULT_SUCCESS makes lobby 9
    // current.
    notify([&] { entered->OnLobbyEntered(kLobby, api::LOBBY_ENTER_RESULT_ERROR); });
    EXPECT_EQ(manager.currentLobby.load(), api::ZentraID());
    notify([&] { entered->OnLobbyEntered(kLobby, api::LOBBY_ENTER_RESULT_SUCCESS); });
    EXPECT_EQ(manager.currentLobby.load(), kLobby);
}

TEST_F(ZentraManagerTest, LeftLobbyIsNoLongerCurrent) {
    initialise();
    manager.currentLobby = kLobby;
    auto* left = fake.listener<api::ILobbyLeftListener>();
    ASSERT_NE(left, nullptr);
    // Leaving lobby 3 while lobby 9 is current changes nothing. Only leaving the current lobby
    // empties it.
    notify(
        [&] { left->OnLobbyLeft(api::ZentraID::FromRealId(api::ZentraID::TYPE_LOBBY, 3), false); });
    EXPECT_EQ(manager.currentLobby.load(), kLobby) << "another lobby";
    notify([&] { left->OnLobbyLeft(kLobby, false); });
    EXPECT_EQ(manager.currentLobby.load(), api::ZentraID());
}

TEST_F(ZentraManagerTest, LobbyDataIsReadEntryByEntry) {
    initialise();
    // With 3 lobby entries and 2 member entries in the library, the number of ...ByIndex calls
    // shows which kind of data was read.
    fake.lobbyDataCount = 3;
    fake.memberDataCount = 2;
    auto* data = fake.listener<api::ILobbyDataListener>();
    notify([&] { data->OnLobbyDataUpdated(kLobby, api::ZentraID()); });
    EXPECT_EQ(fake.count("GetLobbyDataByIndex"), 3);
    // The library marks a change of the lobby's own data with the empty user
    // id (a user id whose number is 0), not with the all-zero id.
    const api::ZentraID emptyUser = api::ZentraID::FromRealId(api::ZentraID::TYPE_USER, 0);
    // The lobby's own data is read again: GetLobbyDataByIndex goes from 3 to 6, and no member data
    // is read.
    notify([&] { data->OnLobbyDataUpdated(kLobby, emptyUser); });
    EXPECT_EQ(fake.count("GetLobbyDataByIndex"), 6);
    EXPECT_EQ(fake.count("GetLobbyMemberDataByIndex"), 0);
    // A real member id reads that member's 2 entries instead.
    notify([&] { data->OnLobbyDataUpdated(kLobby, kMember); });
    EXPECT_EQ(fake.count("GetLobbyMemberDataByIndex"), 2);
}

// Auth failure without a delegate: the emulator thread's next pass shuts the
// library down; afterwards the user is gone and a new init starts over.
TEST_F(ZentraManagerTest, AuthFailureWithoutDelegateShutsDownInTheNextPass) {
    initialise();
    notify([&] { fake.listener<api::IAuthListener>()->OnAuthSuccess(); });
    // Queued but not processed: the host's servicePeerLibrary below runs the pass that delivers
    // it.
    fake.deliver([&] {
        fake.listener<api::IAuthListener>()->OnAuthFailure(
            api::IAuthListener::FAILURE_REASON_CONNECTION_FAILURE);
    });
    // With no delegate to ask, the failure shuts the library down within this same pass. That
    // leaves initialised false and no shutdown still requested.
    emu::servicePeerLibrary(*host);  // delivers the failure
    EXPECT_TRUE(manager.signInEnded);
    EXPECT_FALSE(manager.initialised);
    EXPECT_FALSE(manager.shutdownRequested);
    using namespace api;
    EXPECT_EQ(fake.unregistrationOrder(),
              (std::vector<ListenerType>{LOBBY_LEFT, LOBBY_OWNER_CHANGE, LOBBY_DATA, LOBBY_MESSAGE,
                                         LOBBY_MEMBER_STATE, LOBBY_ENTERED, LOBBY_CREATED,
                                         LOBBY_LIST, AUTH}));
    EXPECT_EQ(fake.count("Shutdown"), 1);
    EXPECT_EQ(resets, 1);
    // The shutdown also drops the signed-in user's id and name, so the next init signs in afresh
    // and clears signInEnded.
    EXPECT_EQ(manager.ownId.load(), api::ZentraID());
    EXPECT_EQ(manager.userName(), "");
    ASSERT_TRUE(manager.init("1", "2"));
    EXPECT_EQ(fake.count("SignInWithZentra"), 1);
    EXPECT_FALSE(manager.signInEnded);
}

TEST_F(ZentraManagerTest, DelegateDecidesWhetherAFailedSignInShutsDown) {
    initialise();
    manager.setDelegate(&delegate);
    // Returning false ends the sign-in but keeps the library; returning true on the next loss
    // requests the shutdown.
    delegate.shutDownOnFailure = false;  // the main menu keeps the library
    notify([&] { fake.listener<api::IAuthListener>()->OnAuthLost(); });
    EXPECT_TRUE(manager.signInEnded);
    EXPECT_FALSE(manager.shutdownRequested);
    delegate.shutDownOnFailure = true;
    notify([&] { fake.listener<api::IAuthListener>()->OnAuthLost(); });
    EXPECT_TRUE(manager.shutdownRequested);
}

// The main menu keeps the library after a refused sign-in; its retry asks
// again on the same library, and the new answer is heard.
TEST_F(ZentraManagerTest, KeptLibrarySignsInAgainOnRequest) {
    initialise();
    manager.setDelegate(&delegate);
    notify([&] {
        fake.listener<api::IAuthListener>()->OnAuthFailure(
            api::IAuthListener::FAILURE_REASON_INVALID_CREDENTIALS);
    });
    ASSERT_TRUE(manager.signInEnded);
    ASSERT_FALSE(manager.shutdownRequested);
    // On a kept library this asks the desktop service again and reopens the sign-in. After
    // shutdown the same call asks nothing.
    manager.requestAppTicket();
    EXPECT_EQ(fake.count("SignInWithZentra"), 1);
    EXPECT_FALSE(manager.signInEnded) << "a new sign-in is under way";
    notify([&] { fake.listener<api::IAuthListener>()->OnAuthSuccess(); });
    EXPECT_EQ(manager.ownId.load(), fake.userId);
    EXPECT_FALSE(manager.signInEnded);

    // Not initialised: nothing is asked.
    manager.shutdown();
    fake.clearLog();
    manager.requestAppTicket();
    EXPECT_EQ(fake.count("SignInWithZentra"), 0);
}

// A screen that clears the slot while the emulator thread is telling it
// something: the clearing waits, so the screen is never called once it went.
TEST_F(ZentraManagerTest, ClearingTheDelegateWaitsForTheNotificationItHears) {
    initialise();
    // Slow to answer, so the main thread can try to clear the slot while onLobbyList is still
    // running.
    struct SlowDelegate : online::ZentraDelegate {
        std::atomic<bool> inside{false};
        std::atomic<bool> done{false};
        void onLobbyList(uint32_t, bool) override {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = true;
        }
    } slow;
    manager.setDelegate(&slow);
    fake.deliver([&] { fake.listener<api::ILobbyListListener>()->OnLobbyList(1, false); });
    // The pass runs on another thread, as on the emulator thread. The main thread waits until the
    // delegate is inside its call.
    std::thread emulator([&] { manager.processData(); });
    while (!slow.inside) std::this_thread::yield();
    // Has to block until onLobbyList returns, so `done` is already true when this returns.
    manager.setDelegate(nullptr);
    EXPECT_TRUE(slow.done) << "the slot was cleared while the delegate was still being called";
    emulator.join();
}

// --- Lobby messages --------------------------------------------------------------------------

TEST_F(ZentraManagerTest, LobbyMessageLengthIsCappedBeforeAnyBuffer) {
    initialise();
    manager.setDelegate(&delegate);
    auto* messages = fake.listener<api::ILobbyMessageListener>();
    notify([&] {
        // A message of exactly the cap is read into a buffer of that length and reported.
        messages->OnLobbyMessageReceived(kLobby, kMember, 1, online::kMaxLobbyMessageLength);
    });
    EXPECT_EQ(fake.messageBufferLength, online::kMaxLobbyMessageLength);
    ASSERT_EQ(delegate.log.size(), 1u);
    fake.clearLog();
    // A peer announcing 4 GiB: dropped without reading or allocating.
    for (uint32_t length : {online::kMaxLobbyMessageLength + 1, 0xFFFFFFFFu}) {
        notify([&] { messages->OnLobbyMessageReceived(kLobby, kMember, 2, length); });
    }
    EXPECT_EQ(fake.count("GetLobbyMessage"), 0);
    EXPECT_EQ(delegate.log.size(), 1u);
}

// --- Commands and library errors ------------------------------------------------------------

struct CommandCase {
    const char* name;
    std::function<void(ZentraManager&)> run;
    // The named call is made to throw; the manager must report failedCommand as the command that
    // failed.
    const char* libraryCall;  // the call that the library refuses
    const char* failedCommand;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class LibraryErrors : public ZentraManagerTest,
                      public ::testing::WithParamInterface<CommandCase> {};

TEST_P(LibraryErrors, AreCaughtLoggedAndReportedAsTheCommandsFailure) {
    initialise();
    // Set up so the test can see that a failing CreateLobby clears createPending and that no
    // failing call leaves lobbyListPending set.
    manager.createPending = true;
    manager.lobbyListPending = false;
    fake.throwOn = {GetParam().libraryCall};
    EXPECT_NO_THROW(GetParam().run(manager));
    EXPECT_EQ(fake.count(GetParam().libraryCall), 1);
    std::string command, error;
    ASSERT_TRUE(manager.takeCommandFailure(command, error));
    EXPECT_EQ(command, GetParam().failedCommand);
    // The library's error, by its name and message.
    EXPECT_EQ(error, std::string("ZentraInvalidStateError: ") + GetParam().libraryCall +
                         " refused by the test");
    EXPECT_FALSE(manager.lobbyListPending);
    if (std::string(GetParam().libraryCall) == "CreateLobby") {
        EXPECT_FALSE(manager.createPending);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LibraryErrors,
    ::testing::Values(
        CommandCase{"Create", [](ZentraManager& m) { m.createLobby(2, 2); }, "CreateLobby",
                    "create lobby"},
        CommandCase{"Join", [](ZentraManager& m) { m.joinLobby(kLobby); }, "JoinLobby",
                    "join lobby"},
        CommandCase{"List", [](ZentraManager& m) { m.requestLobbyList(); }, "RequestLobbyList",
                    "request lobby list"},
        CommandCase{"Filter",
                    [](ZentraManager& m) { m.addRequestLobbyListStringFilter("k", "v", 0); },
                    "AddRequestLobbyListStringFilter", "add lobby list filter"},
        CommandCase{"SetData", [](ZentraManager& m) { m.setLobbyData(kLobby, "k", "v"); },
                    "SetLobbyData", "set lobby data"},
        CommandCase{"Leave",
                    [](ZentraManager& m) {
                        // leaveLobby takes the id by reference and may clear it, so a variable is
                        // passed, not the constant.
                        api::ZentraID lobby = kLobby;
                        m.leaveLobby(lobby);
                    },
                    "LeaveLobby", "leave lobby"},
        CommandCase{"ProcessData", [](ZentraManager& m) { m.processData(); }, "ProcessData",
                    "process data"}),
    [](const auto& info) { return std::string(info.param.name); });

// The library's processing pass, when a listener throws: the error comes out
// of ProcessData and is reported, and the next pass runs normally.
TEST_F(ZentraManagerTest, ThrowingNotificationIsReportedAndProcessingGoesOn) {
    initialise();
    notify([&] {
        // Set inside the notification, so only the GetZentraID made while handling auth success
        // throws. The error escapes through processData.
        fake.throwOn = {"GetZentraID"};
        fake.listener<api::IAuthListener>()->OnAuthSuccess();
    });
    EXPECT_EQ(failedCommand(), "process data");
    fake.throwOn.clear();
    // With the throw gone the next pass runs normally: the id is kept and no failure is reported.
    notify([&] { fake.listener<api::IAuthListener>()->OnAuthSuccess(); });
    EXPECT_EQ(manager.ownId.load(), fake.userId);
    EXPECT_EQ(failedCommand(), "");
}

TEST_F(ZentraManagerTest, CommandsReachTheLibraryAndKeepThePendingFlags) {
    initialise();
    // Code 2 asks for a public lobby; the last argument becomes the member limit of 4, and
    // createPending stays set until the library answers.
    manager.createLobby(2, 4);
    EXPECT_EQ(fake.lobbyType, api::LOBBY_TYPE_PUBLIC);
    EXPECT_EQ(fake.maxMembers, 4u);
    EXPECT_TRUE(manager.createPending);
    manager.requestLobbyList();
    // While a list request is pending a second one sends nothing. An answer, even with an I/O
    // failure, clears the flag.
    manager.requestLobbyList();  // pending: nothing sent
    EXPECT_EQ(fake.count("RequestLobbyList"), 1);
    auto* list = fake.listener<api::ILobbyListListener>();
    notify([&] { list->OnLobbyList(0, true); });
    EXPECT_FALSE(manager.lobbyListPending);
    manager.requestLobbyList();
    EXPECT_EQ(fake.count("RequestLobbyList"), 2);
    // Comparison code 7 is not in the table, so it falls back to LOBBY_COMPARISON_EQUAL.
    manager.addRequestLobbyListStringFilter("game", "tarvek2", 7);
    EXPECT_EQ(fake.filters, std::vector<std::string>{"game=tarvek2"});
    EXPECT_EQ(fake.lastComparison, api::LOBBY_COMPARISON_EQUAL);
    manager.currentLobby = kLobby;
    api::ZentraID other = kMember;
    // Leaving an id that is not the current lobby keeps currentLobby and empties the id that was
    // passed in.
    manager.leaveLobby(other);  // another lobby: the current one stays
    EXPECT_EQ(manager.currentLobby.load(), kLobby);
    EXPECT_EQ(other, api::ZentraID());
    api::ZentraID current = manager.currentLobby.load();
    manager.leaveLobby(current);
    EXPECT_EQ(fake.left, kLobby);
    EXPECT_EQ(manager.currentLobby.load(), api::ZentraID());
    api::ZentraID none;
    manager.leaveLobby(none);
    // Three leaves were asked for, but the library heard only two LeaveLobby calls.
    EXPECT_EQ(fake.count("LeaveLobby"), 2);
    manager.setDelegate(&delegate);
    manager.updateLobbyData();
    EXPECT_EQ(delegate.log, std::vector<std::string>{"update"});
}

TEST_F(ZentraManagerTest, CommandsBeforeInitAreReportedNotSent) {
    manager.createPending = true;
    // Before init nothing reaches the library. Both pending flags end up false, and the failure
    // read back is the last command's, "join lobby".
    manager.createLobby(2, 2);
    manager.requestLobbyList();
    manager.joinLobby(kLobby);
    EXPECT_FALSE(manager.createPending);
    EXPECT_FALSE(manager.lobbyListPending);
    EXPECT_EQ(failedCommand(), "join lobby");
    EXPECT_TRUE(fake.callLog().empty());
}

// --- Comparison codes ------------------------------------------------------------------------

struct ComparisonCase {
    int code;
    api::LobbyComparisonType expected;
};

class ComparisonCodes : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(ComparisonCodes, MapToTheLibrarysTypes) {
    EXPECT_EQ(online::toLobbyComparisonType(GetParam().code), GetParam().expected);
}

// Codes 0 to 3 and -1, -2 map to their types; 4, 7 and -3 all fall back to LOBBY_COMPARISON_EQUAL.
INSTANTIATE_TEST_SUITE_P(Table, ComparisonCodes,
                         ::testing::Values(ComparisonCase{0, api::LOBBY_COMPARISON_EQUAL},
                                           ComparisonCase{1, api::LOBBY_COMPARISON_GREATER},
                                           ComparisonCase{2,
                                                          api::LOBBY_COMPARISON_EQUAL_OR_GREATER},
                                           ComparisonCase{3, api::LOBBY_COMPARISON_NOT_EQUAL},
                                           ComparisonCase{-1, api::LOBBY_COMPARISON_LOWER},
                                           ComparisonCase{-2, api::LOBBY_COMPARISON_EQUAL_OR_LOWER},
                                           ComparisonCase{4, api::LOBBY_COMPARISON_EQUAL},
                                           ComparisonCase{7, api::LOBBY_COMPARISON_EQUAL},
                                           ComparisonCase{-3, api::LOBBY_COMPARISON_EQUAL}),
                         [](const ::testing::TestParamInfo<ComparisonCase>& info) {
                             // gtest accepts only letters, digits and underscores in names, so the
                             // code's text, such as "-1", goes through caseName first.
                             return "Code_" + td::test::caseName(std::to_string(info.param.code));
                         });

}  // namespace
