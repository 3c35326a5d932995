// The engine views of online play: the online mode choice and the
// leaderboard, registered with the screen hooks so that the main menu's
// online entries open them once the peer-library client is signed in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/ScreenCommon.h"
#include "cocos2dx/common/menus/online/LeaderboardPresenter.h"
#include "cocos2dx/common/menus/online/OnlineLink.h"

namespace menus {

// The link the online views give their presenters: the process-wide client by
// default; tests replace it.
OnlineLink onlineLink();
void setOnlineLinkFactory(std::function<OnlineLink()> factory);

// The first screen of online play: a private lobby met by name, or the
// public lobby browser.
class TarvekDoravev_MultiplayerSelect : public TvkLayer<TarvekDoravev_MultiplayerSelect> {
public:
    static constexpr int kEntryPrivate = 0;
    static constexpr int kEntryPublic = 1;
    static constexpr int kEntryBack = 2;

    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onBack() override { TvkLayerBase::onBack(); }
    void onPrivate(cocos2d::CCObject* sender = nullptr);
    void onPublic(cocos2d::CCObject* sender = nullptr);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }

    // Makes the private lobby screen's layer (set when the screens are
    // registered; null while it is not built in).
    static std::function<cocos2d::CCLayer*()> createPrivateLobby;

private:
    KorvathMenuItem items_[3];
};

// The leaderboards of the current game by difficulty, global or friends only.
class TarvekDoravev_Leaderboard : public TvkLayer<TarvekDoravev_Leaderboard> {
public:
    static constexpr int kEntryBack = 3;
    static constexpr int kEntryFriends = 4;
    static constexpr int kEntryPrevious = 5;
    static constexpr int kEntryNext = 6;

    bool init() override;
    void onBack() override;
    void visit() override;
    void onTab(cocos2d::CCObject* sender);
    void onFriends(cocos2d::CCObject* sender = nullptr);
    void onPreviousPage(cocos2d::CCObject* sender = nullptr);
    void onNextPage(cocos2d::CCObject* sender = nullptr);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }

    LeaderboardPresenter& presenter() { return *presenter_; }
    // The texts of row `row`: rank, player, score.
    std::string rowText(int row, int column) const;
    bool failureShown() const;
    std::string pageText() const;

private:
    void show();

    std::unique_ptr<LeaderboardPresenter> presenter_;
    KorvathMenuItem items_[7];
    Tvk_MenuItem* tabs_[3] = {nullptr, nullptr, nullptr};
    Tvk_MenuItem* friendsButton_ = nullptr;
    Tvk_MenuItem* arrows_[2] = {nullptr, nullptr};
    cocos2d::CCLabelTTF* rows_[7][3] = {};
    cocos2d::CCLabelTTF* pageLabel_ = nullptr;
    cocos2d::CCLabelTTF* loadingBox_ = nullptr;
    cocos2d::CCLabelTTF* failBox_ = nullptr;
    bool wasLoading_ = true;
};

// Installs the online views in the screen hooks.
void registerOnlineScreens();

}  // namespace menus
