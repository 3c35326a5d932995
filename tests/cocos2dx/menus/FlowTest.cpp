// Screen flow: the commands a game start posts, the stack left by the return
// to the main menu, screens whose init fails, board options applied on the
// emulator thread, and peer-library results delivered on the main thread.
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/boards/EmuTarvek3.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/menus/EmuScene.h"
#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/ScreenErrors.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "tests/cocos2dx/menus/MenuFixture.h"
#include "tests/support/runtime/FakeDriver.h"
#include "tests/support/runtime/TestOnline.h"
#include "tests/support/runtime/ThreadlessHost.h"

namespace {

using namespace cocos2d;
using namespace menus;

// A screen that knows its scene id; init fails when asked to.
class IdScreen : public TvkLayerBase {
public:
    // id is what runningScreen() reports to tell scenes apart; fail makes init() return false
    // before the base init runs, so the factory in registerId deletes the layer and returns null.
    explicit IdScreen(int id = 0, bool fail = false) : id(id), fail(fail) {}
    bool init() override { return !fail && TvkLayerBase::init(); }
    // Records each result as "ok " or "failed " plus the message, and the thread it came on, so
    // the sign-in test can check that the result is delivered once and on the main thread.
    void onSignInFinished(bool success, const std::string& message) override {
        results.push_back((success ? "ok " : "failed ") + message);
        resultThread = std::this_thread::get_id();
    }
    // Counts down presses, so the failing-init test can tell whether a key reached this screen or
    // was held by the error box.
    void onDown() override { ++downs; }
    int id;
    bool fail;
    int downs = 0;
    std::vector<std::string> results;
    std::thread::id resultThread;
};

// Registers a factory for one scene id that builds an IdScreen. A failed init deletes the layer
// and yields null; otherwise the layer is autoreleased, as cocos2d create functions return it. The
// failure tests call this again for ids SetUp already registered and expect the later factory to
// be used.
void registerId(int id, bool fail = false) {
    registerScreen(id, [id, fail]() -> CCLayer* {
        auto* layer = new IdScreen(id, fail);
        if (!layer->init()) {
            delete layer;
            return nullptr;
        }
        layer->autorelease();
        return layer;
    });
}

class FlowTest : public menutest::MenuFixture {
protected:
    // Every scene id the flows under test open gets an IdScreen factory, so any screen they build
    // can be identified through runningScreen().
    void SetUp() override {
        MenuFixture::SetUp();
        for (int id :
             {kSceneMainMenu, kSceneSettings, kSceneSelectMode, kSceneGameSelect, kSceneEmu})
            registerId(id);
    }

    // Only the first child of the running scene is checked. The result is null when there is no
    // scene, the scene is empty, or that child is not an IdScreen.
    IdScreen* runningScreen() {
        CCScene* scene = director_->getRunningScene();
        if (scene == nullptr || scene->getChildrenCount() == 0) return nullptr;
        return dynamic_cast<IdScreen*>(scene->getChildren().front());
    }

