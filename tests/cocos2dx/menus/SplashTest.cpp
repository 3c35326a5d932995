// The splash (settings prepared on a first and a later run, save files,
// achievements, the peer-library set-up from configured credentials, the
// picture sequence) and tap-to-start (start routes, directions ignored, one
// start per visit, the prompt's blinking).
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/ScreenCommon.h"
#include "cocos2dx/common/menus/SplashScreen.h"
#include "cocos2dx/common/shell/KeyBindings.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"

namespace {

using namespace cocos2d;
using namespace menus;

// Stands for a screen the walk does not reach in these tests.
class StubScreen : public TvkLayerBase {};

class SplashTest : public menutest::ScreenFixture {
protected:
    // The real tap-to-start is registered so the splash can move on to it, while game select,
    // which tap-to-start opens, is an empty layer.
    void SetUp() override {
        ScreenFixture::SetUp();
        registerScreen<TapToStart>(kSceneTapToStart);
        registerScreen<StubScreen>(kSceneGameSelect);
    }
    // ASSERT_NE only returns from this helper, not from the test that called it.
    void runSplash() {
        SplashScreen* splash = SplashScreen::create();
        ASSERT_NE(splash, nullptr);
        runLayer(splash);
    }
    // Both key helpers read player 0's keyboard bindings; tests check the key is non-zero before
    // sending it.
    int startKey() {
        auto bindings = shell::KeyBindings::instance().getBindings(0, shell::kDeviceKeyboard);
        return bindings[shell::btn_start];
    }
    int directionKey() {
        auto bindings = shell::KeyBindings::instance().getBindings(0, shell::kDeviceKeyboard);
        return bindings[shell::pad_left];
    }
};

TEST_F(SplashTest, FirstRunSetsTheDefaults) {
    // With nothing stored but comeFromEmuScene, the splash writes every default and applies volume
    // 3 and aspect state 1 once each. It also clears comeFromEmuScene, creates the save files and
    // fills the achievement table.
    store_.setBoolForKey("comeFromEmuScene", true);
    runSplash();
    EXPECT_EQ(store_.getIntegerForKey("volume", -1), 3);
    EXPECT_EQ(volumes_, std::vector<int>{3});
    EXPECT_EQ(store_.getIntegerForKey("ControlsSizePercent", -1), 100);
    EXPECT_FLOAT_EQ(store_.getFloatForKey("Opacity", -1), 0.35f);
    EXPECT_FLOAT_EQ(store_.getFloatForKey("OriginalOpacity", -1), 0.35f);
    EXPECT_EQ(store_.getIntegerForKey("aspectRatioState", 0), 1);
    EXPECT_EQ(aspectStates_, std::vector<int>{1});
    EXPECT_EQ(store_.getIntegerForKey("filteringState", 0), 2);
    EXPECT_TRUE(store_.getBoolForKey("enableFiltering", false));
    EXPECT_EQ(store_.getIntegerForKey("nbGamesPlayed", -1), 0);
    EXPECT_FALSE(store_.getBoolForKey("comeFromEmuScene", true));
    EXPECT_TRUE(store_.getBoolForKey("isFirstLaunch", false));
    for (const char* step : {"Splash1", "Splash5", "Splash11", "Splash20", "Splash22"})
        EXPECT_TRUE(store_.getBoolForKey(step, false)) << step;
    for (const char* name : {"achievements", "tarvek1_missionunlock", "tarvek3_highscores_story"})
        EXPECT_TRUE(std::filesystem::exists(saveFilePath(name))) << name;
    // The achievement table persists across tests, so each splash test clears it before returning.
    EXPECT_EQ(Achievement::table().size(), static_cast<size_t>(Achievement::kCount));
    Achievement::clearTable();
}

TEST_F(SplashTest, StoredVideoSettingsAreKeptOrMended) {
    struct Case {
        int filtering, aspect;
        int wantFiltering;
        bool wantEnabled;
        int wantAspect;
        size_t aspectCalls;
    };
    // Filtering state 1 is kept with filtering off, while an unknown 7 is rewritten to 2 with
    // filtering on. Aspect state 2 is kept without being applied, while 0 is rewritten to 1 and
    // applied once.
    const Case cases[] = {
        {1, 2, 1, false, 2, 0},
        {7, 2, 2, true, 2, 0},
        {2, 0, 2, true, 1, 1},
    };
    for (const Case& c : cases) {
        store_.setIntegerForKey("filteringState", c.filtering);
        store_.setIntegerForKey("aspectRatioState", c.aspect);
        store_.setIntegerForKey("volume", 5);
        aspectStates_.clear();
        volumes_.clear();
        // Only create is called: the settings are prepared when the splash is built, before it
        // runs.
        SplashScreen* splash = SplashScreen::create();
        ASSERT_NE(splash, nullptr);
        EXPECT_EQ(store_.getIntegerForKey("filteringState", -1), c.wantFiltering) << c.filtering;
        // The fallback is the opposite of the expected value, so a missing key fails the check.
        EXPECT_EQ(store_.getBoolForKey("enableFiltering", !c.wantEnabled), c.wantEnabled);
        EXPECT_EQ(store_.getIntegerForKey("aspectRatioState", -1), c.wantAspect);
        EXPECT_EQ(aspectStates_.size(), c.aspectCalls);
        EXPECT_EQ(volumes_, std::vector<int>{5}) << "a stored volume is applied as it is";
    }
    Achievement::clearTable();
}

TEST_F(SplashTest, PeerLibraryIsSetUpOnlyWithConfiguredCredentials) {
    runSplash();
    EXPECT_EQ(queue_.pop(), nullptr) << "no credentials, nothing posted";
    // Once the hook returns credentials, the next splash posts one peer-library init command
    // carrying the identifier and secret unchanged.
    ScreenHooks::instance().clientCredentials = [] {
        return ClientCredentials{"client-7", "s3cret"};
    };
    SplashScreen* splash = SplashScreen::create();
    ASSERT_NE(splash, nullptr);
    std::unique_ptr<emu::EmuCommand> command = queue_.pop();
    auto* init = dynamic_cast<emu::EmulatorZentraInitCmd*>(command.get());
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->clientIdentifier, "client-7");
    EXPECT_EQ(init->clientSecret, "s3cret");
    Achievement::clearTable();
}

