// The widgets of the screens: a menu with its own touch handling and select
// sound, the entry record of the cursor grid, and the item classes (sprite
// button with captions, sprite with a sliding label, label button over a
// sprite, and a label that shrinks into a box).
#pragma once

#include <string>

#include "platform/cocos2d/cocos2d.h"

namespace menus {

// Played by BriskoCCMenu whenever a touch it claimed ends.
inline constexpr const char* kSelectSound = "resources/sounds/tarvek_select.mp3";
inline constexpr const char* kPreselectSound = "resources/sounds/tarvek_preselect.mp3";

// Menu that ignores touches while it or any ancestor is hidden and remembers its last selection
// across touches.
class BriskoCCMenu : public cocos2d::CCMenu {
public:
    // Null-terminated list of items (none when first is null).
    static BriskoCCMenu* create(bool horizontal, cocos2d::CCMenuItem* first, ...);

    bool ccTouchBegan(cocos2d::CCTouch* touch, cocos2d::CCEvent* event) override;
    void ccTouchMoved(cocos2d::CCTouch* touch, cocos2d::CCEvent* event) override;
    void ccTouchEnded(cocos2d::CCTouch* touch, cocos2d::CCEvent* event) override;
    using cocos2d::CCMenu::removeChild;
    // Both removals clear remembered selections that point at the removed children.
    void removeChild(cocos2d::CCNode* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    bool isHorizontal() const { return horizontal_; }

protected:
    // Stored by create and only read back through isHorizontal here.
    bool horizontal_ = false;
    cocos2d::CCLabelTTF* descriptionLabel_ = nullptr;
    cocos2d::CCMenuItem* lastDescribedItem_ = nullptr;
    // Highlight current when the latest touch began, unselected once a different item is chosen.
    cocos2d::CCMenuItem* previousSelection_ = nullptr;
    cocos2d::CCMenuItem* lastSelection_ = nullptr;  // not retained; checked against the children
};

// Plain entry record without logic of its own: colours and link fields are only stored and read.
// Links and group coordinates start at -1, pointers at null.
class KorvathMenuItem {
public:
    virtual ~KorvathMenuItem() = default;
    virtual cocos2d::ccColor3B getNormalColor() const { return normalColor; }
    virtual void setNormalColor(const cocos2d::ccColor3B& color) { normalColor = color; }
    virtual cocos2d::ccColor3B getSelectedColor() const { return selectedColor; }
    virtual void setSelectedColor(const cocos2d::ccColor3B& color) { selectedColor = color; }
    // The disabled-colour accessors read and write pressedColor.
    virtual cocos2d::ccColor3B getDisabledColor() const { return pressedColor; }
    virtual void setDisabledColor(const cocos2d::ccColor3B& color) { pressedColor = color; }

    cocos2d::ccColor3B normalColor{255, 255, 255};
    cocos2d::ccColor3B selectedColor{255, 255, 255};
    cocos2d::ccColor3B pressedColor{255, 255, 255};
    int up = -1;
    int down = -1;
    int left = -1;
    int right = -1;
    cocos2d::CCMenuItem* menuItem = nullptr;
    const char* descriptionKey = nullptr;
    void* group = nullptr;
    int groupRow = -1;
    int groupColumn = -1;
};

// Sprite button with up to two caption labels recoloured by state, an optional pressed image, and
// an activation that waits activationDelay_.
class Tvk_MenuItem : public cocos2d::CCMenuItemSprite {
public:
    // Child tag under which setPressedImage adds the pressed image.
    static constexpr int kPressedImageTag = 4;

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

    virtual void doActivate();
    // Takes back the look of a press whose action left the player on this screen: the item
    // looks selected or normal again, at once.
    void clearPressedLook();
    virtual cocos2d::ccColor3B getNormalLabelColor() const { return normalLabelColor_; }
    virtual void setNormalLabelColor(const cocos2d::ccColor3B& c) { normalLabelColor_ = c; }
    virtual cocos2d::ccColor3B getSelectedLabelColor() const { return selectedLabelColor_; }
    virtual void setSelectedLabelColor(const cocos2d::ccColor3B& c) { selectedLabelColor_ = c; }
    virtual cocos2d::ccColor3B getPressedLabelColor() const { return pressedLabelColor_; }
    virtual void setPressedLabelColor(const cocos2d::ccColor3B& c) { pressedLabelColor_ = c; }
    virtual cocos2d::CCNode* getPressedImage() const { return pressedImage_; }
    virtual void setPressedImage(cocos2d::CCNode* node);

    void setLabelText(const char* text);
    void setSecondLabelText(const char* text);
    void setMaxLabelSize(const cocos2d::CCSize& size);

    cocos2d::CCLabelTTF* captionLabel() const { return label_; }
    // Only stores the pointer: the label is neither added as a child nor refit here; later
    // setLabelText calls fit it.
    void setCaptionLabel(cocos2d::CCLabelTTF* label) { label_ = label; }
    cocos2d::CCLabelTTF* secondLabel() const { return secondLabel_; }
    void setSecondLabel(cocos2d::CCLabelTTF* label) { secondLabel_ = label; }
    // Font size fitOne restores before each fit; below 1 no fitting happens.
    void setBaseFontSize(int size) { baseFontSize_ = size; }
    int baseFontSize() const { return baseFontSize_; }
    void setActivationDelay(float seconds) { activationDelay_ = seconds; }
    float activationDelay() const { return activationDelay_; }

protected:
    void colourLabels(const cocos2d::ccColor3B& color);
    void fitOne(cocos2d::CCLabelTTF* label);
    void hidePressedImage();

