// The two layer bases of every menu screen. KorvathCCLayerBase: background
// scaled to the window, a design coordinate space, a title, and a grid of
// entries through which cursors move with the keys, the mouse and touches.
// TvkLayerBase: this game's colours, back behaviour, buttons, and the
// operations that choose and start a game and rebuild the menu stack.
#pragma once

#include <string>

#include "cocos2dx/common/menus/BriskoCCLayer.h"
#include "cocos2dx/common/menus/MenuItems.h"

namespace shell {
class ISettingsStore;
class StringsLoader;
}  // namespace shell

namespace menus {

class Tvk_EditMenuItem;

enum CursorDirection { kCursorUp = 0, kCursorDown = 1, kCursorLeft = 2, kCursorRight = 3 };

class KorvathCCLayerBase : public BriskoCCLayer {
public:
    static constexpr int kMaxCursors = 2;
    // A walk over more ineligible entries than this leaves the cursor in place.
    static constexpr int kMaxSkippedEntries = 30;

    bool init() override;

    virtual void onBack() {}
    virtual void activateItem(int entry, int cursor);
    virtual void onItemHighlighted(int entry, int cursor, bool playSound);
    virtual void onItemUnhighlighted(int entry, int cursor) { (void)entry, (void)cursor; }
    virtual void highlightItem(int entry, int cursor, bool playSound);
    // Every highlighted entry shows its highlighted look again, at once: an item pressed whose
    // action left the player on this screen (the next screen could not open) keeps its pressed
    // look otherwise.
    void restoreHighlightedLook();

    void onDown() override { moveFromInput(kCursorDown); }
    void onUp() override { moveFromInput(kCursorUp); }
    void onLeft() override { moveFromInput(kCursorLeft); }
    void onRight() override { moveFromInput(kCursorRight); }
    void onValidate() override;
    void keyBackClicked() override { onBack(); }
    bool ccTouchBegan(cocos2d::CCTouch* touch, cocos2d::CCEvent* event) override;
    void ccTouchMoved(cocos2d::CCTouch* touch, cocos2d::CCEvent* event) override;
    void ccTouchEnded(cocos2d::CCTouch* touch, cocos2d::CCEvent* event) override;
    void ccTouchCancelled(cocos2d::CCTouch* touch, cocos2d::CCEvent* event) override;
    void onMouseMove(const cocos2d::CCPoint& position) override;

    bool initWithBackground(const char* backgroundName, const cocos2d::CCSize& designSize,
                            const char* titleKey, const cocos2d::CCPoint& titlePosition);
    cocos2d::CCNode* setBackground(const char* name, const cocos2d::CCSize& designSize, int zOrder);
    void createTitleLabel(const char* key, const cocos2d::CCPoint& position);
    void setItems(KorvathMenuItem* entries, int count);
    void applyItemColors(int entry);
    int indexOfMenuItem(cocos2d::CCMenuItem* item) const;
    void moveCursor(int direction, int cursor);
    void unhighlightItem(int entry, int cursor);
    void pressItem(int entry, int cursor);
    int itemIndexAtPoint(const cocos2d::CCPoint& windowPoint);
    void hoverAt(const cocos2d::CCPoint& windowPoint, bool playSound);

    // Design point to layer coordinates.
    cocos2d::CCPoint designPoint(float x, float y) const {
        return cocos2d::CCPoint(x * designScaleX_, y * designScaleY_);
    }
    int cursorEntry(int cursor) const {
        return cursor >= 0 && cursor < kMaxCursors ? cursorEntries_[cursor] : -1;
    }
    int entryCount() const { return entryCount_; }
    KorvathMenuItem* entries() const { return entries_; }
    cocos2d::CCMenu* menu() const { return menu_; }
    void setMenu(cocos2d::CCMenu* menu) { menu_ = menu; }
    void setPlayerToCursor(bool on) { playerToCursor_ = on; }
    cocos2d::CCLabelTTF* titleLabel() const { return titleLabel_; }
    float designScaleX() const { return designScaleX_; }
    float designScaleY() const { return designScaleY_; }
    const cocos2d::CCSize& designSize() const { return designSize_; }

