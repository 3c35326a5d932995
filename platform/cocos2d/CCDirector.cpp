/*
 * Implements the director, which owns the scheduler, the action manager and the input dispatchers
 * and runs one frame per mainLoop call. Scene requests only change the retained stack and set
 * nextScene_. drawScene then computes the delta, ticks the scheduler, switches to nextScene_ with
 * the enter and exit callbacks, and draws the running scene, while mainLoop drains the autorelease
 * pool. end() only sets a flag, so the teardown in purgeDirector runs in place of the next frame
 * and clears the shared pointer, so that sharedDirector() builds a new director afterwards.
 */
#include "platform/cocos2d/CCDirector.h"

#include <chrono>

#include "platform/cocos2d/CCAction.h"
#include "platform/cocos2d/CCEGLView.h"
#include "platform/cocos2d/CCLayer.h"
#include "platform/cocos2d/CCRenderer.h"
#include "platform/cocos2d/CCScheduler.h"
#include "platform/cocos2d/CCTextureCache.h"
#include "platform/cocos2d/CCTouchDispatcher.h"
#include "platform/cocos2d/CCUserDefault.h"

namespace cocos2d {

namespace {
CCDirector* sharedInstance = nullptr;

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

CCDirector* CCDirector::sharedDirector() {
    // Built on first use; purgeDirector and the destructor reset this pointer, so the next call
    // creates a new director.
    if (!sharedInstance) sharedInstance = new CCDirector();
    return sharedInstance;
}

bool CCDirector::hasSharedDirector() {
    return sharedInstance != nullptr;
}

CCDirector::CCDirector() : clock_(steadySeconds) {
    scheduler_ = new CCScheduler();
    actionManager_ = new CCActionManager();
    // The action manager gets its update from the scheduler at system priority, so actions advance
    // only while the scheduler ticks.
    scheduler_->scheduleUpdateForTarget(actionManager_, kCCPrioritySystem, false);
    touchDispatcher_ = new CCTouchDispatcher();
    keypadDispatcher_ = new CCKeypadDispatcher();
    keyboardDispatcher_ = new CCKeyboardDispatcher();
}

CCDirector::~CCDirector() {
    if (sharedInstance == this) sharedInstance = nullptr;
    scheduler_->unscheduleAll();
    CC_SAFE_RELEASE(runningScene_);
    for (CCScene* scene : scenes_) scene->release();
    scenes_.clear();
    actionManager_->release();
    scheduler_->release();
    touchDispatcher_->release();
    keypadDispatcher_->release();
    keyboardDispatcher_->release();
    delete headlessRenderer_;
}

void CCDirector::setClock(std::function<double()> clock) {
    // An empty function brings back the steady clock; the next delta is forced to 0, so a switch
    // between time bases does not give one huge or negative step.
    clock_ = clock ? std::move(clock) : std::function<double()>(steadySeconds);
    nextDeltaTimeZero_ = true;
}

void CCDirector::runWithScene(CCScene* scene) {
    if (!scene) return;
    if (runningScene_) {
        CCLog("cocos2d: runWithScene: a scene is already running; use replaceScene");
        return;
    }
    pushScene(scene);
    startAnimation();
}

void CCDirector::pushScene(CCScene* scene) {
    if (!scene) return;
    // A push does not clean up the covered scene, so it can run again once the new scene is
    // popped.
    sendCleanupToScene_ = false;
    scene->retain();
    scenes_.push_back(scene);
    nextScene_ = scene;
}

void CCDirector::popScene() {
    if (scenes_.empty()) return;
    CCScene* top = scenes_.back();
    scenes_.pop_back();
    // The running scene keeps its own reference until the change; a scene that never ran
    // goes now.
    top->release();
    // Popping the last scene ends the director at the next frame.
    if (scenes_.empty()) {
        end();
        return;
    }
    // The popped scene never comes back, so it gets cleanup when the change happens.
    sendCleanupToScene_ = true;
    nextScene_ = scenes_.back();
}

void CCDirector::popToRootScene() {
    popToSceneStackLevel(1);
}

void CCDirector::popToSceneStackLevel(int level) {
    int count = static_cast<int>(scenes_.size());
    // Level 0 ends the director, and a level at or above the stack size changes nothing. With 4
    // scenes and level 1, the top 3 are exited if running, cleaned up and released, leaving the
    // root as the next scene.
    if (level == 0) {
        end();
        return;
    }
    if (level >= count) return;
    while (count > level) {
        CCScene* current = scenes_.back();
        // The extra retain keeps the scene alive through its exit callbacks; the first release
        // after pop_back matches it and the second gives up the stack's reference.
        current->retain();
        if (current->isRunning()) {
            current->onExitTransitionDidStart();
            current->onExit();
        }
        current->cleanup();
        scenes_.pop_back();
        current->release();
        current->release();
        --count;
    }
    nextScene_ = scenes_.back();
    // The popped scenes are already cleaned up here, so the change itself must not clean up again.
    sendCleanupToScene_ = false;
}

void CCDirector::replaceScene(CCScene* scene) {
    if (!scene) return;
    // With an empty stack, a replace acts as a first run.
    if (scenes_.empty()) {
        runWithScene(scene);
        return;
    }
    sendCleanupToScene_ = true;
    scene->retain();
    // Only the stack's reference to the old top goes here; runningScene_ keeps its own until
    // setNextScene.
    scenes_.back()->release();
    scenes_.back() = scene;
    nextScene_ = scene;
}

void CCDirector::end() {
    purgeNextLoop_ = true;
}

void CCDirector::setNextScene() {
    CCScene* next = nextScene_;
    nextScene_ = nullptr;
    const bool runningIsTransition = dynamic_cast<CCTransitionScene*>(runningScene_) != nullptr;
    const bool newIsTransition = dynamic_cast<CCTransitionScene*>(next) != nullptr;
    // This retain becomes runningScene_'s own reference, separate from the stack's.
    next->retain();
    // When the incoming scene is a transition, the running scene is not exited here.
    if (!newIsTransition && runningScene_) {
        // popToSceneStackLevel has already exited a popped running scene: no second exit.
        if (runningScene_->isRunning()) {
            runningScene_->onExitTransitionDidStart();
            runningScene_->onExit();
        }
        if (sendCleanupToScene_) runningScene_->cleanup();
    }
    CCScene* previous = runningScene_;
    runningScene_ = next;
    if (previous) previous->release();
    // When the outgoing scene was a transition, the new scene's onEnter and
    // onEnterTransitionDidFinish are not called here.
    if (!runningIsTransition) {
        runningScene_->onEnter();
        runningScene_->onEnterTransitionDidFinish();
    }
}

void CCDirector::setOpenGLView(CCEGLView* view) {
    openGLView_ = view;
    updateWinSizeFromView();
}

void CCDirector::updateWinSizeFromView() {
    if (openGLView_) winSizeInPoints_ = openGLView_->getDesignResolutionSize();
}

CCSize CCDirector::getWinSizeInPixels() const {
    return CCSize(winSizeInPoints_.width * contentScaleFactor_,
                  winSizeInPoints_.height * contentScaleFactor_);
}

CCSize CCDirector::getVisibleSize() const {
    return openGLView_ ? openGLView_->getVisibleSize() : winSizeInPoints_;
}

CCPoint CCDirector::getVisibleOrigin() const {
    return openGLView_ ? openGLView_->getVisibleOrigin() : CCPointZero;
}

// Flipping y is its own inverse, so both directions use one formula: with a height of 480, y 100
// becomes 380 and 380 becomes 100.
CCPoint CCDirector::convertToGL(const CCPoint& point) const {
    return CCPoint(point.x, winSizeInPoints_.height - point.y);
}

CCPoint CCDirector::convertToUI(const CCPoint& point) const {
    return CCPoint(point.x, winSizeInPoints_.height - point.y);
}

void CCDirector::setContentScaleFactor(float scale) {
    if (scale > 0) contentScaleFactor_ = scale;
}

void CCDirector::startAnimation() {
    invalid_ = false;
    nextDeltaTimeZero_ = true;
}

void CCDirector::stopAnimation() {
    invalid_ = true;
}

void CCDirector::pause() {
    paused_ = true;
}

void CCDirector::resume() {
    paused_ = false;
    nextDeltaTimeZero_ = true;
}

CCRenderer* CCDirector::getRenderer() {
    if (openGLView_) return openGLView_->getRenderer();
    if (!headlessRenderer_) headlessRenderer_ = new CCHeadlessRenderer();
    return headlessRenderer_;
}

void CCDirector::calculateDeltaTime() {
    const double now = clock_();
    // The first frame after startAnimation, resume or setClock gets a delta of 0, and a clock that
    // goes backwards gives 0 rather than a negative delta.
    if (nextDeltaTimeZero_) {
        deltaTime_ = 0;
        nextDeltaTimeZero_ = false;
    } else {
        deltaTime_ = static_cast<float>(now - lastTime_);
        if (deltaTime_ < 0) deltaTime_ = 0;
    }
    lastTime_ = now;
}

void CCDirector::drawScene() {
    // Callbacks may end or replace things; keep the director alive for the frame.
    retain();
    calculateDeltaTime();
    // While paused, the scheduler and thus the actions stop, but the scene is still drawn.
    if (!paused_) scheduler_->update(deltaTime_);
    CCRenderer* renderer = getRenderer();
    CCRect viewport(0, 0, winSizeInPoints_.width, winSizeInPoints_.height);
    if (openGLView_) viewport = openGLView_->getViewPortRect();
    renderer->beginFrame(viewport, winSizeInPoints_);
    // The scene changes after the scheduler tick, so callbacks in this tick still see the old
    // scene, and the new one is drawn in this same frame.
    if (nextScene_) setNextScene();
    ccGLPushMatrix();
    ccGLLoadIdentity();
    if (runningScene_) runningScene_->visit();
    ccGLPopMatrix();
    renderer->endFrame();
    ++totalFrames_;
    if (openGLView_) openGLView_->swapBuffers();
    release();
}

void CCDirector::mainLoop() {
    // The purge takes the place of a frame, so nothing is drawn in that iteration.
    if (purgeNextLoop_) {
        purgeNextLoop_ = false;
        purgeDirector();
    } else if (!invalid_) {
        drawScene();
        CCPoolManager::sharedPoolManager()->pop();
    }
}

void CCDirector::purgeDirector() {
    retain();
    scheduler_->unscheduleAll();
    // Rescheduling the action manager right after unscheduleAll keeps it registered with this
    // scheduler.
    scheduler_->scheduleUpdateForTarget(actionManager_, kCCPrioritySystem, false);
    touchDispatcher_->removeAllDelegates();
    if (runningScene_) {
        runningScene_->onExitTransitionDidStart();
        runningScene_->onExit();
        runningScene_->cleanup();
        runningScene_->release();
    }
    runningScene_ = nullptr;
    nextScene_ = nullptr;
    // Scenes left on the stack are cleaned up and released from the top down.
    for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it) {
        (*it)->cleanup();
        (*it)->release();
    }
    scenes_.clear();
    // Actions of nodes outside the scene tree would otherwise keep their targets for ever.
    actionManager_->removeAllActions();
    stopAnimation();
    CCPoolManager::sharedPoolManager()->pop();
    CCTextureCache::purgeSharedTextureCache();
    CCUserDefault::purgeSharedUserDefault();
    if (openGLView_) openGLView_->end();
    openGLView_ = nullptr;
    // Cleared before the final releases, so sharedDirector() will not hand out this director
    // again.
    if (sharedInstance == this) sharedInstance = nullptr;
    scheduler_->unscheduleAll();
    // One release matches the retain at the top, and the other gives up the reference held since
    // sharedDirector created the director.
    release();
    release();
}

}  // namespace cocos2d
