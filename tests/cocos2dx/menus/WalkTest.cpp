// A scripted walk through the offline screens, headless, driven by key
// releases through the engine's keyboard dispatcher (and the keypad's back
// event where the game uses it): splash, tap-to-start, game select, main
// menu (with the sign-in popup), select mode, mission select, the number of
// players and back, the settings (volume), key configuration (a capture that
// swaps), the language (a change rebuilds the menus), video options (paging,
// a request with its confirmation kept, a second one reverted by the
// countdown) and back to the main menu.
#include <array>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmuEvent.h"
#include "cocos2dx/common/menus/EmuScene.h"
#include "cocos2dx/common/menus/GameOver.h"
#include "cocos2dx/common/menus/GameSelect.h"
#include "cocos2dx/common/menus/KeyConfiguration.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/MissionSelect.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/SelectMode.h"
#include "cocos2dx/common/menus/Settings.h"
#include "cocos2dx/common/menus/SplashScreen.h"
#include "cocos2dx/common/menus/VideoOptions.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"

namespace {

using namespace cocos2d;
using namespace menus;

class WalkTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        TarvekDoravev_MainMenu::signIn() = TarvekDoravev_MainMenu::SignIn{};
        ZentraResults::instance().clear();
        registerOfflineScreens();
        shell::KeyBindings::instance().load();
        for (int i = 0; i < 25; ++i) modes_.push_back({800 + 16 * i, 600 + 8 * i});
        ScreenHooks& hooks = ScreenHooks::instance();
        hooks.listDisplayModes = [this] { return modes_; };
        hooks.setResolution = [this](int w, int h) {
            view_->setFrameSize(static_cast<float>(w), static_cast<float>(h));
            director_->updateWinSizeFromView();
        };
        MenuServices::instance().createBoard = [this](int game) -> std::unique_ptr<emu::Board> {
            boards_.push_back(game);
            return nullptr;
        };
        view_->setFrameSize(800, 600);
        director_->updateWinSizeFromView();
        store_.setBoolForKey("fullScreen", false);
    }
    void TearDown() override {
        while (queue_.pop() != nullptr) continue;
        Achievement::clearTable();
        shell::StringsLoader::instance().loadLanguage(1);
        TarvekDoravev_MainMenu::signIn() = TarvekDoravev_MainMenu::SignIn{};
        ScreenFixture::TearDown();
    }
    // Presses and releases the key bound to the action for player 1.
    void press(uint32_t bit) {
        int key = shell::KeyBindings::instance().getBindings(0, shell::kDeviceKeyboard)[bit];
        ASSERT_NE(key, 0);
        pressKey(key);
    }
    void pressKey(int key) {
        director_->getKeyboardDispatcher()->dispatchKeyboardMSG(key, true, 0);
        director_->getKeyboardDispatcher()->dispatchKeyboardMSG(key, false, 0);
        frame();
    }
    void back() {
        auto* layer = running<KorvathCCLayerBase>();
        ASSERT_NE(layer, nullptr);
        layer->keyBackClicked();
        settle();
    }
    void settle() { advance(1.0); }
    template <typename Screen>
    Screen* expectScreen(const char* where) {
        Screen* screen = running<Screen>();
        EXPECT_NE(screen, nullptr) << where;
        return screen;
    }
    std::vector<std::pair<int, int>> modes_;
    std::vector<int> boards_;
};