TEST_F(SplashTest, CredentialsComeFromTheEnvironmentOrTheWritableFolder) {
    unsetenv("TD_ZENTRA_CLIENT_ID");
    unsetenv("TD_ZENTRA_CLIENT_SECRET");
    EXPECT_FALSE(readClientCredentials().present()) << "nothing configured";
    {
        std::ofstream out(path(kClientCredentialsFile));
        // The file is read line by line. The # line is skipped, and spaces around = are trimmed,
        // as client_id shows.
        out << "# game client\nclient_id = from-file\nclient_secret=file-secret\n";
    }
    ClientCredentials fromFile = readClientCredentials();
    EXPECT_EQ(fromFile.identifier, "from-file");
    EXPECT_EQ(fromFile.secret, "file-secret");
    // The environment identifier overrides the file's, while the secret still comes from the file.
    // The variable is removed again so later tests see none.
    setenv("TD_ZENTRA_CLIENT_ID", "from-env", 1);
    ClientCredentials mixed = readClientCredentials();
    EXPECT_EQ(mixed.identifier, "from-env") << "the environment wins";
    EXPECT_EQ(mixed.secret, "file-secret");
    unsetenv("TD_ZENTRA_CLIENT_ID");
}

TEST_F(SplashTest, TapToStartFollowsFourSecondsLater) {
    runSplash();
    // At 3.8 s the splash is still up; by 4.2 s tap-to-start runs and has started its looping
    // music.
    advance(3.8);
    EXPECT_NE(running<SplashScreen>(), nullptr);
    advance(0.4);
    TapToStart* tap = running<TapToStart>();
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(music_, std::vector<std::string>{"resources/sounds/tarvek_pemrik.mp3 loop"});
    Achievement::clearTable();
}

