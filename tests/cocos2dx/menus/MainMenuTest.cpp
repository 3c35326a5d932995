// Main menu: what a first entry and a return from a game do, the sign-in
// (multiplayer disabled and skipped until signed in, the popup that says why
// online play is absent, cancel and back restoring the highlight, retry
// signing in again), the version text while V is held, and one select-mode
// screen for a double press of play.
#include <gtest/gtest.h>

#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"

namespace {

using namespace cocos2d;
using namespace menus;
using MainMenu = TarvekDoravev_MainMenu;

class SelectModeStub : public TvkLayerBase {};

class MainMenuTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        MainMenu::signIn() = MainMenu::SignIn{};
        ZentraResults::instance().clear();
        registerOfflineScreens();
        registerScreen<SelectModeStub>(kSceneSelectMode);
        MenuServices::instance().setGameMode = [this](int mode) { modes_.push_back(mode); };
    }
    void TearDown() override {
        view_->setKeyState(MainMenu::kVirtualKeyV, false);
        MainMenu::signIn() = MainMenu::SignIn{};
        ZentraResults::instance().clear();
        ScreenFixture::TearDown();
    }
    MainMenu* open() {
        CCScene* scene = createSceneWithId(kSceneMainMenu);
        if (scene == nullptr) return nullptr;
        director_->runWithScene(scene);
        frame();
        frame();
        return running<MainMenu>();
    }
    // The names of the commands posted, in order.
    std::vector<std::string> drain() {
        std::vector<std::string> names;
        while (std::unique_ptr<emu::EmuCommand> command = queue_.pop()) {
            if (dynamic_cast<emu::EmulatorZentraLeaveCurrentLobbyCmd*>(command.get()))
                names.push_back("leave lobby");
            else if (dynamic_cast<ZentraSignInCmd*>(command.get()))
                names.push_back("sign in");
            else if (dynamic_cast<emu::EmulatorStartSinglePlayerCmd*>(command.get()))
                names.push_back("single player");
            else
                names.push_back("other");
        }
        return names;
    }
    void finishSignIn(bool success, const std::string& message) {
        ZentraResults::instance().reportSignIn(success, message);
        frame();
    }
    std::vector<int> modes_;
};

TEST_F(MainMenuTest, FirstEntryAndReturnFromAGame) {
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(drain(), (std::vector<std::string>{"leave lobby", "sign in"}));
    EXPECT_EQ(music_, std::vector<std::string>{"resources/sounds/tarvek_pemrik.mp3 loop"});
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntryPlay);

    music_.clear();
    store_.setBoolForKey("comeFromEmuScene", true);
    director_->replaceScene(createSceneWithId(kSceneMainMenu));
    frame();
    frame();
    ASSERT_NE(running<MainMenu>(), nullptr);
    EXPECT_TRUE(music_.empty()) << "the title music is not restarted after a game";
    EXPECT_TRUE(drain().empty()) << "no lobby left, no second sign-in";
}

TEST_F(MainMenuTest, SignInFailureSaysWhyAndKeepsMultiplayerOff) {
    struct Case {
        const char* message;
        const char* text;
    };
    const Case cases[] = {
        {kNoClientCredentials, "online_no_credentials"},
        {kPeerLibraryNotAvailable, "online_not_available"},
        {"ticket refused", "login_failed"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(MainMenu::failureTextKey(c.message), c.text) << c.message;
    }

    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    menu->onDown();
    ASSERT_EQ(menu->cursorEntry(0), MainMenu::kEntrySettings)
        << "not signed in yet: multiplayer is skipped";
    finishSignIn(false, kNoClientCredentials);
    ASSERT_TRUE(menu->popupShown());
    EXPECT_EQ(std::string(menu->popupText()->getString()),
              shell::StringsLoader::instance().getString("online_no_credentials"));
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntryCancel);
    EXPECT_FALSE(menu->entry(MainMenu::kEntryPlay).menuItem->isEnabled());

    // Back closes the popup and puts the highlight back.
    menu->keyBackClicked();
    EXPECT_FALSE(menu->popupShown());
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntrySettings);
    EXPECT_FALSE(menu->entry(MainMenu::kEntryMultiplayer).menuItem->isEnabled());
    menu->onUp();
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntryPlay) << "multiplayer is skipped";

    // The next visit shows the reason again.
    director_->replaceScene(createSceneWithId(kSceneMainMenu));
    frame();
    frame();
    MainMenu* again = running<MainMenu>();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->popupShown());
    again->cancel();
    EXPECT_FALSE(again->popupShown());
    EXPECT_EQ(again->cursorEntry(0), MainMenu::kEntryPlay);
    again->multiplayer();
    EXPECT_TRUE(modes_.empty());
}