TEST_F(WalkTest, FromTheSplashThroughEveryOfflineScreen) {
    // Splash, then tap-to-start four seconds later.
    clearScreens();
    CCScene* first = createSplashScene();  // registers the screens again
    ASSERT_NE(first, nullptr);
    director_->runWithScene(first);
    advance(4.2);
    ASSERT_NE(expectScreen<TapToStart>("tap to start"), nullptr);

    // Start: game select, on the start item.
    press(shell::btn_start);
    settle();
    auto* games = expectScreen<TarvekDoravev_GameSelect>("game select");
    ASSERT_NE(games, nullptr);
    EXPECT_EQ(games->cursorEntry(0), TarvekDoravev_GameSelect::kEntryStart);
    press(shell::pad_right);
    EXPECT_EQ(games->currentGame(), 1);
    press(shell::btn_c);
    settle();
    EXPECT_EQ(boards_, std::vector<int>{1});
    EXPECT_EQ(store_.getIntegerForKey("tarvektrilogy_gameTag", -1), 1);

    // Main menu: the sign-in fails for want of credentials and says so.
    auto* menu = expectScreen<TarvekDoravev_MainMenu>("main menu");
    ASSERT_NE(menu, nullptr);
    ZentraResults::instance().reportSignIn(false, kNoClientCredentials);
    frame();
    ASSERT_TRUE(menu->popupShown());
    back();
    EXPECT_FALSE(menu->popupShown());
    EXPECT_EQ(menu->cursorEntry(0), TarvekDoravev_MainMenu::kEntryPlay);
    press(shell::btn_c);
    settle();

    // Select mode: mission; mission select: mission 1; players; then back
    // up to the main menu.
    auto* mode = expectScreen<TarvekDoravev_SelectMode>("select mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->cursorEntry(0), TarvekDoravev_SelectMode::kEntryArcade);
    press(shell::pad_right);
    press(shell::btn_c);
    settle();
    auto* missions = expectScreen<TarvekDoravev_MissionSelect>("mission select");
    ASSERT_NE(missions, nullptr);
    press(shell::btn_c);
    settle();
    ASSERT_NE(expectScreen<TarvekDoravev_SelectNbPlayers>("players"), nullptr);
    EXPECT_EQ(store_.getIntegerForKey("tarvektrilogy_mission", 0), 1);
    back();
    back();
    back();
    ASSERT_EQ(running<TarvekDoravev_MainMenu>(), menu);
    EXPECT_FALSE(menu->popupShown()) << "why online play is off is said once, not at each visit";

    // Settings: multiplayer is skipped; the volume goes down one step.
    press(shell::pad_down);
    EXPECT_EQ(menu->cursorEntry(0), TarvekDoravev_MainMenu::kEntrySettings);
    press(shell::btn_c);
    settle();
    auto* settings = expectScreen<TarvekDoravev_Settings>("settings");
    ASSERT_NE(settings, nullptr);
    int volume = settings->volume();
    press(shell::pad_left);
    settle();
    EXPECT_EQ(settings->volume(), volume - 1);
    EXPECT_EQ(store_.getIntegerForKey("volume", -1), volume - 1);

    // Key configuration for player 1: forward takes the fist's key.
    for (int i = 0; i < 4; ++i) press(shell::pad_up);
    EXPECT_EQ(settings->cursorEntry(0), TarvekDoravev_Settings::kEntryKeyConfiguration);
    press(shell::btn_c);
    settle();
    ASSERT_NE(expectScreen<TarvekDoravev_SelectNbPlayers>("players for keys"), nullptr);
    press(shell::btn_c);
    settle();
    auto* keys = expectScreen<TarvekDoravev_KeyConfiguration>("key configuration");
    ASSERT_NE(keys, nullptr);
    int fistKey =
        shell::KeyBindings::instance().getBindings(0, shell::kDeviceKeyboard)[shell::btn_a];
    press(shell::pad_down);
    ASSERT_EQ(keys->cursorEntry(0), 0);
    press(shell::btn_c);
    settle();
    ASSERT_EQ(keys->captureRow(), 0);
    pressKey(fistKey);
    EXPECT_EQ(keys->captureRow(), -1);
    auto bindings = shell::KeyBindings::instance().getBindings(0, shell::kDeviceKeyboard);
    EXPECT_EQ(bindings[shell::pad_right], fistKey);
    EXPECT_EQ(bindings[shell::btn_a], TarvekDoravev_KeyConfiguration::kKeyNone);
    keys->onResetButton();  // the walk goes on with the usual keys
    back();
    back();
    ASSERT_EQ(running<TarvekDoravev_Settings>(), settings);

    // Language: French, and the menus are built again.
    press(shell::pad_up);
    press(shell::pad_up);
    EXPECT_EQ(settings->cursorEntry(0), TarvekDoravev_Settings::kEntryLanguage);
    press(shell::btn_c);
    settle();
    auto* language = expectScreen<TarvekDoravev_LanguageSettings>("language");
    ASSERT_NE(language, nullptr);
    press(shell::pad_down);
    press(shell::btn_c);
    settle();
    EXPECT_EQ(store_.getIntegerForKey("language", 0), 2);
    back();
    settle();
    settings = expectScreen<TarvekDoravev_Settings>("settings in French");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(director_->getSceneStackSize(), 3u) << "game select, main menu, settings";

    // Video options: the next page, a new size kept, another reverted by
    // the countdown.
    press(shell::pad_up);
    press(shell::pad_up);
    press(shell::pad_up);
    EXPECT_EQ(settings->cursorEntry(0), TarvekDoravev_Settings::kEntryVideoOptions);
    press(shell::btn_c);
    settle();
    auto* video = expectScreen<TarvekDoravev_VideoOptions>("video options");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->cursorEntry(0), 0);
    press(shell::pad_right);
    press(shell::pad_right);
    EXPECT_EQ(video->cursorEntry(0), TarvekDoravev_VideoOptions::kEntryRightArrow);
    press(shell::btn_c);
    settle();
    EXPECT_EQ(video->page(), 10);
    press(shell::pad_left);
    EXPECT_EQ(video->cursorEntry(0), 5);
    press(shell::btn_c);
    settle();
    auto* confirm = expectScreen<TarvekDoravev_VideoOptions>("confirmation");
    ASSERT_TRUE(confirm && confirm != video && confirm->popupShown());
    EXPECT_EQ(director_->getWinSize().width, modes_[15].first);
    press(shell::pad_left);
    EXPECT_EQ(confirm->cursorEntry(0), TarvekDoravev_VideoOptions::kEntryKeep);
    press(shell::btn_c);
    settle();
    EXPECT_FALSE(confirm->popupShown());
    EXPECT_EQ(store_.getIntegerForKey("resolutionWidth", 0), modes_[15].first);

    press(shell::pad_down);
    press(shell::btn_c);
    settle();
    auto* second = expectScreen<TarvekDoravev_VideoOptions>("second confirmation");
    ASSERT_TRUE(second && second->popupShown());
    advance(10.5, 0.1);
    auto* reverted = expectScreen<TarvekDoravev_VideoOptions>("reverted");
    ASSERT_TRUE(reverted && !reverted->popupShown());
    EXPECT_EQ(director_->getWinSize().width, modes_[15].first) << "the kept size is back";

    // Leaving after a change rebuilds the stack; back once more: main menu.
    back();
    settle();
    ASSERT_NE(expectScreen<TarvekDoravev_Settings>("settings after video"), nullptr);
    back();
    ASSERT_NE(expectScreen<TarvekDoravev_MainMenu>("main menu at the end"), nullptr);
    EXPECT_EQ(director_->getSceneStackSize(), 2u);
}

