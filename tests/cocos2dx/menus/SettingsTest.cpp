// Settings (volume steps and wrap-around, the game-3 layout, the music set,
// one key-configuration push per visit) and the language screen (the stored
// language selected, leaving unchanged pops, a change rebuilds the menus and
// brings a paused game back paused).
#include <gtest/gtest.h>

#include "Emulator/FMOD_Studio/AudioSystem.h"
#include "cocos2dx/common/menus/GameSelect.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/MissionSelect.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/Settings.h"
#include "cocos2dx/common/menus/VolumeSetting.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"

namespace {

using namespace cocos2d;
using namespace menus;
using Settings = TarvekDoravev_Settings;
using Language = TarvekDoravev_LanguageSettings;

class EmuSceneStub : public TvkLayerBase {};

class SettingsTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        registerOfflineScreens();
        // The sign-in state is a shared value that persists across tests. It is reset and marked
        // as already requested so the main menu does not start one.
        MainMenu::signIn() = MainMenu::SignIn{};
        MainMenu::signIn().requested = true;  // no sign-in in these tests
    }
    void TearDown() override {
        while (queue_.pop() != nullptr) continue;
        // StringsLoader is a singleton, so a language switched by one test would change strings in
        // the next; language 1 is restored here.
        shell::StringsLoader::instance().loadLanguage(1);
        MainMenu::signIn() = MainMenu::SignIn{};
        ScreenFixture::TearDown();
    }
    using MainMenu = TarvekDoravev_MainMenu;
    // This helper pushes rather than replaces, so each shown screen stays on the stack. For
    // example, showing game select, main menu, settings and language leaves four scenes.
    template <typename Screen>
    Screen* show(int id) {
        CCScene* scene = createSceneWithId(id);
        if (scene == nullptr) return nullptr;
        if (director_->getRunningScene() == nullptr)
            director_->runWithScene(scene);
        else
            director_->pushScene(scene);
        frame();
        frame();
        return running<Screen>();
    }
};

// Volume runs from 0 to 5. The arrows stop at the ends, while a direct press past 5 wraps to 0,
// which is shown as OFF.
TEST_F(SettingsTest, VolumeStepsAndWraps) {
    store_.setIntegerForKey("volume", 5);
    Settings* screen = show<Settings>(kSceneSettings);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->cursorEntry(0), Settings::kEntryVolume);
    std::string label = shell::StringsLoader::instance().getString("sound_volume");
    EXPECT_EQ(screen->captionOf(Settings::kEntryVolume), label + " 5");
    screen->onRight();
    advance(0.3);
    EXPECT_EQ(screen->volume(), 5) << "right at 5 does nothing";
    screen->onVolumeButton();
    EXPECT_EQ(screen->volume(), 0) << "a direct press at 5 wraps";
    EXPECT_EQ(screen->captionOf(Settings::kEntryVolume), label + " OFF");
    screen->onLeft();
    advance(0.3);
    EXPECT_EQ(screen->volume(), 0) << "left at 0 does nothing";
    screen->onRight();
    screen->onRight();  // during the press: the step is taken once
    // The arrow step only lands after its press time. Level 1 is stored, and the global volume
    // reads 10 percent.
    advance(0.3);
    EXPECT_EQ(screen->volume(), 1);
    EXPECT_EQ(store_.getIntegerForKey("volume", -1), 1);
    EXPECT_EQ(emu::globalVolumePercent().load(), 10);
    // The fixture counts two volume applications: one for the wrap to 0 and one for the step to 1.
    EXPECT_EQ(volumeApplied_, 2);
    EXPECT_EQ(screen->cursorEntry(0), Settings::kEntryVolume);
}

// Without a stored level the screen shows the level the game applies (off).
TEST_F(SettingsTest, WithoutAStoredVolumeTheScreenShowsTheGamesLevel) {
    Settings* screen = show<Settings>(kSceneSettings);
    ASSERT_NE(screen, nullptr);
    // With no volume stored, the screen shows kVolumeDefault, which is captioned OFF like level 0,
    // and a press steps it to 1.
    EXPECT_EQ(screen->volume(), kVolumeDefault);
    EXPECT_EQ(screen->captionOf(Settings::kEntryVolume),
              shell::StringsLoader::instance().getString("sound_volume") + " OFF");
    screen->onVolumeButton();
    EXPECT_EQ(store_.getIntegerForKey(kVolumeKey, -1), 1) << "a press steps up from off";
}

