// The thread rule of online play, end to end in one process: two sides, each
// with its emulator host on its own emulator thread and a tiny board, play a
// match started, paused and ended through the calls the real screens make on
// the main thread (the in-game scene on the owner's side, headless; the game
// layer's start step on both). Every peer-library call each side makes must
// come from that side's emulator thread, the boards' stages start there too,
// and nothing may be refused. And the
// game's client of the peer library refuses what other threads ask of it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/EmulatorThread.h"
#include "Emulator/runtime/OnlineServices.h"
#include "cocos2dx/common/menus/EmuScene.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "online/netplay/NetplayHost.h"
#include "online/zentra/ZentraManager.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"
#include "tests/support/online/FakeNetworkingPair.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/zentra/FakeZentra.h"

namespace online::test {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kOwnerId = 0x0100000000000101ull;
constexpr uint64_t kGuestId = 0x0100000000000202ull;
// Both boards ask for the game over in this frame of the match, five frames
// ahead.
constexpr int kGameOverFrame = 70;

// One end of the pair for the threads of both sides: every call is made
// under one lock and records the thread that made it.
class RecordingEnd final : public zentra::api::INetworking {
public:
    RecordingEnd(zentra::api::INetworking& end, std::mutex& lock) : end_(end), lock_(lock) {}

    bool SendP2PPacket(zentra::api::ZentraID target, const void* data, uint32_t size,
                       zentra::api::P2PSendType type, uint8_t channel) override {
        std::lock_guard guard(lock_);
        note();
        return end_.SendP2PPacket(target, data, size, type, channel);
    }
    bool PeekP2PPacket(void* dest, uint32_t size, uint32_t* out, zentra::api::ZentraID& sender,
                       uint8_t channel) override {
        std::lock_guard guard(lock_);
        note();
        return end_.PeekP2PPacket(dest, size, out, sender, channel);
    }
    bool IsP2PPacketAvailable(uint32_t* out, uint8_t channel) override {
        std::lock_guard guard(lock_);
        note();
        return end_.IsP2PPacketAvailable(out, channel);
    }
    bool ReadP2PPacket(void* dest, uint32_t size, uint32_t* out, zentra::api::ZentraID& sender,
                       uint8_t channel) override {
        std::lock_guard guard(lock_);
        note();
        return end_.ReadP2PPacket(dest, size, out, sender, channel);
    }
    void PopP2PPacket(uint8_t channel) override {
        std::lock_guard guard(lock_);
        note();
        end_.PopP2PPacket(channel);
    }
    int32_t GetPingWith(zentra::api::ZentraID target) override {
        std::lock_guard guard(lock_);
        note();
        return end_.GetPingWith(target);
    }

    // The threads that called, in order of their first call.
    std::vector<std::thread::id> callers() {
        std::lock_guard guard(lock_);
        return callers_;
    }
    int calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

private:
    void note() {
        ++calls_;
        const std::thread::id self = std::this_thread::get_id();
        for (const std::thread::id& id : callers_)
            if (id == self) return;
        callers_.push_back(self);
    }