TEST_F(MainMenuTest, RetrySignsInAgainAndSuccessEnablesMultiplayer) {
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    drain();
    finishSignIn(false, "ticket refused");
    ASSERT_TRUE(menu->popupShown());
    menu->onLeft();
    ASSERT_EQ(menu->cursorEntry(0), MainMenu::kEntryRetry);
    menu->onValidate();
    advance(0.2);
    EXPECT_FALSE(menu->popupShown());
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntryPlay) << "the highlight before the popup";
    EXPECT_EQ(drain(), std::vector<std::string>{"sign in"});
    finishSignIn(true, "");
    EXPECT_TRUE(menu->onlineAvailable());
    EXPECT_TRUE(menu->entry(MainMenu::kEntryMultiplayer).menuItem->isEnabled());
    menu->onDown();
    EXPECT_EQ(menu->cursorEntry(0), MainMenu::kEntryMultiplayer);

    // Signed in: retry asks for nothing more.
    menu->retry();
    EXPECT_TRUE(drain().empty());
}

TEST_F(MainMenuTest, VersionTextWhileVIsHeld) {
    ScreenHooks::instance().versionText = "1.2.3";
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->versionLabel(), nullptr);
    EXPECT_FALSE(menu->versionLabel()->isVisible());
    view_->setKeyState(MainMenu::kVirtualKeyV, true);
    frame();
    EXPECT_TRUE(menu->versionLabel()->isVisible());
    EXPECT_EQ(std::string(menu->versionLabel()->getString()), "1.2.3");
    view_->setKeyState(MainMenu::kVirtualKeyV, false);
    frame();
    EXPECT_FALSE(menu->versionLabel()->isVisible());
}

TEST_F(MainMenuTest, PlayTwicePushesOneSelectMode) {
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    drain();
    menu->play();
    menu->play();
    EXPECT_EQ(drain(), std::vector<std::string>{"single player"});
    EXPECT_EQ(modes_, std::vector<int>{6});
    EXPECT_FALSE(store_.getBoolForKey("isMultiplayer", true));
    advance(1);
    EXPECT_NE(running<SelectModeStub>(), nullptr);
    director_->popScene();
    frame();
    frame();
    EXPECT_NE(running<MainMenu>(), nullptr) << "one select-mode screen above the menu";
}

}  // namespace

// The popup's frame, text and buttons sit in the full-screen backdrop's
// coordinates, like the screen's own items in its background's: with a
// window whose size differs from the art's, they land where the design
// places them on the scaled background.
TEST_F(MainMenuTest, PopupSitsOnTheScaledBackdropAtItsDesignPlaces) {
    view_->setFrameSize(800, 600);
    director_->updateWinSizeFromView();
    MainMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    finishSignIn(false, kNoClientCredentials);
    ASSERT_TRUE(menu->popupShown());
    // The screen's items are in a menu on the screen's background.
    CCNode* screenMenu = menu->entry(MainMenu::kEntryPlay).menuItem->getParent();
    ASSERT_NE(screenMenu, nullptr);
    CCNode* background = screenMenu->getParent();
    ASSERT_NE(background, nullptr);
    ASSERT_NE(background->getScaleX(), 1.0f) << "the art is scaled to the window";

    auto world = [](CCNode* node) {
        return node->getParent()->convertToWorldSpace(node->getPosition());
    };
    struct Case {
        CCNode* node;
        float x, row;
    };
    const Case cases[] = {
        {menu->popupText(), 512, 336},
        {menu->entry(MainMenu::kEntryRetry).menuItem, 335, 383},
        {menu->entry(MainMenu::kEntryCancel).menuItem, 672, 383},
    };
    for (const Case& c : cases) {
        const CCPoint expected =
            background->convertToWorldSpace(menu->designPoint(c.x, 768 - c.row));
        const CCPoint got = world(c.node);
        EXPECT_NEAR(got.x, expected.x, 0.5) << c.x << "," << c.row;
        EXPECT_NEAR(got.y, expected.y, 0.5) << c.x << "," << c.row;
    }
    EXPECT_NEAR(world(menu->popupText()).x, 400, 0.5) << "the centre of the 800-wide window";
}
