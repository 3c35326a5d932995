/*
 * Builds the main title menu and runs it. It has four labelled entries plus Back over a background
 * picked by the stored game. A version label shows while V is held. A hidden popup reports sign-in
 * failures and offers Retry and Cancel. The outcome of sign-in lives in one function-static
 * SignIn, shared by every instance, so rebuilding the screen neither asks again nor shows the same
 * failure twice. The auth callbacks only report into ZentraResults. update drains it on the main
 * thread into onSignInFinished. ready_ guards navigation: leave clears it before a scene push, and
 * stay restores it when the push fails.
 */
#include "cocos2dx/common/menus/MainMenu.h"

#include <cstdlib>
#include <ctime>

#include "Emulator/runtime/OnlineServices.h"
#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/MessageText.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"
#include "platform/cocos2d/CCFileUtils.h"

using namespace cocos2d;

namespace menus {

namespace {

constexpr float kDesignHeight = 768;
constexpr const char* kTitleMusic = "resources/sounds/tarvek_pemrik.mp3";
constexpr float kPopupFontSize = 14;

}  // namespace

// Lives for the whole process. init uses its requested flag so that sign-in is requested only
// once, whatever the number of menu rebuilds.
TarvekDoravev_MainMenu::SignIn& TarvekDoravev_MainMenu::signIn() {
    static SignIn state;
    return state;
}

// There are three kinds of text. Missing credentials show the full path of the credentials file
// under the writable path. A peer library that is unavailable or refused shows the raw detail in
// parentheses. Anything else shows the login-failed text, plus the lost text, or else the detail
// looked up in the strings table.
std::string TarvekDoravev_MainMenu::failureText(const std::string& message,
                                                const std::string& detail) {
    if (message == kNoClientCredentials) {
        // Where the identifier and secret are looked for: the file's whole path.
        return text("online_no_credentials") + "\n" +
               CCFileUtils::sharedFileUtils()->getWritablePath() + kClientCredentialsFile;
    }
    if (message == kPeerLibraryNotAvailable || message == kPeerLibraryRefused)
        return text("online_not_available") + (detail.empty() ? "" : "\n(" + detail + ")");
    std::string out = text("login_failed");
    if (message == kSignInLost) return out + " " + text("login_lost");
    if (!detail.empty()) {
        out += ' ';
        out += text(detail.c_str());
    }
    return out;
}

bool TarvekDoravev_MainMenu::init() {
    // Coming back from the game keeps the current lobby, the online flags and the music as they
    // are; only a fresh entry resets them.
    bool fromGame = settings_->getBoolForKey("comeFromEmuScene", false);
    if (!fromGame) {
        MenuServices::instance().post(std::make_unique<emu::EmulatorZentraLeaveCurrentLobbyCmd>());
        ready_ = false;
        onlineAvailable_ = false;
        if (emu::PeerLink* link = emu::OnlineServices::instance().peerLink) link->remoteId = 0;
    }
    int game = settings_->getIntegerForKey("tarvektrilogy_gameTag", 0);
    // Out-of-range tags fall back to the first game. For example, tag 2 gives
    // "tarvek3_menu_ppal.png".
    if (game < 0 || game > 2) game = 0;
    settings_->setBoolForKey("pauseGame", false);
    settings_->flush();
    ZentraDelegateSlot::instance().install(this);
    if (!fromGame) ScreenHooks::instance().playMusic(kTitleMusic, true);

    if (!KorvathCCLayerBase::init()) return false;
    strings_ = &shell::StringsLoader::instance();
    std::string background = "tarvek" + std::to_string(game + 1) + "_menu_ppal.png";
    if (setBackground(background.c_str(), CCSize(1024, kDesignHeight), 0) == nullptr) {
        menuLog("screen background not found: " + background);
        return false;
    }
    layoutTitleLabel();
    if (!fromGame) ScreenHooks::instance().releaseHud();
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    setFont(getFontName(), 12);
    screenMenu_ = BriskoCCMenu::create(false, nullptr);
    screenMenu_->setTouchEnabled(false);
    screenMenu_->setPosition(CCPoint(0, 0));
    background_->addChild(screenMenu_, 1);
    // Entries are added to screenMenu_ here, and setItems binds items_ as the cursor grid before
    // any entry is created.
    setMenu(screenMenu_);
    setItems(items_, kEntryCount);

    const CCSize labelBox(250 * designScaleX_, (kDesignHeight - 40) * designScaleY_);
    struct Row {
        int entry;
        SEL_MenuHandler action;
        const char* key;
        float row;
    };
    // The rows sit 44 design units apart, top to bottom. Each links through kEntryPlay to
    // kEntryBack, and its label moves from x 95 to 110 when selected.
    const Row rows[] = {
        {kEntryPlay, menu_selector(TarvekDoravev_MainMenu::play), "main_mission", 387},
        {kEntryMultiplayer, menu_selector(TarvekDoravev_MainMenu::multiplayer), "multiplayer", 431},
        {kEntrySettings, menu_selector(TarvekDoravev_MainMenu::settings), "settings", 475},
        {kEntryLeaderboard, menu_selector(TarvekDoravev_MainMenu::leaderboard),
         "leaderboard_button", 519},
    };
    for (const Row& r : rows) {
        Tvk_MenuItemSpriteLabel* item =
            addLabeledMenuItemAt(r.entry, r.action, "tarvek_btn_select_main", r.key, 95, r.row,
                                 kEntryPlay, kEntryBack, 110, 0);
        if (item == nullptr) return false;
        item->setMaxLabelSize(labelBox);
        if (r.entry == kEntryMultiplayer) multiplayerItem_ = item;
    }
    Tvk_MenuItemSpriteLabel* backItem =
        addLabeledMenuItem(kEntryBack, menu_selector(TarvekDoravev_MainMenu::back), "tarvek_back",
                           "back_label", 54, 735, kEntryPlay, kEntryBack);
    if (backItem == nullptr) return false;
    // Overrides the place given above. The Back button ends up at design (67, 33), near the
    // bottom-left corner.
    backItem->setPosition(designPoint(67, kDesignHeight - 735));

    versionLabel_ = CCLabelTTF::create(ScreenHooks::instance().versionText.c_str(),
                                       fontName_.c_str(), static_cast<float>(fontSize_ - 4));
    if (versionLabel_) {
        versionLabel_->setPosition(designPoint(35, 12));
        versionLabel_->setVisible(false);
        background_->addChild(versionLabel_, 1);
    }

    // These are set before buildPopup, whose closing setLoginPopup call reads them.
    entryBeforePopup_ = -1;
    popupShown_ = false;
    onlineAvailable_ = true;
    buildPopup();

    SignIn& state = signIn();
    if (!state.requested) {
        state.requested = true;
        requestSignIn();
    }
    return true;
}

void TarvekDoravev_MainMenu::buildPopup() {
    popupContainer_ = CCMenuItem::create();
    popupContainer_->setPosition(CCPoint(0, 0));
    // The frame, text and buttons go on the backdrop: it is scaled to the
    // window like the screen's background, so the design places hold on it.
    CCNode* backdrop = popupContainer_;
    if (CCSprite* dimming = createFullScreenBackground("bg_empty.png")) {
        // Dims the screen behind the popup at 170 of 255 opacity.
        dimming->setOpacity(170);
        popupContainer_->addChild(dimming, 0);
        backdrop = dimming;
    }
    popupFrame_ = CCSprite::create("images/tarvek_popup_bkg.png");
    if (popupFrame_) {
        popupFrame_->setPosition(designPoint(512, kDesignHeight - 344));
        popupFrame_->setScaleX(1.2f);
        popupFrame_->setScaleY(1.5f);
        backdrop->addChild(popupFrame_, 1);
    }
    setFont(getFontName(), static_cast<int>(kPopupFontSize));
    popupText_ = createLabel("confirm_title");
    if (popupText_) {
        // A long reason wraps inside the frame: the text's box rests on its
        // design point, above the buttons, and grows upwards.
        popupText_->setDimensions(CCSize(640 * designScaleX_, 110 * designScaleY_));
        popupText_->setHorizontalAlignment(kCCTextAlignmentCenter);
        popupText_->setVerticalAlignment(kCCVerticalTextAlignmentBottom);
        popupText_->setAnchorPoint(CCPoint(0.5f, 0.0f));
        popupText_->setPosition(designPoint(512, kDesignHeight - 336));
        backdrop->addChild(popupText_, 2);
    }
    popupMenu_ = BriskoCCMenu::create(true, nullptr);
    popupMenu_->setPosition(CCPoint(0, 0));
    backdrop->addChild(popupMenu_, 3);
    // The two buttons are added while the popup menu is the layer's menu. The layer's menu is
    // switched back to the screen menu before their entries are wired.
    setMenu(popupMenu_);
    Tvk_MenuItem* retryButton = addMenuButton(
        menu_selector(TarvekDoravev_MainMenu::retry), "menus/tarvek_popup_btn_left.png",
        designPoint(335, kDesignHeight - 383), "retry", nullptr);
    Tvk_MenuItem* cancelButton = addMenuButton(
        menu_selector(TarvekDoravev_MainMenu::cancel), "menus/tarvek_popup_btn_right.png",
        designPoint(672, kDesignHeight - 383), "cancel", nullptr);
    setMenu(screenMenu_);
    items_[kEntryRetry].menuItem = retryButton;
    // Left and right each lead to the other button, so either key toggles between Retry and
    // Cancel.
    items_[kEntryRetry].left = items_[kEntryRetry].right = kEntryCancel;
    items_[kEntryCancel].menuItem = cancelButton;
    items_[kEntryCancel].left = items_[kEntryCancel].right = kEntryRetry;
    applyItemColors(kEntryRetry);
    applyItemColors(kEntryCancel);
    addChild(popupContainer_, 5);
    // setLoginPopup does nothing until ready_ is set. This call then hides the popup that was just
    // built.
    ready_ = true;
    setLoginPopup(false, "");
}

void TarvekDoravev_MainMenu::setLoginPopup(bool shown, const char* textKey) {
    if (!ready_) return;
    popupShown_ = shown;
    // The popup's buttons and the screen's entries are enabled by opposite rules. Multiplayer is
    // also tied to onlineAvailable_ whenever the popup is hidden.
    popupContainer_->setEnabled(shown);
    popupContainer_->setVisible(shown);
    screenMenu_->setEnabled(!shown);
    popupMenu_->setEnabled(shown);
    for (int i = 0; i < kEntryCount; ++i) {
        CCMenuItem* item = items_[i].menuItem;
        if (item == nullptr) continue;
        bool enabled;
        if (i == kEntryRetry || i == kEntryCancel)
            enabled = shown;
        else if (i == kEntryMultiplayer && !shown)
            enabled = onlineAvailable_;
        else
            enabled = !shown;
        item->setEnabled(enabled);
        // Puts every item back to its normal colour and size, so no highlighted or pressed look
        // survives the switch.
        item->setColor(normalTextColor_);
        item->setScale(1.0f);
    }
    if (!shown) {
        // Hiding moves the cursor back to the entry remembered when the popup opened. Without a
        // remembered entry, the cursor stays where it is.
        if (entryBeforePopup_ >= 0) {
            unhighlightItem(cursorEntry(0), 0);
            highlightItem(entryBeforePopup_, 0, false);
            entryBeforePopup_ = -1;
        }
        return;
    }
    // A null key keeps the current text, as showSignInFailure sets its own text right after.
    if (textKey != nullptr) setPopupText(text(textKey));
    int current = cursorEntry(0);
    // A popup button is never remembered, so showing the popup twice still returns the cursor to
    // the screen entry.
    if (current != kEntryRetry && current != kEntryCancel) entryBeforePopup_ = current;
    highlightItem(kEntryCancel, 0, false);
}

void TarvekDoravev_MainMenu::onEnterTransitionDidFinish() {
    // onExit released the delegate, so returning from another screen needs it installed again.
    ZentraDelegateSlot::instance().install(this);
    TvkLayerBase::onEnterTransitionDidFinish();
    highlightItem(kEntryPlay, 0, false);
    ready_ = true;
    setLoginPopup(false, "");
    // shown_ is set before applySignInState so that a failure that arrived while the menu faded in
    // can open the popup now.
    shown_ = true;
    applySignInState();
    // The sign-in's answers may come at any time while the menu is shown.
    scheduleUpdate();
}

void TarvekDoravev_MainMenu::onExit() {
    shown_ = false;
    ZentraDelegateSlot::instance().release(this);
    TvkLayerBase::onExit();
}

void TarvekDoravev_MainMenu::applySignInState() {
    SignIn& state = signIn();
    // What the client knows now: a sign-in may have ended, or been lost,
    // while another screen was shown.
    const emu::ZentraManager* manager = emu::OnlineServices::instance().zentra;
    if (manager != nullptr && manager->available()) {
        // Signed in means a non-default own id, with the sign-in not ended.
        const bool signedIn =
            manager->ownId.load() != zentra::api::ZentraID() && !manager->signInEnded;
        if (signedIn) {
            state.finished = true;
            state.signedIn = true;
        } else if (state.signedIn) {
            state = SignIn{true, true, false, kSignInLost, "", false};
        } else if (!state.finished && manager->signInEnded) {
            state = SignIn{true, true, false, kSignInRefused, "", false};
        }
    }
    if (state.signedIn) {
        onlineAvailable_ = true;
        if (multiplayerItem_) multiplayerItem_->setEnabled(!popupShown_);
        return;
    }
    onlineAvailable_ = false;
    if (multiplayerItem_) multiplayerItem_->setEnabled(false);
    // failureShown keeps each result's popup to a single showing.
    if (state.finished && !state.failureShown) showSignInFailure();
}

void TarvekDoravev_MainMenu::showSignInFailure() {
    SignIn& state = signIn();
    state.failureShown = true;
    setLoginPopup(true, nullptr);
    setPopupText(failureText(state.message, state.detail));
}

void TarvekDoravev_MainMenu::setPopupText(const std::string& shown) {
    if (popupText_ == nullptr) return;
    popupText_->setString(shown.c_str());
    // A reason and a path may be long: the text wraps inside the frame,
    // above the buttons.
    if (popupFrame_ && items_[kEntryRetry].menuItem)
        fitMessageText(popupText_, popupFrame_->boundingBox(),
                       items_[kEntryRetry].menuItem->boundingBox(),
                       designPoint(512, kDesignHeight - 336), kPopupFontSize);
}

void TarvekDoravev_MainMenu::onSignInFinished(bool success, const std::string& message) {
    onSignInFinished(success, message, "");
}

// Stores the result, clears failureShown so this result can show its own popup, and updates the
// Multiplayer entry. On success the entry stays disabled while the popup is up.
void TarvekDoravev_MainMenu::onSignInFinished(bool success, const std::string& message,
                                              const std::string& detail) {
    SignIn& state = signIn();
    state.finished = true;
    state.signedIn = success;
    state.message = message;
    state.detail = detail;
    state.failureShown = false;
    if (success) {
        onlineAvailable_ = true;
        if (multiplayerItem_ && !popupShown_) multiplayerItem_->setEnabled(true);
        return;
    }
    // The player reads the reason in the popup; the log keeps it with its detail.
    menuNotice("sign-in failed: " + message + (detail.empty() ? "" : " (" + detail + ")"));
    onlineAvailable_ = false;
    if (multiplayerItem_) multiplayerItem_->setEnabled(false);
    // While the menu still fades in, its entering shows the popup.
    if (shown_ && ready_) showSignInFailure();
}

void TarvekDoravev_MainMenu::update(float) {
    bool success = false;
    std::string message, detail;
    // Only one sign-in result is taken per frame.
    if (ZentraResults::instance().takeSignInResult(success, message, detail))
        onSignInFinished(success, message, detail);
    // A sign-in call that the library refused after the store's ticket came.
    emu::ZentraManager* manager = emu::OnlineServices::instance().zentra;
    std::string command, error;
    if (manager != nullptr && manager->takeCommandFailure(command, error)) {
        // A library refusal of the sign-in or init command becomes a failed sign-in. The library's
        // error text is the detail, which failureText shows as it is.
        if (command == "sign in" || command == "init")
            onSignInFinished(false, kPeerLibraryRefused, error);
        else
            menuLog(command + " failed: " + error);
    }
}

// The auth callbacks do not touch the layer. They only report to ZentraResults, which update takes
// on the main thread. A success callback with no own id, and with sign-in not ended, reports
// nothing.
void TarvekDoravev_MainMenu::onAuthSuccess() {
    const emu::ZentraManager* manager = emu::OnlineServices::instance().zentra;
    if (manager != nullptr && manager->ownId.load() != zentra::api::ZentraID())
        ZentraResults::instance().reportSignIn(true, "");
    else if (manager != nullptr && manager->signInEnded)
        ZentraResults::instance().reportSignIn(false, kSignInRefused);
}

bool TarvekDoravev_MainMenu::onAuthFailure(zentra::api::IAuthListener::FailureReason reason) {
    // A reason without a strings key reports an empty detail. failureText then shows only the
    // login-failed text.
    const char* words = signInFailureReasonKey(reason);
    ZentraResults::instance().reportSignIn(false, kSignInRefused, words != nullptr ? words : "");
    return false;
}

bool TarvekDoravev_MainMenu::onAuthLost() {
    ZentraResults::instance().reportSignIn(false, kSignInLost);
    return false;
}

void TarvekDoravev_MainMenu::visit() {
    // Polls the V key every frame. The high bit is set while the key is held. Visibility changes
    // only when that state changes.
    bool down = (CCEGLView::sharedOpenGLView()->getKeyState(kVirtualKeyV) & 0x8000) != 0;
    if (down != versionKeyDown_) {
        versionKeyDown_ = down;
        if (versionLabel_) versionLabel_->setVisible(down);
    }
    BriskoCCLayer::visit();
}

void TarvekDoravev_MainMenu::keyBackClicked() {
    // Back closes the popup first, and leaves the screen only when no popup is up.
    if (popupShown_)
        setLoginPopup(false, "");
    else
        onBack();
}

void TarvekDoravev_MainMenu::onBack() {
    // ready_ makes a second back, before the screen changes, do nothing.
    if (!ready_) return;
    ready_ = false;
    ZentraDelegateSlot::instance().release(this);
    TvkLayerBase::onBack();
}

// Undoes leave when the next scene could not be pushed, so the menu takes input and callbacks
// again.
void TarvekDoravev_MainMenu::stay() {
    ready_ = true;
    ZentraDelegateSlot::instance().install(this);
}

bool TarvekDoravev_MainMenu::leave() {
    // No navigation happens while the popup is up or while another leave is still going.
    if (!ready_ || popupShown_) return false;
    ready_ = false;
    ZentraDelegateSlot::instance().release(this);
    MenuServices::instance().playEffect(kSelectSound);
    return true;
}

void TarvekDoravev_MainMenu::play(CCObject*) {
    if (!leave()) return;
    settings_->setBoolForKey("isComingFromPlayerSelect", false);
    settings_->setBoolForKey("isMultiplayer", false);
    MenuServices& services = MenuServices::instance();
    services.post(std::make_unique<emu::EmulatorStartSinglePlayerCmd>());
    services.setGameMode(6);
    // The game mode is set before the push, and stays set even when the push fails.
    if (!pushSceneWithId(kSceneSelectMode, 0.1f)) stay();
}

void TarvekDoravev_MainMenu::multiplayer(CCObject*) {
    // Multiplayer is refused without sign-in, even if the disabled item is activated. Its game
    // mode is set only after its scene is pushed.
    if (!onlineAvailable_ || !leave()) return;
    if (!pushScene(ScreenHooks::instance().createMultiplayerSelect(), 0.1f)) {
        menuLog("multiplayer: online play is not available in this build");
        stay();
        return;
    }
    MenuServices::instance().setGameMode(7);
}

void TarvekDoravev_MainMenu::settings(CCObject*) {
    if (!leave()) return;
    if (!pushSceneWithId(kSceneSettings, 0.1f)) stay();
}

void TarvekDoravev_MainMenu::leaderboard(CCObject*) {
    if (!leave()) return;
    if (!pushScene(ScreenHooks::instance().createLeaderboard(), 0.1f)) {
        menuLog("leaderboard: online play is not available in this build");
        stay();
    }
}

void TarvekDoravev_MainMenu::retry(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    setLoginPopup(false, "");
    // A player who is already signed in only closes the popup. Otherwise, finished is cleared so
    // applySignInState does not show the old failure again before the new answer arrives.
    if (!signIn().signedIn) {
        signIn().finished = false;
        requestSignIn();
    }
}

void TarvekDoravev_MainMenu::cancel(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    setLoginPopup(false, "");
}

}  // namespace menus