    zentra::api::INetworking& end_;
    std::mutex& lock_;
    std::vector<std::thread::id> callers_;
    int calls_ = 0;
};

// The tiny board, asking for the game over from one frame of the match, and
// noting the thread that starts its stage (the board is the emulator
// thread's).
struct EndingBoard final : emu::test::FakeDriver {
    void runFrame(bool render, int a, int b) override {
        FakeDriver::runFrame(render, a, b);
        if (host != nullptr && host->netplay().sessionFrame() == kGameOverFrame)
            host->scheduleGameOver(5);
    }
    void startStage(int stage, int p1, int p2, int difficulty) override {
        FakeDriver::startStage(stage, p1, p2, difficulty);
        stageThread = std::this_thread::get_id();
    }
    emu::EmulatorHost* host = nullptr;
    std::thread::id stageThread;
};

// One side: its queues, peer-link record, netplay host and an emulator host
// with its own emulator thread.
struct ThreadedSide {
    ThreadedSide(FakeNetworkingPair& pair, std::mutex& lock, int side) : end(pair.end(side), lock) {
        ids.ownId = pair.id(side);
        ids.remoteId = pair.id(1 - side);
        NetplayHost::Options options;
        options.ids = &ids;
        options.networking = [this] { return &end; };
        netplay = std::make_unique<NetplayHost>(options);
        online.netplay = netplay.get();
        online.peerLink = &ids;
        emu::EmulatorHost::Options hostOptions;
        hostOptions.commands = &commands;
        hostOptions.events = &events;
        hostOptions.online = &online;
        host = std::make_unique<emu::EmulatorHost>(hostOptions);
        netplay->setEmulatorHost(host.get());
        netplay->setRequestedPlayerNumber(side == 0 ? 1 : 2);
        board.host = host.get();
        host->setDriver(&board);
        // The emulator thread's identity, from a command it runs.
        struct NoteThread final : emu::EmuCommand {
            explicit NoteThread(std::thread::id& id) : id(id) {}
            void execute(emu::EmulatorHost&) override { id = std::this_thread::get_id(); }
            std::thread::id& id;
        };
        commands.postAndWait(std::make_unique<NoteThread>(emulatorThread));
    }
    ~ThreadedSide() {
        // The thread goes first: it runs the netplay host and the board.
        host->stop();
        host.reset();
        netplay.reset();
    }

    // What the game layer's draw does on the main thread while a game waits
    // to start.
    void drawStep() {
        if (!host->awaitingStart()) return;
        if (host->beginSession())
            host->resume();
        else
            host->commands().post(std::make_unique<emu::EmulatorProcessNetworkEventsCmd>());
    }

