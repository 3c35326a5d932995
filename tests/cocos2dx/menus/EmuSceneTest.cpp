// The in-game scene: the pause menu opened by the emulator's pause event and
// closed with the peer told, the quit confirmation (no by default, yes back to
// the menus), and the end of a game: the score file written whole, an
// out-of-range difficulty refused, then the game-over screen.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/menus/EmuScene.h"
#include "cocos2dx/common/menus/GameOver.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/VolumeSetting.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"
#include "tests/support/runtime/TestOnline.h"

namespace {

using namespace cocos2d;
using namespace menus;
using EmuScene = TarvekDoravev_EmuScene;

// Replaces each EmuSceneHooks hook with a lambda that counts its calls or records its arguments in
// the fields below, and puts the fake netplay host in place of the real one; TearDown puts both
// back.
class EmuSceneTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // Registers the screens that createSceneWithId and the scene changes to the menus build.
        registerOfflineScreens();
        TarvekDoravev_MainMenu::signIn() = TarvekDoravev_MainMenu::SignIn{};
        // Every test starts from a fresh sign-in state with requested set.
        TarvekDoravev_MainMenu::signIn().requested = true;
        EmuSceneHooks& hooks = EmuSceneHooks::instance();
        hooks.hideGameLayer = [this] { ++hides_; };
        hooks.showGameLayer = [this] { ++shows_; };
        hooks.startGameLayer = [this] { ++gameLayerStarts_; };
        hooks.startGame = [this] { ++gameStarts_; };
        // stopOrder_ records the emulator stop and the driver audio stop in the order they run,
        // checked when the disconnect confirmation quits.
        hooks.stopEmulator = [this] {
            ++emulatorStops_;
            stopOrder_.push_back("emulator");
        };
        hooks.stopDriverAudio = [this] { stopOrder_.push_back("driver audio"); };
        // The game's difficulty comes from difficulty_, so a test can set it before the game ends;
        // -1 stands for a difficulty that was never set.
        hooks.difficulty = [this] { return difficulty_; };
        // Starts at -1 so a test can tell a missing call from any value passed.
        hooks.setTopScore = [this](int value) { topScore_ = value; };
        hooks.setGameInput = [this](bool on) { gameInput_ = on; };
        hooks.pauseEmulator = [this] { ++emulatorPauses_; };
        hooks.resumeEmulator = [this] { ++emulatorResumes_; };
        hooks.restoreBlendState = [this](bool enabled, int source, int dest) {
            blends_.push_back({enabled, source, dest});
        };
        hooks.enterBackground = [this] { ++backgrounds_; };
        hooks.reloadController = [this](int type) { controllers_.push_back(type); };
        // Saved here and put back in TearDown, so the fake never outlives the test.
        savedNetplay_ = emu::OnlineServices::instance().netplay;
        emu::OnlineServices::instance().netplay = &netplay_;
    }
    void TearDown() override {
        while (queue_.pop() != nullptr) continue;
        TarvekDoravev_MainMenu::signIn() = TarvekDoravev_MainMenu::SignIn{};
        ScreenFixture::TearDown();
        // The hooks are reset only after the fixture's own teardown, so anything run during it
        // still reaches these lambdas.
        EmuSceneHooks::instance().reset();
        emu::OnlineServices::instance().netplay = savedNetplay_;
    }

    // Runs the in-game scene as the factory builds it; the game layer start
    // has run once.
    EmuScene* startScene() {
        // nullptr when no factory is registered for the id; callers assert on the result.
        CCScene* scene = createSceneWithId(kSceneEmu);
        if (scene == nullptr) return nullptr;
        // Tests that start several scenes replace the running one; runWithScene is used only when
        // no scene is running yet.
        if (director_->getRunningScene())
            director_->replaceScene(scene);
        else
            director_->runWithScene(scene);
        // Two frames pass before the running scene is read, so a replaced scene has been swapped
        // in.
        frame();
        frame();
        return running<EmuScene>();
    }

    // Pauses through the emulator's event and lets the deferred menu show.
    void pause(EmuScene* scene) {
        scene->onEmulatorPause();
        // The pause event only schedules the menu; this frame shows it.
        frame();
    }

    // The kinds of the commands posted so far (the queue is emptied).
    template <typename Command>
    int countPosted() {
        int count = 0;
        // Drains the whole queue and counts only commands of the given type, dropping the others,
        // so a second call returns 0 unless new commands have been posted.
        while (std::unique_ptr<emu::EmuCommand> command = queue_.pop()) {
            if (dynamic_cast<Command*>(command.get())) ++count;
        }
        return count;
    }

    // Writes the table as 8 raw int32 values, 32 bytes in host byte order, the layout readTable
    // reads back.
    static void writeTable(const std::string& name, const std::array<int32_t, 8>& table) {
        std::ofstream out(saveFilePath(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(table.data()), sizeof(int32_t) * 8);
    }
    static std::array<int32_t, 8> readTable(const std::string& name) {
        // Zero-initialized, so a missing file reads as all zeros.
        std::array<int32_t, 8> table{};
        std::ifstream in(saveFilePath(name), std::ios::binary);
        in.read(reinterpret_cast<char*>(table.data()), sizeof(int32_t) * 8);
        return table;
    }

    int hides_ = 0;
    int shows_ = 0;
    int gameLayerStarts_ = 0;
    int gameStarts_ = 0;
    int emulatorStops_ = 0;
    std::vector<std::string> stopOrder_;
    int difficulty_ = 0;
    // -1 means setTopScore was not called.
    int topScore_ = -1;
    bool gameInput_ = true;
    int emulatorPauses_ = 0;
    int emulatorResumes_ = 0;
    struct Blend {
        bool enabled;
        int source;
        int dest;
        // Defaulted equality lets EXPECT_EQ compare whole Blend values and vectors of them.
        bool operator==(const Blend&) const = default;
    };
    std::vector<Blend> blends_;
    int backgrounds_ = 0;
    std::vector<int> controllers_;
    emu::test::FakeNetplay netplay_;
    emu::NetplayHost* savedNetplay_ = nullptr;
};

