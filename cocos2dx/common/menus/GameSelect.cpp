/*
 * Builds and runs the game-select screen: a picture of the current game with normal and roll
 * textures, three dots, two arrows, start and quit buttons, and a popup for either the quit
 * question or a boot error. The chosen index lives in currentGame_. It is read from settings at
 * init and kept in 0..2. showGame swaps the textures and dot colours, and each caller stores the
 * new index after it. items_ is a fixed table of 14 navigation entries, and entries 4 and 5 are
 * reused by whichever popup is open. Popup nodes are found again by tags 500 to 502, and
 * popupShown_ decides whether keys work the popup or the game choice.
 */
#include "cocos2dx/common/menus/GameSelect.h"

#include <string>

#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/shell/SettingsStore.h"

using namespace cocos2d;

namespace menus {

namespace {

constexpr float kDesignHeight = 768;
const ccColor3B kYellow{241, 203, 55};
const ccColor3B kDarkRed{97, 0, 0};
// The roll picture sits this far from the normal one (design units).
constexpr float kRollOffsetX = -14;
constexpr float kRollOffsetY = -31;

// Makes an autoreleased menu item from an image name. On failure it logs, releases the item that
// new created with one reference and returns null, so callers need only a null check.
Tvk_MenuItem* makeImageItem(const std::string& file, CCObject* target, SEL_MenuHandler selector) {
    auto* item = new Tvk_MenuItem();
    if (initMenuItemSpriteFromName(item, file, target, selector) == nullptr) {
        menuLog("menu image not found: " + file);
        item->release();
        return nullptr;
    }
    item->autorelease();
    return item;
}

}  // namespace

// Starts false, so the main menu cannot be pushed until the first entering transition has
// finished.
bool TarvekDoravev_GameSelect::selectionAllowed = false;

bool TarvekDoravev_GameSelect::init() {
    if (!initWithBackground("bg_select_game.png", CCSize(1024, kDesignHeight), "select_game_title",
                            CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    entryBeforePopup_ = -1;
    currentGame_ = settings_->getIntegerForKey("tarvektrilogy_gameTag", 0);
    // A stored tag outside 0..2 falls back to the first game.
    if (currentGame_ < 0 || currentGame_ > 2) currentGame_ = 0;
    setItems(items_, kEntryCount);

    mainMenu_ = BriskoCCMenu::create(false, nullptr);
    mainMenu_->setTouchEnabled(false);
    mainMenu_->setPosition(CCPoint(0, 0));
    background_->addChild(mainMenu_, 8);
    setMenu(mainMenu_);

    CCTextureCache* cache = CCTextureCache::sharedTextureCache();
    blackDot_ = cache->addImage("menus/black_point.png");
    whiteDot_ = cache->addImage("menus/white_point.png");
    // Every game's normal and roll textures go into the shared cache here, so showGame only swaps
    // textures already loaded.
    for (int i = 0; i < 3; ++i) {
        std::string base = "menus/tarvek" + std::to_string(i + 1);
        gameTextures_[i] = cache->addImage((base + ".png").c_str());
        gameRollTextures_[i] = cache->addImage((base + "_roll.png").c_str());
    }

    for (int i = 0; i < 3; ++i) {
        dots_[i] = makeImageItem("menus/black_point.png", this,
                                 menu_selector(TarvekDoravev_GameSelect::dotSelected));
        if (dots_[i] == nullptr) return false;
        // The dots sit 26 design units apart, at x 486, 512 and 538.
        dots_[i]->setPosition(designPoint(486 + 26.0f * i, 23));
        mainMenu_->addChild(dots_[i]);
        items_[kEntryFirstDot + i].menuItem = dots_[i];
        items_[kEntryFirstDot + i].selectedColor = kYellow;
    }

    gamePicture_ =
        makeImageItem("tarvek1", this, menu_selector(TarvekDoravev_GameSelect::chooseGame));
    if (gamePicture_ == nullptr) return false;
    gamePicture_->setPosition(designPoint(529, 384));
    mainMenu_->addChild(gamePicture_);
    KorvathMenuItem& picture = items_[kEntryPicture];
    picture.menuItem = gamePicture_;
    picture.pressedColor = kDarkRed;
    picture.up = kEntryQuit;
    picture.down = kEntryStart;

    setFont(getFontName(), 12);
    const CCSize labelBox(250 * designScaleX_, (kDesignHeight - 40) * designScaleY_);
    struct Labeled {
        int entry;
        SEL_MenuHandler action;
        const char* key;
        float row;
        Tvk_MenuItemSpriteLabel** item;
    };
    const Labeled labeled[] = {
        {kEntryStart, menu_selector(TarvekDoravev_GameSelect::chooseGame), "start", 563,
         &startItem_},
        {kEntryQuit, menu_selector(TarvekDoravev_GameSelect::openQuitPopup), "quit_label", 607,
         &quitItem_},
    };
    for (const Labeled& l : labeled) {
        Tvk_MenuItemSpriteLabel* item =
            addLabeledMenuItem(l.entry, l.action, "tarvek_btn_select_game", l.key, 265, l.row,
                               kEntryStart, kEntryQuit);
        if (item == nullptr) return false;
        item->setPosition(designPoint(664, kDesignHeight - l.row));
        // The labels are centred vertically on the sprite. The first position uses x 265 and the
        // other two x 250, and the (1, 0.5) anchor makes the text end at that x.
        float y = item->spriteSize().height / 2 * designScaleY_;
        item->setLabelPositions(CCPoint(265 * designScaleX_, y), CCPoint(250 * designScaleX_, y),
                                CCPoint(250 * designScaleX_, y));
        if (item->label()) item->label()->setAnchorPoint(CCPoint(1, 0.5f));
        item->setMaxLabelSize(labelBox);
        *l.item = item;
    }

    setFont(getFontName(), 18);
    leftArrow_ = makeImageItem("menus/left_arrow.png", this,
                               menu_selector(TarvekDoravev_GameSelect::previousGame));
    rightArrow_ = makeImageItem("menus/right_arrow.png", this,
                                menu_selector(TarvekDoravev_GameSelect::nextGame));
    if (leftArrow_ == nullptr || rightArrow_ == nullptr) return false;
    leftArrow_->setPosition(designPoint(880, 78));
    rightArrow_->setPosition(designPoint(967, 78));
    mainMenu_->addChild(leftArrow_);
    mainMenu_->addChild(rightArrow_);
    for (int entry : {kEntryLeftArrow, kEntryRightArrow}) {
        KorvathMenuItem& arrow = items_[entry];
        arrow.menuItem = entry == kEntryLeftArrow ? leftArrow_ : rightArrow_;
        arrow.selectedColor = kYellow;
        arrow.pressedColor = kDarkRed;
        arrow.up = kEntryQuit;
        arrow.down = kEntryPicture;
    }

    // currentGame_ already equals the game here, so showGame only whitens that dot.
    showGame(currentGame_);
    popupShown_ = false;
    return true;
}

void TarvekDoravev_GameSelect::onEnterTransitionDidFinish() {
    // Selection opens only after the slide-in, so a press during the transition cannot push the
    // main menu. The cursor then starts on start.
    TvkLayerBase::onEnterTransitionDidFinish();
    selectionAllowed = true;
    highlightItem(kEntryStart, 0, false);
}

void TarvekDoravev_GameSelect::onLeft() {
    // While a popup is open, left and right move between its buttons through the base class;
    // otherwise they change game.
    if (popupShown_)
        KorvathCCLayerBase::onLeft();
    else
        previousGame();
}

void TarvekDoravev_GameSelect::onRight() {
    if (popupShown_)
        KorvathCCLayerBase::onRight();
    else
        nextGame();
}

// Back closes either popup when one is open, and otherwise opens the quit question.
void TarvekDoravev_GameSelect::keyBackClicked() {
    if (popupShown_)
        closeQuitPopup();
    else
        openQuitPopup();
}

void TarvekDoravev_GameSelect::onItemHighlighted(int entry, int cursor, bool playSound) {
    TvkLayerBase::onItemHighlighted(entry, cursor, playSound);
    // A highlighted dot turns white. Unhighlighting restores black only for dots other than the
    // current game's, so the chosen dot stays white.
    if (entry >= kEntryFirstDot && entry < kEntryFirstDot + 3)
        setDotTexture(entry - kEntryFirstDot, whiteDot_);
}

void TarvekDoravev_GameSelect::onItemUnhighlighted(int entry, int cursor) {
    TvkLayerBase::onItemUnhighlighted(entry, cursor);
    if (entry >= kEntryFirstDot && entry < kEntryFirstDot + 3 &&
        entry - kEntryFirstDot != currentGame_)
        setDotTexture(entry - kEntryFirstDot, blackDot_);
}

void TarvekDoravev_GameSelect::setDotTexture(int game, CCTexture2D* texture) {
    // Out-of-range games, missing items and textures that failed to load are ignored.
    if (game < 0 || game > 2 || dots_[game] == nullptr || texture == nullptr) return;
    if (auto* sprite = dynamic_cast<CCSprite*>(dots_[game]->getNormalImage()))
        sprite->setTexture(texture);
}

void TarvekDoravev_GameSelect::showGame(int game) {
    if (game < 0 || game > 2) return;
    // The old dot goes black before the new one goes white, so game == currentGame_ ends white.
    // Callers must update currentGame_ only after this call, because it still reads the old value.
    setDotTexture(currentGame_, blackDot_);
    setDotTexture(game, whiteDot_);
    if (gamePicture_ == nullptr) return;
    if (auto* normal = dynamic_cast<CCSprite*>(gamePicture_->getNormalImage()))
        if (gameTextures_[game]) normal->setTexture(gameTextures_[game]);
    if (auto* roll = dynamic_cast<CCSprite*>(gamePicture_->getSelectedImage())) {
        if (gameRollTextures_[game]) roll->setTexture(gameRollTextures_[game]);
        roll->setPosition(designPoint(kRollOffsetX, kRollOffsetY));
    }
}

void TarvekDoravev_GameSelect::nextGame(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // Wraps around: forward from 2 gives 0, and backward from 0 gives 2.
    int game = currentGame_ + 1 > 2 ? 0 : currentGame_ + 1;
    showGame(game);
    currentGame_ = game;
    // The cursor entry is unhighlighted and highlighted again without sound. On a dot entry this
    // re-runs the dot handlers above against the new currentGame_.
    int entry = cursorEntry(0);
    unhighlightItem(entry, 0);
    highlightItem(entry, 0, false);
}

void TarvekDoravev_GameSelect::previousGame(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    int game = currentGame_ - 1 < 0 ? 2 : currentGame_ - 1;
    showGame(game);
    currentGame_ = game;
    int entry = cursorEntry(0);
    unhighlightItem(entry, 0);
    highlightItem(entry, 0, false);
}

void TarvekDoravev_GameSelect::dotSelected(CCObject* sender) {
    // Only a sender found among entries 10 to 12 counts; any other sender is ignored without a
    // sound.
    int entry = indexOfMenuItem(dynamic_cast<CCMenuItem*>(sender));
    if (entry < kEntryFirstDot || entry >= kEntryFirstDot + 3) return;
    MenuServices::instance().playEffect(kSelectSound);
    int game = entry - kEntryFirstDot;
    showGame(game);
    currentGame_ = game;
}

void TarvekDoravev_GameSelect::chooseGame(CCObject*) {
    if (popupShown_) return;
    MenuServices::instance().playEffect(kSelectSound);
    int game = currentGame_ == 3 ? 0 : currentGame_;
    // The tag is saved before selectGame runs. A non-empty result is treated as an error message
    // and shown instead of leaving.
    settings_->setIntegerForKey("tarvektrilogy_myGameTag", game);
    const std::string error = selectGame(game);
    if (!error.empty()) {
        // The player stays here and sees why; nothing runs, nothing is scored.
        openBootErrorPopup(error);
        return;
    }
    // The main menu is pushed only while selectionAllowed is set. A successful push clears it, so
    // a second start press before the next transition pushes nothing.
    if (selectionAllowed && pushSceneWithId(kSceneMainMenu, 0.3f)) selectionAllowed = false;
}

void TarvekDoravev_GameSelect::openPopupFrame(CCLabelTTF* label) {
    // Any popup nodes still waiting for deferred removal are dropped first, so only one frame,
    // label and popup menu exist.
    removeLeftoverPopup();
    int entry = cursorEntry(0);
    unhighlightItem(entry, 0);
    highlightItem(entry, 0, false);

    // Behind the popup the main menu, picture and title fade to opacity 50 of 255, and the menu
    // and picture stop taking input.
    mainMenu_->setOpacity(50);
    mainMenu_->setEnabled(false);
    gamePicture_->setOpacity(50);
    gamePicture_->setEnabled(false);
    if (titleLabel_) titleLabel_->setOpacity(50);

    if (CCSprite* frame = CCSprite::create("images/tarvek_popup_bkg.png")) {
        frame->setPosition(designPoint(512, kDesignHeight - 344));
        frame->setScaleX(1.2f);
        frame->setScaleY(1.5f);
        frame->setTag(kPopupFrameTag);
        background_->addChild(frame, 5);
    }
    if (label != nullptr) {
        label->setPosition(designPoint(512, kDesignHeight - 336));
        label->setTag(kPopupLabelTag);
        background_->addChild(label, 6);
    }
}

void TarvekDoravev_GameSelect::openBootErrorPopup(const std::string& error) {
    if (popupShown_) return;
    setFont(getFontName(), 10);
    // The board's own words: which file, which size was expected. The text
    // wraps inside the popup's frame.
    CCLabelTTF* label =
        CCLabelTTF::create(error.c_str(), fontName().c_str(), static_cast<float>(fontSize()),
                           CCSize(640 * designScaleX_, 80 * designScaleY_), kCCTextAlignmentCenter);
    openPopupFrame(label);
    // Its box ends above the back button, inside the frame.
    label->setPosition(designPoint(512, kDesignHeight - 300));
    // The popup gets its own menu, tagged for removal, and it becomes the active menu for key
    // navigation.
    BriskoCCMenu* popupMenu = BriskoCCMenu::create(true, nullptr);
    popupMenu->setTag(kPopupMenuTag);
    popupMenu->setPosition(CCPoint(0, 0));
    background_->addChild(popupMenu, 6);
    setMenu(popupMenu);
    setFont(getFontName(), 14);
    Tvk_MenuItem* back = addMenuButton(
        menu_selector(TarvekDoravev_GameSelect::closeQuitPopup), "menus/tarvek_popup_btn_right.png",
        designPoint(512, kDesignHeight - 383), "back_label", nullptr);
    // The single back button takes the "no" slot because setPopupShown highlights that entry. The
    // yes slot is emptied so nothing is reachable beside it.
    items_[kEntryYes] = KorvathMenuItem();
    items_[kEntryNo] = KorvathMenuItem();
    items_[kEntryNo].menuItem = back;
    applyItemColors(kEntryNo);
    bootErrorShown_ = true;
    setPopupShown(true);
}

void TarvekDoravev_GameSelect::openQuitPopup(CCObject*) {
    if (popupShown_) return;
    MenuServices::instance().playEffect(kSelectSound);
    setFont(getFontName(), 14);
    openPopupFrame(createLabel("exit_confirmation"));
    BriskoCCMenu* popupMenu = BriskoCCMenu::create(true, nullptr);
    popupMenu->setTag(kPopupMenuTag);
    popupMenu->setPosition(CCPoint(0, 0));
    background_->addChild(popupMenu, 6);
    setMenu(popupMenu);

    Tvk_MenuItem* yes = addMenuButton(menu_selector(TarvekDoravev_GameSelect::quitGame),
                                      "menus/tarvek_popup_btn_left.png",
                                      designPoint(335, kDesignHeight - 383), "yes", nullptr);
    Tvk_MenuItem* no = addMenuButton(menu_selector(TarvekDoravev_GameSelect::closeQuitPopup),
                                     "menus/tarvek_popup_btn_right.png",
                                     designPoint(672, kDesignHeight - 383), "no", nullptr);
    // Yes and no link only to each other, by right and left.
    items_[kEntryYes] = KorvathMenuItem();
    items_[kEntryYes].menuItem = yes;
    items_[kEntryYes].right = kEntryNo;
    items_[kEntryNo] = KorvathMenuItem();
    items_[kEntryNo].menuItem = no;
    items_[kEntryNo].left = kEntryYes;
    applyItemColors(kEntryYes);
    applyItemColors(kEntryNo);
    bootErrorShown_ = false;
    setPopupShown(true);
}

void TarvekDoravev_GameSelect::setPopupShown(bool shown) {
    mainMenu_->setEnabled(!shown);
    // Popup entries are enabled only while shown and every other entry only while hidden. Each
    // item is reset to the normal colour and scale 1.
    for (int i = 0; i < kEntryCount; ++i) {
        CCMenuItem* item = items_[i].menuItem;
        if (item == nullptr) continue;
        bool popupEntry = i == kEntryYes || i == kEntryNo;
        item->setEnabled(popupEntry ? shown : !shown);
        item->setColor(normalTextColor_);
        item->setScale(1.0f);
    }
    if (shown) {
        // The cursor entry is remembered for closing. The popup opens on "no", so an immediate
        // confirm closes it rather than quitting.
        entryBeforePopup_ = cursorEntry(0);
        highlightItem(kEntryNo, 0, false);
    } else {
        unhighlightItem(cursorEntry(0), 0);
        // -1 means no entry was remembered, and nothing is highlighted.
        if (entryBeforePopup_ >= 0) highlightItem(entryBeforePopup_, 0, false);
    }
    popupShown_ = shown;
}

void TarvekDoravev_GameSelect::closeQuitPopup(CCObject*) {
    if (!popupShown_) return;
    MenuServices::instance().playEffect(kSelectSound);
    mainMenu_->setOpacity(255);
    gamePicture_->setOpacity(255);
    if (titleLabel_) titleLabel_->setOpacity(255);
    mainMenu_->setEnabled(true);
    gamePicture_->setEnabled(true);
    setMenu(mainMenu_);
    setPopupShown(false);
    // Entries 4 and 5 are emptied after setPopupShown, so the popup buttons about to be removed
    // are no longer reachable from the table.
    items_[kEntryYes] = KorvathMenuItem();
    items_[kEntryNo] = KorvathMenuItem();
    // The "no" button may be the item whose action runs now: the popup's
    // nodes go at the next frame.
    if (CCNode* popupMenu = background_->getChildByTag(kPopupMenuTag)) popupMenu->setVisible(false);
    scheduleOnce(schedule_selector(TarvekDoravev_GameSelect::removePopupNodes), 0);
}

void TarvekDoravev_GameSelect::removePopupNodes(float) {
    // popupShown_ is checked again, so a popup reopened before this tick keeps its new nodes.
    if (!popupShown_) removeLeftoverPopup();
}

void TarvekDoravev_GameSelect::removeLeftoverPopup() {
    // Each tag is removed until none is left, in case more than one node carries it.
    for (int tag : {kPopupFrameTag, kPopupLabelTag, kPopupMenuTag})
        while (background_->getChildByTag(tag)) background_->removeChildByTag(tag, true);
}

void TarvekDoravev_GameSelect::quitGame(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    ScreenHooks::instance().quitApplication();
}

}  // namespace menus
