// Video options: paging over the display modes, the current mode's page and
// colour, a request applied by a new instance with the confirmation popup,
// keep (flushed at once), the countdown's revert (once, never below 800 x
// 600), the option buttons, reset at the default size, and back.
#include <gtest/gtest.h>

#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/VideoOptions.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"

namespace {

using namespace cocos2d;
using namespace menus;
using Video = TarvekDoravev_VideoOptions;

class SettingsStub : public TvkLayerBase {};

class VideoOptionsTest : public menutest::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        registerOfflineScreens();
        registerScreen<SettingsStub>(kSceneSettings);
        for (int i = 0; i < 25; ++i) modes_.push_back({800 + 16 * i, 600 + 8 * i});
        ScreenHooks& hooks = ScreenHooks::instance();
        hooks.listDisplayModes = [this] { return modes_; };
        hooks.setResolution = [this](int w, int h) {
            resolutions_.push_back({w, h});
            resize(w, h);
        };
        hooks.toggleFullScreen = [this] {
            ++toggles_;
            store_.setBoolForKey("fullScreen", !store_.getBoolForKey("fullScreen", true));
        };
        hooks.applyPresentation = [this](int f, int s, int a) { presentation_ = {f, s, a}; };
        store_.setBoolForKey("fullScreen", false);
        resize(1024, 768);
    }
    void resize(int w, int h) {
        view_->setFrameSize(static_cast<float>(w), static_cast<float>(h));
        director_->updateWinSizeFromView();
    }
    Video* open() {
        CCScene* scene = createSceneWithId(kSceneVideoOptions);
        if (scene == nullptr) return nullptr;
        if (director_->getRunningScene() == nullptr)
            director_->runWithScene(scene);
        else
            director_->pushScene(scene);
        frame();
        frame();
        return running<Video>();
    }
    // Lets a replacement instance come up.
    Video* next() {
        frame();
        frame();
        return running<Video>();
    }
    std::vector<std::pair<int, int>> modes_;
    std::vector<std::pair<int, int>> resolutions_;
    std::vector<int> presentation_;
    int toggles_ = 0;
};

TEST_F(VideoOptionsTest, PagesOfTenModes) {
    resize(modes_[0].first, modes_[0].second);
    Video* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->page(), 0);
    EXPECT_FALSE(screen->entry(Video::kEntryLeftArrow).menuItem->isVisible());
    screen->onNextPage();
    screen->onNextPage();
    EXPECT_EQ(screen->page(), 20);
    for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(screen->entry(k).menuItem->isVisible()) << k;
        EXPECT_EQ(screen->captionOf(k),
                  std::to_string(800 + 16 * (20 + k)) + " x " + std::to_string(600 + 8 * (20 + k)));
    }
    for (int k = 5; k < 10; ++k) {
        EXPECT_FALSE(screen->entry(k).menuItem->isVisible()) << k;
        EXPECT_FALSE(screen->entry(k).menuItem->isEnabled()) << k;
    }
    EXPECT_FALSE(screen->entry(Video::kEntryRightArrow).menuItem->isVisible());
    EXPECT_EQ(screen->cursorEntry(0), 4) << "the highest visible button";
    screen->onNextPage();
    EXPECT_EQ(screen->page(), 20) << "no page past the last mode";
    screen->onPreviousPage();
    screen->onPreviousPage();
    EXPECT_EQ(screen->page(), 0);
    EXPECT_EQ(screen->cursorEntry(0), 0);
}

TEST_F(VideoOptionsTest, CurrentModeOpensItsPage) {
    resize(modes_[13].first, modes_[13].second);
    Video* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->currentModeIndex(), 13);
    EXPECT_EQ(screen->page(), 10);
    EXPECT_EQ(screen->cursorEntry(0), 3);
    auto* current = static_cast<Tvk_MenuItem*>(screen->entry(3).menuItem);
    EXPECT_TRUE(ccc3BEqual(current->getNormalLabelColor(), ccColor3B{255, 0, 0}));
    // Its own button changes nothing.
    screen->onResolutionButton(current);
    EXPECT_FALSE(store_.getBoolForKey("changeRes", false));
    EXPECT_EQ(next(), screen);
}