TEST_F(EmuSceneTest, StartsTheGameLayerOnceAndHandlesEvents) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(gameLayerStarts_, 1);
    // The scene stays hidden until a pause or a popup shows it.
    EXPECT_FALSE(scene->isVisible());
    EXPECT_FALSE(scene->pauseMenuShown());
    // The scene registers itself as the handler of emulator events.
    EXPECT_EQ(emu::currentEmulatorHandler().load(), scene);
    EXPECT_EQ(audioStops_, 1) << "entering a game from the menus stops the menu music";
    frame();
    // Further frames do not start the game layer again.
    EXPECT_EQ(gameLayerStarts_, 1);
}

// The board and the match settings belong to the emulator thread: the start
// event only posts the game's start there.
TEST_F(EmuSceneTest, TheStartEventStartsTheGameOnTheEmulatorThread) {
    // A default-constructed hooks object, once reset, holds the real implementations; only
    // startGame is copied into the instance, so its real behaviour runs while the other hooks stay
    // fakes.
    EmuSceneHooks defaults;
    defaults.reset();
    EmuSceneHooks::instance().startGame = defaults.startGame;
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    while (queue_.pop() != nullptr) continue;
    scene->onEmulatorStart();
    EXPECT_EQ(countPosted<emu::EmulatorStartGameCmd>(), 1);
}

TEST_F(EmuSceneTest, BackFromTheSettingsComesBackPaused) {
    // Both flags together make this start look like a return from the settings screen.
    store_.setBoolForKey("comeFromEmuScene", true);
    store_.setBoolForKey("pauseGame", true);
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(audioStops_, 0) << "nothing stops when the scene is rebuilt from the settings";
    EXPECT_EQ(gameLayerStarts_, 0) << "the game layer is still there";
    // Reading with a default of true and getting false shows the flag was written back as false.
    EXPECT_FALSE(store_.getBoolForKey("pauseGame", true)) << "a one-shot request";
    EXPECT_TRUE(scene->pauseMenuShown());
    EXPECT_TRUE(scene->isVisible());
    EXPECT_EQ(scene->cursorEntry(0), EmuScene::kEntryResume);
    EXPECT_EQ(emu::currentEmulatorHandler().load(), scene);
}

TEST_F(EmuSceneTest, PauseMenuOpensAndResumeTellsThePeer) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    pause(scene);
    EXPECT_EQ(hides_, 1) << "the game layer is hidden, which pauses the emulator";
    EXPECT_TRUE(scene->pauseMenuShown());
    EXPECT_TRUE(scene->isVisible());
    EXPECT_TRUE(scene->isInputEnabled());
    EXPECT_EQ(scene->cursorEntry(0), EmuScene::kEntryResume);
    // While no popup shows, the four pause entries take input and Yes does not.
    for (int entry : {0, 1, 2, 3})
        EXPECT_TRUE(scene->entryItem(entry)->isEnabled()) << "pause entry " << entry;
    EXPECT_FALSE(scene->entryItem(EmuScene::kEntryYes)->isEnabled());

    // Set so the check below can show that resuming clears it.
    store_.setBoolForKey("comeFromEmuScene", true);
    sounds_.clear();
    scene->keyBackClicked();  // Esc without a popup resumes
    EXPECT_FALSE(scene->pauseMenuShown());
    EXPECT_FALSE(scene->isVisible());
    EXPECT_FALSE(scene->isInputEnabled());
    EXPECT_EQ(shows_, 1) << "the game layer is shown again, which resumes the emulator";
    // Resuming tells the peer through a command posted to the emulator thread.
    EXPECT_EQ(countPosted<emu::EmulatorUnpausePeerCmd>(), 1);
    EXPECT_FALSE(store_.getBoolForKey("comeFromEmuScene", true));
    EXPECT_EQ(sounds_, std::vector<std::string>{kSelectSound});

    // Resume does nothing while no pause menu shows.
    scene->onResumeButton(nullptr);
    EXPECT_EQ(shows_, 1);
    EXPECT_EQ(countPosted<emu::EmulatorUnpausePeerCmd>(), 0);

    // A second pause opens it again; the start button resumes.
    pause(scene);
    EXPECT_TRUE(scene->pauseMenuShown());
    scene->onStart();
    EXPECT_FALSE(scene->pauseMenuShown());
    EXPECT_EQ(countPosted<emu::EmulatorUnpausePeerCmd>(), 1);
}