TEST_F(SettingsTest, GameThreeHasNoMusicButton) {
    // Game tag 2 builds the layout without a music item. Navigation closes the gap, so up from
    // volume goes to language and down from language comes back to volume.
    store_.setIntegerForKey("tarvektrilogy_gameTag", 2);
    Settings* game3 = show<Settings>(kSceneSettings);
    ASSERT_NE(game3, nullptr);
    EXPECT_EQ(game3->entry(Settings::kEntryMusic).menuItem, nullptr);
    EXPECT_EQ(game3->entry(Settings::kEntryVolume).up, Settings::kEntryLanguage);
    EXPECT_EQ(game3->entry(Settings::kEntryLanguage).down, Settings::kEntryVolume);
    EXPECT_FLOAT_EQ(game3->entry(Settings::kEntryVolume).menuItem->getPosition().y,
                    game3->designPoint(512, 768 - 514).y);
    game3->onUp();
    EXPECT_EQ(game3->cursorEntry(0), Settings::kEntryLanguage);
    // With no music item, the press does nothing and posts no command.
    game3->onMusicButton();
    EXPECT_EQ(queue_.pop(), nullptr);

    // A second settings screen is pushed for game tag 0. It starts on the remixed music, and one
    // press switches it to 8-bit, stores false and posts a MusicSetCmd for game 0.
    store_.setIntegerForKey("tarvektrilogy_gameTag", 0);
    Settings* game1 = show<Settings>(kSceneSettings);
    ASSERT_NE(game1, nullptr);
    ASSERT_TRUE(game1->hdMusic());
    auto& strings = shell::StringsLoader::instance();
    EXPECT_EQ(game1->captionOf(Settings::kEntryMusic),
              strings.getString("music_desc") + strings.getString("remix"));
    game1->onMusicButton();
    EXPECT_FALSE(store_.getBoolForKey("tarvektrilogy_hdmusic", true));
    EXPECT_EQ(game1->captionOf(Settings::kEntryMusic),
              strings.getString("music_desc") + strings.getString("8bits"));
    std::unique_ptr<emu::EmuCommand> command = queue_.pop();
    auto* music = dynamic_cast<MusicSetCmd*>(command.get());
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->game, 0);
    EXPECT_FALSE(music->hdMusic);
}

TEST_F(SettingsTest, KeyConfigurationOpensOnce) {
    Settings* screen = show<Settings>(kSceneSettings);
    ASSERT_NE(screen, nullptr);
    // The second press is ignored, so exactly one screen sits above settings. That screen opens in
    // key-configuration mode because the first press stored goToKeyConfiguration.
    screen->onKeyConfigurationButton();
    screen->onKeyConfigurationButton();
    EXPECT_EQ(director_->getSceneStackSize(), 2u);
    frame();
    frame();
    auto* players = running<TarvekDoravev_SelectNbPlayers>();
    ASSERT_NE(players, nullptr);
    EXPECT_TRUE(players->keyConfigurationMode());
}

// Left armed by an earlier visit, the flag must not let a new settings
// screen open key configuration before its entering transition has finished.
TEST_F(SettingsTest, KeyConfigurationWaitsForTheTransition) {
    director_->runWithScene(CCScene::create());
    // The static flag is left armed as an earlier visit would leave it. The press made during the
    // push transition must neither push a screen nor store goToKeyConfiguration.
    Settings::choiceArmed = true;
    CCScene* scene = createSceneWithId(kSceneSettings);
    ASSERT_NE(scene, nullptr);
    auto* screen = static_cast<Settings*>(scene->getChildren().front());
    director_->pushScene(scene);
    screen->onKeyConfigurationButton();
    EXPECT_EQ(director_->getSceneStackSize(), 2u) << "nothing pushed during the transition";
    EXPECT_FALSE(store_.getBoolForKey("goToKeyConfiguration", false));
    frame();
    frame();
    ASSERT_EQ(running<Settings>(), screen);
    screen->onKeyConfigurationButton();
    // Three scenes: the empty base, settings, and the key-configuration screen.
    EXPECT_EQ(director_->getSceneStackSize(), 3u);
}

