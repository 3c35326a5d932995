// Game select: the stored game shown on entry, browsing with wrap-around,
// the choice booting the board and pushing one main menu, and the quit
// confirmation (highlight kept, left and right inside the popup, no choice
// while it is open, quit), and a board that does not start (its error in a
// popup, the player left on game select).
#include <gtest/gtest.h>

#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/menus/GameSelect.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"
#include "tests/support/runtime/ThreadlessHost.h"

namespace {

using namespace cocos2d;
using namespace menus;
using GameSelect = TarvekDoravev_GameSelect;

class MainMenuStub : public TvkLayerBase {};

class GameSelectTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        registerOfflineScreens();
        registerScreen<MainMenuStub>(kSceneMainMenu);
        MenuServices::instance().createBoard = [this](int game) -> std::unique_ptr<emu::Board> {
            boards_.push_back(game);
            return nullptr;
        };
    }
    GameSelect* open(int storedGame) {
        store_.setIntegerForKey("tarvektrilogy_gameTag", storedGame);
        CCScene* scene = createSceneWithId(kSceneGameSelect);
        if (scene == nullptr) return nullptr;
        if (director_->getRunningScene() == nullptr)
            director_->runWithScene(scene);
        else
            director_->replaceScene(scene);
        frame();
        frame();
        return running<GameSelect>();
    }
    static bool showsGame(GameSelect* screen, int game) {
        auto* picture = dynamic_cast<CCSprite*>(screen->gamePicture()->getNormalImage());
        auto* dot = dynamic_cast<CCSprite*>(screen->dot(game)->getNormalImage());
        return screen->currentGame() == game && picture &&
               picture->getTexture() == screen->gameTexture(game) && dot &&
               dot->getTexture() == screen->whiteDot();
    }
    std::vector<int> boards_;
};

TEST_F(GameSelectTest, OpensOnTheStoredGameWithStartHighlighted) {
    GameSelect* screen = open(2);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(showsGame(screen, 2));
    EXPECT_EQ(screen->cursorEntry(0), GameSelect::kEntryStart);
    auto* other = dynamic_cast<CCSprite*>(screen->dot(0)->getNormalImage());
    EXPECT_EQ(other->getTexture(), screen->blackDot());
}

TEST_F(GameSelectTest, BrowsingWrapsAround) {
    struct Case {
        int from;
        bool right;
        int to;
    };
    const Case cases[] = {{2, true, 0}, {0, false, 2}, {0, true, 1}, {1, false, 0}};
    for (const Case& c : cases) {
        GameSelect* screen = open(c.from);
        ASSERT_NE(screen, nullptr);
        if (c.right)
            screen->onRight();
        else
            screen->onLeft();
        EXPECT_TRUE(showsGame(screen, c.to)) << c.from << (c.right ? " right" : " left");
        auto* old = dynamic_cast<CCSprite*>(screen->dot(c.from)->getNormalImage());
        EXPECT_EQ(old->getTexture(), screen->blackDot());
        EXPECT_EQ(screen->cursorEntry(0), GameSelect::kEntryStart) << "the highlight stays";
    }
}

TEST_F(GameSelectTest, ChoosingBootsTheBoardAndPushesOneMainMenu) {
    GameSelect* screen = open(0);
    ASSERT_NE(screen, nullptr);
    screen->onRight();
    screen->onValidate();
    advance(0.1);
    ASSERT_EQ(boards_.size(), 1u);
    screen->chooseGame();  // a second choice during the transition
    EXPECT_EQ(store_.getIntegerForKey("tarvektrilogy_myGameTag", -1), 1);
    EXPECT_EQ(store_.getIntegerForKey("tarvektrilogy_gameTag", -1), 1);
    EXPECT_EQ(boards_, (std::vector<int>{1, 1})) << "each choice boots the board";
    advance(1);
    EXPECT_NE(running<MainMenuStub>(), nullptr);
    // Only one main menu above game select: popping once comes back.
    director_->popScene();
    frame();
    frame();
    EXPECT_EQ(running<GameSelect>(), screen);
    EXPECT_TRUE(GameSelect::selectionAllowed) << "allowed again after coming back";
}

TEST_F(GameSelectTest, QuitPopupKeepsTheHighlightAndBlocksTheChoice) {
    GameSelect* screen = open(0);
    ASSERT_NE(screen, nullptr);
    screen->onDown();
    ASSERT_EQ(screen->cursorEntry(0), GameSelect::kEntryQuit);
    screen->keyBackClicked();
    ASSERT_TRUE(screen->popupShown());
    EXPECT_EQ(screen->cursorEntry(0), GameSelect::kEntryNo);
    ASSERT_NE(screen->titleLabel(), nullptr);
    CCNode* background = screen->titleLabel()->getParent();
    for (int tag :
         {GameSelect::kPopupFrameTag, GameSelect::kPopupLabelTag, GameSelect::kPopupMenuTag})
        EXPECT_NE(background->getChildByTag(tag), nullptr) << tag;
    screen->onLeft();
    EXPECT_EQ(screen->cursorEntry(0), GameSelect::kEntryYes);
    EXPECT_EQ(screen->currentGame(), 0) << "left moves in the popup, not between games";
    screen->onRight();
    EXPECT_EQ(screen->cursorEntry(0), GameSelect::kEntryNo);
    screen->chooseGame();
    EXPECT_TRUE(boards_.empty()) << "no choice while the popup is open";
    EXPECT_FALSE(screen->entry(GameSelect::kEntryStart).menuItem->isEnabled());

    // "no" closes it; the highlight goes back to quit and the popup's nodes go.
    screen->onValidate();
    advance(0.2);
    EXPECT_FALSE(screen->popupShown());
    EXPECT_EQ(screen->cursorEntry(0), GameSelect::kEntryQuit);
    EXPECT_EQ(screen->entry(GameSelect::kEntryNo).menuItem, nullptr);
    EXPECT_TRUE(screen->entry(GameSelect::kEntryStart).menuItem->isEnabled());
    for (int tag :
         {GameSelect::kPopupFrameTag, GameSelect::kPopupLabelTag, GameSelect::kPopupMenuTag})
        EXPECT_EQ(background->getChildByTag(tag), nullptr) << tag;
    EXPECT_EQ(quits_, 0);

    // Back twice: open, then close.
    screen->keyBackClicked();
    screen->keyBackClicked();
    frame();
    EXPECT_FALSE(screen->popupShown());
    EXPECT_EQ(screen->cursorEntry(0), GameSelect::kEntryQuit);

    // "yes" ends the application.
    screen->keyBackClicked();
    screen->onLeft();
    screen->onValidate();
    advance(0.2);
    EXPECT_EQ(quits_, 1);
}