    // Pops commands until pop() returns null and turns each into short text, so a test compares
    // the whole posted sequence, in order, against one vector. A character command reads as value,
    // ready, localOnly and then the player, as in "character 0 0 0 p1". Any unlisted type becomes
    // "other", so an unexpected command still fails the comparison.
    std::vector<std::string> drainCommands() {
        std::vector<std::string> out;
        while (std::unique_ptr<emu::EmuCommand> command = queue_.pop()) {
            if (auto* c = dynamic_cast<emu::EmulatorSetNbCreditsCmd*>(command.get()))
                out.push_back("credits " + std::to_string(c->credits));
            else if (auto* d = dynamic_cast<emu::EmulatorSetDifficultyCmd*>(command.get()))
                out.push_back("difficulty " + std::to_string(d->difficulty));
            else if (auto* s = dynamic_cast<emu::EmulatorStageSelectCmd*>(command.get()))
                out.push_back("stage " + std::to_string(s->stage));
            else if (auto* ch = dynamic_cast<emu::EmulatorCharacterSelectCmd*>(command.get()))
                out.push_back("character " + std::to_string(ch->value) + " " +
                              std::to_string(ch->ready) + " " + std::to_string(ch->localOnly) +
                              " p" + std::to_string(ch->player));
            else if (auto* g = dynamic_cast<emu::EmulatorGameChoiceCmd*>(command.get()))
                out.push_back("game " + std::to_string(g->value));
            else if (dynamic_cast<emu::EmulatorStartLocalMultiPlayerCmd*>(command.get()))
                out.push_back("local multiplayer");
            else if (auto* o = dynamic_cast<BoardStartOptionsCmd*>(command.get()))
                out.push_back("options game " + std::to_string(o->options.game) + " arcade " +
                              std::to_string(o->options.arcade) + " hd " +
                              std::to_string(o->options.hdMusic) + " best " +
                              std::to_string(o->options.highScore));
            else
                out.push_back("other");
        }
        return out;
    }
};

TEST_F(FlowTest, StartGamePostsTheCommandSequences) {
    // firstPlayer goes to startGame and twoPlayer to the fixture; the other fields are written to
    // the store before each call. commands is the exact sequence expected from drainCommands().
    struct Case {
        const char* label;
        bool firstPlayer;
        bool twoPlayer;
        bool multiLocal;
        int game;
        int mode;
        int mission;
        int hiscore;
        std::vector<std::string> commands;
    };
    // Worked values: modeChosen 1 turns arcade off and makes the stage the mission (3), while mode
    // 0 gives stage 1. A stored high score of 25000 is posted as is, but 0 or 1000 is posted as
    // 20000. A guest (firstPlayer false) posts only its character (two-player) and the options.
    // Local multiplayer puts "local multiplayer" first.
    const Case cases[] = {
        {"ArcadeAlone",
         true,
         false,
         false,
         0,
         0,
         3,
         25000,
         {"credits 4", "difficulty 1", "stage 1", "options game 0 arcade 1 hd 0 best 25000"}},
        {"MissionThree",
         true,
         false,
         false,
         0,
         1,
         3,
         1000,
         {"credits 4", "difficulty 1", "stage 3", "options game 0 arcade 0 hd 0 best 20000"}},
        {"HostOfTwoPlayers",
         true,
         true,
         false,
         2,
         0,
         0,
         0,
         {"credits 4", "difficulty 1", "stage 1", "character 0 0 0 p1", "game 2",
          "options game 2 arcade 1 hd 0 best 20000"}},
        {"GuestOfTwoPlayers",
         false,
         true,
         false,
         1,
         0,
         0,
         0,
         {"character 1 0 0 p2", "options game 1 arcade 1 hd 0 best 20000"}},
        {"GuestAlone",
         false,
         false,
         false,
         1,
         0,
         0,
         0,
         {"options game 1 arcade 1 hd 0 best 20000"}},
        {"LocalMultiplayer",
         true,
         false,
         true,
         0,
         0,
         0,
         0,
         {"local multiplayer", "credits 4", "difficulty 1", "stage 1",
          "options game 0 arcade 1 hd 0 best 20000"}},
    };
    // The setGameMode hook writes here, so each case can check that local multiplayer sets mode 8
    // and other starts leave it at 0.
    int mode = 0;
    MenuServices::instance().setGameMode = [&mode](int m) { mode = m; };
    // A running scene must exist so that startGame's push onto the stack can be counted with
    // before + 1.
    runLayer(createScreen<IdScreen>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset per case, so the 8 left by a local-multiplayer case cannot pass a later case that
        // sets nothing.
        mode = 0;
        twoPlayer_ = c.twoPlayer;
        store_.setBoolForKey("multiLocal", c.multiLocal);
        store_.setIntegerForKey("tarvektrilogy_gameTag", c.game);
        store_.setIntegerForKey("tarvektrilogy_modeChosen", c.mode);
        store_.setIntegerForKey("tarvektrilogy_mission", c.mission);
        store_.setIntegerForKey("tarvek1_hiscore", c.hiscore);
        store_.setIntegerForKey("credits", 4);
        // The stored difficulty 2 appears as "difficulty 1" in every posted sequence that has a
        // difficulty command.
        store_.setIntegerForKey("difficulty", 2);
        store_.setBoolForKey("tarvektrilogy_hdmusic", false);
        // The in-game scene of each case stays on the stack, so the growth is measured per case
        // rather than as an absolute size.
        unsigned int before = director_->getSceneStackSize();
        TvkLayerBase::startGame(c.firstPlayer);
        EXPECT_EQ(drainCommands(), c.commands);
        EXPECT_EQ(store_.getIntegerForKey("nb_simultaneous_players", 0), c.multiLocal ? 2 : 1);
        EXPECT_EQ(mode, c.multiLocal ? 8 : 0);
        // The scene push only takes effect on the next frame, so the stack size and the running
        // screen are checked after it.
        frame();
        EXPECT_EQ(director_->getSceneStackSize(), before + 1);
        ASSERT_NE(runningScreen(), nullptr);
        EXPECT_EQ(runningScreen()->id, kSceneEmu);
    }
}

TEST_F(FlowTest, StartGameWithoutAnInGameSceneStartsNothing) {
    // The in-game screen's init now fails. startGame must then post no command, keep the current
    // screen running, and leave its input enabled.
    registerId(kSceneEmu, true);
    IdScreen* current = createScreen<IdScreen>();
    runLayer(current);
    TvkLayerBase::startGame(true);
    EXPECT_TRUE(drainCommands().empty());
    frame();
    EXPECT_EQ(runningScreen(), current);
    EXPECT_TRUE(current->isInputEnabled());
}

TEST_F(FlowTest, BoardOptionsAreAppliedOnTheEmulatorThreadOnly) {
    emu::test::ThreadlessHost threadless;
    auto& [commands, events, host] = threadless;
    // The board becomes the host's driver. Its flags start opposite to what the options will set,
    // so any change the command makes is visible.
    emu::EmuTarvek board(&host);
    host.setDriver(&board);
    board.vars().startPending = false;
    board.vars().arcadeMode = true;
    board.vars().hdMusic = false;

    store_.setIntegerForKey("tarvektrilogy_gameTag", 0);
    // modeChosen 1 turns arcade off, as in the MissionThree case, and 31000 is above the 20000
    // that low scores become.
    store_.setIntegerForKey("tarvektrilogy_modeChosen", 1);
    store_.setIntegerForKey("tarvek1_hiscore", 31000);
    runLayer(createScreen<IdScreen>());
    TvkLayerBase::startGame(true);
    // The board's high score is still 20000, its value before any command runs, which shows that
    // startGame only posts and does not touch the board.
    EXPECT_FALSE(board.vars().startPending) << "the main thread leaves the board record alone";
    EXPECT_EQ(board.highScore, 20000);

    // The emulator thread runs the posted commands.
    std::thread emulator([&] {
        // Only the options command is executed; the credits, difficulty and stage commands are
        // popped and dropped.
        while (std::unique_ptr<emu::EmuCommand> command = queue_.pop()) {
            if (dynamic_cast<BoardStartOptionsCmd*>(command.get())) command->execute(host);
        }
    });
    emulator.join();
    EXPECT_TRUE(board.vars().startPending);
    EXPECT_FALSE(board.vars().arcadeMode);
    EXPECT_TRUE(board.vars().hdMusic);
    EXPECT_EQ(board.highScore, 31000);
    // The board is destroyed before threadless (reverse declaration order), so the driver is
    // detached first.
    host.setDriver(nullptr);
}

// The options' game number decides which board type the command changes: game 1 reaches an
// EmuTarvek2 driver and game 2 an EmuTarvek3 driver.
TEST_F(FlowTest, BoardOptionsReachTheGame2And3Boards) {
    emu::test::ThreadlessHost threadless;
    auto& [commands, events, host] = threadless;
    emu::EmuTarvek2 board2(&host);
    emu::EmuTarvek3 board3(&host);
    board2.vars().startPending = false;
    board2.vars().arcadeMode = false;
    board3.vars().startPending = false;
    board3.vars().arcadeMode = false;

    BoardStartOptions start;
    start.game = 1;
    start.arcade = true;
    start.hdMusic = true;
    host.setDriver(&board2);
    BoardStartOptionsCmd(start).execute(host);
    EXPECT_TRUE(board2.vars().startPending);
    EXPECT_TRUE(board2.vars().arcadeMode);
    EXPECT_TRUE(board2.vars().hdMusic);

    start.game = 2;
    BoardStartOptionsCmd(start).execute(host);  // wrong driver: left alone
    EXPECT_FALSE(board3.vars().startPending);
    host.setDriver(&board3);
    BoardStartOptionsCmd(start).execute(host);
    EXPECT_TRUE(board3.vars().startPending);
    EXPECT_TRUE(board3.vars().arcadeMode);
    host.setDriver(nullptr);
}

TEST_F(FlowTest, EachGameSelectionDestroysTheBoardOfTheOneBefore) {
    emu::EmulatorHost::Options options;
    emu::EmuEventQueue events;
    options.commands = &queue_;
    options.events = &events;
    options.startThread = false;
    // The host runs no thread of its own. It reads commands from the fixture's queue, and the
    // thread below executes them.
    emu::EmulatorHost host(options);
    std::vector<emu::test::FakeDriver*> made;
    // Each created FakeDriver is recorded, so the test can check which board the host holds after
    // each selection.
    MenuServices::instance().createBoard = [&](int) -> std::unique_ptr<emu::Board> {
        auto board = std::make_unique<emu::test::FakeDriver>();
        made.push_back(board.get());
        return board;
    };
    // The menus' own boot (post and wait) served by a stand-in emulator thread.
    std::atomic<bool> stop{false};
    std::thread emulator([&] {
        while (!stop.load()) {
            // The timed pop lets the loop notice stop between commands instead of blocking forever
            // on an empty queue.
            if (std::unique_ptr<emu::EmuCommand> command = queue_.popTimed(5)) {
                command->execute(host);
            }
        }
    });
    // The destroyed counter is shared by all tests, so it is compared against this snapshot.
    const int before = emu::test::FakeDriver::destroyed().load();
    // Cleared first, so the values read afterwards can only come from selectGame: game 0 gives 15,
    // 1 gives 16 and 2 gives 17.
    shell::gameConfig().currentGame.store(0);
    TvkLayerBase::selectGame(0);
    EXPECT_EQ(shell::gameConfig().currentGame.load(), 15) << "the HUD's game";
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(host.driver(), made[0]);
    EXPECT_EQ(made[0]->bootedName, "tarvek");
    EXPECT_EQ(emu::test::FakeDriver::destroyed().load(), before);
    TvkLayerBase::selectGame(1);
    EXPECT_EQ(shell::gameConfig().currentGame.load(), 16);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(host.driver(), made[1]);
    EXPECT_EQ(made[1]->bootedName, "tarvek2");
    EXPECT_EQ(emu::test::FakeDriver::destroyed().load(), before + 1) << "game 1's board is gone";
    TvkLayerBase::selectGame(2);
    EXPECT_EQ(shell::gameConfig().currentGame.load(), 17);
    // Reset, so later tests do not inherit code 17.
    shell::gameConfig().currentGame.store(0);
    EXPECT_EQ(emu::test::FakeDriver::destroyed().load(), before + 2);
    // The thread is stopped and joined before the driver is cleared. Once it is cleared, the count
    // shows all three boards gone.
    stop.store(true);
    emulator.join();
    host.setDriver(nullptr);
    EXPECT_EQ(emu::test::FakeDriver::destroyed().load(), before + 3);
}

TEST_F(FlowTest, TheApplicationsSeamsHaveNoDefault) {
    // After a reset, unsetMenuSeams lists each hook still unset as "owner: name". Setting the
    // three service hooks and the online screen hooks empties the list.
    MenuServices::instance().reset();
    ScreenHooks::instance().reset();
    EXPECT_EQ(unsetMenuSeams(),
              (std::vector<std::string>{
                  "menu services: prepareHud", "menu services: setGameMode",
                  "menu services: wakeDisplay", "screen hooks: createMultiplayerSelect",
                  "screen hooks: createLeaderboard", "screen hooks: createMultiplayerParty"}));
    MenuServices::instance().prepareHud = [] {};
    MenuServices::instance().setGameMode = [](int) {};
    MenuServices::instance().wakeDisplay = [] {};
    menutest::withoutOnlineScreens(ScreenHooks::instance());
    EXPECT_EQ(unsetMenuSeams(), std::vector<std::string>{});
}

TEST_F(FlowTest, TheSceneTopScoreReachesTheRunningBoard) {
    EmuSceneHooks::instance().reset();
    emu::test::ThreadlessHost threadless;
    auto& [commands, events, host] = threadless;
    emu::EmuTarvek board(&host);
    host.setDriver(&board);
    // Runs every queued command on this thread, standing in for the emulator thread.
    const auto runPosted = [&] {
        while (std::unique_ptr<emu::EmuCommand> command = queue_.pop()) {
            command->execute(host);
        }
    };
    // A top score of 45000 reaches the board unchanged. 1500, like the low scores in the
    // start-game cases, becomes 20000.
    EmuSceneHooks::instance().setTopScore(45000);
    EXPECT_EQ(board.highScore, 20000) << "the main thread leaves the board alone";
    runPosted();
    EXPECT_EQ(board.highScore, 45000);
    EmuSceneHooks::instance().setTopScore(1500);
    runPosted();
    EXPECT_EQ(board.highScore, 20000);
    host.setDriver(nullptr);
}

TEST_F(FlowTest, ReturnToMainMenuLeavesGameSelectAndMainMenu) {
    // Builds a three-scene stack (base, select mode, in-game), so the test can see what
    // returnToMainMenu leaves behind.
    runLayer(createScreen<IdScreen>());
    pushSceneWithId(kSceneSelectMode);
    frame();
    pushSceneWithId(kSceneEmu);
    frame();
    ASSERT_EQ(director_->getSceneStackSize(), 3u);

    emu::test::ThreadlessHost threadless;
    auto& [commands, events, host] = threadless;
    emu::Board* made = nullptr;
    std::vector<int> created;
    std::vector<std::string> booted;
    // The two hooks record the game created and the name booted. bootBoard also checks that it
    // receives the very board createBoard made.
    MenuServices::instance().createBoard = [&](int game) -> std::unique_ptr<emu::Board> {
        created.push_back(game);
        auto board = std::make_unique<emu::EmuTarvek>(&host);
        made = board.get();
        return board;
    };
    MenuServices::instance().bootBoard = [&](std::unique_ptr<emu::Board> driver,
                                             const std::string& name) {
        EXPECT_EQ(driver.get(), made);
        booted.push_back(name);
    };
    // The tags differ (1 against 0), so returning loads the player's game 0 again and writes 0
    // back to the gameTag key.
    store_.setIntegerForKey("tarvektrilogy_gameTag", 1);
    store_.setIntegerForKey("tarvektrilogy_myGameTag", 0);

    TvkLayerBase::returnToMainMenu();
    frame();
    EXPECT_EQ(created, std::vector<int>{0}) << "the player's own game is loaded again";
    EXPECT_EQ(booted, std::vector<std::string>{"tarvek"});
    EXPECT_EQ(store_.getIntegerForKey("tarvektrilogy_gameTag", -1), 0);
    // The stack holds exactly two scenes, the main menu over game select; popping the top confirms
    // the order.
    ASSERT_EQ(director_->getSceneStackSize(), 2u);
    ASSERT_NE(runningScreen(), nullptr);
    EXPECT_EQ(runningScreen()->id, kSceneMainMenu);
    director_->popScene();
    frame();
    ASSERT_NE(runningScreen(), nullptr);
    EXPECT_EQ(runningScreen()->id, kSceneGameSelect);
    EXPECT_EQ(director_->getSceneStackSize(), 1u);

    // Equal tags boot nothing.
    TvkLayerBase::returnToMainMenu();
    frame();
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(director_->getSceneStackSize(), 2u);
}

TEST_F(FlowTest, RebuildMenuStackFromAPausedGame) {
    runLayer(createScreen<IdScreen>());
    // Coming from the in-game scene, rebuildMenuStack sets pauseGame and builds four scenes
    // without keeping the starting screen.
    store_.setBoolForKey("comeFromEmuScene", true);
    TvkLayerBase::rebuildMenuStack();
    frame();
    EXPECT_TRUE(store_.getBoolForKey("pauseGame", false));
    ASSERT_EQ(director_->getSceneStackSize(), 4u);
    std::vector<int> ids;
    // Reads the ids from the top down and inserts each at the front, so ids ends up listed bottom
    // to top.
    for (int i = 0; i < 3; ++i) {
        ids.insert(ids.begin(), runningScreen()->id);
        director_->popScene();
        frame();
    }
    ids.insert(ids.begin(), runningScreen()->id);
    EXPECT_EQ(ids, (std::vector<int>{kSceneGameSelect, kSceneMainMenu, kSceneEmu, kSceneSettings}));
}

TEST_F(FlowTest, ResetJoystickIds) {
    // With one player only p1's id (0) is written and the p2 key stays absent; with two players p2
    // gets 1.
    store_.setIntegerForKey("nb_simultaneous_players", 1);
    resetJoystickIds();
    EXPECT_EQ(store_.getIntegerForKey("p1_joystickID", -1), 0);
    EXPECT_FALSE(store_.contains("p2_joystickID"));
    store_.setIntegerForKey("nb_simultaneous_players", 2);
    resetJoystickIds();
    EXPECT_EQ(store_.getIntegerForKey("p2_joystickID", -1), 1);
}

TEST_F(FlowTest, FailingScreenInitKeepsAUsableScreen) {
    registerId(kSceneSelectMode, true);
    IdScreen* current = createScreen<IdScreen>();
    runLayer(current);
    // The same null comes from a factory whose init fails and from an id with no factory.
    EXPECT_EQ(createSceneWithId(kSceneSelectMode), nullptr);
    EXPECT_EQ(createSceneWithId(42), nullptr) << "an unknown id gives no scene";
    EXPECT_FALSE(pushSceneWithId(kSceneSelectMode, 0.1f));
    EXPECT_FALSE(replaceSceneWithId(kSceneSelectMode));
    // Two 0.2 frames outlast the 0.1 transition asked for above, so any scene change that had
    // started would have finished by now.
    frame(0.2);
    frame(0.2);
    EXPECT_EQ(runningScreen(), current);
    EXPECT_EQ(director_->getSceneStackSize(), 1u);
    // Binds key code 40 to player one's down action and reloads the bindings, so dispatching 40
    // reaches onDown.
    store_.setIntegerForKey("p1_pad_down_keyboard", 40);
    shell::KeyBindings::instance().load();
    // The box saying so takes the keys until it is closed.
    director_->getKeyboardDispatcher()->dispatchKeyboardMSG(40, false, 0);
    EXPECT_EQ(current->downs, 0) << "the box holds the keys";
    // Returns true here because the failed push left an error box open.
    EXPECT_TRUE(closeScreenError());
    director_->getKeyboardDispatcher()->dispatchKeyboardMSG(40, false, 0);
    EXPECT_EQ(current->downs, 1) << "the current screen still takes input";

    // A main menu that cannot be built: game select alone, still usable.
    registerId(kSceneMainMenu, true);
    TvkLayerBase::returnToMainMenu();
    frame();
    EXPECT_EQ(director_->getSceneStackSize(), 1u);
    ASSERT_NE(runningScreen(), nullptr);
    EXPECT_EQ(runningScreen()->id, kSceneGameSelect);
    // No game select either: nothing changes.
    registerId(kSceneGameSelect, true);
    IdScreen* before = runningScreen();
    TvkLayerBase::returnToMainMenu();
    frame();
    EXPECT_EQ(runningScreen(), before);
}

TEST_F(FlowTest, SignInResultReachesTheScreenOnTheMainThread) {
    IdScreen* screen = createScreen<IdScreen>();
    runLayer(screen);
    // Requesting sign-in only posts one sign-in command; the second pop shows that nothing else
    // was queued.
    screen->requestSignIn();
    // The sign-in is an emulator command: nothing was called here.
    std::unique_ptr<emu::EmuCommand> command = queue_.pop();
    ASSERT_NE(dynamic_cast<ZentraSignInCmd*>(command.get()), nullptr);
    EXPECT_EQ(queue_.pop(), nullptr);

    emu::test::ThreadlessHost threadless;
    auto& [commands, events, host] = threadless;
    // The command runs on a separate thread, as the emulator would run it. Its result is held
    // until a frame on the main thread delivers it.
    std::thread emulator([&] { command->execute(host); });
    emulator.join();
    EXPECT_TRUE(screen->results.empty()) << "results wait for the screen's update";
    frame();
    ASSERT_EQ(screen->results,
              std::vector<std::string>{std::string("failed ") + kNoClientCredentials});
    EXPECT_EQ(screen->resultThread, std::this_thread::get_id());
    frame();
    EXPECT_EQ(screen->results.size(), 1u) << "delivered once";
}

TEST_F(FlowTest, SaveFilesAndAchievements) {
    ensureSaveFile("achievements");
    EXPECT_TRUE(std::filesystem::exists(path("achievements")));
    // A name that climbs out of the save directory yields an empty path.
    EXPECT_TRUE(saveFilePath("../escape").empty());

    storeHighScore(12345, 1, "scores1");  // not a multiple of 10: ignored
    readScoreTable("scores1");
    EXPECT_EQ(scoreTable()[1], 0);
    storeHighScore(12340, 1, "scores1");
    // Filling with 7 first means the read must overwrite entry 0 and entry 1 for the checks below
    // to pass.
    scoreTable().fill(7);
    readScoreTable("scores1");
    EXPECT_EQ(scoreTable()[1], 12340);
    EXPECT_EQ(scoreTable()[0], 0);

    Achievement::buildTable();
    ASSERT_EQ(Achievement::table().size(), 15u);
    EXPECT_EQ(Achievement::table()[0]->apiName(), "TARVEKDORAVEV_001");
    EXPECT_EQ(Achievement::table()[14]->displayKey(), "tarvektrilogy_015");
    EXPECT_EQ(Achievement::table()[12]->value(), 100);
    // Unlocks entries 0 to 12. Entry 14 stays locked while 13 is locked and opens once 13 is
    // unlocked.
    for (int i = 0; i < 13; ++i) Achievement::table()[i]->unlock();
    EXPECT_TRUE(Achievement::table()[14]->isLocked());
    Achievement::table()[13]->unlock();
    EXPECT_FALSE(Achievement::table()[14]->isLocked()) << "the last unlocks with all others";
    // Rebuilding reads the lock states back from the save file, and clearTable empties the table
    // for later tests.
    Achievement::buildTable();
    EXPECT_FALSE(Achievement::table()[3]->isLocked()) << "read back from the file";
    Achievement::clearTable();
}

}  // namespace
