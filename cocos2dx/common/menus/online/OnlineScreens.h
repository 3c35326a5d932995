// The engine views of online play: the online mode choice, the lobby
// browser, the party room, the private lobby screen and the leaderboard,
// registered with the screen hooks so that the main menu's online entries
// open them once the peer-library client is signed in. Each view only draws
// and forwards input; its presenter holds the decisions.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Emulator/runtime/EmuEvent.h"
#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/ScreenCommon.h"
#include "cocos2dx/common/menus/online/LeaderboardPresenter.h"
#include "cocos2dx/common/menus/online/LobbyBrowserPresenter.h"
#include "cocos2dx/common/menus/online/OnlineLink.h"
#include "cocos2dx/common/menus/online/PartyRoomPresenter.h"
#include "cocos2dx/common/menus/online/PrivateLobbyPresenter.h"

namespace menus {

// The message box of the party room and the private lobby screen: the popup
// picture, the message, and the OK entry in a menu of its own, which takes
// the keys, pad and touches while the box is open; the screen's menu and
// background are dimmed meanwhile.
struct OnlineMessageBox {
    cocos2d::CCSprite* picture = nullptr;
    cocos2d::CCLabelTTF* message = nullptr;
    Tvk_MenuItem* ok = nullptr;
    cocos2d::CCMenu* menu = nullptr;
    cocos2d::CCMenu* screenMenu = nullptr;
    // The message's font size before it is fitted into the box.
    float fontSize = 0;
};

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
    // Paging of the global view: the arrows and the pad's shoulder buttons.
    void onPreviousPage() override;
    void onNextPage() override;
    void previousArrow(cocos2d::CCObject* sender) { (void)sender, onPreviousPage(); }
    void nextArrow(cocos2d::CCObject* sender) { (void)sender, onNextPage(); }
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }

    LeaderboardPresenter& presenter() { return *presenter_; }
    // The texts of row `row`: rank, player, score.
    std::string rowText(int row, int column) const;
    bool failureShown() const;
    std::string pageText() const;
    // The loading and failure boxes: label buttons on the popup picture.
    KorvathMenuItemLabelButton* loadingBox() const { return loadingBox_; }
    KorvathMenuItemLabelButton* failBox() const { return failBox_; }
    Tvk_MenuItem* friendsButton() const { return friendsButton_; }
    Tvk_AutoResizeLabel* columnHeader(int column) const {
        return column >= 0 && column < 3 ? headers_[column] : nullptr;
    }
    cocos2d::CCLabelTTF* rowLabel(int row, int column) const {
        return row >= 0 && row < 7 && column >= 0 && column < 3 ? rows_[row][column] : nullptr;
    }

    // The highlighted entry's item is drawn at full opacity.
    void onItemHighlighted(int entry, int cursor, bool playSound) override;

private:
    void show();

    std::unique_ptr<LeaderboardPresenter> presenter_;
    KorvathMenuItem items_[7];
    Tvk_MenuItem* tabs_[3] = {nullptr, nullptr, nullptr};
    Tvk_MenuItem* friendsButton_ = nullptr;
    Tvk_MenuItem* arrows_[2] = {nullptr, nullptr};
    Tvk_AutoResizeLabel* headers_[3] = {};
    cocos2d::CCLabelTTF* rows_[7][3] = {};
    cocos2d::CCLabelTTF* pageLabel_ = nullptr;
    KorvathMenuItemLabelButton* loadingBox_ = nullptr;
    KorvathMenuItemLabelButton* failBox_ = nullptr;
    // Whether the last show() showed downloads running.
    bool shownLoading_ = true;
};