// Without a stored level, the game start and every resume apply the same level
// as the settings screen shows for it (off), not a level of their own.
TEST_F(EmuSceneTest, WithoutAStoredVolumeTheGameAppliesTheSettingsScreensLevel) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    pause(scene);
    scene->keyBackClicked();
    // Two applications, one at the game start and one at the resume, both at the default level,
    // which is 0.
    EXPECT_EQ(volumes_, (std::vector<int>{kVolumeDefault, kVolumeDefault}));
    EXPECT_EQ(kVolumeDefault, 0);

    // A stored level of 4 is then applied at the next resume.
    store_.setIntegerForKey(kVolumeKey, 4);
    pause(scene);
    scene->keyBackClicked();
    EXPECT_EQ(volumes_.back(), 4) << "a stored level is applied as it is";
}

TEST_F(EmuSceneTest, QuitConfirmationDefaultsToNoAndRestoresTheCursor) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    pause(scene);
    // The quit entry is highlighted so that closing the popup can be seen to restore the cursor to
    // it.
    scene->highlightItem(EmuScene::kEntryQuit, 0, false);
    scene->onQuitButton(nullptr);
    ASSERT_TRUE(scene->popupShown());
    // The popup puts the cursor on No and disables the pause entries beneath it.
    EXPECT_EQ(scene->cursorEntry(0), EmuScene::kEntryNo);
    for (int entry : {0, 1, 2, 3})
        EXPECT_FALSE(scene->entryItem(entry)->isEnabled()) << "pause entry " << entry;
    EXPECT_TRUE(scene->entryItem(EmuScene::kEntryYes)->isEnabled());
    EXPECT_TRUE(scene->entryItem(EmuScene::kEntryNo)->isEnabled());
    EXPECT_FALSE(scene->entryItem(EmuScene::kEntryDisconnect)->isVisible());

    // Start does not resume under the popup; Esc acts as no.
    scene->onStart();
    EXPECT_TRUE(scene->popupShown());
    EXPECT_EQ(shows_, 0);
    // Esc closes the popup as No would: the cursor goes back to quit and the game stays paused.
    scene->keyBackClicked();
    EXPECT_FALSE(scene->popupShown());
    EXPECT_TRUE(scene->pauseMenuShown());
    EXPECT_EQ(scene->cursorEntry(0), EmuScene::kEntryQuit);
    EXPECT_TRUE(scene->entryItem(EmuScene::kEntryResume)->isEnabled());
    EXPECT_EQ(shows_, 0) << "no keeps the game paused";
}

TEST_F(EmuSceneTest, ConfirmYesReturnsToTheMenus) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    pause(scene);
    scene->onQuitButton(nullptr);
    // Set so the check below can show that Yes clears it.
    store_.setBoolForKey("comeFromEmuScene", true);
    music_.clear();
    scene->onConfirmYes(nullptr);
    EXPECT_FALSE(store_.getBoolForKey("comeFromEmuScene", true));
    EXPECT_EQ(music_, std::vector<std::string>{std::string(kTitleMusic) + " loop"});
    // A confirmation opened from the pause menu leaves the emulator running.
    EXPECT_EQ(emulatorStops_, 0) << "only a confirmation opened from the wait popup stops it";
    // One second is enough for the change of scene to finish; by then the scene is no longer the
    // event handler.
    advance(1.0);
    EXPECT_NE(running<TarvekDoravev_MainMenu>(), nullptr);
    ASSERT_NE(director_->getRunningScene(), nullptr);
    EXPECT_EQ(emu::currentEmulatorHandler().load(), nullptr);
}

