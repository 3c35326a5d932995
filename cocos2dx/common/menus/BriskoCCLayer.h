// The layer under every screen: turns keyboard, mouse and joystick input into
// a few navigation operations (up, down, left, right, validate, previous and
// next page, start, back), keeps the display awake, runs the Steam callbacks
// once a frame, and builds labels and full-screen backgrounds.
//
// The keyboard acts when a key is released; a joystick acts when a button is
// pressed, once per press.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/shell/SDLJoystickHandler.h"
#include "platform/cocos2d/cocos2d.h"

namespace menus {

class BriskoCCMenu;

// Windows key messages.
constexpr int kMessageKeyDown = 256;
constexpr int kMessageKeyUp = 257;
constexpr int kVirtualKeyEnter = 13;
// The child tag of the game layer, and of the caption of a menu button.
constexpr int kGameLayerTag = 99;
constexpr int kCaptionTag = 300;

struct NavigationNode {
    cocos2d::CCNode* node = nullptr;
    cocos2d::CCNode* left = nullptr;
    cocos2d::CCNode* right = nullptr;
    cocos2d::CCNode* up = nullptr;
    cocos2d::CCNode* down = nullptr;
};

class BriskoCCLayer : public cocos2d::CCLayer,
                      public cocos2d::CCKeyboardDelegate,
                      public BriskoMouseDelegate,
                      public shell::SDLJoystickHandler {
public:
    BriskoCCLayer();
    ~BriskoCCLayer() override;

    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void visit() override;

    virtual void onDown() {}
    virtual void onUp() {}
    virtual void onLeft() {}
    virtual void onRight() {}
    virtual void onValidate() {}
    virtual void onPreviousPage() {}
    virtual void onNextPage() {}
    virtual void onStart() {}
    virtual bool isKeyboardEnabled() const { return keyboardEnabled_; }
    virtual void setKeyboardEnabled(bool on);
    virtual void onKeyboardKey(int virtualKey, int message);
    // A released key that none of the player's bound actions uses but that
    // still validates: Enter, unless a screen says otherwise.
    virtual bool validatesAsWell(int virtualKey, int player) const {
        (void)player;
        return virtualKey == kVirtualKeyEnter;
    }
    virtual bool isMouseEnabled() const { return mouseEnabled_; }
    virtual void setMouseEnabled(bool on);
    virtual bool isJoystickEnabled() const { return joystickEnabled_; }
    virtual void setJoystickEnabled(bool on);
    virtual void onPadButtonsDown(uint32_t bits) { onPadButtons(bits, kMessageKeyDown); }
    virtual void onPadButtonsUp(uint32_t bits) { onPadButtons(bits, kMessageKeyUp); }
    virtual void onPadButtons(uint32_t bits, int message);
    virtual void pollJoystick(int index);
    virtual void addNavigationNode(const NavigationNode& record, bool focus);
    virtual void removeNavigationNode(cocos2d::CCNode* node);
    virtual bool focusNode(cocos2d::CCNode* node);
    virtual void moveFocus(cocos2d::CCNode* from, cocos2d::CCNode* to);

    // Keyboard part.
    void keyDown(int keyCode) override { onKeyboardKey(keyCode, kMessageKeyDown); }
    void keyUp(int keyCode) override { onKeyboardKey(keyCode, kMessageKeyUp); }
    // Mouse part: the first extra button is back.
    void onMouseButtonsDown(unsigned int buttons) override;

    void setInputEnabled(bool on);
    bool isInputEnabled() const { return inputEnabled_; }
    // A layer shown over its scene that the player must deal with first (a
    // box to close) holds the input of the scene's other layers: holding
    // turns theirs off, and a layer there that turns its input on meanwhile
    // waits; releasing gives each the input it last asked for. One holder at
    // a time; main thread only.
    void holdSceneInput();
    void releaseSceneInput();
    void setKeyboardOnly(bool on) { keyboardOnly_ = on; }

    // The scheduled joystick poll and refresh.
    void pollJoysticks(float dt);
    void refreshJoysticksTick(float dt);

    cocos2d::CCLabelTTF* createLabel(const char* key);
    // A label showing `value` as it is (a number, a name, a text put
    // together here), not looked up in the strings table.
    cocos2d::CCLabelTTF* createTextLabel(const std::string& value);
    void setScreenBackground(const char* fileName);
    cocos2d::CCMenuItemSprite* initMenuButtonWithCaption(cocos2d::SEL_MenuHandler selector,
                                                         cocos2d::CCMenuItemSprite* item,
                                                         const char* imageName,
                                                         const char* captionKey);

    int currentPlayer() const { return currentPlayer_; }
    void setFont(const std::string& name, int size) {
        fontName_ = name;
        fontSize_ = size;
    }
    const std::string& fontName() const { return fontName_; }
    int fontSize() const { return fontSize_; }
    BriskoCCMenu* attachedMenu() const { return attachedMenu_; }
    void setAttachedMenu(BriskoCCMenu* menu) { attachedMenu_ = menu; }
    float backgroundContentWidth() const { return backgroundWidth_; }
    float backgroundContentHeight() const { return backgroundHeight_; }
    cocos2d::CCNode* screenBackground() const { return backgroundNode_; }
    cocos2d::CCNode* gameLayer() const { return gameLayer_; }

    // The seconds after the last wake-up at which the next one is due.
    static constexpr long long kWakeIntervalSeconds = 50;

protected:
    // The string-table text of a key.
    static std::string text(const char* key);
    // The layer that holds its scene's input; null when none does.
    static BriskoCCLayer*& inputHolder();
    // As the holder: keeps `on` for `layer` when it is on the held scene
    // (true when the layer's input is to stay off).
    bool holdsInputOf(BriskoCCLayer* layer, bool on);

    bool keyboardOnly_ = false;
    bool inputEnabled_ = false;
    bool keyboardEnabled_ = false;
    bool mouseEnabled_ = false;
    bool joystickEnabled_ = false;
    uint32_t previousPadBits_ = 0;
    long long lastWakeTime_ = 0;
    std::map<cocos2d::CCNode*, NavigationNode> navigationNodes_;
    cocos2d::CCNode* focusedNode_ = nullptr;
    int currentPlayer_ = -1;
    BriskoCCMenu* attachedMenu_ = nullptr;
    float backgroundWidth_ = 0;
    float backgroundHeight_ = 0;
    cocos2d::CCNode* backgroundNode_ = nullptr;
    cocos2d::CCNode* gameLayer_ = nullptr;
    // As the holder: the layers whose input it holds (retained), and whether
    // each wants its input on.
    std::map<BriskoCCLayer*, bool> heldInput_;
    std::string fontName_;
    int fontSize_ = 20;
};

}  // namespace menus
