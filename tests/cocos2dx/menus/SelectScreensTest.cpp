// Select mode (rows, wrap-around inside a row, the remembered mode, the
// difficulty stored at once, one mode choice per visit), mission select
// (unlocks from the bitmask, locked missions, one choice per visit) and the
// number of players (key-configuration titles read once, the two-player
// start without high scores, a start that cannot happen leaves the screen
// usable).
#include <functional>

#include <gtest/gtest.h>

#include "Emulator/boards/BoardHelpers.h"
#include "cocos2dx/common/menus/MissionSelect.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/SelectMode.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"

namespace {

using namespace cocos2d;
using namespace menus;
using SelectMode = TarvekDoravev_SelectMode;
using MissionSelect = TarvekDoravev_MissionSelect;
using SelectNbPlayers = TarvekDoravev_SelectNbPlayers;

class EmuStub : public TvkLayerBase {};
class GameSelectStub : public TvkLayerBase {};
class MainMenuScreenStub : public TvkLayerBase {};

class SelectScreensTest : public menutest::ScreenFixture {
protected:
    // registerOfflineScreens fills the registry that createSceneWithId reads, and the game code is
    // set before any test builds a screen.
    void SetUp() override {
        ScreenFixture::SetUp();
        registerOfflineScreens();
        emu::setCurrentGameCode(15);
    }
    // Commands that screens posted and a test did not read are popped here, so none reach the next
    // test; pop returns nullptr once the queue is empty.
    void TearDown() override {
        while (queue_.pop() != nullptr) continue;
        ScreenFixture::TearDown();
    }
    // The first call runs the scene and later calls replace it, so the stack stays at one scene.
    // The two frames let the director switch scenes and finish the entering transition, so the
    // screen is the running one with its choice armed. The result is nullptr when the scene could
    // not be built or when the running layer is not a Screen.
    template <typename Screen>
    Screen* show(CCScene* scene) {
        if (scene == nullptr) return nullptr;
        if (director_->getRunningScene() == nullptr)
            director_->runWithScene(scene);
        else
            director_->replaceScene(scene);
        frame();
        frame();
        return running<Screen>();
    }
};

// Row order as traced here: difficulty on top, the two-entry mode row, then back, with vertical
// moves wrapping. Stored modeChosen 1 puts the cursor on mission, and stored difficulty 2 (medium)
// is the entry the difficulty row opens on. Going left from medium reaches easy, then wraps to
// hard.
TEST_F(SelectScreensTest, SelectModeRowsAndWrapping) {
    store_.setIntegerForKey("tarvektrilogy_modeChosen", 1);
    store_.setIntegerForKey("difficulty", 2);
    SelectMode* screen = show<SelectMode>(createSceneWithId(kSceneSelectMode));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->cursorEntry(0), SelectMode::kEntryMission) << "the remembered mode";
    screen->onLeft();
    EXPECT_EQ(screen->cursorEntry(0), SelectMode::kEntryArcade);
    screen->onLeft();
    EXPECT_EQ(screen->cursorEntry(0), SelectMode::kEntryMission) << "the mode row toggles";
    screen->onDown();
    EXPECT_EQ(screen->cursorEntry(0), SelectMode::kEntryBack);
    screen->onDown();
    EXPECT_EQ(screen->cursorEntry(0), 2) << "down from back wraps to the difficulty (medium)";
    screen->onLeft();
    screen->onLeft();
    EXPECT_EQ(screen->cursorEntry(0), SelectMode::kEntryHard) << "left from easy is hard";
    screen->onRight();
    EXPECT_EQ(screen->cursorEntry(0), SelectMode::kEntryEasy) << "right from hard is easy";
    screen->onUp();
    EXPECT_EQ(screen->cursorEntry(0), SelectMode::kEntryBack) << "up from difficulty wraps";
    // The difficulty row reopens on easy, the last entry visited, not on the stored medium.
    screen->onDown();
    EXPECT_EQ(screen->cursorEntry(0), SelectMode::kEntryEasy) << "the row remembers its entry";