TEST_F(EmuSceneTest, PauseMenuRestoresTheRecordedBlendState) {
    // record says whether the three blend keys are written to the store; expected is what the
    // pause passes to restoreBlendState.
    struct Case {
        const char* name;
        bool record;
        bool enabled;
        int source;
        int dest;
        Blend expected;
    };
    // Only the recorded case and a 0x308 source are used as stored; an unknown source, a negative
    // destination, or 0x308 as the destination fall back to {true, 0x302, 0x303}, the same values
    // as with nothing recorded.
    const Case cases[] = {
        {"nothing recorded: source-alpha blending", false, false, 0, 0, {true, 0x302, 0x303}},
        {"recorded state", true, false, 1, 0x303, {false, 1, 0x303}},
        {"unknown source factor", true, true, 12345, 0, {true, 0x302, 0x303}},
        {"negative destination factor", true, true, 1, -1, {true, 0x302, 0x303}},
        {"saturate is a source factor only", true, true, 1, 0x308, {true, 0x302, 0x303}},
        {"saturate as the source", true, true, 0x308, 1, {true, 0x308, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.record) {
            store_.setBoolForKey("blendEnabled", c.enabled);
            store_.setIntegerForKey("blendSource", c.source);
            store_.setIntegerForKey("blendDest", c.dest);
        }
        EmuScene* scene = startScene();
        ASSERT_NE(scene, nullptr);
        blends_.clear();
        pause(scene);
        // One restore per pause, no more.
        ASSERT_EQ(blends_.size(), 1u);
        EXPECT_EQ(blends_[0], c.expected);
    }
    // The wait popup draws with the same state.
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    blends_.clear();
    scene->onShowWait(true, 0);
    EXPECT_EQ(blends_, (std::vector<Blend>{{true, 0x308, 1}}));
}

TEST_F(EmuSceneTest, PauseWhileTheWindowIsInactiveStopsTheApplication) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    pause(scene);
    // Without the flag a pause does not put the application into the background.
    EXPECT_EQ(backgrounds_, 0);
    scene->onResumeButton(nullptr);
    // The flag is set after a resume, so only the next pause sees it.
    store_.setBoolForKey("pauseApplication", true);
    pause(scene);
    EXPECT_EQ(backgrounds_, 1) << "the engine's animation and the audio stop";
    EXPECT_TRUE(scene->pauseMenuShown());
}

TEST_F(EmuSceneTest, BuildingThePauseMenuReloadsTheStoredController) {
    // The stored controller type is what gets reloaded when the scene builds its pause menu.
    store_.setIntegerForKey("currentController", 2);
    ASSERT_NE(startScene(), nullptr);
    EXPECT_EQ(controllers_, std::vector<int>{2});
}

TEST_F(EmuSceneTest, LeavingTheGameEndsTheOnlineSession) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    pause(scene);
    scene->onQuitButton(nullptr);
    scene->onConfirmYes(nullptr);
    // Yes posts nothing at once; the quit command comes once the scene has gone.
    EXPECT_EQ(countPosted<emu::EmulatorNetplayQuitCmd>(), 0)
        << "the session ends with the scene, on the next frame";
    advance(1.0);
    // On the emulator thread, which owns the session: quit, telling the peer.
    std::vector<bool> quits;
    // One quit command is expected, asking to tell the peer; the fake host records nothing because
    // the command is never run here.
    while (std::unique_ptr<emu::EmuCommand> command = queue_.pop()) {
        if (auto* quit = dynamic_cast<emu::EmulatorNetplayQuitCmd*>(command.get()))
            quits.push_back(quit->sendQuit);
    }
    EXPECT_EQ(quits, std::vector<bool>{true});
    EXPECT_TRUE(netplay_.quits.empty()) << "nothing reaches the netplay host from this thread";
}

TEST_F(EmuSceneTest, ExitEventReturnsToTheMainMenuOnTheNextFrame) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    // The exit event unregisters the handler at once but changes scenes only on a later frame.
    scene->onEmulatorExit();
    EXPECT_EQ(emu::currentEmulatorHandler().load(), nullptr);
    EXPECT_EQ(running<EmuScene>(), scene) << "never inside the event";
    // Leaving the lobby is posted from inside the event.
    EXPECT_EQ(countPosted<emu::EmulatorZentraLeaveCurrentLobbyCmd>(), 1);
    advance(1.0);
    EXPECT_NE(running<TarvekDoravev_MainMenu>(), nullptr);
    // Two scenes on the stack: the main menu above the game select.
    EXPECT_EQ(director_->getSceneStackSize(), 2u) << "game select under the main menu";
    EXPECT_TRUE(netplay_.quits.empty()) << "the exit does not end the session itself";
}

