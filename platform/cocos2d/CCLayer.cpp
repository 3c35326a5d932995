/*
 * Implements plain layers, colour layers, scenes and the fade transition. Factories allocate an
 * object, run its init chain and autorelease it; when init fails they release it and return
 * nullptr. A CCLayer registers with the touch and keypad dispatchers as it enters the running tree
 * and unregisters as it leaves. Its setters change a registration at once only while running_ is
 * set. A transition retains its incoming and outgoing scenes, draws both and stops touch dispatch
 * until setNewScene. After finish it replaces itself with the incoming scene on the next scheduler
 * tick, and the fade drives this with an action sequence on a colour-layer child.
 */
#include "platform/cocos2d/CCLayer.h"

#include "platform/cocos2d/CCAction.h"
#include "platform/cocos2d/CCDirector.h"
#include "platform/cocos2d/CCRenderer.h"

namespace cocos2d {

namespace {
// Tag of the fade's colour-layer child, used to look it up in onEnter and to remove it in onExit.
constexpr int kSceneFade = static_cast<int>(0xFADEFADEu);

// Takes a freshly allocated object holding one reference. On init success the object is
// autoreleased and returned; on failure that reference is released and nullptr is returned.
template <typename T>
T* createAndInit(T* object) {
    if (object->init()) {
        object->autorelease();
        return object;
    }
    object->release();
    return nullptr;
}
}  // namespace

// CCLayer

CCLayer* CCLayer::create() {
    return createAndInit(new CCLayer());
}

bool CCLayer::init() {
    // A layer covers the whole window, and its input switches start off.
    setContentSize(CCDirector::sharedDirector()->getWinSize());
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(CCPoint(0.5f, 0.5f));
    touchEnabled_ = false;
    accelerometerEnabled_ = false;
    return true;
}

void CCLayer::registerWithTouchDispatcher() {
    CCTouchDispatcher* dispatcher = CCDirector::sharedDirector()->getTouchDispatcher();
    // All-at-once mode registers a standard delegate at priority 0, whatever touchPriority_ holds.
    // One-by-one mode registers a targeted delegate at touchPriority_ that swallows the touches it
    // claims.
    if (touchMode_ == kCCTouchesAllAtOnce)
        dispatcher->addStandardDelegate(this, 0);
    else
        dispatcher->addTargetedDelegate(this, touchPriority_, true);
}

void CCLayer::setTouchEnabled(bool enabled) {
    if (touchEnabled_ == enabled) return;
    touchEnabled_ = enabled;
    // While not running only the flag is stored; onEnter registers the layer later.
    if (!running_) return;
    if (enabled)
        registerWithTouchDispatcher();
    else
        CCDirector::sharedDirector()->getTouchDispatcher()->removeDelegate(this);
}

void CCLayer::setTouchMode(ccTouchesMode mode) {
    if (touchMode_ == mode) return;
    touchMode_ = mode;
    // Mode and priority are taken when the layer registers, so an enabled layer is turned off and
    // on again to register under the new values.
    if (touchEnabled_) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void CCLayer::setTouchPriority(int priority) {
    if (touchPriority_ == priority) return;
    touchPriority_ = priority;
    if (touchEnabled_) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void CCLayer::setKeypadEnabled(bool enabled) {
    if (keypadEnabled_ == enabled) return;
    keypadEnabled_ = enabled;
    if (!running_) return;
    CCKeypadDispatcher* dispatcher = CCDirector::sharedDirector()->getKeypadDispatcher();
    if (enabled)
        dispatcher->addDelegate(this);
    else
        dispatcher->removeDelegate(this);
}

void CCLayer::onEnter() {
    // Touch registration happens before the children's onEnter, and keypad registration after it.
    if (touchEnabled_) registerWithTouchDispatcher();
    CCNode::onEnter();
    if (keypadEnabled_) CCDirector::sharedDirector()->getKeypadDispatcher()->addDelegate(this);
}

void CCLayer::onExit() {
    CCDirector* director = CCDirector::sharedDirector();
    // Delegates are removed before CCNode::onExit, while the layer is still running.
    if (touchEnabled_) director->getTouchDispatcher()->removeDelegate(this);
    if (keypadEnabled_) director->getKeypadDispatcher()->removeDelegate(this);
    CCNode::onExit();
}

void CCLayer::onEnterTransitionDidFinish() {
    CCNode::onEnterTransitionDidFinish();
}

// The base layer claims every targeted touch it is offered.
bool CCLayer::ccTouchBegan(CCTouch*, CCEvent*) {
    return true;
}

// CCLayerColor

CCLayerColor* CCLayerColor::create() {
    return createAndInit(new CCLayerColor());
}

CCLayerColor* CCLayerColor::create(const ccColor4B& color) {
    auto* layer = new CCLayerColor();
    if (layer->initWithColor(color)) {
        layer->autorelease();
        return layer;
    }
    layer->release();
    return nullptr;
}

CCLayerColor* CCLayerColor::create(const ccColor4B& color, float width, float height) {
    auto* layer = new CCLayerColor();
    if (layer->initWithColor(color, width, height)) {
        layer->autorelease();
        return layer;
    }
    layer->release();
    return nullptr;
}

bool CCLayerColor::init() {
    // The default is a transparent black, window-sized layer.
    return initWithColor(ccc4(0, 0, 0, 0));
}

bool CCLayerColor::initWithColor(const ccColor4B& color) {
    const CCSize size = CCDirector::sharedDirector()->getWinSize();
    return initWithColor(color, size.width, size.height);
}

bool CCLayerColor::initWithColor(const ccColor4B& color, float width, float height) {
    if (!CCLayer::init()) return false;
    // Both the real and the displayed colour are set, so draw shows the colour before any cascade
    // update has run.
    realColor_ = displayedColor_ = ccc3(color.r, color.g, color.b);
    realOpacity_ = displayedOpacity_ = color.a;
    setContentSize(CCSize(width, height));
    return true;
}

void CCLayerColor::changeWidth(float width) {
    setContentSize(CCSize(width, contentSize_.height));
}

void CCLayerColor::changeHeight(float height) {
    setContentSize(CCSize(contentSize_.width, height));
}

void CCLayerColor::changeWidthAndHeight(float width, float height) {
    setContentSize(CCSize(width, height));
}

void CCLayerColor::draw() {
    // Each corner is mapped through the top matrix into drawing space. For example, a 100x50 layer
    // under an identity matrix spans x from 0 to 100 and y from 0 to 50.
    const CCAffineTransform& t = ccGLTopMatrix();
    const ccColor4B color{displayedColor_.r, displayedColor_.g, displayedColor_.b,
                          displayedOpacity_};
    auto corner = [&](float x, float y) {
        const CCPoint p = CCPointApplyAffineTransform(CCPoint(x, y), t);
        return ccV2F_C4B_T2F{p.x, p.y, color, 0, 0};
    };
    const float w = contentSize_.width, h = contentSize_.height;
    // The corners go bottom-left, bottom-right, top-left, top-right, and texture 0 with zero
    // texture coordinates draws plain colour.
    ccV2F_C4B_T2F_Quad quad{corner(0, 0), corner(w, 0), corner(0, h), corner(w, h)};
    CCDirector::sharedDirector()->getRenderer()->drawQuad(0, quad);
}

// CCScene

CCScene* CCScene::create() {
    return createAndInit(new CCScene());
}

bool CCScene::init() {
    setContentSize(CCDirector::sharedDirector()->getWinSize());
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(CCPoint(0.5f, 0.5f));
    return true;
}

// CCTransitionScene

CCTransitionScene::~CCTransitionScene() {
    // Drops the references taken in initWithDuration.
    CC_SAFE_RELEASE(inScene_);
    CC_SAFE_RELEASE(outScene_);
}

CCTransitionScene* CCTransitionScene::create(float duration, CCScene* scene) {
    auto* transition = new CCTransitionScene();
    if (transition->initWithDuration(duration, scene)) {
        transition->autorelease();
        return transition;
    }
    transition->release();
    return nullptr;
}

bool CCTransitionScene::initWithDuration(float duration, CCScene* scene) {
    // A null scene fails before anything is retained.
    if (!scene || !CCScene::init()) return false;
    CCDirector* director = CCDirector::sharedDirector();
    CCScene* out = director->getRunningScene();
    // A transition to the scene that is already running is refused.
    if (out == scene) {
        CCLog("cocos2d: a transition needs a scene other than the running one");
        return false;
    }
    duration_ = duration;
    inScene_ = scene;
    inScene_->retain();
    // With no running scene, a new empty scene becomes the outgoing one, so on success both scene
    // pointers are set for draw, finish and the lifecycle calls.
    outScene_ = out ? out : CCScene::create();
    if (outScene_) outScene_->retain();
    // Touch dispatch stays off from here until setNewScene or onExit turns it back on.
    director->getTouchDispatcher()->setDispatchEvents(false);
    return outScene_ != nullptr;
}

void CCTransitionScene::draw() {
    // When isInSceneOnTop_ is true the incoming scene is visited last and so is drawn over the
    // outgoing one.
    if (isInSceneOnTop_) {
        outScene_->visit();
        inScene_->visit();
    } else {
        inScene_->visit();
        outScene_->visit();
    }
}

void CCTransitionScene::finish() {
    inScene_->setVisible(true);
    inScene_->setPosition(CCPointZero);
    inScene_->setScale(1.0f);
    inScene_->setRotation(0.0f);
    outScene_->setVisible(false);
    outScene_->setPosition(CCPointZero);
    outScene_->setScale(1.0f);
    outScene_->setRotation(0.0f);
    // The swap is put off to a scheduled call with interval 0, so replaceScene does not run inside
    // the action callback that called finish.
    schedule(schedule_selector(CCTransitionScene::setNewScene), 0);
}

void CCTransitionScene::setNewScene(float) {
    // Unscheduling first makes setNewScene run only once.
    unschedule(schedule_selector(CCTransitionScene::setNewScene));
    CCDirector* director = CCDirector::sharedDirector();
    // Whether the outgoing scene gets its cleanup depends on how the transition was started
    // (push keeps it, replace cleans it).
    isSendCleanupToScene_ = director->isSendCleanupToScene();
    director->replaceScene(inScene_);
    director->getTouchDispatcher()->setDispatchEvents(true);
    // finish hid the outgoing scene, and it is made visible again in case it is shown later.
    outScene_->setVisible(true);
}

void CCTransitionScene::hideOutShowIn() {
    inScene_->setVisible(true);
    outScene_->setVisible(false);
}

void CCTransitionScene::onEnter() {
    // The two scenes are not added as children, so each lifecycle step is passed to them by hand.
    CCScene::onEnter();
    CCDirector::sharedDirector()->getTouchDispatcher()->setDispatchEvents(false);
    outScene_->onExitTransitionDidStart();
    inScene_->onEnter();
}

void CCTransitionScene::onExit() {
    CCScene::onExit();
    CCDirector::sharedDirector()->getTouchDispatcher()->setDispatchEvents(true);
    outScene_->onExit();
    inScene_->onEnterTransitionDidFinish();
}

void CCTransitionScene::cleanup() {
    CCScene::cleanup();
    // The outgoing scene is cleaned up only when setNewScene found the director sending cleanup.
    if (isSendCleanupToScene_) outScene_->cleanup();
}

// CCTransitionFade

CCTransitionFade* CCTransitionFade::create(float duration, CCScene* scene) {
    return create(duration, scene, ccBLACK);
}

CCTransitionFade* CCTransitionFade::create(float duration, CCScene* scene, const ccColor3B& color) {
    auto* transition = new CCTransitionFade();
    if (transition->initWithDuration(duration, scene, color)) {
        transition->autorelease();
        return transition;
    }
    transition->release();
    return nullptr;
}

bool CCTransitionFade::initWithDuration(float duration, CCScene* scene, const ccColor3B& color) {
    if (!CCTransitionScene::initWithDuration(duration, scene)) return false;
    // Alpha starts at 0, so the layer is invisible until CCFadeIn raises it.
    color_ = ccc4(color.r, color.g, color.b, 0);
    return true;
}

bool CCTransitionFade::initWithDuration(float duration, CCScene* scene) {
    return initWithDuration(duration, scene, ccBLACK);
}

void CCTransitionFade::onEnter() {
    CCTransitionScene::onEnter();
    CCLayerColor* layer = CCLayerColor::create(color_);
    // The incoming scene stays hidden until hideOutShowIn swaps the scenes at the midpoint.
    inScene_->setVisible(false);
    addChild(layer, 2, kSceneFade);
    CCNode* fade = getChildByTag(kSceneFade);
    // For example, a duration of 1.0 gives a 0.5 s fade in, the swap, a 0.5 s fade out, then
    // finish. The nullptr ends the sequence's argument list.
    fade->runAction(CCSequence::create(
        CCFadeIn::create(duration_ / 2),
        CCCallFunc::create(this, callfunc_selector(CCTransitionScene::hideOutShowIn)),
        CCFadeOut::create(duration_ / 2),
        CCCallFunc::create(this, callfunc_selector(CCTransitionScene::finish)), nullptr));
}

void CCTransitionFade::onExit() {
    CCTransitionScene::onExit();
    // With cleanup: a transition cut short (the director ending) still has its fade running,
    // and that action holds the transition.
    removeChildByTag(kSceneFade, true);
}

}  // namespace cocos2d