    cocos2d::ccColor3B normalLabelColor_{255, 255, 255};
    cocos2d::ccColor3B selectedLabelColor_{241, 203, 55};
    cocos2d::ccColor3B pressedLabelColor_{97, 0, 0};
    cocos2d::CCLabelTTF* label_ = nullptr;
    cocos2d::CCLabelTTF* secondLabel_ = nullptr;
    // Box the labels are fit into; a zero width leaves them at their set size.
    cocos2d::CCSize maxLabelSize_{0, 0};
    int baseFontSize_ = 0;
    cocos2d::CCNode* pressedImage_ = nullptr;
    // Seconds between the pressed look and the handler; 0 runs the handler inside activate.
    float activationDelay_ = 0.05f;
};

// Not a sprite itself: it holds a sprite item as a child, forwards selection to it, and slides a
// label between normal, selected and pressed places.
class Tvk_MenuItemSpriteLabel : public cocos2d::CCMenuItem {
public:
    // Tag of the label's slide action, so slideTo and clearPressedLook stop only that action.
    static constexpr int kSlideActionTag = static_cast<int>(3707764737u);

    static Tvk_MenuItemSpriteLabel* create(cocos2d::CCObject* target,
                                           cocos2d::SEL_MenuHandler selector,
                                           cocos2d::CCMenuItemSprite* sprite,
                                           cocos2d::CCLabelTTF* label);

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    // As Tvk_MenuItem::clearPressedLook: the label back in the selected or normal colour and
    // place, at once.
    void clearPressedLook();

    virtual cocos2d::ccColor3B getNormalLabelColor() const { return normalLabelColor_; }
    virtual void setNormalLabelColor(const cocos2d::ccColor3B& c) { normalLabelColor_ = c; }
    virtual cocos2d::ccColor3B getSelectedLabelColor() const { return selectedLabelColor_; }
    virtual void setSelectedLabelColor(const cocos2d::ccColor3B& c) { selectedLabelColor_ = c; }
    virtual cocos2d::ccColor3B getPressedLabelColor() const { return pressedLabelColor_; }
    virtual void setPressedLabelColor(const cocos2d::ccColor3B& c) { pressedLabelColor_ = c; }

    void setSprite(cocos2d::CCMenuItemSprite* sprite);
    void setLabel(cocos2d::CCLabelTTF* label);
    void setLabelPositions(const cocos2d::CCPoint& normal, const cocos2d::CCPoint& selected,
                           const cocos2d::CCPoint& pressed);
    void setMaxLabelSize(const cocos2d::CCSize& size);
    void setMoveDuration(float seconds) { moveDuration_ = seconds; }
    void setActivationDelay(float seconds) { activationDelay_ = seconds; }

    cocos2d::CCMenuItemSprite* sprite() const { return sprite_; }
    cocos2d::CCLabelTTF* label() const { return label_; }
    // Pixel size from setSprite, for the screens' label placement; zero until a sprite is set.
    const cocos2d::CCSize& spriteSize() const { return spriteSize_; }

protected:
    void doActivate();
    void slideTo(const cocos2d::CCPoint& position);

    cocos2d::ccColor3B normalLabelColor_{255, 255, 255};
    cocos2d::ccColor3B selectedLabelColor_{255, 255, 255};
    cocos2d::ccColor3B pressedLabelColor_{97, 0, 0};
    cocos2d::CCMenuItemSprite* sprite_ = nullptr;
    cocos2d::CCLabelTTF* label_ = nullptr;
    cocos2d::CCSize maxLabelSize_{0, 0};
    int baseFontSize_ = 0;
    // Seconds a label slide takes; 0 makes slides jump.
    float moveDuration_ = 0;
    // Defaults to 0, unlike Tvk_MenuItem, so the handler runs during activate.
    float activationDelay_ = 0;
    cocos2d::CCPoint normalPosition_;
    cocos2d::CCPoint selectedPosition_;
    cocos2d::CCPoint pressedPosition_;
    cocos2d::CCSize spriteSize_;
};

// Adds nothing to the engine's label item.
class KorvathMenuItemLabel : public cocos2d::CCMenuItemLabel {};

// Label item paired with a sprite item that is not its child: tag, scale and visibility are
// mirrored onto it, while setEnabled only reaches the label item.
class KorvathMenuItemLabelButton : public KorvathMenuItemLabel {
public:
    void selected() override;
    void setTag(int tag) override;
    void setScale(float scale) override;
    void setVisible(bool visible) override;
    void setEnabled(bool enabled) override;

    cocos2d::CCMenuItemSprite* spriteItem() const { return spriteItem_; }
    void setSpriteItem(cocos2d::CCMenuItemSprite* item) { spriteItem_ = item; }

protected:
    cocos2d::CCMenuItemSprite* spriteItem_ = nullptr;
};

// Label that, once given a base font size and a positive maximum width, refits its font to that
// box on each new text.
class Tvk_AutoResizeLabel : public cocos2d::CCLabelTTF {
public:
    static Tvk_AutoResizeLabel* create(const char* text, const char* fontName, float fontSize);
    void setString(const char* text) override;
    void setMaxSize(const cocos2d::CCSize& size);
    void setBaseFontSize(int size) { baseFontSize_ = size; }
    const cocos2d::CCSize& maxSize() const { return maxSize_; }

protected:
    void refit();
    // Zero width disables fitting.
    cocos2d::CCSize maxSize_{0, 0};
    int baseFontSize_ = 0;
};

}  // namespace menus