TEST_F(EmuSceneTest, GameOverTellsThePeerOnlyDuringASession) {
    // A host with no thread of its own, so the test runs the posted command itself, as the
    // emulator thread would.
    emu::EmulatorHost::Options options;
    options.commands = &queue_;
    options.online = &emu::OnlineServices::instance();
    options.startThread = false;
    emu::EmulatorHost host(options);
    for (bool session : {false, true}) {
        SCOPED_TRACE(session ? "online session" : "no session");
        // A fresh fake each round, so counts from the first round do not carry over.
        netplay_ = emu::test::FakeNetplay{};
        netplay_.session = session;
        EmuScene* scene = startScene();
        ASSERT_NE(scene, nullptr);
        while (queue_.pop() != nullptr) continue;
        scene->onGameOver();
        EXPECT_TRUE(netplay_.quits.empty()) << "nothing reaches the netplay host from this thread";
        // What the emulator thread then runs.
        std::unique_ptr<emu::EmuCommand> command = queue_.pop();
        ASSERT_NE(dynamic_cast<emu::EmulatorNetplayGameOverCmd*>(command.get()), nullptr);
        command->execute(host);
        // A game over is sent to the peer only during a session, but the quit, telling the peer,
        // happens in both rounds.
        EXPECT_EQ(netplay_.gameOversSent, session ? 1 : 0);
        EXPECT_EQ(netplay_.quits, std::vector<bool>{true});
        frame();
        // Two frames after the game over, the game-over screen is running.
        frame();
        EXPECT_NE(running<TarvekDoravev_GameOver>(), nullptr);
    }
}

TEST_F(EmuSceneTest, WaitPopupAndDisconnectConfirmation) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    // Kind 1 is the notice that the other player left: input to the game is cut off and the
    // emulator pauses.
    scene->onShowWait(true, 1);
    ASSERT_TRUE(scene->popupShown());
    EXPECT_TRUE(scene->waitMode());
    EXPECT_TRUE(scene->isVisible());
    EXPECT_FALSE(gameInput_);
    EXPECT_EQ(emulatorPauses_, 1) << "the other player left: the emulator pauses";
    EXPECT_EQ(scene->cursorEntry(0), EmuScene::kEntryDisconnect);
    EXPECT_TRUE(scene->entryItem(EmuScene::kEntryDisconnect)->isVisible());
    EXPECT_FALSE(scene->entryItem(EmuScene::kEntryYes)->isVisible());

    // A second show of the same kind does not pause again.
    scene->onShowWait(true, 1);  // a repeat is ignored
    EXPECT_EQ(emulatorPauses_, 1);
    scene->keyBackClicked();  // Esc does nothing under the wait popup
    EXPECT_TRUE(scene->waitMode());

    // The notice's button opens a confirmation with the cursor on No, which leaves wait mode.
    scene->onDisconnectButton(nullptr);
    EXPECT_FALSE(scene->waitMode());
    EXPECT_EQ(scene->cursorEntry(0), EmuScene::kEntryNo);
    // Esc is No here and brings the notice back with its cursor.
    scene->keyBackClicked();  // Esc is no: back to the wait popup
    EXPECT_TRUE(scene->popupShown());
    EXPECT_TRUE(scene->waitMode());
    EXPECT_EQ(scene->cursorEntry(0), EmuScene::kEntryDisconnect);

    // Hiding kind 1 closes the notice, gives input back to the game and resumes the emulator once.
    scene->onShowWait(false, 1);
    EXPECT_FALSE(scene->popupShown());
    EXPECT_FALSE(scene->isVisible());
    EXPECT_TRUE(gameInput_);
    EXPECT_EQ(emulatorResumes_, 1);
    EXPECT_FALSE(scene->pauseMenuShown());

    // Waiting for the other player (kind 0) leaves the emulator running; yes
    // from the disconnect confirmation stops it and returns to the menus.
    scene->onShowWait(true, 0);
    // Kind 0 leaves the emulator running, so the pause count is still 1.
    EXPECT_EQ(emulatorPauses_, 1);
    scene->onDisconnectButton(nullptr);
    scene->onConfirmYes(nullptr);
    // Yes from a confirmation opened from the notice stops the emulator, the driver audio first.
    EXPECT_EQ(emulatorStops_, 1);
    EXPECT_EQ(stopOrder_, (std::vector<std::string>{"driver audio", "emulator"}))
        << "the board's audio stops before the emulator";
    advance(1.0);
    EXPECT_NE(running<TarvekDoravev_MainMenu>(), nullptr);
}

