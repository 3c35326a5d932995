// The main menu, above game select once a game is chosen: play,
// multiplayer, settings, leaderboard and back. It plays the title music and
// follows the sign-in to the online services as the peer-library client's
// delegate while it is shown: multiplayer stays disabled until the user is
// signed in, and a sign-in that failed or was lost shows, once, a popup with
// retry and cancel whose text says why. Holding V shows the version text.
#pragma once

#include <string>

#include "cocos2dx/common/menus/LayerBases.h"
#include "online/zentra/ZentraDelegate.h"

namespace menus {

class TarvekDoravev_MainMenu : public TvkLayer<TarvekDoravev_MainMenu>,
                               public online::ZentraDelegate {
public:
    static constexpr int kEntryCount = 7;
    static constexpr int kEntryPlay = 0;
    static constexpr int kEntryMultiplayer = 1;
    static constexpr int kEntrySettings = 2;
    static constexpr int kEntryLeaderboard = 3;
    static constexpr int kEntryBack = 4;
    static constexpr int kEntryRetry = 5;
    static constexpr int kEntryCancel = 6;
    static constexpr int kVirtualKeyV = 86;

    // The sign-in of this process, kept across visits of the menu.
    struct SignIn {
        bool requested = false;
        bool finished = false;
        bool signedIn = false;
        // Why the last sign-in ended without success, and more about it
        // (ZentraResults).
        std::string message;
        std::string detail;
        // The popup for that ending was shown: later visits do not show it
        // again.
        bool failureShown = false;
    };
    static SignIn& signIn();

    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void visit() override;
    void update(float dt) override;
    void keyBackClicked() override;
    void onBack() override;
    void onSignInFinished(bool success, const std::string& message) override;
    void onSignInFinished(bool success, const std::string& message, const std::string& detail);

    // ZentraDelegate (emulator thread): the answers are handed to the main
    // thread through ZentraResults; the library is kept after a failure so
    // that retry can sign in again.
    void onAuthSuccess() override;
    bool onAuthFailure(zentra::api::IAuthListener::FailureReason reason) override;
    bool onAuthLost() override;

    void play(cocos2d::CCObject* sender = nullptr);
    void multiplayer(cocos2d::CCObject* sender = nullptr);
    void settings(cocos2d::CCObject* sender = nullptr);
    void leaderboard(cocos2d::CCObject* sender = nullptr);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }
    void retry(cocos2d::CCObject* sender = nullptr);
    void cancel(cocos2d::CCObject* sender = nullptr);
    void setLoginPopup(bool shown, const char* textKey);

    // The popup text of a failed sign-in: why online play is absent, in the
    // string table's words, with what the detail adds.
    std::string failureText(const std::string& message, const std::string& detail);

    bool popupShown() const { return popupShown_; }
    bool onlineAvailable() const { return onlineAvailable_; }
    bool ready() const { return ready_; }
    cocos2d::CCLabelTTF* popupText() const { return popupText_; }
    cocos2d::CCSprite* popupFrame() const { return popupFrame_; }
    cocos2d::CCLabelTTF* versionLabel() const { return versionLabel_; }
    KorvathMenuItem& entry(int index) { return items_[index]; }

private:
    bool leave();
    // A choice that could not leave the screen: ready again.
    void stay();
    void buildPopup();
    void applySignInState();
    void showSignInFailure();
    void setPopupText(const std::string& shown);

    KorvathMenuItem items_[kEntryCount];
    Tvk_MenuItemSpriteLabel* multiplayerItem_ = nullptr;
    BriskoCCMenu* screenMenu_ = nullptr;
    BriskoCCMenu* popupMenu_ = nullptr;
    cocos2d::CCMenuItem* popupContainer_ = nullptr;
    cocos2d::CCSprite* popupFrame_ = nullptr;
    cocos2d::CCLabelTTF* popupText_ = nullptr;
    cocos2d::CCLabelTTF* versionLabel_ = nullptr;
    bool popupShown_ = false;
    bool ready_ = false;
    // The entering transition has finished and the menu has not left.
    bool shown_ = false;
    bool onlineAvailable_ = false;
    bool versionKeyDown_ = false;
    int entryBeforePopup_ = -1;
};

}  // namespace menus