    // Validating a difficulty stores it at once and keeps the focus.
    screen->onValidate();
    advance(0.2);
    EXPECT_EQ(store_.getIntegerForKey("difficulty", 0), 1);
    EXPECT_EQ(screen->difficulty(), 1);
    EXPECT_EQ(screen->cursorEntry(0), SelectMode::kEntryEasy);
    // Only the chosen difficulty's label takes the highlight colour; the others stay white.
    ccColor3B chosen = screen->difficultyButton(1)->getNormalLabelColor();
    ccColor3B other = screen->difficultyButton(2)->getNormalLabelColor();
    EXPECT_TRUE(ccc3BEqual(chosen, ccColor3B{97, 0, 0}));
    EXPECT_TRUE(ccc3BEqual(other, ccColor3B{255, 255, 255}));
}

// The first press wins. The second mission press and the arcade press are ignored, so modeChosen
// stays 1, the stage stays 3, and exactly one screen is pushed on top of select mode.
TEST_F(SelectScreensTest, OneModeChoicePerVisit) {
    store_.setIntegerForKey("stage", 3);
    SelectMode* screen = show<SelectMode>(createSceneWithId(kSceneSelectMode));
    ASSERT_NE(screen, nullptr);
    screen->onMissionButton();
    screen->onMissionButton();
    screen->onArcadeButton();
    EXPECT_EQ(store_.getIntegerForKey("tarvektrilogy_modeChosen", -1), 1);
    EXPECT_EQ(store_.getIntegerForKey("stage", -1), 3) << "mission keeps the stage";
    EXPECT_EQ(director_->getSceneStackSize(), 2u) << "one screen pushed";
    advance(1);
    ASSERT_NE(running<MissionSelect>(), nullptr);
    // Popping back reruns select mode's entry, which arms the shared static flag again, so the
    // next press on the same instance acts.
    director_->popScene();
    frame();
    frame();
    ASSERT_EQ(running<SelectMode>(), screen);
    EXPECT_TRUE(SelectMode::choiceArmed) << "armed again on return";
    // Unlike mission, arcade rewrites the stage to 0 and sets isArcadeMode, and select players
    // comes up after two frames.
    screen->onArcadeButton();
    EXPECT_EQ(store_.getIntegerForKey("stage", -1), 0) << "arcade resets the stage";
    EXPECT_TRUE(store_.getBoolForKey("isArcadeMode", false));
    frame();
    frame();
    EXPECT_NE(running<SelectNbPlayers>(), nullptr);
}

