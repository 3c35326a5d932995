/*
 * Menus and menu items. A CCMenu is a full-window layer that accepts only CCMenuItem children and
 * claims single touches at kCCMenuHandlerPriority. When a touch begins it hit-tests the visible,
 * enabled items and tracks the one that was hit. Moves switch the selection as the finger crosses
 * items, and when the touch ends the tracked item is unselected and activated, which calls its
 * target's selector. Sprite items switch visibility among their normal, selected and disabled
 * image children. Label items zoom their label while selected and grey it while disabled.
 * selectedItem_ and state_ are reset whenever the tracked item is removed or the menu exits
 * mid-touch.
 */
#include "platform/cocos2d/CCMenu.h"

#include <cstdarg>

#include "platform/cocos2d/CCAction.h"
#include "platform/cocos2d/CCDirector.h"

namespace cocos2d {

namespace {
// Tags for the normal, selected and disabled image children of a sprite item.
constexpr int kNormalTag = 0x1;
constexpr int kSelectedTag = 0x2;
constexpr int kDisableTag = 0x3;
// Tag for a label item's zoom action, so a new select or unselect can find and stop the one
// already running.
constexpr int kZoomActionTag = static_cast<int>(0xc0c05002u);
}  // namespace

// CCMenuItem

CCMenuItem::~CCMenuItem() = default;

CCMenuItem* CCMenuItem::create() {
    return create(nullptr, nullptr);
}

CCMenuItem* CCMenuItem::create(CCObject* target, SEL_MenuHandler selector) {
    auto* item = new CCMenuItem();
    // initWithTarget always returns true, so this factory has no failure path.
    item->initWithTarget(target, selector);
    item->autorelease();
    return item;
}

bool CCMenuItem::init() {
    return initWithTarget(nullptr, nullptr);
}

bool CCMenuItem::initWithTarget(CCObject* target, SEL_MenuHandler selector) {
    // Items are anchored at their centre, and rect() uses that anchor.
    setAnchorPoint(CCPoint(0.5f, 0.5f));
    listener_ = target;
    selector_ = selector;
    enabled_ = true;
    selected_ = false;
    return true;
}

void CCMenuItem::setTarget(CCObject* target, SEL_MenuHandler selector) {
    listener_ = target;
    selector_ = selector;
}

CCRect CCMenuItem::rect() {
    // The rectangle is in the parent's coordinates. For example, position (100,50), size 40x20 and
    // anchor (0.5,0.5) give origin (80,40) with size 40x20.
    return CCRect(position_.x - contentSize_.width * anchorPoint_.x,
                  position_.y - contentSize_.height * anchorPoint_.y, contentSize_.width,
                  contentSize_.height);
}

void CCMenuItem::activate() {
    // A disabled item, or one with no target or selector, does nothing.
    if (!enabled_ || !listener_ || !selector_) return;
    // The handler may remove this item (and release it) or leave the scene.
    retain();
    // The listener is held in a local so the matching release reaches it even if the handler calls
    // setTarget.
    CCObject* listener = listener_;
    listener->retain();
    (listener->*selector_)(this);
    listener->release();
    release();
}

void CCMenuItem::selected() {
    selected_ = true;
}

void CCMenuItem::unselected() {
    selected_ = false;
}

// CCMenuItemSprite

CCMenuItemSprite* CCMenuItemSprite::create(CCNode* normalSprite, CCNode* selectedSprite,
                                           CCNode* disabledSprite) {
    return create(normalSprite, selectedSprite, disabledSprite, nullptr, nullptr);
}

CCMenuItemSprite* CCMenuItemSprite::create(CCNode* normalSprite, CCNode* selectedSprite,
                                           CCObject* target, SEL_MenuHandler selector) {
    return create(normalSprite, selectedSprite, nullptr, target, selector);
}

CCMenuItemSprite* CCMenuItemSprite::create(CCNode* normalSprite, CCNode* selectedSprite,
                                           CCNode* disabledSprite, CCObject* target,
                                           SEL_MenuHandler selector) {
    auto* item = new CCMenuItemSprite();
    item->initWithNormalSprite(normalSprite, selectedSprite, disabledSprite, target, selector);
    item->autorelease();
    return item;
}

bool CCMenuItemSprite::initWithNormalSprite(CCNode* normalSprite, CCNode* selectedSprite,
                                            CCNode* disabledSprite, CCObject* target,
                                            SEL_MenuHandler selector) {
    // The init return values are ignored; the shown init methods only return true.
    initWithTarget(target, selector);
    setNormalImage(normalSprite);
    setSelectedImage(selectedSprite);
    setDisabledImage(disabledSprite);
    if (normalImage_) setContentSize(normalImage_->getContentSize());
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void CCMenuItemSprite::setNormalImage(CCNode* image) {
    if (image == normalImage_) return;
    // The new image is added before the old one is removed. The same image is a no-op, and nullptr
    // removes the current image.
    if (image) {
        addChild(image, 0, kNormalTag);
        // A (0,0) anchor places the image at the item's origin, filling the item's content
        // rectangle.
        image->setAnchorPoint(CCPoint(0, 0));
    }
    if (normalImage_) removeChild(normalImage_, true);
    normalImage_ = image;
    // The item's size follows its normal image.
    if (normalImage_) setContentSize(normalImage_->getContentSize());
    updateImagesVisibility();
}

void CCMenuItemSprite::setSelectedImage(CCNode* image) {
    if (image == selectedImage_) return;
    if (image) {
        addChild(image, 0, kSelectedTag);
        image->setAnchorPoint(CCPoint(0, 0));
    }
    if (selectedImage_) removeChild(selectedImage_, true);
    selectedImage_ = image;
    updateImagesVisibility();
}

void CCMenuItemSprite::setDisabledImage(CCNode* image) {
    if (image == disabledImage_) return;
    if (image) {
        addChild(image, 0, kDisableTag);
        image->setAnchorPoint(CCPoint(0, 0));
    }
    if (disabledImage_) removeChild(disabledImage_, true);
    disabledImage_ = image;
    updateImagesVisibility();
}

void CCMenuItemSprite::selected() {
    CCMenuItem::selected();
    // Without a normal image only the flag changes. Otherwise the selected image is shown if there
    // is one, and the normal image if not.
    if (!normalImage_) return;
    if (disabledImage_) disabledImage_->setVisible(false);
    if (selectedImage_) {
        normalImage_->setVisible(false);
        selectedImage_->setVisible(true);
    } else {
        normalImage_->setVisible(true);
    }
}

void CCMenuItemSprite::unselected() {
    CCMenuItem::unselected();
    if (!normalImage_) return;
    normalImage_->setVisible(true);
    if (selectedImage_) selectedImage_->setVisible(false);
    if (disabledImage_) disabledImage_->setVisible(false);
}

void CCMenuItemSprite::setEnabled(bool enabled) {
    // Nothing happens unless the value changes.
    if (enabled_ == enabled) return;
    CCMenuItem::setEnabled(enabled);
    updateImagesVisibility();
}

void CCMenuItemSprite::updateImagesVisibility() {
    // Enabled shows the normal image. Disabled shows the disabled image if there is one; if not,
    // the normal image stays shown.
    if (enabled_) {
        if (normalImage_) normalImage_->setVisible(true);
        if (selectedImage_) selectedImage_->setVisible(false);
        if (disabledImage_) disabledImage_->setVisible(false);
    } else if (disabledImage_) {
        if (normalImage_) normalImage_->setVisible(false);
        if (selectedImage_) selectedImage_->setVisible(false);
        disabledImage_->setVisible(true);
    } else {
        if (normalImage_) normalImage_->setVisible(true);
        if (selectedImage_) selectedImage_->setVisible(false);
    }
}

// CCMenuItemLabel

CCMenuItemLabel* CCMenuItemLabel::create(CCNode* label, CCObject* target,
                                         SEL_MenuHandler selector) {
    auto* item = new CCMenuItemLabel();
    item->initWithLabel(label, target, selector);
    item->autorelease();
    return item;
}

CCMenuItemLabel* CCMenuItemLabel::create(CCNode* label) {
    return create(label, nullptr, nullptr);
}

bool CCMenuItemLabel::initWithLabel(CCNode* label, CCObject* target, SEL_MenuHandler selector) {
    initWithTarget(target, selector);
    originalScale_ = 1.0f;
    colorBackup_ = ccWHITE;
    // Disabled labels are drawn in this grey; colorBackup_ keeps the colour to restore.
    disabledColor_ = ccc3(126, 126, 126);
    setLabel(label);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void CCMenuItemLabel::setLabel(CCNode* label) {
    if (label == label_) return;
    // Unlike sprite images, the label gets no tag. The item takes the label's size only at this
    // point.
    if (label) {
        addChild(label);
        label->setAnchorPoint(CCPoint(0, 0));
        setContentSize(label->getContentSize());
    }
    if (label_) removeChild(label_, true);
    label_ = label;
}

void CCMenuItemLabel::setString(const char* text) {
    // Only labels implementing CCLabelProtocol take new text; for others the call does nothing.
    // The size is refreshed because new text changes it.
    if (auto* protocol = dynamic_cast<CCLabelProtocol*>(label_)) {
        protocol->setString(text);
        setContentSize(label_->getContentSize());
    }
}

void CCMenuItemLabel::activate() {
    if (!enabled_) return;
    // Any zoom is stopped and the scale restored before the handler runs.
    stopAllActions();
    setScale(originalScale_);
    CCMenuItem::activate();
}

void CCMenuItemLabel::selected() {
    if (!enabled_) return;
    CCMenuItem::selected();
    // If a zoom is still running, originalScale_ already holds the resting scale; otherwise the
    // current scale is recorded. For example, a scale of 1.0 zooms to 1.2 over 0.1 s.
    if (CCAction* action = getActionByTag(kZoomActionTag))
        stopAction(action);
    else
        originalScale_ = getScale();
    CCAction* zoom = CCScaleTo::create(0.1f, originalScale_ * 1.2f);
    zoom->setTag(kZoomActionTag);
    runAction(zoom);
}

void CCMenuItemLabel::unselected() {
    if (!enabled_) return;
    CCMenuItem::unselected();
    stopActionByTag(kZoomActionTag);
    // Scales back to the resting scale recorded when the item was selected.
    CCAction* zoom = CCScaleTo::create(0.1f, originalScale_);
    zoom->setTag(kZoomActionTag);
    runAction(zoom);
}

void CCMenuItemLabel::setEnabled(bool enabled) {
    if (enabled_ != enabled) {
        // The colour is swapped only on a real change, and only for labels with RGBA support. The
        // label's colour is saved on disable and restored on enable.
        auto* rgba = dynamic_cast<CCRGBAProtocol*>(label_);
        if (rgba) {
            if (!enabled) {
                colorBackup_ = rgba->getColor();
                rgba->setColor(disabledColor_);
            } else {
                rgba->setColor(colorBackup_);
            }
        }
    }
    CCMenuItem::setEnabled(enabled);
}

void CCMenuItemLabel::setColor(const ccColor3B& color) {
    // Colour and opacity go to the label; the item's own realColor_ and realOpacity_ are returned
    // only when the label has no RGBA support.
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(label_)) rgba->setColor(color);
}

const ccColor3B& CCMenuItemLabel::getColor() {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(label_)) return rgba->getColor();
    return realColor_;
}

void CCMenuItemLabel::setOpacity(GLubyte opacity) {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(label_)) rgba->setOpacity(opacity);
}