// The lobby room: the host waits for the guest and starts; the guest waits
// for the host's start. Its presenter is the client's delegate while shown.
class TarvekDoravev_MultiplayerParty : public TvkLayer<TarvekDoravev_MultiplayerParty>,
                                       public emu::EmulatorHandler {
public:
    static constexpr int kEntryStart = 0;
    static constexpr int kEntryBack = 1;
    static constexpr int kEntryOk = 2;

    TarvekDoravev_MultiplayerParty();
    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void visit() override;
    void onBack() override;
    void keyBackClicked() override;

    void startOnlineGame(cocos2d::CCObject* sender = nullptr);
    void onMessageOk(cocos2d::CCObject* sender = nullptr);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }

    const char* handlerName() override { return "TarvekDoravev_MultiplayerParty"; }
    void onEmulatorExit() override;
    void onConnect(const char* text, int localPlayerNumber) override;
    void onLobbyError() override { presenter_.onLobbyError(); }

    PartyRoomPresenter& presenter() { return presenter_; }
    bool popupShown() const { return popupShown_; }
    std::string statusText() const;
    std::string playerText(int column) const;
    Tvk_MenuItem* startButton() const { return startButton_; }
    const OnlineMessageBox& messageBox() const { return box_; }
    Tvk_AutoResizeLabel* playerCaption(int column) const {
        return column >= 0 && column < 2 ? captions_[column] : nullptr;
    }
    // The launching indicator: its picture and its text.
    cocos2d::CCSprite* launchingPicture() const { return launchingPicture_; }
    cocos2d::CCLabelTTF* launchingText() const { return launching_; }

private:
    void refreshPlayers();
    void showMessage(bool visible, const std::string* message);
    void exitToMainMenu(float);
    void startConnectedGame(float);

    PartyRoomPresenter presenter_;
    KorvathMenuItem items_[3];
    Tvk_MenuItem* startButton_ = nullptr;
    OnlineMessageBox box_;
    cocos2d::CCLabelTTF* status_ = nullptr;
    Tvk_AutoResizeLabel* captions_[2] = {nullptr, nullptr};
    cocos2d::CCLabelTTF* names_[2] = {nullptr, nullptr};
    cocos2d::CCSprite* launchingPicture_ = nullptr;
    cocos2d::CCLabelTTF* launching_ = nullptr;
    int savedEntry_ = -1;
    bool popupShown_ = false;
    bool exitScheduled_ = false;
    int connectedPlayer_ = 0;
};

// The public lobby list, seven to a page, refreshed every 20 seconds. A
// failed list, join or sign-in opens a message box; its OK goes back to the
// list.
class TarvekDoravev_MultiplayerLobby : public TvkLayer<TarvekDoravev_MultiplayerLobby> {
public:
    static constexpr int kEntryRefresh = 7;
    static constexpr int kEntryJoin = 8;
    static constexpr int kEntryCreate = 9;
    static constexpr int kEntryBack = 10;
    static constexpr int kEntryPrevious = 11;
    static constexpr int kEntryNext = 12;
    static constexpr int kEntryOk = 13;
    // The list is asked for again after this many seconds.
    static constexpr float kRefreshSeconds = 20.0f;

    TarvekDoravev_MultiplayerLobby();
    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void update(float dt) override;
    void onBack() override;
    void keyBackClicked() override;
    void onMessageOk(cocos2d::CCObject* sender = nullptr);
    // Moving onto a page arrow pages the list.
    void onLeft() override;
    void onRight() override;

    void onRow(cocos2d::CCObject* sender);
    void onRefresh(cocos2d::CCObject* sender = nullptr);
    void onJoin(cocos2d::CCObject* sender = nullptr);
    void onCreate(cocos2d::CCObject* sender = nullptr);
    void onPreviousPage(cocos2d::CCObject* sender = nullptr);
    void onNextPage(cocos2d::CCObject* sender = nullptr);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }
    void refreshTick(float);

    LobbyBrowserPresenter& presenter() { return presenter_; }
    std::string rowText(int row, int column) const;
    std::string pageText() const;
    bool rowEnabled(int row) const;
    Tvk_MenuItem* rowButton(int row) const {
        return row >= 0 && row < 7 ? rowButtons_[row] : nullptr;
    }
    Tvk_AutoResizeLabel* rowLabel(int row, int column) const {
        return row >= 0 && row < 7 && column >= 0 && column < 5 ? rowLabels_[row][column] : nullptr;
    }
    Tvk_AutoResizeLabel* columnHeader(int column) const {
        return column >= 0 && column < 5 ? headers_[column] : nullptr;
    }
    KorvathMenuItemLabelButton* pageBox() const { return pageBox_; }
    bool popupShown() const { return popupShown_; }
    const OnlineMessageBox& messageBox() const { return box_; }