// From the main menu into a game and back, twice: the pause menu's quit with
// its confirmation, then a game over that writes the score table and shows
// the game-over screen. The emulator's events travel the process-wide event
// queue to the in-game scene as the emulator thread posts them.
class GameWalkTest : public WalkTest {
protected:
    void SetUp() override {
        WalkTest::SetUp();
        EmuSceneHooks& hooks = EmuSceneHooks::instance();
        hooks.hideGameLayer = [this] { ++gameLayerHides_; };
        hooks.showGameLayer = [this] { ++gameLayerShows_; };
        hooks.startGameLayer = [this] { ++gameLayerStarts_; };
        hooks.startGame = [] {};
        hooks.stopEmulator = [] {};
        hooks.difficulty = [this] { return difficultyIndex_; };
        hooks.setTopScore = [](int) {};
        hooks.setGameInput = [](bool) {};
        hooks.pauseEmulator = [] {};
        hooks.resumeEmulator = [] {};
        hooks.restoreBlendState = [](bool, int, int) {};
        hooks.enterBackground = [] {};
        hooks.reloadController = [](int) {};
    }
    void TearDown() override {
        WalkTest::TearDown();
        EmuSceneHooks::instance().reset();
    }
    // What the emulator thread posts, delivered by the main thread's drain.
    void emulatorPosts(std::unique_ptr<emu::EmuEvent> event) {
        emu::postEmulatorEvent(std::move(event));
        emu::dispatchEmulatorEvents();
        frame();
    }
    // Main menu -> play -> select mode (arcade) -> one player: the game runs.
    TarvekDoravev_EmuScene* playArcade(TarvekDoravev_MainMenu* menu) {
        EXPECT_EQ(menu->cursorEntry(0), TarvekDoravev_MainMenu::kEntryPlay);
        press(shell::btn_c);
        settle();
        auto* mode = expectScreen<TarvekDoravev_SelectMode>("select mode");
        if (mode == nullptr) return nullptr;
        press(shell::btn_c);
        settle();
        auto* players = expectScreen<TarvekDoravev_SelectNbPlayers>("players");
        if (players == nullptr) return nullptr;
        EXPECT_EQ(players->cursorEntry(0), TarvekDoravev_SelectNbPlayers::kEntryOnePlayer);
        const int starts = gameLayerStarts_;
        press(shell::btn_c);
        settle();
        auto* scene = expectScreen<TarvekDoravev_EmuScene>("in-game scene");
        EXPECT_EQ(gameLayerStarts_, starts + 1) << "the game layer starts once";
        return scene;
    }