// Mission 0 is always open, and the highest set bit h opens missions 0..h-1 when h does not exceed
// the count. For example, bit 3 with five missions opens indices 0–2. Bit 5 with four missions is
// out of range and leaves only mission 0, while with five missions it opens all five. Lower bits
// besides the highest change nothing: {2, 4} opens all four.
TEST_F(SelectScreensTest, MissionUnlocksFollowTheHighestBit) {
    struct Case {
        std::vector<int> bits;
        int count;
        std::vector<bool> locked;
    };
    const Case cases[] = {
        {{}, 4, {false, true, true, true}},          {{2, 4}, 4, {false, false, false, false}},
        {{5}, 4, {false, true, true, true}},         {{5}, 5, {false, false, false, false, false}},
        {{3}, 5, {false, false, false, true, true}}, {{1}, 4, {false, true, true, true}},
    };
    for (const Case& c : cases) {
        uint8_t mask[16] = {};
        // Bits are packed low bit first within each byte. Bit 5 sets 0x20 in mask[0], and bit 9
        // would set 0x02 in mask[1].
        for (int bit : c.bits) mask[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_EQ(MissionSelect::lockedMissions(mask, c.count), c.locked) << c.count;
    }
}

TEST_F(SelectScreensTest, LockedMissionsCannotBeChosen) {
    bitmaskBuffer().fill(0);
    bitmaskBuffer()[0] = 1u << 2;  // mission 2 cleared
    // The screen reads its unlocks from this save file when it is built, so the file must exist
    // before the scene is created. Game tag 0 selects the tarvek1 missions.
    ASSERT_TRUE(writeBitmaskFile("tarvek1_missionunlock"));
    store_.setIntegerForKey("tarvektrilogy_gameTag", 0);
    // Stage 7 is a value no choice here writes, so finding it unchanged shows that nothing was
    // chosen.
    store_.setIntegerForKey("stage", 7);
    MissionSelect* screen = show<MissionSelect>(createSceneWithId(kSceneMissionSelect));
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->missionCount(), 4);
    EXPECT_FALSE(screen->mission(1).locked);
    EXPECT_TRUE(screen->mission(2).locked);
    EXPECT_EQ(screen->mission(1).imageName, "tarvek1_lvl2");
    // Entry ids run one above mission indices: entry 3 is mission 2, which is locked, so its item
    // is disabled and a direct call on it is ignored.
    EXPECT_FALSE(screen->entry(3).menuItem->isEnabled());
    screen->onMissionButton(screen->entry(3).menuItem);
    EXPECT_EQ(store_.getIntegerForKey("stage", -1), 7) << "a locked mission does nothing";

    EXPECT_EQ(screen->cursorEntry(0), 1);
    screen->onRight();
    EXPECT_EQ(screen->cursorEntry(0), 2) << "locked missions are skipped";
    screen->onValidate();
    advance(0.1);
    // This press is ignored because the choice was already made. The values checked below come
    // from the validated entry 2, which stores mission 2 and stage 1.
    screen->onMissionButton(screen->entry(1).menuItem);
    EXPECT_EQ(store_.getIntegerForKey("tarvektrilogy_mission", -1), 2);
    EXPECT_EQ(store_.getIntegerForKey("stage", -1), 1);
    EXPECT_EQ(store_.getIntegerForKey("tarvektrilogy_modeChosen", -1), 1);
    advance(0.5);
    EXPECT_NE(running<SelectNbPlayers>(), nullptr);
    EXPECT_EQ(director_->getSceneStackSize(), 2u) << "a second press pushes nothing";
}

TEST_F(SelectScreensTest, PlayerScreenTitlesAndStart) {
    store_.setBoolForKey("goToKeyConfiguration", true);
    // goToKeyConfiguration is read and cleared when the screen is built, so only this first
    // instance opens in key-configuration mode.
    SelectNbPlayers* keys = show<SelectNbPlayers>(sceneHolding(SelectNbPlayers::create()));
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->keyConfigurationMode());
    EXPECT_EQ(std::string(keys->titleLabel()->getString()),
              shell::StringsLoader::instance().getString("key_configuration"));
    SelectNbPlayers* players = show<SelectNbPlayers>(sceneHolding(SelectNbPlayers::create()));
    ASSERT_NE(players, nullptr);
    EXPECT_FALSE(players->keyConfigurationMode()) << "the key is cleared on the first read";

    // No in-game scene: nothing starts and the choice stays open.
    registerScreen(kSceneEmu, [] { return static_cast<cocos2d::CCLayer*>(nullptr); });
    players->onPlayerButton(players->entry(SelectNbPlayers::kEntryTwoPlayers).menuItem);
    EXPECT_TRUE(players->isInputEnabled());
    EXPECT_EQ(queue_.pop(), nullptr);

    registerScreen<EmuStub>(kSceneEmu);
    // Two players turns on multiLocal and turns off high scores, then disables input, so the later
    // one-player press changes nothing.
    players->onPlayerButton(players->entry(SelectNbPlayers::kEntryTwoPlayers).menuItem);
    EXPECT_TRUE(store_.getBoolForKey("multiLocal", false));
    EXPECT_FALSE(store_.getBoolForKey("isHighScoreEnabled", true)) << "no high scores for two";
    EXPECT_FALSE(players->isInputEnabled());
    players->onPlayerButton(players->entry(SelectNbPlayers::kEntryOnePlayer).menuItem);
    EXPECT_TRUE(store_.getBoolForKey("multiLocal", false)) << "one choice per visit";
    // Only the first queued command is checked; TearDown drains whatever follows.
    std::unique_ptr<emu::EmuCommand> first = queue_.pop();
    EXPECT_NE(dynamic_cast<emu::EmulatorStartLocalMultiPlayerCmd*>(first.get()), nullptr);
    frame();
    frame();
    EXPECT_NE(running<EmuStub>(), nullptr);
}

