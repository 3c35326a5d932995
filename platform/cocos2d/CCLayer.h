// Layers (touch, keypad and accelerometer input switches), colour layers, scenes and the
// scene transitions (the fade).
#pragma once

#include "platform/cocos2d/CCNode.h"
#include "platform/cocos2d/CCTouchDispatcher.h"

namespace cocos2d {

typedef enum {
    kCCTouchesAllAtOnce,
    kCCTouchesOneByOne,
} ccTouchesMode;

// A full-window node that can receive touches (registered while it runs) and the keypad's
// back and menu keys.
class CCLayer : public CCNode, public CCTouchDelegate, public CCKeypadDelegate {
public:
    static CCLayer* create();
    bool init() override;
    void onEnter() override;
    void onExit() override;
    void onEnterTransitionDidFinish() override;

    virtual void registerWithTouchDispatcher();
    virtual bool isTouchEnabled() const { return touchEnabled_; }
    virtual void setTouchEnabled(bool enabled);
    virtual void setTouchMode(ccTouchesMode mode);
    virtual int getTouchMode() const { return touchMode_; }
    virtual void setTouchPriority(int priority);
    virtual int getTouchPriority() const { return touchPriority_; }
    virtual bool isKeypadEnabled() const { return keypadEnabled_; }
    virtual void setKeypadEnabled(bool enabled);
    // No accelerometer on this platform: the flag is kept and nothing is delivered.
    virtual bool isAccelerometerEnabled() const { return accelerometerEnabled_; }
    virtual void setAccelerometerEnabled(bool enabled) { accelerometerEnabled_ = enabled; }

    bool ccTouchBegan(CCTouch* touch, CCEvent* event) override;

protected:
    bool touchEnabled_ = false;
    bool keypadEnabled_ = false;
    bool accelerometerEnabled_ = false;
    ccTouchesMode touchMode_ = kCCTouchesAllAtOnce;
    int touchPriority_ = 0;
};

class CCLayerRGBA : public CCRGBAImpl<CCLayer> {};

// A layer filled with one colour (opacity included).
class CCLayerColor : public CCLayerRGBA {
public:
    static CCLayerColor* create();
    static CCLayerColor* create(const ccColor4B& color);
    static CCLayerColor* create(const ccColor4B& color, float width, float height);
    bool init() override;
    virtual bool initWithColor(const ccColor4B& color);
    virtual bool initWithColor(const ccColor4B& color, float width, float height);
    void changeWidth(float width);
    void changeHeight(float height);
    void changeWidthAndHeight(float width, float height);
    void draw() override;
};

class CCScene : public CCNode {
public:
    static CCScene* create();
    bool init() override;
};

// A scene that shows an outgoing and an incoming scene while it runs, then replaces itself with
// the incoming scene. Touches are not dispatched during the transition.
class CCTransitionScene : public CCScene {
public:
    ~CCTransitionScene() override;
    static CCTransitionScene* create(float duration, CCScene* scene);
    virtual bool initWithDuration(float duration, CCScene* scene);
    void draw() override;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    // Called when the transition's own animation is over.
    void finish();
    void hideOutShowIn();
    CCScene* getInScene() const { return inScene_; }
    CCScene* getOutScene() const { return outScene_; }

protected:
    void setNewScene(float dt);

    CCScene* inScene_ = nullptr;
    CCScene* outScene_ = nullptr;
    float duration_ = 0;
    bool isInSceneOnTop_ = true;
    bool isSendCleanupToScene_ = false;
};

// Fades to a colour (black by default) over half the duration, swaps the scenes, and fades the
// colour out over the other half.
class CCTransitionFade : public CCTransitionScene {
public:
    static CCTransitionFade* create(float duration, CCScene* scene);
    static CCTransitionFade* create(float duration, CCScene* scene, const ccColor3B& color);
    virtual bool initWithDuration(float duration, CCScene* scene, const ccColor3B& color);
    bool initWithDuration(float duration, CCScene* scene) override;
    void onEnter() override;
    void onExit() override;

private:
    ccColor4B color_{0, 0, 0, 0};
};

}  // namespace cocos2d
