// Game over: which labels show for a new high score or a plain score in the
// games, the score text made without a format, the tips, and leaving.
#include <functional>
#include <initializer_list>

#include <gtest/gtest.h>

#include "Emulator/boards/BoardHelpers.h"
#include "cocos2dx/common/menus/GameOver.h"
#include "cocos2dx/common/menus/GameSelect.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"

namespace {

using namespace cocos2d;
using namespace menus;
using GameOver = TarvekDoravev_GameOver;

// The main menu's sign-in state is static. It is reset in both SetUp and TearDown, with requested
// set to true in SetUp, and TearDown drains leftover commands so nothing leaks between tests.
class GameOverTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        registerOfflineScreens();
        TarvekDoravev_MainMenu::signIn() = TarvekDoravev_MainMenu::SignIn{};
        TarvekDoravev_MainMenu::signIn().requested = true;
    }
    void TearDown() override {
        while (queue_.pop() != nullptr) continue;
        TarvekDoravev_MainMenu::signIn() = TarvekDoravev_MainMenu::SignIn{};
        ScreenFixture::TearDown();
    }
    static std::string textOf(const char* key) {
        return shell::StringsLoader::instance().getString(key);
    }
    static std::string shown(GameOver* screen, float y) {
        CCLabelTTF* label = screen->labelAt(y);
        return label ? label->getString() : std::string("<none>");
    }
};

// at292, at235 and at346 are the texts expected at those heights. Game 15 with a new high score
// shows the score text for newHighScore 12340, and game 16 without one shows player1Score 500.
// Game 17 shows only "congratulations", at 292 or at 346.
TEST_F(GameOverTest, LabelsForEachResult) {
    struct Case {
        int code;
        bool newHigh;
        std::string at292, at235, at346;
    };
    const std::string score = GameOver::scoreText(textOf("score"), 12340);
    const std::string plain = GameOver::scoreText(textOf("score"), 500);
    const Case cases[] = {
        {15, true, textOf("congratulations"), textOf("high_score_title"), score},
        {16, false, "<none>", textOf("score_title"), plain},
        {17, true, textOf("congratulations"), "<none>", "<none>"},
        {17, false, "<none>", "<none>", textOf("congratulations")},
    };
    for (const Case& c : cases) {
        emu::setCurrentGameCode(c.code);
        store_.setBoolForKey("isNewHighScore", c.newHigh);
        store_.setIntegerForKey("newHighScore", 12340);
        store_.setIntegerForKey("player1Score", 500);
        GameOver* screen = GameOver::create();
        ASSERT_NE(screen, nullptr);
        // The retain keeps the autoreleased screen alive while its labels are read; the release
        // below balances it.
        screen->retain();
        EXPECT_EQ(shown(screen, 292), c.at292) << c.code << c.newHigh;
        EXPECT_EQ(shown(screen, 235), c.at235) << c.code << c.newHigh;
        EXPECT_EQ(shown(screen, 346), c.at346) << c.code << c.newHigh;
        screen->release();
    }
}

TEST_F(GameOverTest, ScoreTextIsNeverAFormat) {
    // Only the first X is replaced by the number. Later X's and % sequences stay literal, as "%s
    // %n X pts X" with 7 shows.
    EXPECT_EQ(GameOver::scoreText("SCORE: X", 500), "SCORE: 500");
    EXPECT_EQ(GameOver::scoreText("%s %n X pts X", 7), "%s %n 7 pts X");
    EXPECT_EQ(GameOver::scoreText("SCORE", 7), "SCORE") << "no X: the text as it is";
}

