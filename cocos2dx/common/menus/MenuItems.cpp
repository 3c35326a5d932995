/*
 * Gives the screens' menu and its items their touch, selection and press behaviour. BriskoCCMenu
 * picks the first enabled child under a new touch, follows the finger while it moves, plays the
 * select sound when the touch ends and keeps the last selection so that the next touch can
 * unselect it. Tvk_MenuItem and Tvk_MenuItemSpriteLabel share one cycle: selected and unselected
 * recolour the labels, activate shows a pressed look and reaches the handler through doActivate
 * after activationDelay_, and clearPressedLook restores the look when the screen stays. Labels are
 * refit by resetting them to a base font size before fitLabel shrinks them into a box.
 */
#include "cocos2dx/common/menus/MenuItems.h"

#include <cstdarg>
#include <vector>

#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/MenuServices.h"

using namespace cocos2d;

namespace menus {
namespace {

// Colours set by setEnabled in both item classes, in place of any configured label colour: white
// when enabled, grey when disabled.
const ccColor3B kEnabledLabel{255, 255, 255};
const ccColor3B kDisabledLabel{126, 126, 126};

// Hit test in the node's own space with inclusive edges: for a 100 by 40 item, a touch at local
// (100, 40) hits and one at (-1, 10) misses.
bool rectContains(CCNode* node, CCTouch* touch) {
    CCPoint local = node->convertToNodeSpace(touch->getLocation());
    CCSize size = node->getContentSize();
    return local.x >= 0 && local.y >= 0 && local.x <= size.width && local.y <= size.height;
}

}  // namespace

// --- BriskoCCMenu -------------------------------------------------------------

BriskoCCMenu* BriskoCCMenu::create(bool horizontal, CCMenuItem* first, ...) {
    // Gathers the variadic items up to the first null; a null first argument gives an empty menu
    // and reads no variadic arguments.
    std::vector<CCMenuItem*> items;
    if (first) {
        items.push_back(first);
        va_list args;
        va_start(args, first);
        while (CCMenuItem* item = va_arg(args, CCMenuItem*)) items.push_back(item);
        va_end(args);
    }
    // On failure the raw object is deleted, since it has not yet been handed to the autorelease
    // pool.
    auto* menu = new BriskoCCMenu();
    menu->horizontal_ = horizontal;
    if (!menu->initWithItems(items)) {
        delete menu;
        return nullptr;
    }
    menu->autorelease();
    return menu;
}

bool BriskoCCMenu::ccTouchBegan(CCTouch* touch, CCEvent*) {
    // Refuses the touch, leaving it to other handlers, while a touch is already tracked, while the
    // menu is disabled, or while it or any ancestor is hidden; a menu inside a hidden popup
    // therefore takes no touches.
    if (state_ != kCCMenuStateWaiting || !isVisible() || !enabled_) return false;
    for (CCNode* c = getParent(); c; c = c->getParent())
        if (!c->isVisible()) return false;
    // The engine forgets its selection when a touch ends; the menu keeps the
    // last one so that a new touch can unselect it. Only a current child counts.
    previousSelection_ = selectedItem_ ? selectedItem_ : lastSelection_;
    lastSelection_ = nullptr;
    // The remembered items are not retained: one that now has another parent is dropped here
    // instead of being unselected.
    if (previousSelection_ && previousSelection_->getParent() != this) previousSelection_ = nullptr;
    selectedItem_ = nullptr;
    // Children are tested in child order and the first enabled hit wins, so of two overlapping
    // items the earlier child is chosen.
    for (CCNode* child : getChildren()) {
        auto* item = dynamic_cast<CCMenuItem*>(child);
        if (item && item->isEnabled() && rectContains(item, touch)) {
            selectedItem_ = item;
            break;
        }
    }
    if (selectedItem_) {
        state_ = kCCMenuStateTrackingTouch;
        selectedItem_->selected();
    }
    // The old highlight is unselected after the new one is set and only when it differs, so
    // touching the already highlighted item keeps it selected.
    if (previousSelection_ && previousSelection_->isEnabled() &&
        previousSelection_ != selectedItem_)
        previousSelection_->unselected();
    // True claims the touch, so its moved and ended events come to this menu; a touch on empty
    // space is left to others.
    return selectedItem_ != nullptr;
}

// Moving onto another item moves the highlight; moving off every item leaves no selection, so
// lifting the finger there activates nothing.
void BriskoCCMenu::ccTouchMoved(CCTouch* touch, CCEvent*) {
    if (state_ != kCCMenuStateTrackingTouch) return;
    CCMenuItem* current = itemForTouch(touch);
    if (current == selectedItem_) return;
    if (selectedItem_) selectedItem_->unselected();
    selectedItem_ = current;
    if (selectedItem_) selectedItem_->selected();
}

// The sound plays for every claimed touch that ends, even one released away from any item;
// lastSelection_ records the item the touch ends on before the engine handler unselects and
// activates it.
void BriskoCCMenu::ccTouchEnded(CCTouch* touch, CCEvent* event) {
    MenuServices::instance().playEffect(kSelectSound);
    lastSelection_ = selectedItem_;
    CCMenu::ccTouchEnded(touch, event);
}

// Clears the unretained selection pointers before the removal can free the child, so ccTouchBegan
// never reaches a removed item.
void BriskoCCMenu::removeChild(CCNode* child, bool cleanup) {
    if (child == lastSelection_) lastSelection_ = nullptr;
    if (child == previousSelection_) previousSelection_ = nullptr;
    CCMenu::removeChild(child, cleanup);
}

// Same clearing as removeChild, for a removal of every child.
void BriskoCCMenu::removeAllChildrenWithCleanup(bool cleanup) {
    lastSelection_ = previousSelection_ = nullptr;
    CCMenu::removeAllChildrenWithCleanup(cleanup);
}

// --- Tvk_MenuItem ---------------------------------------------------------------

void Tvk_MenuItem::colourLabels(const ccColor3B& color) {
    if (label_) label_->setColor(color);
    if (secondLabel_) secondLabel_->setColor(color);
}

void Tvk_MenuItem::hidePressedImage() {
    if (pressedImage_) pressedImage_->setVisible(false);
}

// A press on a disabled item does nothing. A pressed image, when set, is shown alone by hiding the
// other three images.
void Tvk_MenuItem::activate() {
    if (!enabled_) return;
    colourLabels(pressedLabelColor_);
    if (pressedImage_) {
        pressedImage_->setVisible(true);
        if (normalImage_) normalImage_->setVisible(false);
        if (selectedImage_) selectedImage_->setVisible(false);
        if (disabledImage_) disabledImage_->setVisible(false);
    }
    // Stopping all actions cancels a delayed activation still waiting, so two presses within the
    // delay restart the wait and the handler runs once; with the default 0.05 seconds the pressed
    // colour stays on screen that long first.
    stopAllActions();
    if (activationDelay_ > 0) {
        runAction(CCSequence::create(
            CCDelayTime::create(activationDelay_),
            CCCallFunc::create(this, callfunc_selector(Tvk_MenuItem::doActivate)), nullptr));
    } else {
        doActivate();
    }
}

// Runs the engine's activation, which calls the target's handler, after the pressed look was set.
void Tvk_MenuItem::doActivate() {
    CCMenuItem::activate();
}

// Reapplies the sprite's selected or normal image through the base class, past this class's early
// return for an already selected item, then the matching label colour.
void Tvk_MenuItem::clearPressedLook() {
    if (!enabled_) return;
    if (selected_)
        CCMenuItemSprite::selected();
    else
        CCMenuItemSprite::unselected();
    colourLabels(selected_ ? selectedLabelColor_ : normalLabelColor_);
    hidePressedImage();
}

// Returns early when already selected, so repeated highlights apply nothing; the pressed image is
// hidden in case a press left it showing.
void Tvk_MenuItem::selected() {
    if (!enabled_ || selected_) return;
    CCMenuItemSprite::selected();
    colourLabels(selectedLabelColor_);
    hidePressedImage();
}

// Has no already-unselected check, so unselecting twice reapplies the normal look.
void Tvk_MenuItem::unselected() {
    if (!enabled_) return;
    CCMenuItemSprite::unselected();
    colourLabels(normalLabelColor_);
    hidePressedImage();
}

// Unlike the other state calls, runs for disabled items too.
void Tvk_MenuItem::setEnabled(bool enabled) {
    CCMenuItemSprite::setEnabled(enabled);
    colourLabels(enabled ? kEnabledLabel : kDisabledLabel);
}

// Skips fitting without a label, a base font size of at least 1 or a box width. Resetting to the
// base size first lets a label that shrank for long text grow back: base 24 shrunk to 16 returns
// to 24 before refitting.
void Tvk_MenuItem::fitOne(CCLabelTTF* label) {
    if (label == nullptr || baseFontSize_ < 1 || maxLabelSize_.width <= 0) return;
    label->setFontSize(static_cast<float>(baseFontSize_));
    fitLabel(label, maxLabelSize_.width, maxLabelSize_.height, 1.0f, 1.0f);
}

// Null text becomes an empty string; the label is refit after every change.
void Tvk_MenuItem::setLabelText(const char* text) {
    if (label_ == nullptr) return;
    label_->setString(text ? text : "");
    fitOne(label_);
}

void Tvk_MenuItem::setSecondLabelText(const char* text) {
    if (secondLabel_ == nullptr) return;
    secondLabel_->setString(text ? text : "");
    fitOne(secondLabel_);
}

void Tvk_MenuItem::setMaxLabelSize(const CCSize& size) {
    maxLabelSize_ = size;
    fitOne(label_);
    fitOne(secondLabel_);
}

// The new node is added before the old one is removed; the item takes the pressed image's content
// size, and labels that are children of this item are raised to z 1 above it. Null removes the old
// image and keeps the current size.
void Tvk_MenuItem::setPressedImage(CCNode* node) {
    if (node == pressedImage_) return;
    if (node) {
        addChild(node, 0, kPressedImageTag);
        node->setPosition(CCPoint(0, 0));
    }
    if (pressedImage_) removeChild(pressedImage_, true);
    pressedImage_ = node;
    if (node) {
        setContentSize(node->getContentSize());
        node->setVisible(false);
    }
    if (label_ && label_->getParent() == this) reorderChild(label_, 1);
    if (secondLabel_ && secondLabel_->getParent() == this) reorderChild(secondLabel_, 1);
}

// --- Tvk_MenuItemSpriteLabel -------------------------------------------------------

Tvk_MenuItemSpriteLabel* Tvk_MenuItemSpriteLabel::create(CCObject* target, SEL_MenuHandler selector,
                                                         CCMenuItemSprite* sprite,
                                                         CCLabelTTF* label) {
    // The sprite is set before the label so that setLabel fits the label into the sprite's size.
    auto* item = new Tvk_MenuItemSpriteLabel();
    if (!item->initWithTarget(target, selector)) {
        delete item;
        return nullptr;
    }
    item->setSprite(sprite);
    item->setLabel(label);
    item->autorelease();
    return item;
}

// Anchor (0, 0) puts the sprite's corner at the item's origin; the item's content size and the
// label box follow the sprite. Null removes the old sprite and leaves both sizes as they were.
void Tvk_MenuItemSpriteLabel::setSprite(CCMenuItemSprite* sprite) {
    if (sprite == sprite_) return;
    if (sprite) {
        addChild(sprite);
        sprite->setAnchorPoint(CCPoint(0, 0));
        setContentSize(sprite->getContentSize());
        maxLabelSize_ = sprite->getContentSize();
        // The picture's size in pixels: the screens place the label at half
        // of it times their design scale, which already holds the content
        // scale (a picture of 40 pixels is 20 points high at scale 2).
        CCNode* normal = sprite->getNormalImage();
        const CCSize points = normal ? normal->getContentSize() : sprite->getContentSize();
        const float scale = CCDirector::sharedDirector()->getContentScaleFactor();
        spriteSize_ = CCSize(points.width * scale, points.height * scale);
    }
    if (sprite_) removeChild(sprite_, true);
    sprite_ = sprite;
}

// The base font size is the label's current size truncated, so 18.7 becomes 18; the label is then
// fit into the current box, and left as it is while the box has no width.
void Tvk_MenuItemSpriteLabel::setLabel(CCLabelTTF* label) {
    if (label == label_) return;
    if (label) {
        addChild(label);
        label->setAnchorPoint(CCPoint(0, 0));
        baseFontSize_ = static_cast<int>(label->getFontSize());
    }
    if (label_) removeChild(label_, true);
    label_ = label;
    setMaxLabelSize(maxLabelSize_);
}

void Tvk_MenuItemSpriteLabel::setMaxLabelSize(const CCSize& size) {
    maxLabelSize_ = size;
    if (label_ == nullptr || baseFontSize_ < 1 || size.width <= 0) return;
    label_->setFontSize(static_cast<float>(baseFontSize_));
    fitLabel(label_, size.width, size.height, 1.0f, 1.0f);
}

// Only the normal and selected places apply now, by the current selection; the pressed place waits
// for activate.
void Tvk_MenuItemSpriteLabel::setLabelPositions(const CCPoint& normal, const CCPoint& selected,
                                                const CCPoint& pressed) {
    normalPosition_ = normal;
    selectedPosition_ = selected;
    pressedPosition_ = pressed;
    if (label_) label_->setPosition(selected_ ? selectedPosition_ : normalPosition_);
}

// Stops only the previous slide, by its tag, so the newer target wins; a move duration of 0 jumps
// at once.
void Tvk_MenuItemSpriteLabel::slideTo(const CCPoint& position) {
    if (label_ == nullptr) return;
    if (moveDuration_ > 0) {
        label_->stopActionByTag(kSlideActionTag);
        CCAction* move = CCMoveTo::create(moveDuration_, position);
        move->setTag(kSlideActionTag);
        label_->runAction(move);
    } else {
        label_->setPosition(position);
    }
}

// The label jumps to the pressed place and colour, cancelling any slide, before the optional
// delay; with the default delay of 0 the handler runs at once.
void Tvk_MenuItemSpriteLabel::activate() {
    if (!enabled_) return;
    if (label_) {
        label_->stopAllActions();
        label_->setPosition(pressedPosition_);
        label_->setColor(pressedLabelColor_);
    }
    stopAllActions();
    if (activationDelay_ > 0) {
        runAction(CCSequence::create(
            CCDelayTime::create(activationDelay_),
            CCCallFunc::create(this, callfunc_selector(Tvk_MenuItemSpriteLabel::doActivate)),
            nullptr));
    } else {
        doActivate();
    }
}

void Tvk_MenuItemSpriteLabel::doActivate() {
    CCMenuItem::activate();
}

// Does nothing for a disabled item or one without a label; the sprite's image is left as it is.
void Tvk_MenuItemSpriteLabel::clearPressedLook() {
    if (!enabled_ || label_ == nullptr) return;
    label_->stopActionByTag(kSlideActionTag);
    label_->setPosition(selected_ ? selectedPosition_ : normalPosition_);
    label_->setColor(selected_ ? selectedLabelColor_ : normalLabelColor_);
}

// The base call sets selected_, which makes later calls return early; the sprite item is selected
// too so its image follows.
void Tvk_MenuItemSpriteLabel::selected() {
    if (!enabled_ || selected_) return;
    CCMenuItem::selected();
    if (sprite_) sprite_->selected();
    if (label_) label_->setColor(selectedLabelColor_);
    slideTo(selectedPosition_);
}

void Tvk_MenuItemSpriteLabel::unselected() {
    if (!enabled_) return;
    CCMenuItem::unselected();
    if (sprite_) sprite_->unselected();
    if (label_) label_->setColor(normalLabelColor_);
    slideTo(normalPosition_);
}

// Colours only the label; the sprite item keeps its own enabled state.
void Tvk_MenuItemSpriteLabel::setEnabled(bool enabled) {
    CCMenuItem::setEnabled(enabled);
    if (label_) label_->setColor(enabled ? kEnabledLabel : kDisabledLabel);
}

// --- KorvathMenuItemLabelButton --------------------------------------------------------

void KorvathMenuItemLabelButton::selected() {
    // Skips the engine's selected handling when the item is already selected.
    if (!selected_) CCMenuItemLabel::selected();
}

// Tag, scale and visibility are copied to the companion sprite item so both change together.
void KorvathMenuItemLabelButton::setTag(int tag) {
    CCMenuItemLabel::setTag(tag);
    if (spriteItem_) spriteItem_->setTag(tag);
}

void KorvathMenuItemLabelButton::setScale(float scale) {
    CCMenuItemLabel::setScale(scale);
    if (spriteItem_) spriteItem_->setScale(scale);
}

void KorvathMenuItemLabelButton::setVisible(bool visible) {
    CCMenuItemLabel::setVisible(visible);
    if (spriteItem_) spriteItem_->setVisible(visible);
}

void KorvathMenuItemLabelButton::setEnabled(bool enabled) {
    CCMenuItemLabel::setEnabled(enabled);
}

// --- Tvk_AutoResizeLabel -------------------------------------------------------------

Tvk_AutoResizeLabel* Tvk_AutoResizeLabel::create(const char* text, const char* fontName,
                                                 float fontSize) {
    auto* label = new Tvk_AutoResizeLabel();
    if (!label->initWithString(text, fontName, fontSize)) {
        delete label;
        return nullptr;
    }
    label->autorelease();
    return label;
}

// Does nothing until setBaseFontSize gives a positive size and setMaxSize a positive width; create
// sets neither.
void Tvk_AutoResizeLabel::refit() {
    if (baseFontSize_ <= 0 || maxSize_.width <= 0) return;
    setFontSize(static_cast<float>(baseFontSize_));
    fitLabel(this, maxSize_.width, maxSize_.height, 1.0f, 1.0f);
}

// Each new text is refit to the box.
void Tvk_AutoResizeLabel::setString(const char* text) {
    CCLabelTTF::setString(text);
    refit();
}

void Tvk_AutoResizeLabel::setMaxSize(const CCSize& size) {
    maxSize_ = size;
    refit();
}

}  // namespace menus