    int gameLayerHides_ = 0;
    int gameLayerShows_ = 0;
    int gameLayerStarts_ = 0;
    int difficultyIndex_ = 0;
};

TEST_F(GameWalkTest, IntoAGameQuitThenAGameOverAndBackToTheMainMenu) {
    store_.setIntegerForKey("tarvektrilogy_gameTag", 0);
    CCScene* gameSelect = createSceneWithId(kSceneGameSelect);
    ASSERT_NE(gameSelect, nullptr);
    director_->runWithScene(gameSelect);
    settle();
    ASSERT_TRUE(menus::pushScene(createSceneWithId(kSceneMainMenu)));
    settle();
    auto* menu = expectScreen<TarvekDoravev_MainMenu>("main menu");
    ASSERT_NE(menu, nullptr);
    if (menu->popupShown()) back();

    // A game, paused by the emulator, left through quit and its confirmation.
    TarvekDoravev_EmuScene* scene = playArcade(menu);
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(store_.getBoolForKey("isHighScoreEnabled", false));
    EXPECT_FALSE(scene->isVisible()) << "the game layer runs; the menu layer is hidden";
    emulatorPosts(std::make_unique<emu::EmulatorPauseEvent>());
    ASSERT_TRUE(scene->pauseMenuShown());
    EXPECT_EQ(gameLayerHides_, 1);
    EXPECT_EQ(scene->cursorEntry(0), TarvekDoravev_EmuScene::kEntryResume);
    press(shell::pad_down);
    press(shell::pad_down);
    EXPECT_EQ(scene->cursorEntry(0), TarvekDoravev_EmuScene::kEntryQuit);
    press(shell::btn_c);
    settle();
    ASSERT_TRUE(scene->popupShown());
    EXPECT_EQ(scene->cursorEntry(0), TarvekDoravev_EmuScene::kEntryNo);
    press(shell::pad_left);
    EXPECT_EQ(scene->cursorEntry(0), TarvekDoravev_EmuScene::kEntryYes);
    music_.clear();
    press(shell::btn_c);
    settle();
    ASSERT_FALSE(music_.empty());
    EXPECT_EQ(music_[0], std::string(kTitleMusic) + " loop") << "the title music comes back";
    menu = expectScreen<TarvekDoravev_MainMenu>("main menu after quitting");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(director_->getSceneStackSize(), 2u) << "game select under the main menu";
    EXPECT_EQ(emu::currentEmulatorHandler().load(), nullptr);
    if (menu->popupShown()) back();

    // A second game ends: the score (games score in tens) beats the table's
    // easy entry.
    const std::string file = scoreFileName(0, 0);
    const std::array<int32_t, 8> before{1000, 2000, 3000, 0, 0, 0, 0, 0};
    {
        std::ofstream out(saveFilePath(file), std::ios::binary);
        out.write(reinterpret_cast<const char*>(before.data()), sizeof before);
    }
    scene = playArcade(menu);
    ASSERT_NE(scene, nullptr);
    emulatorPosts(std::make_unique<emu::EmulatorHighScoreEvent>(0, 4320));
    emulatorPosts(std::make_unique<emu::EmulatorGameOverEvent>());
    settle();
    std::array<int32_t, 8> after{};
    {
        std::ifstream in(saveFilePath(file), std::ios::binary);
        in.read(reinterpret_cast<char*>(after.data()), sizeof after);
    }
    std::array<int32_t, 8> expected = before;
    expected[0] = 4320;
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(std::filesystem::exists(saveFilePath(file) + ".tmp"));
    EXPECT_TRUE(store_.getBoolForKey("isNewHighScore", false));
    auto* over = expectScreen<TarvekDoravev_GameOver>("game over");
    ASSERT_NE(over, nullptr);
    over->keyBackClicked();
    settle();
    ASSERT_NE(expectScreen<TarvekDoravev_MainMenu>("main menu after the game over"), nullptr);
    EXPECT_EQ(director_->getSceneStackSize(), 2u);
}

}  // namespace