TEST_F(GameOverTest, TipFourOnlyInGameTwo) {
    struct Case {
        int draw, tag, tip;
    };
    // Among these cases only draw 3 with tag 1 gives tip 4; draw 3 with tag 0 gives 5.
    const Case cases[] = {{0, 0, 1}, {3, 0, 5}, {3, 1, 4}, {4, 2, 5}, {8, 2, 5}, {7, 1, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(GameOver::tipNumber(c.draw, c.tag), c.tip) << c.draw << " " << c.tag;
}

TEST_F(GameOverTest, LeavingReturnsToTheMainMenu) {
    emu::setCurrentGameCode(15);
    store_.setBoolForKey("isNewHighScore", true);
    GameOver* screen = GameOver::create();
    ASSERT_NE(screen, nullptr);
    runLayer(screen);
    // Back clears isNewHighScore, posts one leave-lobby command and, after two frames for the
    // scene change, shows the main menu over game select.
    screen->keyBackClicked();
    frame();
    frame();
    EXPECT_FALSE(store_.getBoolForKey("isNewHighScore", true));
    std::unique_ptr<emu::EmuCommand> command = queue_.pop();
    EXPECT_NE(dynamic_cast<emu::EmulatorZentraLeaveCurrentLobbyCmd*>(command.get()), nullptr);
    EXPECT_NE(running<TarvekDoravev_MainMenu>(), nullptr);
    EXPECT_EQ(director_->getSceneStackSize(), 2u) << "game select under the main menu";
}

// One leaving choice per visit: the back item's delayed action, the back key
// and the emulator's exit event may all come before the scene changes; only
// the first leaves. The exit event leaves without the select sound; every
// other emulator event does nothing.
TEST_F(GameOverTest, LeavesOnceByTheBackItemTheBackKeyOrTheExitEvent) {
    // first performs the leaving inputs; sounds is the exact list of sounds expected afterwards.
    struct Case {
        const char* name;
        std::function<void(GameOver*)> first;
        std::vector<std::string> sounds;
    };
    const Case cases[] = {
        {"back twice",
         [](GameOver* s) {
             s->onBack();
             s->onBack();
         },
         {kSelectSound}},
        {"back item, then back key",
         [this](GameOver* s) {
             s->onValidate();
             s->keyBackClicked();
             // Advancing 0.1 lets the back item's delayed action fire after the back key has
             // already left.
             advance(0.1);
         },
         {kSelectSound}},
        {"exit event, then back",
         [](GameOver* s) {
             emu::EmulatorExitEvent exit;
             s->handle(&exit);
             s->onBack();
         },
         {}},
    };
    // The main menu that opens then leaves no lobby of its own.
    store_.setBoolForKey("comeFromEmuScene", true);
    for (const Case& c : cases) {
        emu::setCurrentGameCode(15);
        store_.setBoolForKey("isNewHighScore", true);
        GameOver* screen = GameOver::create();
        ASSERT_NE(screen, nullptr);
        // The first case starts the director. Later cases replace the main menu left by the case
        // before and need two frames to finish that.
        if (director_->getRunningScene() == nullptr) {
            runLayer(screen);
        } else {
            director_->replaceScene(sceneHolding(screen));
            frame();
            frame();
        }
        ASSERT_EQ(running<GameOver>(), screen) << c.name;
        while (queue_.pop() != nullptr) continue;
        sounds_.clear();
        c.first(screen);
        frame();
        frame();
        int leaves = 0;
        while (std::unique_ptr<emu::EmuCommand> command = queue_.pop()) {
            leaves +=
                dynamic_cast<emu::EmulatorZentraLeaveCurrentLobbyCmd*>(command.get()) != nullptr;
        }
        EXPECT_EQ(leaves, 1) << c.name;
        EXPECT_EQ(sounds_, c.sounds) << c.name;
        EXPECT_FALSE(store_.getBoolForKey("isNewHighScore", true)) << c.name;
        EXPECT_NE(running<TarvekDoravev_MainMenu>(), nullptr) << c.name;
        EXPECT_EQ(director_->getSceneStackSize(), 2u) << c.name;
    }
}

// Game-over, pause and start events change no scene, post no command and play no sound.
TEST_F(GameOverTest, OtherEmulatorEventsDoNothing) {
    emu::setCurrentGameCode(15);
    GameOver* screen = GameOver::create();
    ASSERT_NE(screen, nullptr);
    runLayer(screen);
    emu::EmulatorGameOverEvent gameOver;
    emu::EmulatorPauseEvent pause;
    emu::EmulatorStartEvent start;
    for (emu::EmuEvent* event : std::initializer_list<emu::EmuEvent*>{&gameOver, &pause, &start})
        screen->handle(event);
    frame();
    frame();
    EXPECT_EQ(running<GameOver>(), screen);
    EXPECT_EQ(queue_.pop(), nullptr);
    EXPECT_TRUE(sounds_.empty());
}

}  // namespace