// With two players configured, only player 1's keys (and input without a
// player) move the cursor between "yes" and "no"; outside the popup either
// player's left and right change the game.
TEST_F(GameSelectTest, PopupCursorFollowsPlayerOneOnly) {
    store_.setIntegerForKey("nb_simultaneous_players", 2);
    shell::KeyBindings::instance().load();
    auto leftKey = [](int player) {
        return shell::KeyBindings::instance()
            .getBindings(player, shell::kDeviceKeyboard)
            .at(shell::pad_left);
    };
    ASSERT_NE(leftKey(0), leftKey(1));
    GameSelect* screen = open(1);
    ASSERT_NE(screen, nullptr);
    screen->onKeyboardKey(leftKey(1), kMessageKeyUp);
    EXPECT_EQ(screen->currentGame(), 0) << "player 2 browses the games";

    screen->keyBackClicked();
    ASSERT_EQ(screen->cursorEntry(0), GameSelect::kEntryNo);
    struct Case {
        int player;
        int entry;
    };
    const Case cases[] = {{1, GameSelect::kEntryNo}, {0, GameSelect::kEntryYes}};
    for (const Case& c : cases) {
        screen->onKeyboardKey(leftKey(c.player), kMessageKeyUp);
        EXPECT_EQ(screen->cursorEntry(0), c.entry) << "player " << c.player + 1;
        EXPECT_EQ(screen->currentGame(), 0) << "player " << c.player + 1;
    }
}

// Game 2's board booted with no ROM image in reach: the error (which file,
// which size) shows on game select, no main menu opens and no game command is
// posted; back closes the popup and leaves the player on game select.
TEST_F(GameSelectTest, BoardThatDoesNotStartShowsItsErrorAndStaysOnGameSelect) {
    emu::test::ThreadlessHost threadless;
    auto& [commands, events, host] = threadless;
    const emu::EmuTarvek2* board = nullptr;
    MenuServices::instance().createBoard = [&](int game) -> std::unique_ptr<emu::Board> {
        boards_.push_back(game);
        auto made = std::make_unique<emu::EmuTarvek2>(&host);
        board = made.get();
        return made;
    };
    MenuServices::instance().bootBoard = [&](std::unique_ptr<emu::Board> made,
                                             const std::string& name) {
        emu::EmulatorBootCmd(std::move(made), name).execute(host);
    };
    MenuServices::instance().bootError = [&] { return MenuServices::bootErrorOf(host); };

    GameSelect* screen = open(1);
    ASSERT_NE(screen, nullptr);
    screen->chooseGame();
    advance(1);
    ASSERT_EQ(boards_, std::vector<int>{1});
    EXPECT_EQ(running<MainMenuStub>(), nullptr) << "no main menu over a board that did not start";
    ASSERT_EQ(running<GameSelect>(), screen);
    ASSERT_TRUE(screen->bootErrorShown());
    ASSERT_NE(screen->titleLabel(), nullptr);
    CCNode* background = screen->titleLabel()->getParent();
    auto* label = dynamic_cast<CCLabelTTF*>(background->getChildByTag(GameSelect::kPopupLabelTag));
    ASSERT_NE(label, nullptr);
    const std::string text = label->getString();
    EXPECT_NE(text.find("tarvek2_"), std::string::npos) << "names the file: " << text;
    EXPECT_NE(text.find("expected"), std::string::npos) << "names the size: " << text;
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(text, board->bootError());
    EXPECT_EQ(commands.pop(), nullptr) << "no game start was posted";
    EXPECT_EQ(queue_.pop(), nullptr) << "no game start was posted";

    // A second choice while the popup shows does nothing; back closes it.
    screen->chooseGame();
    EXPECT_EQ(boards_.size(), 1u);
    screen->keyBackClicked();
    advance(0.2);
    EXPECT_FALSE(screen->popupShown());
    EXPECT_EQ(background->getChildByTag(GameSelect::kPopupLabelTag), nullptr);
    EXPECT_TRUE(screen->entry(GameSelect::kEntryStart).menuItem->isEnabled());
    EXPECT_EQ(running<GameSelect>(), screen);
    EXPECT_EQ(quits_, 0);
    host.setDriver(nullptr);
}

}  // namespace