    void initLabelButton(KorvathMenuItemLabelButton* button, cocos2d::CCMenuItemSprite* sprite,
                         const char* key, const cocos2d::CCPoint& position, const char* fontName,
                         float fontSize);
    // A button on the picture imageName whose caption is the text of `key`
    // (empty when the key is null).
    KorvathMenuItemLabelButton* createLabelButton(const char* imageName, const char* key,
                                                  const cocos2d::CCPoint& position,
                                                  const char* fontName, float fontSize);

protected:
    bool validEntry(int entry) const { return entries_ && entry >= 0 && entry < entryCount_; }
    // The cursor of the current player, or -1 when that player drives none.
    int inputCursor() const;
    void moveFromInput(int direction);
    static int neighbour(const KorvathMenuItem& entry, int direction);

    shell::StringsLoader* strings_ = nullptr;
    cocos2d::CCNode* background_ = nullptr;
    cocos2d::CCLabelTTF* titleLabel_ = nullptr;
    cocos2d::CCLabelTTF* descriptionLabel_ = nullptr;
    cocos2d::CCMenu* menu_ = nullptr;
    cocos2d::CCSize designSize_{0, 0};
    float designScaleX_ = 0;
    float designScaleY_ = 0;
    KorvathMenuItem* entries_ = nullptr;
    int entryCount_ = 0;
    int cursorCount_ = 1;
    int cursorEntries_[kMaxCursors] = {-1, -1};
    bool highlightOnTouch_ = false;
    bool playerToCursor_ = false;
    int forcedCursor_ = -1;
    cocos2d::ccColor3B normalTextColor_{255, 255, 255};
    cocos2d::ccColor3B selectedTextColor_{255, 255, 255};
    cocos2d::ccColor3B pressedTextColor_{255, 255, 255};
    bool touchForwarded_ = false;
};

class TvkLayerBase : public KorvathCCLayerBase {
public:
    TvkLayerBase();

    virtual void onEditTextChanged(Tvk_EditMenuItem* item, const char* text) {
        (void)item, (void)text;
    }
    virtual void onEditTextValidated(Tvk_EditMenuItem* item, const char* text) {
        (void)item, (void)text;
    }

    void onEnterTransitionDidFinish() override;
    void onBack() override;

    void layoutTitleLabel();
    Tvk_MenuItem* addMenuButton(cocos2d::SEL_MenuHandler selector, const char* imageName,
                                const cocos2d::CCPoint& position, const char* captionKey,
                                const char* secondKey);
    Tvk_MenuItemSpriteLabel* addLabeledMenuItem(int entry, cocos2d::SEL_MenuHandler selector,
                                                const char* imageName, const char* labelKey,
                                                float labelX, float row, int first, int last);
    Tvk_MenuItemSpriteLabel* addLabeledMenuItemAt(int entry, cocos2d::SEL_MenuHandler selector,
                                                  const char* imageName, const char* labelKey,
                                                  float labelX, float row, int first, int last,
                                                  float selectedLabelX, float itemX);
    // The text-entry item on the name button, owned by this layer (defined
    // with the item, in EditMenuItem.cpp).
    Tvk_EditMenuItem* addEditMenuItem(const cocos2d::CCPoint& position, const char* captionKey);
    Tvk_AutoResizeLabel* createAutoResizeLabel(const char* key, const cocos2d::CCPoint& position,
                                               const cocos2d::CCSize& maxSize);
    // The same showing `value` as it is (not looked up in the strings table).
    Tvk_AutoResizeLabel* createAutoResizeTextLabel(const std::string& value,
                                                   const cocos2d::CCPoint& position,
                                                   const cocos2d::CCSize& maxSize);
    // Sets up a button item from its image, with the caption of captionKey
    // (when given) kept inside the button, at the position. Takes the new
    // item; returns it autoreleased and not yet in a menu, or null (the item
    // released) when the image is missing.
    Tvk_MenuItem* setUpMenuButton(Tvk_MenuItem* item, cocos2d::SEL_MenuHandler selector,
                                  const char* imageName, const cocos2d::CCPoint& position,
                                  const char* captionKey);

    // Stores the game and boots its board; returns why the board did not
    // start (a ROM image missing or short), empty when it runs or when there
    // is no board to boot.
    static std::string selectGame(int game);
    static void startGame(bool firstPlayer);
    static void returnToMainMenu();
    static void rebuildMenuStack();
    static void stopGameSounds();

    // Sign-in through the emulator thread; the result reaches onSignInFinished
    // on the main thread, from this layer's update.
    void requestSignIn();
    virtual void onSignInFinished(bool success, const std::string& message) {
        (void)success, (void)message;
    }
    void update(float dt) override;

protected:
    shell::ISettingsStore* settings_;
};

// One instance per screen class; adds nothing.
template <typename Screen>
class TvkLayer : public TvkLayerBase {};

}  // namespace menus
