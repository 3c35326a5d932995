// Video options: paging over the display modes, the current mode's page and
// colour, a request applied by a new instance with the confirmation popup,
// keep (flushed at once), the countdown's revert (once, never below 800 x
// 600), the cursor back on the item that asked for the change once the popup
// closes, the option buttons, reset at the default size, and back.
#include <ostream>

#include <gtest/gtest.h>

#include "cocos2dx/common/menus/ScreenRegistry.h"
#include "cocos2dx/common/menus/VideoOptions.h"
#include "tests/cocos2dx/menus/ScreenFixture.h"
#include "tests/support/CaseNames.h"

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

// The player gets the countdown's ten seconds with the popup on the screen:
// the mode switch that applies the request (seconds on some displays) and any
// later stall take a frame's share at most.
TEST_F(VideoOptionsTest, ASlowModeSwitchOrAStallDoesNotEatTheCountdown) {
    constexpr double kSwitchSeconds = 7.3;
    const struct {
        const char* name;
        void (Video::*press)(CCObject*);
    } requests[] = {{"full screen", &Video::onFullScreenButton},
                    {"a resolution", &Video::onResolutionButton}};
    for (const auto& request : requests) {
        SCOPED_TRACE(request.name);
        store_.setBoolForKey("fullScreen", false);
        resize(modes_[0].first, modes_[0].second);
        // The display takes its time to switch, as a monitor does.
        ScreenHooks& hooks = ScreenHooks::instance();
        hooks.setResolution = [this](int w, int h) {
            resize(w, h);
            now_ += kSwitchSeconds;
        };
        hooks.toggleFullScreen = [this] {
            store_.setBoolForKey("fullScreen", !store_.getBoolForKey("fullScreen", true));
            now_ += kSwitchSeconds;
        };
        Video* screen = open();
        ASSERT_NE(screen, nullptr);
        (screen->*request.press)(screen->entry(2).menuItem);
        Video* confirm = next();
        ASSERT_TRUE(confirm != nullptr && confirm != screen && confirm->popupShown());
        EXPECT_GT(confirm->countdown(), 9.8f) << "the switch took seconds of the countdown";
        advance(4, 1.0 / 60);
        frame(kSwitchSeconds);  // a stall with the popup up
        EXPECT_TRUE(confirm->popupShown());
        EXPECT_NEAR(confirm->countdown(), 10 - 4, 0.3);
        advance(5.5, 1.0 / 60);
        EXPECT_EQ(running<Video>(), confirm) << "reverted before the ten seconds";
        advance(1, 1.0 / 60);
        Video* reverted = next();
        ASSERT_NE(reverted, nullptr);
        EXPECT_FALSE(reverted->popupShown()) << "the countdown ends";
    }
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

namespace {

// However the popup closes (keep, revert, or the countdown's end), the cursor
// stands on the item whose press opened it, with the highlighted look (not
// the red frame of the mode in use), on that item's page, and the next Down
// goes to the item below it.
struct OpenerCase {
    const char* name;
    int startMode;  // the window's mode when the screen opens
    bool nextPage;  // the player goes to the second page first
    int opener;     // the entry pressed
    int page;       // the page shown after the popup closes
    int below;      // the entry Down goes to from the opener
};
enum class Close { kKeep, kRevert, kCountdown };

void PrintTo(const OpenerCase& c, std::ostream* out) {
    *out << c.name;
}
void PrintTo(Close close, std::ostream* out) {
    *out << (close == Close::kKeep ? "keep" : close == Close::kRevert ? "revert" : "countdown");
}

const OpenerCase kOpeners[] = {
    {"resolution", 0, false, 3, 0, 4},
    {"resolution on the second page", 0, true, 5, 10, 6},
    {"full screen", 3, false, Video::kEntryFullScreen, 0, Video::kEntryAspect},
    {"reset", 2, false, Video::kEntryReset, 0, Video::kEntryBack},
};

class VideoPopupCursor : public VideoOptionsTest,
                         public ::testing::WithParamInterface<std::tuple<OpenerCase, Close>> {};

TEST_P(VideoPopupCursor, StandsShownOnTheItemThatOpenedThePopup) {
    const auto& [c, close] = GetParam();
    store_.setIntegerForKey("defaultResolutionWidth", modes_[0].first);
    store_.setIntegerForKey("defaultResolutionHeight", modes_[0].second);
    resize(modes_[c.startMode].first, modes_[c.startMode].second);
    Video* screen = open();
    ASSERT_NE(screen, nullptr);
    if (c.nextPage) screen->onNextPage();
    screen->highlightItem(c.opener, 0, false);
    screen->onValidate();
    advance(0.2);
    Video* confirm = next();
    ASSERT_TRUE(confirm != nullptr && confirm != screen && confirm->popupShown());
    EXPECT_EQ(confirm->cursorEntry(0), Video::kEntryRevert);

    switch (close) {
        case Close::kKeep:
            confirm->onLeft();
            ASSERT_EQ(confirm->cursorEntry(0), Video::kEntryKeep);
            confirm->onValidate();
            advance(0.2);
            break;
        case Close::kRevert:
            confirm->onValidate();
            advance(0.2);
            break;
        case Close::kCountdown:
            advance(10.5, 0.1);
            break;
    }
    Video* after = next();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after == confirm, close == Close::kKeep) << "keep stays on the popup's screen";
    ASSERT_FALSE(after->popupShown());
    EXPECT_EQ(after->page(), c.page);
    ASSERT_EQ(after->cursorEntry(0), c.opener);
    CCMenuItem* item = after->entry(c.opener).menuItem;
    EXPECT_TRUE(item->isSelected()) << "the cursor's look";
    EXPECT_TRUE(ccc3BEqual(item->getColor(), after->entry(c.opener).getSelectedColor()))
        << "the cursor's colour, not the red of the mode in use";
    after->onDown();
    EXPECT_EQ(after->cursorEntry(0), c.below);
}

INSTANTIATE_TEST_SUITE_P(Table, VideoPopupCursor,
                         ::testing::Combine(::testing::ValuesIn(kOpeners),
                                            ::testing::Values(Close::kKeep, Close::kRevert,
                                                              Close::kCountdown)),
                         [](const ::testing::TestParamInfo<std::tuple<OpenerCase, Close>>& info) {
                             const Close close = std::get<1>(info.param);
                             return td::test::caseName(std::string(std::get<0>(info.param).name) +
                                                       " " +
                                                       (close == Close::kKeep     ? "keep"
                                                        : close == Close::kRevert ? "revert"
                                                                                  : "countdown"));
                         });

}  // namespace