TEST_F(SplashTest, StartKeyOpensGameSelectOnceAndDirectionsDoNothing) {
    TapToStart* tap = TapToStart::create();
    ASSERT_NE(tap, nullptr);
    runLayer(tap);
    ASSERT_NE(directionKey(), 0);
    tap->onKeyboardKey(directionKey(), kMessageKeyUp);
    advance(1);
    EXPECT_EQ(running<TapToStart>(), tap) << "a direction does nothing";
    EXPECT_TRUE(sounds_.empty());
    ASSERT_NE(startKey(), 0);
    // Two key releases and a validate produce a single select sound, since only the first start
    // acts.
    tap->onKeyboardKey(startKey(), kMessageKeyUp);
    tap->onKeyboardKey(startKey(), kMessageKeyUp);
    tap->onValidate();
    EXPECT_EQ(sounds_, std::vector<std::string>{kSelectSound}) << "one start per visit";
    advance(1);
    EXPECT_NE(running<StubScreen>(), nullptr);
}

TEST_F(SplashTest, PromptStopsBlinkingVisible) {
    TapToStart* tap = TapToStart::create();
    ASSERT_NE(tap, nullptr);
    runLayer(tap);
    CCMenuItem* prompt = tap->prompt();
    ASSERT_NE(prompt, nullptr);
    advance(1.2);
    EXPECT_LT(static_cast<CCMenuItemLabel*>(prompt)->getOpacity(), 255) << "blinking";
    // The long advance runs past the end of the blinking. The prompt must end with no running
    // actions, fully opaque and visible, not caught mid-fade.
    advance(110, 0.25);
    EXPECT_EQ(prompt->numberOfRunningActions(), 0u);
    EXPECT_EQ(static_cast<CCMenuItemLabel*>(prompt)->getOpacity(), 255);
    EXPECT_TRUE(prompt->isVisible());
}

// Every start route of tap-to-start, and the inputs that do nothing.
TEST_F(SplashTest, TapToStartRoutes) {
    struct Case {
        const char* name;
        std::function<void(TapToStart*)> input;
        bool starts;
    };
    // Maps a player-0 keyboard binding to its key code; at throws if the button has no entry.
    auto key = [](uint32_t bit) {
        return shell::KeyBindings::instance().getBindings(0, shell::kDeviceKeyboard).at(bit);
    };
    const Case cases[] = {
        {"touch anywhere",
         [this](TapToStart*) {
             int id = 0;
             float xs[1] = {20}, ys[1] = {20};
             // A touch began and ended through the GL view, so it travels the normal touch
             // dispatch, not a direct call.
             view_->handleTouchesBegin(1, &id, xs, ys);
             view_->handleTouchesEnd(1, &id, xs, ys);
         },
         true},
        {"key bound to C", [&](TapToStart* t) { t->onKeyboardKey(key(shell::btn_c), 257); }, true},
        {"key bound to start", [&](TapToStart* t) { t->onKeyboardKey(key(shell::btn_start), 257); },
         true},
        {"key pressed, not yet released",
         [&](TapToStart* t) { t->onKeyboardKey(key(shell::btn_start), 256); }, false},
        {"unbound key", [](TapToStart* t) { t->onKeyboardKey(81, 257); }, false},
        {"pad start", [](TapToStart* t) { t->onPadButtonsUp(shell::btn_start); }, true},
        {"pad A", [](TapToStart* t) { t->onPadButtonsUp(shell::btn_a); }, true},
        {"pad B (back)", [](TapToStart* t) { t->onPadButtonsUp(shell::btn_b); }, true},
        {"pad direction", [](TapToStart* t) { t->onPadButtonsUp(shell::pad_down); }, false},
        {"mouse extra button", [](TapToStart* t) { t->onMouseButtonsDown(0x20); }, true},
        {"prompt activated", [](TapToStart* t) { t->prompt()->activate(); }, true},
    };
    for (const Case& c : cases) {
        TapToStart* tap = TapToStart::create();
        ASSERT_NE(tap, nullptr);
        // The first case runs the scene; later ones replace it and give two frames so the new
        // tap-to-start is running before input.
        if (director_->getRunningScene() == nullptr) {
            runLayer(tap);
        } else {
            director_->replaceScene(sceneHolding(tap));
            frame();
            frame();
        }
        ASSERT_EQ(running<TapToStart>(), tap) << c.name;
        sounds_.clear();
        c.input(tap);
        advance(0.5);
        // A start shows game select within 0.5 s and plays exactly one sound; an ignored input
        // does neither.
        EXPECT_EQ(running<StubScreen>() != nullptr, c.starts) << c.name;
        EXPECT_EQ(sounds_.size(), c.starts ? 1u : 0u) << c.name;
    }
}

}  // namespace
