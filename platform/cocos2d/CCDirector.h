// The director: the scene stack, the frame (scheduler tick, scene change, drawing, autorelease
// pool drain), window and design sizes, and the input dispatchers.
//
// Scene changes asked for with runWithScene, pushScene, popScene, replaceScene and
// popToRootScene take effect during the next frame, after the scheduler tick and before the
// drawing, with the engine's order of onEnter / onEnterTransitionDidFinish /
// onExitTransitionDidStart / onExit calls. end() tears everything down at the next frame.
#pragma once

#include <functional>
#include <vector>

#include "platform/cocos2d/CCGeometry.h"
#include "platform/cocos2d/CCObject.h"

namespace cocos2d {

class CCActionManager;
class CCEGLView;
class CCKeyboardDispatcher;
class CCKeypadDispatcher;
class CCRenderer;
class CCScene;
class CCScheduler;
class CCTouchDispatcher;

class CCDirector : public CCObject {
public:
    static CCDirector* sharedDirector();
    // Whether the shared director exists, without building one.
    static bool hasSharedDirector();
    ~CCDirector() override;

    // Scenes.
    CCScene* getRunningScene() const { return runningScene_; }
    void runWithScene(CCScene* scene);
    void pushScene(CCScene* scene);
    void popScene();
    void popToRootScene();
    void popToSceneStackLevel(int level);
    void replaceScene(CCScene* scene);
    bool isSendCleanupToScene() const { return sendCleanupToScene_; }
    unsigned int getSceneStackSize() const { return static_cast<unsigned int>(scenes_.size()); }
    // Ends the director at the next frame: scenes exit and are released, the view closes.
    void end();

    // View and sizes.
    CCEGLView* getOpenGLView() const { return openGLView_; }
    void setOpenGLView(CCEGLView* view);
    // Design size in points (the view's design resolution).
    CCSize getWinSize() const { return winSizeInPoints_; }
    CCSize getWinSizeInPixels() const;
    CCSize getVisibleSize() const;
    CCPoint getVisibleOrigin() const;
    // View coordinates (origin top left) to GL coordinates (origin bottom left) and back.
    CCPoint convertToGL(const CCPoint& point) const;
    CCPoint convertToUI(const CCPoint& point) const;
    void setContentScaleFactor(float scale);
    float getContentScaleFactor() const { return contentScaleFactor_; }
    void setDepthTest(bool on) { depthTest_ = on; }
    bool isDepthTest() const { return depthTest_; }
    // Called by the view when its design resolution changes.
    void updateWinSizeFromView();

    // Frames.
    void setAnimationInterval(double interval) { animationInterval_ = interval; }
    double getAnimationInterval() const { return animationInterval_; }
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return !invalid_; }
    // One iteration of the application loop: a frame and the pool drain, or the purge after
    // end().
    void mainLoop();
    void drawScene();
    void pause();
    void resume();
    bool isPaused() const { return paused_; }
    float getDeltaTime() const { return deltaTime_; }
    unsigned int getTotalFrames() const { return totalFrames_; }
    // Source of the frame time in seconds (monotonic); tests install a manual clock.
    void setClock(std::function<double()> clock);

    CCScheduler* getScheduler() const { return scheduler_; }
    CCActionManager* getActionManager() const { return actionManager_; }
    CCTouchDispatcher* getTouchDispatcher() const { return touchDispatcher_; }
    CCKeypadDispatcher* getKeypadDispatcher() const { return keypadDispatcher_; }
    CCKeyboardDispatcher* getKeyboardDispatcher() const { return keyboardDispatcher_; }
    // The view's renderer, or a headless one while there is no view.
    CCRenderer* getRenderer();

    // Releases everything and destroys the shared director (the next sharedDirector() call
    // builds a new one).
    void purgeDirector();

private:
    CCDirector();
    void setNextScene();
    void calculateDeltaTime();

    std::vector<CCScene*> scenes_;     // retained
    CCScene* runningScene_ = nullptr;  // retained
    CCScene* nextScene_ = nullptr;     // held by scenes_
    bool sendCleanupToScene_ = false;
    bool purgeNextLoop_ = false;
    bool invalid_ = true;
    bool paused_ = false;
    bool depthTest_ = false;
    bool nextDeltaTimeZero_ = true;
    double lastTime_ = 0;
    float deltaTime_ = 0;
    double animationInterval_ = 1.0 / 60;
    float contentScaleFactor_ = 1.0f;
    unsigned int totalFrames_ = 0;
    CCSize winSizeInPoints_;
    CCEGLView* openGLView_ = nullptr;
    std::function<double()> clock_;
    CCScheduler* scheduler_;
    CCActionManager* actionManager_;
    CCTouchDispatcher* touchDispatcher_;
    CCKeypadDispatcher* keypadDispatcher_;
    CCKeyboardDispatcher* keyboardDispatcher_;
    CCRenderer* headlessRenderer_ = nullptr;
};

}  // namespace cocos2d