GLubyte CCMenuItemLabel::getOpacity() {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(label_)) return rgba->getOpacity();
    return realOpacity_;
}

// CCMenu

CCMenu::~CCMenu() = default;

CCMenu* CCMenu::create() {
    auto* menu = new CCMenu();
    if (menu->init()) {
        menu->autorelease();
        return menu;
    }
    menu->release();
    return nullptr;
}

// The argument list must end with nullptr, and a null first item gives an empty menu.
CCMenu* CCMenu::create(CCMenuItem* item, ...) {
    std::vector<CCMenuItem*> items;
    va_list args;
    va_start(args, item);
    // Collection stops at the first null argument.
    for (CCMenuItem* i = item; i; i = va_arg(args, CCMenuItem*)) items.push_back(i);
    va_end(args);
    auto* menu = new CCMenu();
    if (menu->initWithItems(items)) {
        menu->autorelease();
        return menu;
    }
    menu->release();
    return nullptr;
}

CCMenu* CCMenu::createWithItem(CCMenuItem* item) {
    return create(item, nullptr);
}

bool CCMenu::init() {
    return initWithItems({});
}

bool CCMenu::initWithItems(const std::vector<CCMenuItem*>& items) {
    if (!CCLayer::init()) return false;
    // Priority and mode are set before setTouchEnabled. That call registers at once only if the
    // menu is running; otherwise CCLayer::onEnter does it.
    touchPriority_ = kCCMenuHandlerPriority;
    touchMode_ = kCCTouchesOneByOne;
    setTouchEnabled(true);
    enabled_ = true;
    const CCSize size = CCDirector::sharedDirector()->getWinSize();
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(CCPoint(0.5f, 0.5f));
    setContentSize(size);
    setPosition(CCPoint(size.width / 2, size.height / 2));
    int z = 0;
    // Z order follows the argument order, starting at 0.
    for (CCMenuItem* item : items) addChild(item, z++);
    selectedItem_ = nullptr;
    state_ = kCCMenuStateWaiting;
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void CCMenu::addChild(CCNode* child, int zOrder, int tag) {
    // A child that is not a CCMenuItem is logged and not added.
    if (!dynamic_cast<CCMenuItem*>(child)) {
        CCLog("cocos2d: CCMenu only takes CCMenuItem children");
        return;
    }
    CCLayerRGBA::addChild(child, zOrder, tag);
}

void CCMenu::removeChild(CCNode* child, bool cleanup) {
    // Removing the tracked item ends tracking, so later move or end events never reach it.
    if (child && child == selectedItem_) {
        selectedItem_ = nullptr;
        state_ = kCCMenuStateWaiting;
    }
    CCLayerRGBA::removeChild(child, cleanup);
}

void CCMenu::removeAllChildrenWithCleanup(bool cleanup) {
    selectedItem_ = nullptr;
    state_ = kCCMenuStateWaiting;
    CCLayerRGBA::removeAllChildrenWithCleanup(cleanup);
}

void CCMenu::onExit() {
    // A touch still being tracked is dropped on exit, and its item is unselected without being
    // activated.
    if (state_ == kCCMenuStateTrackingTouch) {
        if (selectedItem_) {
            selectedItem_->unselected();
            selectedItem_ = nullptr;
        }
        state_ = kCCMenuStateWaiting;
    }
    CCLayerRGBA::onExit();
}

void CCMenu::setHandlerPriority(int priority) {
    CCDirector::sharedDirector()->getTouchDispatcher()->setPriority(priority, this);
}

void CCMenu::registerWithTouchDispatcher() {
    // Menus always register as targeted, swallowing delegates, whatever touchMode_ holds.
    CCDirector::sharedDirector()->getTouchDispatcher()->addTargetedDelegate(this, touchPriority_,
                                                                            true);
}

CCMenuItem* CCMenu::itemForTouch(CCTouch* touch) {
    const CCPoint location = touch->getLocation();
    for (CCNode* child : getChildren()) {
        auto* item = dynamic_cast<CCMenuItem*>(child);
        // Hidden or disabled items are skipped.
        if (!item || !item->isVisible() || !item->isEnabled()) continue;
        const CCPoint local = item->convertToNodeSpace(location);
        CCRect r = item->rect();
        // The hit test is done in the item's own space against (0,0) to (width,height), and the
        // first match in child order wins.
        r.origin = CCPointZero;
        if (r.containsPoint(local)) return item;
    }
    return nullptr;
}

bool CCMenu::ccTouchBegan(CCTouch* touch, CCEvent*) {
    // Only one touch is tracked at a time. The menu also ignores touches while it or any ancestor
    // is hidden.
    if (state_ != kCCMenuStateWaiting || !visible_ || !enabled_) return false;
    for (CCNode* c = parent_; c; c = c->getParent())
        if (!c->isVisible()) return false;
    selectedItem_ = itemForTouch(touch);
    if (selectedItem_) {
        state_ = kCCMenuStateTrackingTouch;
        selectedItem_->selected();
        return true;
    }
    // Returning false leaves the touch to lower-priority delegates.
    return false;
}

void CCMenu::ccTouchEnded(CCTouch*, CCEvent*) {
    if (state_ != kCCMenuStateTrackingTouch) return;
    // The menu and the item are retained because the activated handler may remove either. State is
    // reset first, so the handler finds the menu waiting.
    retain();
    CCMenuItem* item = selectedItem_;
    selectedItem_ = nullptr;
    state_ = kCCMenuStateWaiting;
    if (item) {
        item->retain();
        item->unselected();
        item->activate();
        item->release();
    }
    release();
}

void CCMenu::ccTouchCancelled(CCTouch*, CCEvent*) {
    if (state_ != kCCMenuStateTrackingTouch) return;
    if (selectedItem_) selectedItem_->unselected();
    selectedItem_ = nullptr;
    state_ = kCCMenuStateWaiting;
}

void CCMenu::ccTouchMoved(CCTouch* touch, CCEvent*) {
    if (state_ != kCCMenuStateTrackingTouch) return;
    // Moving off every item leaves selectedItem_ null while tracking continues, so ending the
    // touch there activates nothing.
    CCMenuItem* current = itemForTouch(touch);
    if (current != selectedItem_) {
        if (selectedItem_) selectedItem_->unselected();
        selectedItem_ = current;
        if (selectedItem_) selectedItem_->selected();
    }
}

}  // namespace cocos2d