// Each popup is closed only by its own hide: the waiting indicator's hide
// (which the netplay host posts whenever the match runs) never takes away the
// notice that the other player has gone, nor the confirmation opened from it,
// nor the player's own pause menu; the notice comes over whatever is shown.
TEST_F(EmuSceneTest, AHideClosesOnlyThePopupOfItsOwnKind) {
    // The state before the event, the event itself and, per case, whether the notice or the
    // earlier state must be the one shown.
    enum class Before { kNothing, kWaiting, kPauseMenu, kQuitConfirmation };
    enum class Event { kHideWaiting, kNoticePair, kNoticePairThenHideWaiting };
    struct Case {
        const char* name;
        Before before;
        bool disconnectPressed;  // the notice's button opened its confirmation
        Event event;
        bool noticeShown;  // else: what was shown before is still shown
    };
    // In every case the pause menu stays shown, the scene stays visible and the emulator is not
    // resumed.
    const Case cases[] = {
        {"HideAfterTheNotice", Before::kNothing, false, Event::kNoticePairThenHideWaiting, true},
        {"HideUnderTheNoticesConfirmation", Before::kNothing, true,
         Event::kNoticePairThenHideWaiting, true},
        {"HideOverThePauseMenu", Before::kPauseMenu, false, Event::kHideWaiting, false},
        {"HideOverTheQuitConfirmation", Before::kQuitConfirmation, false, Event::kHideWaiting,
         false},
        {"NoticeOverTheWaitingIndicator", Before::kWaiting, false,
         Event::kNoticePairThenHideWaiting, true},
        {"NoticeOverThePauseMenu", Before::kPauseMenu, false, Event::kNoticePairThenHideWaiting,
         true},
        {"NoticeOverTheQuitConfirmation", Before::kQuitConfirmation, false,
         Event::kNoticePairThenHideWaiting, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmuScene* scene = startScene();
        ASSERT_NE(scene, nullptr);
        switch (c.before) {
            case Before::kNothing:
                break;
            case Before::kWaiting:
                scene->onShowWait(true, 0);
                break;
            case Before::kPauseMenu:
                pause(scene);
                break;
            case Before::kQuitConfirmation:
                pause(scene);
                scene->onQuitButton(nullptr);
                break;
        }
        const bool popupBefore = scene->popupShown();
        const bool waitBefore = scene->waitMode();
        // Each event other than a bare hide first hides kind 0 and then shows kind 1, the pair the
        // notice arrives as.
        if (c.event != Event::kHideWaiting) {
            scene->onShowWait(false, 0);
            scene->onShowWait(true, 1);
            if (c.disconnectPressed) scene->onDisconnectButton(nullptr);
        }
        // Every event other than the bare pair ends with a hide of kind 0; that hide must not
        // close the notice.
        if (c.event != Event::kNoticePair) scene->onShowWait(false, 0);
        EXPECT_TRUE(scene->pauseMenuShown());
        EXPECT_TRUE(scene->isVisible());
        EXPECT_EQ(emulatorResumes_, 0);
        if (c.noticeShown) {
            EXPECT_TRUE(scene->waitPopupShown(1));
            // The notice is in wait mode unless its button has opened the confirmation.
            EXPECT_EQ(scene->waitMode(), !c.disconnectPressed);
            EXPECT_FALSE(gameInput_);
        } else {
            EXPECT_EQ(scene->popupShown(), popupBefore);
            EXPECT_EQ(scene->waitMode(), waitBefore);
        }
        // Reset for each case, since a resume in any case must show up only in that case.
        emulatorResumes_ = 0;
    }
}

// The lobby error of a guest whose owner never started comes after the
// notice: the notice stays and its button leads back to the menus. Without
// the notice the error leaves at once.
TEST_F(EmuSceneTest, ALobbyErrorLeavesTheNoticeToThePlayer) {
    for (bool notice : {true, false}) {
        SCOPED_TRACE(notice ? "notice shown" : "no notice");
        EmuScene* scene = startScene();
        ASSERT_NE(scene, nullptr);
        if (notice) {
            // The same pair as the notice arrives with: a hide of kind 0, then kind 1.
            scene->onShowWait(false, 0);
            scene->onShowWait(true, 1);
        }
        scene->onLobbyError();
        advance(1.0);
        // With the notice shown the scene stays until the player answers it; without it the error
        // leads to the main menu within the second.
        EXPECT_EQ(running<TarvekDoravev_MainMenu>() != nullptr, !notice);
        if (!notice) continue;
        EXPECT_TRUE(scene->waitPopupShown(1));
        // The notice's button and Yes then lead back to the menus.
        scene->onDisconnectButton(nullptr);
        scene->onConfirmYes(nullptr);
        advance(1.0);
        EXPECT_NE(running<TarvekDoravev_MainMenu>(), nullptr);
    }
}

TEST_F(EmuSceneTest, HighScoreIsKeptAndWrittenOneFrameLater) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    scene->onHighScore(4560, 0);
    // The score is held; the store is written one frame later.
    EXPECT_EQ(store_.getIntegerForKey("player1Score", 0), 0);
    frame();
    EXPECT_EQ(store_.getIntegerForKey("player1Score", 0), 4560);
}

