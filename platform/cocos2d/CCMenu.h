// Menus and menu items. A menu tracks one touch at a time: the item under the touch is
// selected when it begins, the selection follows the touch as it moves (none outside every
// item), and the item selected when the touch ends is unselected and activated.
#pragma once

#include "platform/cocos2d/CCLayer.h"
#include "platform/cocos2d/CCNode.h"

namespace cocos2d {

class CCMenuItem : public CCNodeRGBA {
public:
    ~CCMenuItem() override;
    static CCMenuItem* create();
    static CCMenuItem* create(CCObject* target, SEL_MenuHandler selector);
    bool init() override;
    bool initWithTarget(CCObject* target, SEL_MenuHandler selector);
    // Area of the item in its parent's space.
    CCRect rect();
    // Calls the target's selector with this item, when enabled.
    virtual void activate();
    virtual void selected();
    virtual void unselected();
    virtual bool isEnabled() { return enabled_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; }
    virtual bool isSelected() { return selected_; }
    void setTarget(CCObject* target, SEL_MenuHandler selector);

protected:
    CCObject* listener_ = nullptr;  // not retained, as in the engine
    SEL_MenuHandler selector_ = nullptr;
    bool selected_ = false;
    bool enabled_ = true;
};

// An item shown with a normal image, and optional selected and disabled images.
class CCMenuItemSprite : public CCMenuItem {
public:
    static CCMenuItemSprite* create(CCNode* normalSprite, CCNode* selectedSprite,
                                    CCNode* disabledSprite = nullptr);
    static CCMenuItemSprite* create(CCNode* normalSprite, CCNode* selectedSprite, CCObject* target,
                                    SEL_MenuHandler selector);
    static CCMenuItemSprite* create(CCNode* normalSprite, CCNode* selectedSprite,
                                    CCNode* disabledSprite, CCObject* target,
                                    SEL_MenuHandler selector);
    bool initWithNormalSprite(CCNode* normalSprite, CCNode* selectedSprite, CCNode* disabledSprite,
                              CCObject* target, SEL_MenuHandler selector);
    CCNode* getNormalImage() const { return normalImage_; }
    void setNormalImage(CCNode* image);
    CCNode* getSelectedImage() const { return selectedImage_; }
    void setSelectedImage(CCNode* image);
    CCNode* getDisabledImage() const { return disabledImage_; }
    void setDisabledImage(CCNode* image);
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    void updateImagesVisibility();
    CCNode* normalImage_ = nullptr;
    CCNode* selectedImage_ = nullptr;
    CCNode* disabledImage_ = nullptr;
};

// An item shown as a label; it zooms to 1.2 times its scale while selected and greys out when
// disabled.
class CCMenuItemLabel : public CCMenuItem {
public:
    static CCMenuItemLabel* create(CCNode* label, CCObject* target, SEL_MenuHandler selector);
    static CCMenuItemLabel* create(CCNode* label);
    bool initWithLabel(CCNode* label, CCObject* target, SEL_MenuHandler selector);
    CCNode* getLabel() const { return label_; }
    void setLabel(CCNode* label);
    void setString(const char* text);
    const ccColor3B& getDisabledColor() const { return disabledColor_; }
    void setDisabledColor(const ccColor3B& color) { disabledColor_ = color; }
    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    void setColor(const ccColor3B& color) override;
    const ccColor3B& getColor() override;
    void setOpacity(GLubyte opacity) override;
    GLubyte getOpacity() override;

protected:
    CCNode* label_ = nullptr;
    ccColor3B colorBackup_{255, 255, 255};
    ccColor3B disabledColor_{126, 126, 126};
    float originalScale_ = 1.0f;
};

typedef enum {
    kCCMenuStateWaiting,
    kCCMenuStateTrackingTouch,
} tCCMenuState;

class CCMenu : public CCLayerRGBA {
public:
    ~CCMenu() override;
    static CCMenu* create();
    // Null-terminated list of items.
    static CCMenu* create(CCMenuItem* item, ...);
    static CCMenu* createWithItem(CCMenuItem* item);
    bool init() override;
    bool initWithItems(const std::vector<CCMenuItem*>& items);

    using CCLayerRGBA::addChild;
    void addChild(CCNode* child, int zOrder, int tag) override;
    void removeChild(CCNode* child, bool cleanup) override;
    using CCLayerRGBA::removeChild;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void onExit() override;
    void registerWithTouchDispatcher() override;
    bool ccTouchBegan(CCTouch* touch, CCEvent* event) override;
    void ccTouchMoved(CCTouch* touch, CCEvent* event) override;
    void ccTouchEnded(CCTouch* touch, CCEvent* event) override;
    void ccTouchCancelled(CCTouch* touch, CCEvent* event) override;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    void setHandlerPriority(int priority);
    tCCMenuState getState() const { return state_; }
    CCMenuItem* getSelectedItem() const { return selectedItem_; }

protected:
    // The first visible, enabled item whose rectangle holds the touch, or null.
    CCMenuItem* itemForTouch(CCTouch* touch);

    bool enabled_ = true;
    tCCMenuState state_ = kCCMenuStateWaiting;
    CCMenuItem* selectedItem_ = nullptr;
};

}  // namespace cocos2d