// A window of a size the display does not list (a size given at start) is
// the mode in use: it is shown among the modes, in their order, as the
// current one, and no other mode is marked.
TEST_F(VideoOptionsTest, AWindowOfAnUnlistedSizeIsShownAsTheModeInUse) {
    struct Case {
        const char* label;
        std::vector<std::pair<int, int>> modes;  // as the display lists them
        std::pair<int, int> window;
        int index;  // of the window's size in the screen's list
    };
    const Case cases[] = {
        {"the one mode of a virtual display", {{1280, 1024}}, {800, 600}, 0},
        {"between modes listed largest first",
         {{1920, 1080}, {1280, 1024}, {1024, 768}, {800, 600}},
         {1152, 864},
         2},
        {"between modes listed smallest first", {{800, 600}, {1024, 768}}, {900, 700}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        modes_ = c.modes;
        resize(c.window.first, c.window.second);
        Video* screen = open();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->currentModeIndex(), c.index);
        const std::string inUse =
            std::to_string(c.window.first) + " x " + std::to_string(c.window.second);
        for (int k = 0; k <= static_cast<int>(c.modes.size()); ++k) {
            auto* button = static_cast<Tvk_MenuItem*>(screen->entry(k).menuItem);
            const bool red = ccc3BEqual(button->getNormalLabelColor(), ccColor3B{255, 0, 0});
            EXPECT_EQ(red, k == c.index) << k;
            if (k == c.index) {
                EXPECT_EQ(screen->captionOf(k), inUse);
            }
        }
        EXPECT_EQ(screen->cursorEntry(0), c.index);
    }
}

TEST_F(VideoOptionsTest, RequestConfirmAndKeep) {
    resize(modes_[0].first, modes_[0].second);
    Video* screen = open();
    ASSERT_NE(screen, nullptr);
    screen->onResolutionButton(screen->entry(2).menuItem);
    Video* confirm = next();
    ASSERT_NE(confirm, nullptr);
    ASSERT_NE(confirm, screen) << "a new instance applies the request";
    EXPECT_EQ(resolutions_, (std::vector<std::pair<int, int>>{modes_[2]}));
    EXPECT_TRUE(confirm->popupShown());
    EXPECT_FALSE(store_.getBoolForKey("popupVideo", true)) << "the popup is shown once";
    EXPECT_FALSE(store_.getBoolForKey("changeRes", true));
    EXPECT_EQ(store_.getIntegerForKey("resolutionWidth", 0), modes_[0].first)
        << "a game closed now starts at the old size";
    EXPECT_EQ(confirm->cursorEntry(0), Video::kEntryRevert);
    std::string reverting = shell::StringsLoader::instance().getString("reverting");
    EXPECT_GT(confirm->countdown(), 9.9f);
    EXPECT_FALSE(confirm->entry(0).menuItem->isEnabled());
    advance(2.5, 0.1);
    EXPECT_EQ(confirm->countdownText(), reverting + " 7 ");

    int flushes = store_.flushCount();
    confirm->onKeepButton();
    EXPECT_FALSE(confirm->popupShown());
    EXPECT_EQ(store_.getIntegerForKey("resolutionWidth", 0), modes_[2].first);
    EXPECT_EQ(store_.getIntegerForKey("resolutionHeight", 0), modes_[2].second);
    EXPECT_GT(store_.flushCount(), flushes) << "the kept size is flushed at once";
    advance(12, 0.5);
    EXPECT_EQ(next(), confirm) << "no revert after keep";
}

TEST_F(VideoOptionsTest, CountdownRevertsOnceAndNeverBelowTheMinimum) {
    resize(640, 480);  // a window below the smallest size allowed
    Video* screen = open();
    ASSERT_NE(screen, nullptr);
    screen->onResolutionButton(screen->entry(1).menuItem);
    Video* confirm = next();
    ASSERT_TRUE(confirm && confirm->popupShown());
    advance(10.2, 0.1);
    Video* reverted = next();
    ASSERT_NE(reverted, nullptr);
    EXPECT_NE(reverted, confirm);
    EXPECT_FALSE(reverted->popupShown());
    ASSERT_EQ(resolutions_.size(), 2u) << "one revert";
    EXPECT_EQ(resolutions_.back(), (std::pair<int, int>{800, 600}));
    advance(3, 0.1);
    EXPECT_EQ(resolutions_.size(), 2u) << "nothing more, frame after frame";
}

