// Video options: the window resolution (ten display modes per page), windowed
// or full screen, and the aspect ratio, filtering and scanlines of the
// emulated picture. A new size or window mode is stored as a request; a new
// instance of the screen applies it while it is built and asks for
// confirmation with a 10-second countdown that reverts unless kept. Each new
// instance is handed the item whose press asked for the change (the opener),
// so that the cursor stands on it again once the popup closes, whether by
// keep, revert or the countdown.
#pragma once

#include <utility>
#include <vector>

#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/ScreenCommon.h"

namespace menus {

class TarvekDoravev_VideoOptions : public TvkLayer<TarvekDoravev_VideoOptions> {
public:
    static constexpr int kEntryCount = 20;
    static constexpr int kPageSize = 10;
    static constexpr int kEntryLeftArrow = 10;
    static constexpr int kEntryRightArrow = 11;
    static constexpr int kEntryFullScreen = 12;
    static constexpr int kEntryAspect = 13;
    static constexpr int kEntryFiltering = 14;
    static constexpr int kEntryScanlines = 15;
    static constexpr int kEntryReset = 16;
    static constexpr int kEntryBack = 17;
    static constexpr int kEntryKeep = 18;
    static constexpr int kEntryRevert = 19;
    static constexpr int kMinWidth = 800;
    static constexpr int kMinHeight = 600;
    static constexpr float kCountdownSeconds = 10.0f;
    // The most one frame takes off the countdown. The frame that applies a
    // request (the display's mode switch, which can take seconds, and the
    // screen's build) and any other stall run with nothing new on the
    // screen: the player's ten seconds are seconds of the popup shown.
    static constexpr float kMaxCountdownStep = 0.1f;

    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onBack() override;
    void keyBackClicked() override;
    void update(float dt) override;

    void onResolutionButton(cocos2d::CCObject* sender);
    void onPreviousPage(cocos2d::CCObject* sender = nullptr);
    void onNextPage(cocos2d::CCObject* sender = nullptr);
    void onFullScreenButton(cocos2d::CCObject* sender = nullptr);
    void onAspectButton(cocos2d::CCObject* sender = nullptr);
    void onFilteringButton(cocos2d::CCObject* sender = nullptr);
    void onScanlinesButton(cocos2d::CCObject* sender = nullptr);
    void onResetButton(cocos2d::CCObject* sender = nullptr);
    void onKeepButton(cocos2d::CCObject* sender = nullptr);
    void onRevertButton(cocos2d::CCObject* sender = nullptr);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }

    void showResolutionPage();
    bool requestVideoChange(int width, int height, bool showPopup);
    void buildConfirmPopup();
    void setConfirmPopupVisible(bool show);
    void updateFullScreenText();
    void updateAspectText();
    void updateFilteringText();
    void updateScanlinesText();

    // The item whose press asked for a change of size or window mode: a
    // resolution button (named by its mode, which a new instance may list at
    // another index or on another page), FULL SCREEN or RESET.
    struct Opener {
        int entry = -1;
        std::pair<int, int> mode{0, 0};
    };
    // Takes the opener of the request this instance applies: the cursor goes
    // to it when the screen comes up without the popup and when the popup
    // closes; a resolution button's page is shown.
    void takeOpener(const Opener& opener);

    int page() const { return page_; }
    int currentModeIndex() const { return currentMode_; }
    bool popupShown() const { return popupShown_; }
    bool fullScreen() const { return fullScreen_; }
    int aspect() const { return aspect_; }
    int filtering() const { return filtering_; }
    int scanlines() const { return scanlines_; }
    float countdown() const { return countdown_; }
    std::string countdownText() const;
    std::string captionOf(int entry) const;
    KorvathMenuItem& entry(int index) { return items_[index]; }

private:
    void reHighlight();
    // Entries 0 to 17 take input unless the popup is shown; its two buttons only then.
    void enableEntriesForPopup(bool shown);
    void setOption(const char* key, int value);

    KorvathMenuItem items_[kEntryCount];
    Tvk_MenuItem* buttons_[kEntryReset + 1] = {};
    Tvk_MenuItem* leftArrow_ = nullptr;
    Tvk_MenuItem* rightArrow_ = nullptr;
    BriskoCCMenu* mainMenu_ = nullptr;
    cocos2d::CCMenu* popupMenu_ = nullptr;
    cocos2d::CCMenuItem* popupRoot_ = nullptr;
    cocos2d::CCLabelTTF* countdownLabel_ = nullptr;
    float countdown_ = kCountdownSeconds;
    std::vector<std::pair<int, int>> modes_;
    Tvk_MenuItem* currentItem_ = nullptr;
    int currentMode_ = 0;
    int page_ = 0;
    int scanlines_ = 0;
    int aspect_ = 0;
    int filtering_ = 0;
    bool fullScreen_ = true;
    cocos2d::CCSize windowSize_;
    int previousWidth_ = 0;
    int previousHeight_ = 0;
    bool previousFullScreen_ = true;
    bool popupShown_ = false;
    bool revertTried_ = false;
    int rememberedEntry_ = -1;
    Opener opener_;
};

}  // namespace menus