// A screen left while its choice was armed (back, for instance) must not let
// the next instance choose before its entering transition has finished.
TEST_F(SelectScreensTest, ChoiceDisarmedUntilTheTransitionEnds) {
    struct Case {
        const char* name;
        int id;
        bool* armed;
        std::function<void(CCLayer*)> choose;
    };
    const Case cases[] = {
        {"select mode", kSceneSelectMode, &SelectMode::choiceArmed,
         [](CCLayer* layer) { static_cast<SelectMode*>(layer)->onArcadeButton(); }},
        {"mission select", kSceneMissionSelect, &MissionSelect::choiceArmed,
         [](CCLayer* layer) {
             auto* screen = static_cast<MissionSelect*>(layer);
             screen->onMissionButton(screen->entry(1).menuItem);
         }},
    };
    // An empty base scene gives pushScene something to push over, so each case adds to a known
    // stack size.
    director_->runWithScene(CCScene::create());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *c.armed = true;  // as a previous visit left it
        store_.setIntegerForKey("stage", 7);
        CCScene* scene = createSceneWithId(c.id);
        ASSERT_NE(scene, nullptr);
        // The screen layer is taken as the scene's first child.
        auto* layer = static_cast<CCLayer*>(scene->getChildren().front());
        unsigned int scenes = director_->getSceneStackSize();
        director_->pushScene(scene);
        // The choice is tried before any frame, while the entering transition is still running. It
        // must leave the stage at 7 and push nothing.
        c.choose(layer);
        EXPECT_EQ(store_.getIntegerForKey("stage", -1), 7) << "no choice during the transition";
        EXPECT_EQ(director_->getSceneStackSize(), scenes + 1);
        frame();
        frame();
        EXPECT_TRUE(*c.armed) << "armed once the screen is up";
        c.choose(layer);
        EXPECT_EQ(director_->getSceneStackSize(), scenes + 2);
        // These frames let the pushed scene settle before the next case pushes over it.
        frame();
        frame();
    }
}

// Handed the emulator's exit event, select mode stops the game sounds and
// goes back to the main menu over game select; other events do nothing.
TEST_F(SelectScreensTest, SelectModeExitEventReturnsToTheMainMenu) {
    registerScreen<GameSelectStub>(kSceneGameSelect);
    registerScreen<MainMenuScreenStub>(kSceneMainMenu);
    SelectMode* screen = show<SelectMode>(createSceneWithId(kSceneSelectMode));
    ASSERT_NE(screen, nullptr);
    emu::EmulatorStartEvent start;
    // Start and game-over events are handed in first to show that they leave select mode running.
    screen->handle(&start);
    emu::EmulatorGameOverEvent over;
    screen->handle(&over);
    frame();
    EXPECT_EQ(running<SelectMode>(), screen) << "only the exit event acts";
    emu::EmulatorExitEvent exit;
    screen->handle(&exit);
    frame();
    frame();
    EXPECT_NE(running<MainMenuScreenStub>(), nullptr);
    EXPECT_EQ(director_->getSceneStackSize(), 2u) << "game select, main menu";
}

}  // namespace
