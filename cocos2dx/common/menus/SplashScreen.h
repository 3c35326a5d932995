// The first two screens: the splash, which prepares the settings, save files,
// string table, achievements and video defaults before anything else runs,
// and tap-to-start with its blinking prompt and the title music.
#pragma once

#include <vector>

#include "cocos2dx/common/menus/BriskoCCLayer.h"
#include "platform/cocos2d/cocos2d.h"

namespace menus {

class SplashScreen : public cocos2d::CCLayerColor {
public:
    static SplashScreen* create();
    bool init() override;

    // Seconds from the first picture to the next screen.
    float nextScreenDelay() const { return nextScreenDelay_; }

private:
    void prepareSettings();
    void startPictureSequence();
    void openNextScreen();

    std::vector<cocos2d::CCSprite*> pictures_;  // children of the layer
    float nextScreenDelay_ = 0;
};

class TapToStart : public BriskoCCLayer {
public:
    static TapToStart* create();
    bool init() override;
    void onEnterTransitionDidFinish() override;

    void startPressed(cocos2d::CCObject* sender = nullptr);

    void onValidate() override { startPressed(); }
    void onStart() override { startPressed(); }
    void onUp() override {}
    void onDown() override {}
    void onLeft() override {}
    void onRight() override {}
    void keyBackClicked() override { onValidate(); }
    // The start key also starts (Enter does only when bound).
    bool validatesAsWell(int virtualKey, int player) const override;
    void ccTouchesEnded(cocos2d::CCSet* touches, cocos2d::CCEvent* event) override;

    cocos2d::CCMenuItem* prompt() const { return prompt_; }
    bool started() const { return started_; }

    // Blinks of the prompt: wait, fade out, fade in.
    static constexpr int kBlinkCount = 50;

private:
    cocos2d::CCMenuItem* prompt_ = nullptr;
    bool started_ = false;
};

}  // namespace menus
