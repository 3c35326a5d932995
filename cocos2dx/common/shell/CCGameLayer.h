// The engine layer that shows the running game: the frame texture that the
// emulated screen is copied into each frame, the viewport it is drawn in, the
// window backgrounds and the HUD, and keyboard, joystick and touch input
// turned into the players' pad words. Main thread only; the frame buffer is
// the one thing shared with the emulator thread.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "cocos2dx/common/shell/GameViewport.h"
#include "platform/cocos2d/cocos2d.h"

namespace emu {
class EmulatorHost;
}

namespace shell {

class ScreenPresentation;
class SDLJoystickHandler;

constexpr int kGameLayerTag = 99;
constexpr int kGameLayerZOrder = 2;
constexpr unsigned int kMessageKeyDown = 256;
constexpr unsigned int kMessageKeyUp = 257;

class CCGameLayer : public cocos2d::CCLayer, public cocos2d::CCKeyboardDelegate {
public:
    // host and presentation default to the process-wide ones.
    static CCGameLayer* create(emu::EmulatorHost* host = nullptr,
                               ScreenPresentation* presentation = nullptr);
    ~CCGameLayer() override;

    bool init() override;
    void onEnter() override;
    void onExit() override;
    void draw() override;

    void setGameInputEnabled(bool on);
    bool isKeyboardEnabled() const { return keyboardEnabled_; }
    void setKeyboardEnabled(bool on);
    void onKeyboardKey(int virtualKey, unsigned int message);
    void pollJoystick(int index);
    void pollJoysticks(float dt);
    void refreshJoysticks(float dt);

    void keyDown(int keyCode) override { onKeyboardKey(keyCode, kMessageKeyDown); }
    void keyUp(int keyCode) override { onKeyboardKey(keyCode, kMessageKeyUp); }
    void ccTouchesBegan(cocos2d::CCSet* touches, cocos2d::CCEvent* event) override;
    void ccTouchesMoved(cocos2d::CCSet* touches, cocos2d::CCEvent* event) override;
    void ccTouchesEnded(cocos2d::CCSet* touches, cocos2d::CCEvent* event) override;
    void ccTouchesCancelled(cocos2d::CCSet* touches, cocos2d::CCEvent* event) override;

    // Recomputes the viewport when the presentation marks the layout changed.
    void updateViewport();
    const ViewportRect& viewport() const { return viewport_; }
    bool fullWindow() const { return fullWindow_; }
    int textureWidth() const { return textureWidth_; }
    int textureHeight() const { return textureHeight_; }
    cocos2d::CCTexture2D* frameTexture() const { return frameTexture_; }
    // Copies a waiting frame into the texture; true when one was copied.
    bool uploadFrame();
    bool pauseLatch() const { return pauseLatch_; }

private:
    CCGameLayer(emu::EmulatorHost* host, ScreenPresentation* presentation);
    void releaseTextures();
    void drawImage(cocos2d::CCTexture2D* texture, float x, float y, float w, float h);
    void drawFrame(float x, float y, float w, float h);

    emu::EmulatorHost* host_;
    ScreenPresentation* presentation_;
    cocos2d::CCTexture2D* frameTexture_ = nullptr;
    cocos2d::CCTexture2D* windowBackground_ = nullptr;
    cocos2d::CCTexture2D* windowFrame_ = nullptr;
    bool keyboardEnabled_ = false;
    int windowWidth_ = 0;
    int windowHeight_ = 0;
    bool filtering_ = true;
    int aspectMode_ = 2;
    ViewportRect viewport_;
    float shrinkFactor_ = 0.8f;
    bool fullWindow_ = false;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    bool drawing_ = true;
    bool pauseLatch_ = false;
    std::unique_ptr<SDLJoystickHandler> joysticks_;
};

// Adds or shows the game layer of the running scene, or hides it.
void showGameLayer();
void hideGameLayer();

}  // namespace shell