TEST_F(EmuSceneTest, GameOverWritesTheScoreFileWhole) {
    // game and mode pick the score file, difficulty the slot, newHigh whether the slot takes the
    // score, and topScore the value expected from setTopScore.
    struct Case {
        const char* name;
        int game;
        int mode;
        int difficulty;
        int score;
        bool newHigh;
        int topScore;
    };
    // With the table {500, 1000, 2000, 70, ...}: at difficulty 1, 1230 beats 1000 while 1000 only
    // equals it; story mode at difficulty 2 has 3000 beat 2000. For game 0, 15000 gives a top
    // score of 20000 and 25000 gives 25000. Difficulties 3 and -1 leave the table as it was.
    const Case cases[] = {
        {"better score at difficulty 1", 1, 0, 1, 1230, true, -1},
        {"equal score is not a new high score", 1, 0, 1, 1000, false, -1},
        {"story mode file", 2, 1, 2, 3000, true, -1},
        {"game 1 top score at least 20000", 0, 0, 0, 15000, true, 20000},
        {"game 1 top score above 20000", 0, 0, 0, 25000, true, 25000},
        {"difficulty above the table", 1, 0, 3, 5000, false, -1},
        {"difficulty never set", 1, 0, -1, 5000, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = scoreFileName(c.game, c.mode);
        // Slots beyond the difficulties hold scores too: the write keeps them.
        const std::array<int32_t, 8> before{500, 1000, 2000, 70, 70, 70, 70, 70};
        writeTable(file, before);
        store_.setBoolForKey("isHighScoreEnabled", true);
        store_.setBoolForKey("isNewHighScore", false);
        store_.setIntegerForKey("tarvektrilogy_gameTag", c.game);
        store_.setIntegerForKey("tarvektrilogy_modeChosen", c.mode);
        difficulty_ = c.difficulty;
        topScore_ = -1;

        EmuScene* scene = startScene();
        ASSERT_NE(scene, nullptr);
        scene->onHighScore(c.score, 0);
        frame();
        music_.clear();
        // stderr is captured so the difficulty message can be looked for.
        testing::internal::CaptureStderr();
        scene->onGameOver();
        EXPECT_EQ(music_, std::vector<std::string>{"resources/sounds/tarvek_gameover.mp3"});
        frame();
        frame();
        std::string log = testing::internal::GetCapturedStderr();

        std::array<int32_t, 8> expected = before;
        // Only the slot of the difficulty changes; the 70s past the difficulties stay.
        if (c.newHigh) expected[c.difficulty] = c.score;
        EXPECT_EQ(readTable(file), expected);
        // No .tmp file is left next to the score file.
        EXPECT_FALSE(std::filesystem::exists(saveFilePath(file) + ".tmp"));
        EXPECT_EQ(store_.getBoolForKey("isNewHighScore", false), c.newHigh);
        if (c.newHigh) {
            EXPECT_EQ(store_.getIntegerForKey("newHighScore", 0), c.score);
        }
        EXPECT_EQ(topScore_, c.topScore);
        // A difficulty outside 0 to 2 is logged with its value, for example "difficulty index 3".
        if (c.difficulty < 0 || c.difficulty > 2) {
            EXPECT_NE(log.find("difficulty index " + std::to_string(c.difficulty)),
                      std::string::npos)
                << log;
        }
        // At least one leave-lobby command is posted at the game over.
        EXPECT_GE(countPosted<emu::EmulatorZentraLeaveCurrentLobbyCmd>(), 1);
        EXPECT_NE(running<TarvekDoravev_GameOver>(), nullptr) << "the game-over screen follows";
    }
}

TEST_F(EmuSceneTest, NoScoreFileWhenHighScoresAreOff) {
    std::string file = scoreFileName(0, 0);
    store_.setBoolForKey("isHighScoreEnabled", false);
    // A stored score that would go into a file when high scores are on.
    store_.setIntegerForKey("player1Score", 9990);
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    scene->onGameOver();
    frame();
    frame();
    // With high scores off no score file is made, even for a score of 9990.
    EXPECT_FALSE(std::filesystem::exists(saveFilePath(file)));
    EXPECT_FALSE(store_.getBoolForKey("isNewHighScore", false));
    EXPECT_NE(running<TarvekDoravev_GameOver>(), nullptr);
}

// Achievement codes from the running game, applied one frame later.
class EmuSceneCodesTest : public EmuSceneTest {
protected:
    void SetUp() override {
        EmuSceneTest::SetUp();
        // The achievement table is built for each test and cleared again, so unlocks do not carry
        // over.
        Achievement::buildTable();
    }
    void TearDown() override {
        Achievement::clearTable();
        EmuSceneTest::TearDown();
    }
    // Positions index the table directly; callers keep them below Achievement::kCount.
    static bool unlocked(int position) { return !Achievement::table()[position]->isLocked(); }
    static bool missionBit(int game, int bit) {
        readBitmaskFile("tarvek" + std::to_string(game) + "_missionunlock");
        // Bits are counted from the low end of each byte: bit 5 is byte 0 shifted by 5, bit 14 is
        // byte 1 shifted by 6.
        return (bitmaskBuffer()[bit / 8] >> (bit % 8)) & 1;
    }
    void send(EmuScene* scene, std::initializer_list<int> codes) {
        for (int code : codes) scene->onAchievement(code);
        // All codes are sent before a single frame, since they are applied one frame later.
        frame();
    }
};

TEST_F(EmuSceneCodesTest, MissionCodesSetTheirBits) {
    struct Case {
        int code;
        int game;
        int bit;
        int achievement;
    };
    // Code 2 sets bit 2 of game 1, code 6 sets bit 2 of game 2, and code 14 sets bit 6 of game 3;
    // codes 5, 9 and 14 also unlock achievements 9, 10 and 11.
    const Case cases[] = {
        {2, 1, 2, -1}, {5, 1, 5, 9}, {6, 2, 2, -1}, {9, 2, 5, 10}, {13, 3, 5, -1}, {14, 3, 6, 11},
    };
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        EXPECT_FALSE(missionBit(c.game, c.bit));
        send(scene, {c.code});
        EXPECT_TRUE(missionBit(c.game, c.bit));
        if (c.achievement >= 0) {
            EXPECT_TRUE(unlocked(c.achievement));
        }
    }
    // Bit 3 of game 1 was never reported, so it stays clear.
    EXPECT_FALSE(missionBit(1, 3)) << "only the reported bits";
}