    RecordingEnd end;
    emu::EmuCommandQueue commands;
    emu::EmuEventQueue events;
    emu::PeerLink ids;
    emu::OnlineServices online;
    EndingBoard board;
    std::unique_ptr<NetplayHost> netplay;
    std::unique_ptr<emu::EmulatorHost> host;
    std::thread::id emulatorThread;
};

enum class Ending { kQuit, kGameOver };

struct ThreadCase {
    const char* name;
    Ending ending;
};

void PrintTo(const ThreadCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadRules : public menutest::ScreenFixture,
                    public ::testing::WithParamInterface<ThreadCase> {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        menus::registerOfflineScreens();
        menus::TarvekDoravev_MainMenu::signIn() = menus::TarvekDoravev_MainMenu::SignIn{};
        menus::TarvekDoravev_MainMenu::signIn().requested = true;
        pair_ = std::make_unique<FakeNetworkingPair>(clock_, 5, kOwnerId, kGuestId);
        owner_ = std::make_unique<ThreadedSide>(*pair_, pairLock_, 0);
        guest_ = std::make_unique<ThreadedSide>(*pair_, pairLock_, 1);
        // The owner's screens post to its emulator and see its netplay host.
        menus::MenuServices::instance().commands = &owner_->commands;
        savedNetplay_ = emu::OnlineServices::instance().netplay;
        emu::OnlineServices::instance().netplay = owner_->netplay.get();
        emu::EmulatorHost& host = *owner_->host;
        menus::EmuSceneHooks& hooks = menus::EmuSceneHooks::instance();
        hooks.hideGameLayer = [&host] { host.pause(); };
        hooks.showGameLayer = [&host] { host.resume(); };
        hooks.startGameLayer = [&host] {
            if (!host.awaitingStart()) host.stop();
            host.setAwaitingStart(true);
        };
        hooks.stopEmulator = [&host] { host.stop(); };
        hooks.stopDriverAudio = [] {};
        hooks.difficulty = [] { return 0; };
        hooks.setTopScore = [](int) {};
        hooks.setGameInput = [](bool) {};
        hooks.pauseEmulator = [&host] { host.pause(); };
        hooks.resumeEmulator = [&host] { host.resume(); };
        hooks.restoreBlendState = [](bool, int, int) {};
        hooks.enterBackground = [] {};
        hooks.reloadController = [](int) {};
        refusalsBefore_ = emu::offEmulatorThreadRefusals();
    }
    void TearDown() override {
        menus::clearScreens();
        emu::clearCurrentEmulatorHandler(emu::currentEmulatorHandler().load());
        guest_.reset();
        owner_.reset();
        emu::OnlineServices::instance().netplay = savedNetplay_;
        menus::EmuSceneHooks::instance().reset();
        ScreenFixture::TearDown();
    }

    // One main-thread frame: both game layers' start step, the owner's events
    // to its scene, the guest's handled as its scene would. Sleeps a little:
    // the emulator threads run in real time.
    void mainFrame() {
        owner_->drawStep();
        guest_->drawStep();
        owner_->events.dispatch();
        while (std::unique_ptr<emu::EmuEvent> event = guest_->events.pop()) {
            emu::EmuEvent* e = event.get();
            if (dynamic_cast<emu::EmulatorStartEvent*>(e) != nullptr)
                guest_->commands.post(std::make_unique<emu::EmulatorStartGameCmd>());
            if (dynamic_cast<emu::EmulatorGameOverEvent*>(e) != nullptr) {
                ++guestGameOvers_;
                guest_->commands.post(std::make_unique<emu::EmulatorNetplayGameOverCmd>());
            }
            if (auto* wait = dynamic_cast<emu::EmulatorShowWaitEvent*>(e);
                wait != nullptr && wait->kind == 1 && wait->visible)
                guestSawNotice_ = true;
        }
        frame();
        std::this_thread::sleep_for(2ms);
    }

    bool mainFramesUntil(const std::function<bool()>& done, int limit = 2500) {
        for (int i = 0; i < limit && !done(); ++i) mainFrame();
        return done();
    }

    ManualRollbackClock clock_;
    std::mutex pairLock_;
    std::unique_ptr<FakeNetworkingPair> pair_;
    std::unique_ptr<ThreadedSide> owner_;
    std::unique_ptr<ThreadedSide> guest_;
    emu::NetplayHost* savedNetplay_ = nullptr;
    int refusalsBefore_ = 0;
    int guestGameOvers_ = 0;
    bool guestSawNotice_ = false;
};

TEST_P(ThreadRules, EveryPeerLibraryCallComesFromItsSidesEmulatorThread) {
    // The in-game scene of the owner; its game layer waits for the start.
    cocos2d::CCScene* scene = menus::createSceneWithId(menus::kSceneEmu);
    ASSERT_NE(scene, nullptr);
    director_->runWithScene(scene);
    frame();
    frame();
    auto* emuScene = running<menus::TarvekDoravev_EmuScene>();
    ASSERT_NE(emuScene, nullptr);
    ASSERT_TRUE(owner_->host->awaitingStart());
    guest_->host->setAwaitingStart(true);

    // The party room's start on both sides, then the players' choices.
    for (ThreadedSide* side : {owner_.get(), guest_.get()}) {
        side->commands.post(std::make_unique<emu::EmulatorStartMultiPlayerCmd>());
        side->commands.post(std::make_unique<emu::EmulatorCharacterSelectCmd>(
            0, 1, false, side == owner_.get() ? 1 : 2));
    }
    ASSERT_TRUE(mainFramesUntil([&] {
        return owner_->netplay->matchFramesAdvanced() >= 20 &&
               guest_->netplay->matchFramesAdvanced() >= 20;
    })) << "the match did not start";

    // The owner pauses (the game layer's pause key) and resumes from its menu.
    owner_->host->pauseGame();
    ASSERT_TRUE(mainFramesUntil([&] { return guest_->netplay->remotePaused(); }));
    // The peer may hear of the pause (answered between frames) before this
    // side's main thread has shown its menu.
    ASSERT_TRUE(mainFramesUntil([&] { return emuScene->pauseMenuShown(); }));
    emuScene->keyBackClicked();
    ASSERT_TRUE(mainFramesUntil([&] { return !guest_->netplay->remotePaused(); }));

    if (GetParam().ending == Ending::kQuit) {
        // The owner leaves through the pause menu's quit and its confirmation.
        owner_->host->pauseGame();
        mainFramesUntil([&] { return emuScene->pauseMenuShown(); }, 20);
        emuScene->onQuitButton(nullptr);
        emuScene->onConfirmYes(nullptr);
        ASSERT_TRUE(mainFramesUntil([&] { return !guest_->netplay->hasSession(); }));
        mainFrame();  // the guest's last events
        EXPECT_TRUE(guestSawNotice_) << "the guest is told the other player left";
        EXPECT_FALSE(owner_->netplay->hasSession());
    } else {
        // Both boards end the game; each scene tells its peer and ends the session.
        ASSERT_TRUE(mainFramesUntil([&] {
            return !owner_->netplay->hasSession() && !guest_->netplay->hasSession();
        })) << "the game over did not end both sessions";
        mainFrame();
        EXPECT_EQ(guestGameOvers_, 1);
        EXPECT_FALSE(guestSawNotice_) << "after the game over a quit only closes the link";
        EXPECT_EQ(owner_->host->frameCounter(), kGameOverFrame + 5);
        EXPECT_EQ(guest_->host->frameCounter(), kGameOverFrame + 5);
    }

    for (ThreadedSide* side : {owner_.get(), guest_.get()}) {
        SCOPED_TRACE(side == owner_.get() ? "owner" : "guest");
        EXPECT_EQ(side->board.stageThread, side->emulatorThread) << "the stage started elsewhere";
        EXPECT_GT(side->end.calls(), 0);
        EXPECT_EQ(side->end.callers(), std::vector<std::thread::id>{side->emulatorThread})
            << "a peer-library call came from another thread";
    }
    EXPECT_EQ(emu::offEmulatorThreadRefusals(), refusalsBefore_);
}

// The game's client of the peer library keeps the same rule: off the
// emulator thread its library calls are refused and counted, and the library
// sees nothing of them.
TEST(ZentraManagerThreadRule, LibraryCallsOffTheEmulatorThreadAreRefused) {
    zentra::test::FakeZentra library;
    ZentraManager manager(ZentraManager::Seams{[&library] { return &library; }, [] {},
                                               [](std::unique_ptr<emu::EmuCommand>) {}, true});
    const zentra::api::ZentraID lobby =
        zentra::api::ZentraID::FromRealId(zentra::api::ZentraID::TYPE_LOBBY, 7);
    struct Call {
        const char* name;
        std::function<void()> run;
    };
    const Call calls[] = {
        {"process data", [&] { manager.processData(); }},
        {"create lobby", [&] { manager.createLobby(2, 2); }},
        {"join lobby", [&] { manager.joinLobby(lobby); }},
        {"request lobby list", [&] { manager.requestLobbyList(); }},
        {"add lobby list filter", [&] { manager.addRequestLobbyListStringFilter("game", "1", 0); }},
        {"set lobby data", [&] { manager.setLobbyData(lobby, "start", "1"); }},
        {"leave lobby",
         [&] {
             zentra::api::ZentraID id = lobby;
             manager.leaveLobby(id);
         }},
        {"sign in", [&] { manager.signIn({}, {}); }},
        {"shutdown", [&] { manager.shutdown(); }},
    };
    {
        const emu::EmulatorThreadMark emulatorThread;
        ASSERT_TRUE(manager.init("12345678901234567", "secret"));
    }
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        library.clearLog();
        const int before = emu::offEmulatorThreadRefusals();
        std::thread other(call.run);
        other.join();
        EXPECT_EQ(emu::offEmulatorThreadRefusals(), before + 1);
        EXPECT_EQ(library.callLog(), std::vector<std::string>{});
        EXPECT_TRUE(manager.initialised);
        // The same call on the emulator thread reaches the library.
        const emu::EmulatorThreadMark emulatorThread;
        call.run();
        EXPECT_FALSE(library.callLog().empty());
        EXPECT_EQ(emu::offEmulatorThreadRefusals(), before + 1);
        if (!manager.initialised) {
            ASSERT_TRUE(manager.init("12345678901234567", "secret"));
        }
        manager.lobbyListPending = false;
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, ThreadRules,
                         ::testing::Values(ThreadCase{"QuitFromThePauseMenu", Ending::kQuit},
                                           ThreadCase{"GameOver", Ending::kGameOver}),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace online::test
