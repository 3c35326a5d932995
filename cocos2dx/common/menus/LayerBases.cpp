/*
 * Provides the shared base for menu screens: an entry table in which each entry links to its up,
 * down, left and right neighbours by index, with one or more cursors that move along those links
 * and highlight, press and activate items. Touches are either pressed directly, when they land on
 * the entry already under cursor 0, or passed on to menu_. The touchForwarded_ flag keeps a
 * touch's later events on the same path as its first. TvkLayerBase adds helpers that build buttons
 * and labels from design coordinates scaled by the background. It also persists the chosen game,
 * starts a game by posting emulator commands before pushing the in-game scene, rebuilds the scene
 * stack and polls for a sign-in result.
 */
#include "cocos2dx/common/menus/LayerBases.h"

#include "Emulator/boards/BoardHelpers.h"
#include "Emulator/boards/BoardRegistry.h"
#include "Emulator/runtime/EmuCommand.h"
#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"

using namespace cocos2d;

namespace menus {
namespace {

// Used only for image items, whose normal colour is the layer's selected text colour, so the
// selected state needs a colour of its own.
const ccColor3B kImageSelectedColor{255, 186, 0};
const ccColor3B kTitleColor{238, 201, 55};
const ccColor3B kPressedLabelColor{97, 0, 0};
constexpr float kTitleFontSize = 15;

// applyItemColors uses this to pick one of two colour pairs for an entry.
bool isImageItem(CCMenuItem* item) {
    return dynamic_cast<CCMenuItemSprite*>(item) != nullptr;
}

// A null, hidden or disabled item is skipped by cursor moves, hit tests and hover.
bool eligible(CCMenuItem* item) {
    return item && item->isVisible() && item->isEnabled();
}

}  // namespace

// --- KorvathCCLayerBase -----------------------------------------------------------

bool KorvathCCLayerBase::init() {
    // One-by-one mode makes the director deliver single touches to the ccTouch* methods below,
    // which either claim or forward them.
    if (!BriskoCCLayer::init()) return false;
    setTouchMode(kCCTouchesOneByOne);
    return true;
}

bool KorvathCCLayerBase::initWithBackground(const char* backgroundName, const CCSize& designSize,
                                            const char* titleKey, const CCPoint& titlePosition) {
    // Not the virtual init: a screen's own init calls this one.
    if (!KorvathCCLayerBase::init()) return false;
    // The pointer to the strings singleton is stored before the background and title are made,
    // because createTitleLabel looks its text up through it.
    strings_ = &shell::StringsLoader::instance();
    // A named background that cannot be loaded fails the whole init; with no name, the screen runs
    // without a background.
    if (backgroundName && setBackground(backgroundName, designSize, 0) == nullptr) {
        menuLog(std::string("screen background not found: ") + backgroundName);
        return false;
    }
    // setBackground already stores designSize_, so it is set here only when no background was
    // requested.
    if (backgroundName == nullptr) designSize_ = designSize;
    if (titleKey) createTitleLabel(titleKey, titlePosition);
    return true;
}

// The design scale is the background's unscaled size over the design size. For example, a bounding
// box 1600 wide at scaleX 2 with a design width of 400 gives 1600 / (2 × 400) = 2. When the sprite
// cannot be made, the old scales stay, designSize_ is still replaced and null is returned.
CCNode* KorvathCCLayerBase::setBackground(const char* name, const CCSize& designSize, int zOrder) {
    CCSprite* background = createFullScreenBackground(name ? name : "");
    if (background) {
        CCRect box = background->boundingBox();
        designScaleX_ = box.size.width / (background->getScaleX() * designSize.width);
        designScaleY_ = box.size.height / (background->getScaleY() * designSize.height);
        addChild(background, zOrder);
        background_ = background;
    }
    designSize_ = designSize;
    return background;
}

void KorvathCCLayerBase::createTitleLabel(const char* key, const CCPoint& position) {
    std::string value = text(key);
    // The title is only parented to the background, so it moves and scales with it.
    titleLabel_ = CCLabelTTF::create(value.c_str(), getTitleFontName().c_str(), kTitleFontSize);
    if (titleLabel_ == nullptr) return;
    titleLabel_->setPosition(designPoint(position.x, position.y));
    titleLabel_->setColor(kTitleColor);
    if (background_) background_->addChild(titleLabel_, 1);
}

// The entry array is only pointed to, not copied, so it must outlive its use by the layer; a null
// array forces the count to 0. Both cursors are cleared because their old indices refer to the
// previous table.
void KorvathCCLayerBase::setItems(KorvathMenuItem* entries, int count) {
    entries_ = entries;
    entryCount_ = entries ? count : 0;
    for (int i = 0; i < entryCount_; ++i) applyItemColors(i);
    cursorEntries_[0] = cursorEntries_[1] = -1;
}

// The disabled colour doubles as the pressed look: pressItem paints it just before activation.
void KorvathCCLayerBase::applyItemColors(int entry) {
    if (!validEntry(entry)) return;
    KorvathMenuItem& e = entries_[entry];
    e.setDisabledColor(pressedTextColor_);
    if (isImageItem(e.menuItem)) {
        e.setNormalColor(selectedTextColor_);
        e.setSelectedColor(kImageSelectedColor);
    } else {
        e.setNormalColor(normalTextColor_);
        e.setSelectedColor(selectedTextColor_);
    }
}

// Returns the first entry holding the item, or -1 when there is none or no table.
int KorvathCCLayerBase::indexOfMenuItem(CCMenuItem* item) const {
    for (int i = 0; entries_ && i < entryCount_; ++i)
        if (entries_[i].menuItem == item) return i;
    return -1;
}

// An unknown direction yields -1, which moveCursor treats as "no neighbour".
int KorvathCCLayerBase::neighbour(const KorvathMenuItem& entry, int direction) {
    switch (direction) {
        case kCursorUp:
            return entry.up;
        case kCursorDown:
            return entry.down;
        case kCursorLeft:
            return entry.left;
        case kCursorRight:
            return entry.right;
        default:
            return -1;
    }
}

// From the cursor's entry, the move follows the link in the direction until it reaches an eligible
// item. For example, with down links 0→1→2→3→0, the cursor on 1 and entry 2 disabled, the search
// goes 2 then 3 and highlights 3. If every other entry is ineligible, the walk returns to 1, the
// loop ends and nothing changes.
void KorvathCCLayerBase::moveCursor(int direction, int cursor) {
    if (cursor < 0 || cursor >= cursorCount_ || entries_ == nullptr || entryCount_ <= 0) return;
    int start = cursorEntries_[cursor];
    int candidate;
    if (validEntry(start)) {
        candidate = neighbour(entries_[start], direction);
        // No link that way: the cursor stays put.
        if (candidate == -1) return;
    } else {
        // With no current entry, the search begins at entry 0 itself, and start is -1 so that
        // entry 0 is never mistaken for the starting point.
        start = -1;
        candidate = 0;
    }
    int skipped = 0;
    // The walk also stops at an invalid index or at an entry without an item, and the final check
    // below then rejects it.
    while (validEntry(candidate) && candidate != start && entries_[candidate].menuItem) {
        if (eligible(entries_[candidate].menuItem)) break;
        candidate = neighbour(entries_[candidate], direction);
        if (++skipped > kMaxSkippedEntries) break;
    }
    // Once kMaxSkippedEntries skips are reached the move is dropped, which bounds the walk when
    // links form a cycle that does not pass through start.
    if (skipped >= kMaxSkippedEntries) candidate = start;
    if (validEntry(candidate) && candidate != start && eligible(entries_[candidate].menuItem))
        highlightItem(candidate, cursor, true);
}

// Returns at once when the cursor is already on this entry. Otherwise the old entry is
// unhighlighted first and the new index is recorded before validation, so passing -1 simply clears
// the cursor.
void KorvathCCLayerBase::highlightItem(int entry, int cursor, bool playSound) {
    if (cursor < 0 || cursor >= cursorCount_ || cursorEntries_[cursor] == entry) return;
    unhighlightItem(cursorEntries_[cursor], cursor);
    cursorEntries_[cursor] = entry;
    if (!validEntry(entry) || entries_[entry].menuItem == nullptr) return;
    CCMenuItem* item = entries_[entry].menuItem;
    item->setColor(entries_[entry].getSelectedColor());
    // selected() is called only on a transition, not again for an item that is already selected.
    if (!item->isSelected()) item->selected();
    onItemHighlighted(entry, cursor, playSound);
}

// The cursor slot is cleared only when the entry is valid and has an item; for an invalid entry
// nothing changes.
void KorvathCCLayerBase::unhighlightItem(int entry, int cursor) {
    if (cursor < 0 || cursor >= cursorCount_) return;
    if (!validEntry(entry) || entries_[entry].menuItem == nullptr) return;
    CCMenuItem* item = entries_[entry].menuItem;
    item->setColor(entries_[entry].getNormalColor());
    item->unselected();
    cursorEntries_[cursor] = -1;
    onItemUnhighlighted(entry, cursor);
}

// Undoes pressItem's disabled-colour look on each cursor's item. Only the two button types known
// here also have their pressed state cleared; any other item gets just the colour.
void KorvathCCLayerBase::restoreHighlightedLook() {
    for (int cursor = 0; cursor < cursorCount_; ++cursor) {
        const int entry = cursorEntries_[cursor];
        if (!validEntry(entry) || entries_[entry].menuItem == nullptr) continue;
        CCMenuItem* item = entries_[entry].menuItem;
        item->setColor(entries_[entry].getSelectedColor());
        if (auto* button = dynamic_cast<Tvk_MenuItem*>(item))
            button->clearPressedLook();
        else if (auto* labelled = dynamic_cast<Tvk_MenuItemSpriteLabel*>(item))
            labelled->clearPressedLook();
    }
}

void KorvathCCLayerBase::pressItem(int entry, int cursor) {
    if (cursor < 0 || cursor >= cursorCount_ || !validEntry(entry)) return;
    if (CCMenuItem* item = entries_[entry].menuItem)
        item->setColor(entries_[entry].getDisabledColor());
    activateItem(entry, cursor);
}

// retain/release keeps the item alive through activate even if its callback removes it from its
// parent or replaces the scene.
void KorvathCCLayerBase::activateItem(int entry, int cursor) {
    if (cursor < 0 || cursor >= cursorCount_ || !validEntry(entry)) return;
    CCMenuItem* item = entries_[entry].menuItem;
    if (item == nullptr) return;
    item->retain();
    item->activate();
    item->release();
}

// The default hook only plays the preselect sound; subclasses can override it to show descriptions
// and the like.
void KorvathCCLayerBase::onItemHighlighted(int, int cursor, bool playSound) {
    if (cursor >= 0 && cursor < cursorCount_ && playSound)
        MenuServices::instance().playEffect(kPreselectSound);
}

// Maps the current player to a cursor slot. A negative player uses cursor 0. For player 1 with one
// cursor, playerToCursor_ gives 0; without it the result is -1 and the input is ignored.
int KorvathCCLayerBase::inputCursor() const {
    int cursor = currentPlayer_;
    if (cursor < 0 || (playerToCursor_ && cursor >= cursorCount_)) cursor = 0;
    return cursor < cursorCount_ ? cursor : -1;
}

void KorvathCCLayerBase::moveFromInput(int direction) {
    int cursor = inputCursor();
    if (cursor >= 0) moveCursor(direction, cursor);
}

// pressItem ignores a cursor with no entry (-1), so validating with nothing highlighted does
// nothing.
void KorvathCCLayerBase::onValidate() {
    int cursor = inputCursor();
    if (cursor >= 0) pressItem(cursorEntries_[cursor], cursor);
}

// Window coordinates are converted to GL space, then into each item's node space and tested
// against its content size, edges included. The first eligible entry in table order wins.
int KorvathCCLayerBase::itemIndexAtPoint(const CCPoint& windowPoint) {
    CCPoint point = CCDirector::sharedDirector()->convertToGL(windowPoint);
    for (int i = 0; entries_ && i < entryCount_; ++i) {
        CCMenuItem* item = entries_[i].menuItem;
        if (!eligible(item)) continue;
        CCPoint local = item->convertToNodeSpace(point);
        CCSize size = item->getContentSize();
        if (local.x >= 0 && local.y >= 0 && local.x <= size.width && local.y <= size.height)
            return i;
    }
    return -1;
}

// Mouse hover always drives cursor 0.
void KorvathCCLayerBase::hoverAt(const CCPoint& windowPoint, bool playSound) {
    int entry = itemIndexAtPoint(windowPoint);
    if (validEntry(entry) && eligible(entries_[entry].menuItem)) highlightItem(entry, 0, playSound);
}

void KorvathCCLayerBase::onMouseMove(const CCPoint& position) {
    if (isVisible() && inputEnabled_) hoverAt(position, true);
}

// A touch is refused when this layer or any ancestor is hidden. A touch on the entry already
// highlighted by cursor 0 is claimed without forwarding, and is pressed in ccTouchEnded only if it
// also ends there. Any other touch is offered to menu_.
bool KorvathCCLayerBase::ccTouchBegan(CCTouch* touch, CCEvent* event) {
    // Reset for each touch so that moves and ends of a touch the menu did not claim are not routed
    // to it.
    touchForwarded_ = false;
    if (!isVisible() || !inputEnabled_) return false;
    for (CCNode* c = getParent(); c; c = c->getParent())
        if (!c->isVisible()) return false;
    int entry = itemIndexAtPoint(touch->getLocationInView());
    if (entry >= 0 && entry == cursorEntries_[0]) return true;
    if (menu_ && menu_->ccTouchBegan(touch, event)) {
        touchForwarded_ = true;
        return true;
    }
    return false;
}

void KorvathCCLayerBase::ccTouchMoved(CCTouch* touch, CCEvent* event) {
    if (touchForwarded_ && menu_) menu_->ccTouchMoved(touch, event);
}

void KorvathCCLayerBase::ccTouchEnded(CCTouch* touch, CCEvent* event) {
    if (touchForwarded_) {
        if (menu_) menu_->ccTouchEnded(touch, event);
        return;
    }
    // A claimed but unforwarded touch presses only if it is released over the same highlighted
    // entry; sliding off cancels it silently.
    int entry = itemIndexAtPoint(touch->getLocationInView());
    if (entry >= 0 && entry == cursorEntries_[0]) pressItem(entry, 0);
}

void KorvathCCLayerBase::ccTouchCancelled(CCTouch* touch, CCEvent* event) {
    if (touchForwarded_ && menu_) menu_->ccTouchCancelled(touch, event);
}

// The button is created with this as target but no selector. The backing sprite shares its
// position and is disabled, so only the button responds. The sprite is added to the menu before
// the button, so at equal z the button draws on top.
void KorvathCCLayerBase::initLabelButton(KorvathMenuItemLabelButton* button,
                                         CCMenuItemSprite* sprite, const char* key,
                                         const CCPoint& position, const char* fontName,
                                         float fontSize) {
    // Without a key the caption starts empty (the caller sets its text).
    const std::string value = key != nullptr ? text(key) : std::string();
    CCLabelTTF* label = CCLabelTTF::create(value.c_str(), fontName, fontSize);
    button->initWithLabel(label, this, nullptr);
    button->autorelease();
    CCPoint at = designPoint(position.x, position.y);
    button->setPosition(at);
    if (sprite) sprite->setPosition(at);
    if (label) label->setColor(normalTextColor_);
    button->setSpriteItem(sprite);
    if (sprite) sprite->setEnabled(false);
    if (menu_) {
        if (sprite) menu_->addChild(sprite, 1);
        menu_->addChild(button, 1);
    }
}

// Both objects are created with new. A missing image releases the sprite and the button is built
// without one. The button is autoreleased inside initLabelButton.
KorvathMenuItemLabelButton* KorvathCCLayerBase::createLabelButton(const char* imageName,
                                                                  const char* key,
                                                                  const CCPoint& position,
                                                                  const char* fontName,
                                                                  float fontSize) {
    auto* button = new KorvathMenuItemLabelButton();
    auto* sprite = new CCMenuItemSprite();
    if (initMenuItemSpriteFromName(sprite, imageName ? imageName : "", this, nullptr)) {
        sprite->autorelease();
    } else {
        sprite->release();
        sprite = nullptr;
    }
    initLabelButton(button, sprite, key, position, fontName, fontSize);
    return button;
}

// --- TvkLayerBase ----------------------------------------------------------------------

TvkLayerBase::TvkLayerBase() : settings_(&shell::settingsStore()) {
    // All three text colours start white; screens set their own before calling setItems, because
    // setItems applies them to every entry.
    normalTextColor_ = selectedTextColor_ = pressedTextColor_ = ccColor3B{255, 255, 255};
}

// On arrival, any stale highlight is cleared and the entry under the last known mouse position is
// re-highlighted without sound.
void TvkLayerBase::onEnterTransitionDidFinish() {
    BriskoCCLayer::onEnterTransitionDidFinish();
    unhighlightItem(cursorEntries_[0], 0);
    cursorEntries_[0] = -1;
    hoverAt(MenuServices::instance().lastMousePosition, false);
}

void TvkLayerBase::onBack() {
    MenuServices::instance().playEffect(kSelectSound);
    // Input is disabled first so that no further touch or key reaches the screen while the scene
    // pops.
    setInputEnabled(false);
    CCDirector::sharedDirector()->popScene();
}

void TvkLayerBase::layoutTitleLabel() {
    if (titleLabel_ == nullptr) return;
    // The base size is restored before fitLabel, so repeated layouts start from the same size
    // rather than from a size fitted earlier.
    titleLabel_->setFontSize(kTitleFontSize);
    fitLabel(titleLabel_, 415, designSize_.height - 39, designScaleX_, designScaleY_);
}

// Takes ownership of a freshly created item: on failure it is released and null is returned; on
// success it is autoreleased. With a caption, the label found by kCaptionTag sets the base font
// size (truncated to int) and the button's content size becomes the label's maximum.
Tvk_MenuItem* TvkLayerBase::setUpMenuButton(Tvk_MenuItem* item, SEL_MenuHandler selector,
                                            const char* imageName, const CCPoint& position,
                                            const char* captionKey) {
    bool ok = captionKey
                  ? initMenuButtonWithCaption(selector, item, imageName, captionKey) != nullptr
                  : initMenuItemSpriteFromName(item, imageName ? imageName : "", this, selector) !=
                        nullptr;
    if (!ok) {
        menuLog(std::string("menu button image not found: ") + (imageName ? imageName : ""));
        item->release();
        return nullptr;
    }
    item->autorelease();
    item->setPosition(position);
    if (captionKey) {
        auto* caption = dynamic_cast<CCLabelTTF*>(item->getChildByTag(kCaptionTag));
        item->setCaptionLabel(caption);
        if (caption) item->setBaseFontSize(static_cast<int>(caption->getFontSize()));
        item->setMaxLabelSize(item->getContentSize());
    }
    return item;
}

Tvk_MenuItem* TvkLayerBase::addMenuButton(SEL_MenuHandler selector, const char* imageName,
                                          const CCPoint& position, const char* captionKey,
                                          const char* secondKey) {
    Tvk_MenuItem* item =
        setUpMenuButton(new Tvk_MenuItem(), selector, imageName, position, captionKey);
    if (item == nullptr) return nullptr;
    // A second label anchors the caption at its bottom-left corner, and the maximum label size is
    // taken again after the child is added.
    if (secondKey) {
        CCLabelTTF* second = createLabel(secondKey);
        if (second) {
            if (item->captionLabel()) item->captionLabel()->setAnchorPoint(CCPoint(0, 0));
            item->setSecondLabel(second);
            item->addChild(second);
            item->setMaxLabelSize(item->getContentSize());
        }
    }
    if (menu_) menu_->addChild(item);
    return item;
}

// The row is measured down from the top of the design size, and the label x is scaled while its y
// is centred on the sprite. Up and down links wrap within first..last: with first 2 and last 5,
// entry 2 has up 5 and down 3, entry 5 has down 2, and left and right are -1.
Tvk_MenuItemSpriteLabel* TvkLayerBase::addLabeledMenuItem(int entry, SEL_MenuHandler selector,
                                                          const char* imageName,
                                                          const char* labelKey, float labelX,
                                                          float row, int first, int last) {
    CCLabelTTF* label = createLabel(labelKey);
    auto* sprite = new CCMenuItemSprite();
    // The sprite has no target, because the wrapping item created below carries the selector.
    if (!initMenuItemSpriteFromName(sprite, imageName ? imageName : "", nullptr, nullptr)) {
        sprite->release();
        menuLog(std::string("menu item image not found: ") + (imageName ? imageName : ""));
        return nullptr;
    }
    sprite->autorelease();
    Tvk_MenuItemSpriteLabel* item = Tvk_MenuItemSpriteLabel::create(this, selector, sprite, label);
    if (item == nullptr) return nullptr;
    item->setAnchorPoint(CCPoint(0, 0.5f));
    item->setPosition(designPoint(0, designSize_.height - row));
    item->setActivationDelay(0.05f);
    item->setMoveDuration(0.1f);
    if (label) label->setAnchorPoint(CCPoint(0, 0.5f));
    CCPoint at(labelX * designScaleX_, item->spriteSize().height / 2 * designScaleY_);
    item->setLabelPositions(at, at, at);
    item->setNormalLabelColor(normalTextColor_);
    item->setSelectedLabelColor(selectedTextColor_);
    item->setPressedLabelColor(kPressedLabelColor);
    if (label) label->setColor(normalTextColor_);
    if (validEntry(entry)) {
        KorvathMenuItem& e = entries_[entry];
        e.menuItem = item;
        e.descriptionKey = nullptr;
        e.up = entry == first ? last : entry - 1;
        e.down = entry == last ? first : entry + 1;
        e.left = e.right = -1;
    }
    if (menu_) menu_->addChild(item);
    return item;
}

// Same as addLabeledMenuItem, but the item sits at itemX, and the selected and pressed states move
// the label to selectedLabelX.
Tvk_MenuItemSpriteLabel* TvkLayerBase::addLabeledMenuItemAt(int entry, SEL_MenuHandler selector,
                                                            const char* imageName,
                                                            const char* labelKey, float labelX,
                                                            float row, int first, int last,
                                                            float selectedLabelX, float itemX) {
    Tvk_MenuItemSpriteLabel* item =
        addLabeledMenuItem(entry, selector, imageName, labelKey, labelX, row, first, last);
    if (item == nullptr) return nullptr;
    item->setPosition(designPoint(itemX, designSize_.height - row));
    float y = item->spriteSize().height / 2 * designScaleY_;
    item->setLabelPositions(CCPoint(labelX * designScaleX_, y),
                            CCPoint(selectedLabelX * designScaleX_, y),
                            CCPoint(selectedLabelX * designScaleX_, y));
    return item;
}

Tvk_AutoResizeLabel* TvkLayerBase::createAutoResizeLabel(const char* key, const CCPoint& position,
                                                         const CCSize& maxSize) {
    return createAutoResizeTextLabel(text(key), position, maxSize);
}

Tvk_AutoResizeLabel* TvkLayerBase::createAutoResizeTextLabel(const std::string& value,
                                                             const CCPoint& position,
                                                             const CCSize& maxSize) {
    Tvk_AutoResizeLabel* label = Tvk_AutoResizeLabel::create(value.c_str(), fontName_.c_str(),
                                                             static_cast<float>(fontSize_));
    if (label == nullptr) return nullptr;
    label->setBaseFontSize(fontSize_);
    // A zero width or height in maxSize means the label's own initial content size is used as the
    // limit.
    label->setMaxSize(maxSize.width == 0 || maxSize.height == 0 ? label->getContentSize()
                                                                : maxSize);
    label->setPosition(position);
    return label;
}

// --- Game selection and start ----------------------------------------------------------

std::string TvkLayerBase::selectGame(int game) {
    // The tag is saved and flushed before the board is built, so it persists even if booting
    // fails.
    shell::ISettingsStore& settings = shell::settingsStore();
    settings.setIntegerForKey("tarvektrilogy_gameTag", game);
    settings.flush();
    const emu::BoardInfo* info = emu::boardByIndex(game);
    if (info != nullptr) {
        emu::setCurrentGameCode(info->gameCode);
        // The game configuration's code: the HUD reads the chosen board's
        // values (timer, scores, lives) by it.
        shell::gameConfig().currentGame.store(info->gameCode);
    }
    MenuServices& services = MenuServices::instance();
    std::unique_ptr<emu::Board> board =
        info != nullptr && services.createBoard ? services.createBoard(game) : nullptr;
    // An unavailable board is logged but also returns an empty string, the same as a boot without
    // error. Messages number games from 1, so index 0 appears as "game 1".
    if (board == nullptr) {
        menuLog("select game: the board of game " + std::to_string(game + 1) + " is not available");
        return {};
    }
    services.bootBoard(std::move(board), info->name);
    // A non-empty boot error is both logged and returned to the caller.
    std::string error = services.bootError ? services.bootError() : std::string();
    if (!error.empty()) menuLog("select game: game " + std::to_string(game + 1) + ": " + error);
    return error;
}

void TvkLayerBase::startGame(bool firstPlayer) {
    shell::ISettingsStore& settings = shell::settingsStore();
    MenuServices& services = MenuServices::instance();
    int game = settings.getIntegerForKey("tarvektrilogy_gameTag", 0);
    int mode = settings.getIntegerForKey("tarvektrilogy_modeChosen", 0);
    int difficulty = settings.getIntegerForKey("difficulty", 0);
    bool hdMusic = settings.getBoolForKey("tarvektrilogy_hdmusic", true);
    // Mode 1 uses the saved mission as the stage; every other mode is arcade and starts at stage
    // 1.
    bool arcade = mode != 1;
    int stage = arcade ? 1 : settings.getIntegerForKey("tarvektrilogy_mission", 0);

    // The HUD is prepared and the player count is stored before the scene check below, so both
    // happen even when no game starts.
    services.prepareHud();

    bool multiLocal = settings.getBoolForKey("multiLocal", false);
    settings.setIntegerForKey("nb_simultaneous_players", multiLocal ? 2 : 1);

    // The in-game scene is built before anything is posted: when it cannot be
    // built, no game starts and the current screen stays.
    CCScene* emuScene = createSceneWithId(kSceneEmu);
    if (emuScene == nullptr) {
        menuLog("start game: the in-game scene could not be built; no game started");
        return;
    }

    if (multiLocal) {
        services.post(std::make_unique<emu::EmulatorStartLocalMultiPlayerCmd>());
        services.setGameMode(8);
    }

    bool twoPlayer = services.hostTwoPlayer();
    // Only the first player posts credits, difficulty (the stored value minus one), stage and,
    // when hosting two players, the game choice; the second player posts only its own character
    // select.
    if (firstPlayer) {
        services.post(std::make_unique<emu::EmulatorSetNbCreditsCmd>(
            settings.getIntegerForKey("credits", 0)));
        services.post(std::make_unique<emu::EmulatorSetDifficultyCmd>(difficulty - 1));
        services.post(std::make_unique<emu::EmulatorStageSelectCmd>(stage));
        if (twoPlayer) {
            services.post(std::make_unique<emu::EmulatorCharacterSelectCmd>(0, 0, false, 1));
            services.post(std::make_unique<emu::EmulatorGameChoiceCmd>(game));
        }
    } else if (twoPlayer) {
        services.post(std::make_unique<emu::EmulatorCharacterSelectCmd>(1, 0, false, 2));
    }

    BoardStartOptions options;
    options.game = game;
    options.arcade = arcade;
    options.hdMusic = hdMusic;
    // The stored high score is raised to at least 20000 before it is passed to the board.
    options.highScore = std::max(settings.getIntegerForKey("tarvek1_hiscore", 20000), 20000);
    services.post(std::make_unique<BoardStartOptionsCmd>(options));

    // The scene is pushed last, after every command for the start has been posted.
    menus::pushScene(emuScene);
}

void TvkLayerBase::returnToMainMenu() {
    shell::ISettingsStore& settings = shell::settingsStore();
    int tag = settings.getIntegerForKey("tarvektrilogy_gameTag", 0);
    int myTag = settings.getIntegerForKey("tarvektrilogy_myGameTag", tag);
    // When the running game is not this app's own game and play did not come from the emulator
    // scene, the own game is selected again first.
    if (tag != myTag && !settings.getBoolForKey("comeFromEmuScene", false)) selectGame(myTag);

    CCScene* gameSelect = createSceneWithId(kSceneGameSelect);
    // If game select cannot be built, the scene stack is left untouched.
    if (gameSelect == nullptr) {
        menuLog("return to the main menu: the game-select screen could not be built");
        return;
    }
    CCScene* mainMenu = createSceneWithId(kSceneMainMenu);
    CCDirector* director = CCDirector::sharedDirector();
    // Leaves game select as the root with the main menu above it, so backing out of the main menu
    // lands on game select.
    director->popToRootScene();
    director->replaceScene(gameSelect);
    if (mainMenu)
        director->pushScene(mainMenu);
    else
        menuLog("return to the main menu: the main menu could not be built; game select shown");
}

// Builds the stack game select, main menu, then the emulator scene paused when coming from it, and
// settings on top.
void TvkLayerBase::rebuildMenuStack() {
    returnToMainMenu();
    shell::ISettingsStore& settings = shell::settingsStore();
    if (settings.getBoolForKey("comeFromEmuScene", false)) {
        settings.setBoolForKey("pauseGame", true);
        settings.flush();
        pushSceneWithId(kSceneEmu);
    }
    pushSceneWithId(kSceneSettings);
}

void TvkLayerBase::stopGameSounds() {
    int tag = shell::settingsStore().getIntegerForKey("tarvektrilogy_gameTag", 0);
    // Only game tags 0 to 2 stop the emulator's sound channels.
    if (tag >= 0 && tag <= 2) emu::stopEmulatorSoundChannels();
}

// --- Online results ---------------------------------------------------------------------

void TvkLayerBase::requestSignIn() {
    // The previous result is cleared first so update cannot take a stale one; update then polls
    // once per frame.
    ZentraResults::instance().clear();
    postZentraSignIn();
    scheduleUpdate();
}

void TvkLayerBase::update(float) {
    bool success = false;
    std::string message;
    // Polling ends at the first result: the update is unscheduled before the handler runs, so the
    // handler is called once per request.
    if (ZentraResults::instance().takeSignInResult(success, message)) {
        unscheduleUpdate();
        onSignInFinished(success, message);
    }
}

}  // namespace menus