TEST_F(EmuSceneCodesTest, CountersAndFlagsUnlockOnTheLastStep) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    // Codes 17 and 15 are two of the three games started; achievement 0 waits for 16.
    send(scene, {17, 15});
    EXPECT_FALSE(unlocked(0));
    send(scene, {16});
    EXPECT_TRUE(unlocked(0)) << "all three games started";

    // Nine game overs are not enough; the tenth unlocks achievement 1.
    for (int i = 0; i < 9; ++i) send(scene, {18});
    EXPECT_FALSE(unlocked(1));
    send(scene, {18});
    EXPECT_TRUE(unlocked(1)) << "ten game overs";

    // Three of the four flags leave achievement 4 locked; 24 completes it.
    send(scene, {21, 22, 23});
    EXPECT_FALSE(unlocked(4));
    send(scene, {24});
    EXPECT_TRUE(unlocked(4));

    // 99 reports in one frame leave achievement 7 locked; the 100th unlocks it.
    for (int i = 0; i < 99; ++i) scene->onAchievement(27);
    frame();
    EXPECT_FALSE(unlocked(7));
    send(scene, {27});
    EXPECT_TRUE(unlocked(7));
}

TEST_F(EmuSceneCodesTest, OutOfRangeCodesAreIgnored) {
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    // Codes below 2 and from 32 up are ignored, so every position stays locked.
    send(scene, {-1, 0, 1, 32, 1000});
    for (int position = 0; position < Achievement::kCount; ++position)
        EXPECT_FALSE(unlocked(position)) << position;
    // 29 and 31 unlock positions 12 and 14; 13, between them, stays locked.
    send(scene, {29, 31});
    EXPECT_TRUE(unlocked(12));
    EXPECT_TRUE(unlocked(14));
    EXPECT_FALSE(unlocked(13));
}

}  // namespace

// The confirmation's buttons sit on the dimming image, scaled to the window
// like the pause background, at the design places: with a window whose size
// differs from the art's they line up with the pause menu's own items.
TEST_F(EmuSceneTest, ConfirmationSitsOnTheScaledDimmingAtItsDesignPlaces) {
    // A window of 800 by 600, whose size differs from the art's, so the art has to be scaled.
    view_->setFrameSize(800, 600);
    director_->updateWinSizeFromView();
    EmuScene* scene = startScene();
    ASSERT_NE(scene, nullptr);
    pause(scene);
    scene->onQuitButton(nullptr);
    ASSERT_TRUE(scene->popupShown());
    // The pause menu's items are in a menu on the pause background.
    CCNode* pauseMenu = scene->entryItem(EmuScene::kEntryResume)->getParent();
    ASSERT_NE(pauseMenu, nullptr);
    CCNode* background = pauseMenu->getParent();
    ASSERT_NE(background, nullptr);
    ASSERT_NE(background->getScaleX(), 1.0f) << "the art is scaled to the window";

    // Design x positions for Yes and No, with y given as 383 measured from the top of the design.
    const std::pair<int, float> cases[] = {{EmuScene::kEntryYes, 335}, {EmuScene::kEntryNo, 672}};
    for (const auto& [entry, x] : cases) {
        CCNode* item = scene->entryItem(entry);
        // World positions are compared, so the background's scaling counts; half a pixel of
        // difference is allowed.
        const CCPoint got = item->getParent()->convertToWorldSpace(item->getPosition());
        const CCPoint expected =
            background->convertToWorldSpace(scene->designPoint(x, kDesignHeight - 383));
        EXPECT_NEAR(got.x, expected.x, 0.5) << "entry " << entry;
        EXPECT_NEAR(got.y, expected.y, 0.5) << "entry " << entry;
    }
}