private:
    void showPage();
    void selectRow(int row, bool on);
    void setControlsEnabled(bool on);
    void showMessage(bool visible, const std::string* message);
    // Starts the 20-second refresh again from now.
    void restartRefreshTimer();

    LobbyBrowserPresenter presenter_;
    KorvathMenuItem items_[14];
    OnlineMessageBox box_;
    int savedEntry_ = -1;
    bool popupShown_ = false;
    Tvk_MenuItem* rowButtons_[7] = {};
    Tvk_AutoResizeLabel* headers_[5] = {};
    Tvk_AutoResizeLabel* rowLabels_[7][5] = {};
    Tvk_MenuItem* joinButton_ = nullptr;
    Tvk_MenuItem* arrows_[2] = {nullptr, nullptr};
    KorvathMenuItemLabelButton* pageBox_ = nullptr;
};

// The private lobby: a name typed (or pasted) and searched for, to join the
// free lobby of that name or to create one on the host's road. Its presenter
// is the client's delegate while shown.
class TarvekDoravev_MultiplayerPrivate : public TvkLayer<TarvekDoravev_MultiplayerPrivate> {
public:
    static constexpr int kEntryText = 0;
    static constexpr int kEntryCreate = 1;
    static constexpr int kEntryJoin = 2;
    static constexpr int kEntryCopy = 3;
    static constexpr int kEntryPaste = 4;
    static constexpr int kEntryBack = 5;
    static constexpr int kEntryOk = 6;

    TarvekDoravev_MultiplayerPrivate();
    bool init() override;
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void visit() override;
    void onBack() override;
    void keyBackClicked() override;
    void onEditTextChanged(Tvk_EditMenuItem* item, const char* text) override;
    void onEditTextValidated(Tvk_EditMenuItem* item, const char* text) override;

    void onCreate(cocos2d::CCObject* sender = nullptr) { (void)sender, startSearch(true); }
    void onJoin(cocos2d::CCObject* sender = nullptr) { (void)sender, startSearch(false); }
    void onCopy(cocos2d::CCObject* sender = nullptr);
    void onPaste(cocos2d::CCObject* sender = nullptr);
    void onMessageOk(cocos2d::CCObject* sender = nullptr);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }

    PrivateLobbyPresenter& presenter() { return presenter_; }
    Tvk_EditMenuItem* textEntry() const { return textEntry_; }
    std::string entryText() const;
    bool busy() const { return busy_; }
    bool popupShown() const { return popupShown_; }
    std::string messageText() const;
    bool joinEnabled() const;
    const OnlineMessageBox& messageBox() const { return box_; }

private:
    void setBusy(bool on);
    void startSearch(bool create);
    // The message of `key`, the words of `reasonKey` after it, " : " and the
    // name typed, then the library's own text.
    void showMessage(bool visible, const char* key, const char* reasonKey = nullptr,
                     const std::string& detail = {});
    void applyJoinRule(const std::string& text);

    PrivateLobbyPresenter presenter_;
    KorvathMenuItem items_[7];
    Tvk_EditMenuItem* textEntry_ = nullptr;
    Tvk_MenuItem* joinButton_ = nullptr;
    OnlineMessageBox box_;
    int savedEntry_ = -1;
    bool popupShown_ = false;
    bool busy_ = false;
};

// Installs the online views in the screen hooks.
void registerOnlineScreens();

}  // namespace menus