// Language and video options that cannot be built leave the settings screen
// as it was: key configuration still opens.
TEST_F(SettingsTest, FailedPushKeepsKeyConfigurationOpen) {
    struct Case {
        const char* name;
        int id;
        void (Settings::*press)(CCObject*);
    };
    const Case cases[] = {
        {"language", kSceneLanguageSettings, &Settings::onLanguageButton},
        {"video options", kSceneVideoOptions, &Settings::onVideoOptionsButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registering again brings back the factory that the previous case replaced with one that
        // builds nothing. Each case then pushes a fresh settings screen over the stack the earlier
        // case left.
        registerOfflineScreens();
        registerScreen(c.id, [] { return static_cast<CCLayer*>(nullptr); });
        Settings* screen = show<Settings>(kSceneSettings);
        ASSERT_NE(screen, nullptr);
        unsigned int scenes = director_->getSceneStackSize();
        (screen->*c.press)(nullptr);
        frame();
        EXPECT_EQ(director_->getSceneStackSize(), scenes);
        screen->onKeyConfigurationButton();
        EXPECT_EQ(director_->getSceneStackSize(), scenes + 1) << "key configuration opens";
        frame();
        frame();
    }
}

TEST_F(SettingsTest, StoredLanguageOutOfRangeShowsEnglish) {
    // Stored 14 is out of range, so the language screen falls back to English (1) and puts its
    // cursor there.
    store_.setIntegerForKey("language", 14);
    ASSERT_NE(show<Settings>(kSceneSettings), nullptr);
    Language* unchanged = show<Language>(kSceneLanguageSettings);
    ASSERT_NE(unchanged, nullptr);
    EXPECT_EQ(unchanged->currentLanguage(), 1);
    EXPECT_EQ(unchanged->cursorEntry(0), 1) << "a stored 14 shows English";
    // Leaving with no change only pops the language screen, so settings alone remains.
    unchanged->onBack();
    frame();
    frame();
    EXPECT_NE(running<Settings>(), nullptr) << "no change: only a pop";
    EXPECT_EQ(director_->getSceneStackSize(), 1u);
}

TEST_F(SettingsTest, LanguageChangeRebuildsTheMenus) {
    store_.setIntegerForKey("language", 1);
    registerScreen<EmuSceneStub>(kSceneEmu);
    ASSERT_NE(show<TarvekDoravev_GameSelect>(kSceneGameSelect), nullptr);
    ASSERT_NE(show<MainMenu>(kSceneMainMenu), nullptr);
    ASSERT_NE(show<Settings>(kSceneSettings), nullptr);
    Language* language = show<Language>(kSceneLanguageSettings);
    ASSERT_NE(language, nullptr);
    ASSERT_EQ(director_->getSceneStackSize(), 4u);

    // Entry 2 is French. The choice is stored, loaded into StringsLoader and shown in the title at
    // once, before the screen is left.
    language->onLanguageButton(language->entry(2).menuItem);  // French
    EXPECT_EQ(language->currentLanguage(), 2);
    EXPECT_EQ(store_.getIntegerForKey("language", 0), 2);
    EXPECT_EQ(shell::StringsLoader::instance().currentLanguage(), 2);
    EXPECT_EQ(std::string(language->titleLabel()->getString()),
              shell::StringsLoader::instance().getString("language_setting"));

    // comeFromEmuScene makes the back press rebuild the menus with a game scene, built here as
    // EmuSceneStub, between main menu and settings. That game comes back with pauseGame set.
    store_.setBoolForKey("comeFromEmuScene", true);
    language->onBack();
    frame();
    frame();
    EXPECT_EQ(director_->getSceneStackSize(), 4u) << "game select, main menu, game, settings";
    EXPECT_NE(running<Settings>(), nullptr);
    EXPECT_TRUE(store_.getBoolForKey("pauseGame", false)) << "the game comes back paused";
}

}  // namespace