TEST_F(VideoOptionsTest, OptionButtonsAndFullScreenText) {
    store_.setIntegerForKey("aspectRatioState", 3);
    Video* screen = open();
    ASSERT_NE(screen, nullptr);
    auto& strings = shell::StringsLoader::instance();
    EXPECT_EQ(screen->captionOf(Video::kEntryAspect),
              strings.getFormattedString("aspect_ratio", strings.getString("window")));
    EXPECT_EQ(screen->captionOf(Video::kEntryFullScreen),
              strings.getString("full_screen") + ": " + strings.getString("off"))
        << "the full-screen label has its own text";
    const int expected[] = {1, 2, 1};
    for (int aspect : expected) {
        screen->onAspectButton();
        EXPECT_EQ(screen->aspect(), aspect);
        EXPECT_EQ(store_.getIntegerForKey("aspectRatioState", 0), aspect);
    }
    screen->onFilteringButton();
    EXPECT_EQ(screen->filtering(), 3) << "0 xor 3";
    screen->onFilteringButton();
    screen->onFilteringButton();
    EXPECT_EQ(screen->filtering(), 3);
    store_.setIntegerForKey("filteringState", 1);
    const int scan[] = {1, 2, 0};
    for (int s : scan) {
        screen->onScanlinesButton();
        EXPECT_EQ(store_.getIntegerForKey("scanlinesID", -1), s);
    }

    // Reset while windowed at the default size: only the options.
    resolutions_.clear();
    store_.setIntegerForKey("defaultResolutionWidth", 1024);
    store_.setIntegerForKey("defaultResolutionHeight", 768);
    screen->onResetButton();
    EXPECT_EQ(screen->filtering(), 2);
    EXPECT_TRUE(store_.getBoolForKey("enableFiltering", false));
    EXPECT_FALSE(store_.getBoolForKey("changeRes", false)) << "no request";
    EXPECT_EQ(next(), screen);

    // Back applies the options to the host and pops.
    screen->onBack();
    EXPECT_EQ(presentation_, (std::vector<int>{2, 0, 1}));
}

TEST_F(VideoOptionsTest, FullScreenSwitchAndBackDuringConfirmation) {
    Video* screen = open();
    ASSERT_NE(screen, nullptr);
    screen->onFullScreenButton();
    Video* confirm = next();
    ASSERT_TRUE(confirm && confirm->popupShown());
    EXPECT_EQ(toggles_, 1);
    EXPECT_TRUE(confirm->fullScreen());
    confirm->keyBackClicked();
    Video* reverted = next();
    ASSERT_NE(reverted, nullptr);
    EXPECT_FALSE(reverted->popupShown());
    EXPECT_EQ(toggles_, 2) << "back reverts at once";
    EXPECT_FALSE(reverted->fullScreen());
}

}  // namespace

namespace {

// A window below 800 x 600 cannot be asked for: the full-screen switch and
// reset to a stored default that small request nothing, so the screen keeps
// the window's real mode and the next resolution request does not carry the
// refused switch along.
TEST_F(VideoOptionsTest, RefusedRequestKeepsTheWindowMode) {
    struct Case {
        const char* name;
        bool fullScreen;
        void (Video::*press)(CCObject*);
    };
    const Case cases[] = {
        {"full-screen switch", false, &Video::onFullScreenButton},
        {"reset to a small default", true, &Video::onResetButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_.setBoolForKey("fullScreen", c.fullScreen);
        store_.setIntegerForKey("defaultResolutionWidth", 640);
        store_.setIntegerForKey("defaultResolutionHeight", 480);
        resize(640, 480);
        toggles_ = 0;
        resolutions_.clear();
        Video* screen = open();
        ASSERT_NE(screen, nullptr);
        std::string caption = screen->captionOf(Video::kEntryFullScreen);
        (screen->*c.press)(nullptr);
        EXPECT_EQ(next(), screen) << "nothing was requested";
        EXPECT_FALSE(store_.getBoolForKey("changeRes", false));
        EXPECT_EQ(screen->fullScreen(), c.fullScreen);
        EXPECT_EQ(screen->captionOf(Video::kEntryFullScreen), caption);

        screen->onResolutionButton(screen->entry(1).menuItem);
        EXPECT_EQ(store_.getBoolForKey("newFullScreen", !c.fullScreen), c.fullScreen);
        Video* confirm = next();
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(toggles_, 0) << "the window mode stays";
        EXPECT_EQ(resolutions_, (std::vector<std::pair<int, int>>{modes_[1]}));
        confirm->onKeepButton();
    }
}

}  // namespace
