// Game select: the root of the menu stack. The player browses the three
// games with the arrows, the dots or the picture, confirms with start (the
// chosen board is booted before the main menu opens on top), and back opens a
// quit confirmation that ends the application. A board that does not start
// (a ROM image missing, short or unreadable) is reported in a popup with its
// error; closing it leaves the player on game select.
#pragma once

#include <string>

#include "cocos2dx/common/menus/LayerBases.h"

namespace menus {

class TarvekDoravev_GameSelect : public TvkLayer<TarvekDoravev_GameSelect> {
public:
    static constexpr int kEntryCount = 14;
    static constexpr int kEntryYes = 4;
    static constexpr int kEntryNo = 5;
    static constexpr int kEntryStart = 6;
    static constexpr int kEntryQuit = 7;
    static constexpr int kEntryLeftArrow = 8;
    static constexpr int kEntryRightArrow = 9;
    static constexpr int kEntryFirstDot = 10;
    static constexpr int kEntryPicture = 13;
    static constexpr int kPopupFrameTag = 500;
    static constexpr int kPopupMenuTag = 501;
    static constexpr int kPopupLabelTag = 502;

    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onLeft() override;
    void onRight() override;
    void keyBackClicked() override;
    void onItemHighlighted(int entry, int cursor, bool playSound) override;
    void onItemUnhighlighted(int entry, int cursor) override;

    void showGame(int game);
    void nextGame(cocos2d::CCObject* sender = nullptr);
    void previousGame(cocos2d::CCObject* sender = nullptr);
    void dotSelected(cocos2d::CCObject* sender);
    void chooseGame(cocos2d::CCObject* sender = nullptr);
    void openQuitPopup(cocos2d::CCObject* sender = nullptr);
    // The popup with why the chosen game could not start and one button
    // that closes it.
    void openBootErrorPopup(const std::string& error);
    void closeQuitPopup(cocos2d::CCObject* sender = nullptr);
    void quitGame(cocos2d::CCObject* sender = nullptr);
    void setPopupShown(bool shown);

    int currentGame() const { return currentGame_; }
    bool popupShown() const { return popupShown_; }
    // Whether the popup shown is the boot error's (not the quit question).
    bool bootErrorShown() const { return popupShown_ && bootErrorShown_; }
    Tvk_MenuItem* dot(int game) const { return dots_[game]; }
    Tvk_MenuItem* gamePicture() const { return gamePicture_; }
    cocos2d::CCTexture2D* gameTexture(int game) const { return gameTextures_[game]; }
    cocos2d::CCTexture2D* whiteDot() const { return whiteDot_; }
    cocos2d::CCTexture2D* blackDot() const { return blackDot_; }
    KorvathMenuItem& entry(int index) { return entries_[index]; }

    // Guards the choice of a game: set at the end of each entering
    // transition, cleared when the main menu is pushed.
    static bool selectionAllowed;

private:
    void setDotTexture(int game, cocos2d::CCTexture2D* texture);
    void removePopupNodes(float dt);
    void removeLeftoverPopup();
    // The popup's frame and text, the menu faded behind them.
    void openPopupFrame(cocos2d::CCLabelTTF* label);

    KorvathMenuItem items_[kEntryCount];
    int currentGame_ = 0;
    Tvk_MenuItem* gamePicture_ = nullptr;
    Tvk_MenuItem* leftArrow_ = nullptr;
    Tvk_MenuItem* rightArrow_ = nullptr;
    Tvk_MenuItemSpriteLabel* startItem_ = nullptr;
    Tvk_MenuItemSpriteLabel* quitItem_ = nullptr;
    Tvk_MenuItem* dots_[3] = {nullptr, nullptr, nullptr};
    cocos2d::CCTexture2D* gameTextures_[3] = {nullptr, nullptr, nullptr};
    cocos2d::CCTexture2D* gameRollTextures_[3] = {nullptr, nullptr, nullptr};
    cocos2d::CCTexture2D* blackDot_ = nullptr;
    cocos2d::CCTexture2D* whiteDot_ = nullptr;
    BriskoCCMenu* mainMenu_ = nullptr;
    int entryBeforePopup_ = -1;
    bool popupShown_ = false;
    bool bootErrorShown_ = false;
};

}  // namespace menus
