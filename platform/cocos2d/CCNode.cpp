/*
 * Implements the scene-graph node. A parent retains its children in a vector that is sorted lazily
 * by z-order, with ties broken by arrival order. Enter, exit and cleanup calls walk down the tree
 * over a retained copy of the children, so a child removed during a callback is neither freed nor
 * visited twice. Transforms are built from position, anchor point, scale and rotation. Actions and
 * scheduled selectors go to the director's shared action manager and scheduler, and stay paused
 * while the node is not running.
 */
#include "platform/cocos2d/CCNode.h"

#include <algorithm>
#include <cmath>

#include "platform/cocos2d/CCAction.h"
#include "platform/cocos2d/CCDirector.h"
#include "platform/cocos2d/CCRenderer.h"
#include "platform/cocos2d/CCScheduler.h"
#include "platform/cocos2d/CCTouchDispatcher.h"

namespace cocos2d {

namespace {
// Stamped on a child each time it is added or reordered, so children with equal z-order keep the
// order they arrived in.
unsigned int globalOrderOfArrival = 1;
}

// Both shared services are retained here and released in the destructor, so they outlive every
// node that uses them.
CCNode::CCNode() {
    CCDirector* director = CCDirector::sharedDirector();
    scheduler_ = director->getScheduler();
    scheduler_->retain();
    actionManager_ = director->getActionManager();
    actionManager_->retain();
}

// Children are only released, with no exit or cleanup calls; their parent pointer is cleared first
// so no survivor points at this node.
CCNode::~CCNode() {
    CC_SAFE_RELEASE(userObject_);
    for (CCNode* child : children_) {
        child->parent_ = nullptr;
        child->release();
    }
    children_.clear();
    actionManager_->release();
    scheduler_->release();
}

CCNode* CCNode::create() {
    CCNode* node = new CCNode();
    if (node->init()) {
        node->autorelease();
        return node;
    }
    node->release();
    return nullptr;
}

bool CCNode::init() {
    return true;
}

void CCNode::addChild(CCNode* child) {
    addChild(child, child ? child->zOrder_ : 0);
}

void CCNode::addChild(CCNode* child, int zOrder) {
    addChild(child, zOrder, child ? child->tag_ : kCCNodeTagInvalid);
}

// Refuses null, the node itself, a child that already has a parent, and any ancestor of this node.
// For example, if A holds B, then B->addChild(A) finds A among B's parents and is refused, since
// it would make a cycle.
void CCNode::addChild(CCNode* child, int zOrder, int tag) {
    if (!child || child == this) return;
    if (child->parent_) {
        CCLog("cocos2d: addChild: child already added; ignored");
        return;
    }
    for (CCNode* p = parent_; p; p = p->parent_) {
        if (p == child) {
            CCLog("cocos2d: addChild: a node cannot become a child of its descendant");
            return;
        }
    }
    insertChild(child, zOrder);
    child->tag_ = tag;
    child->parent_ = this;
    child->orderOfArrival_ = globalOrderOfArrival++;
    // A child added to a running node catches up at once with both enter calls.
    if (running_) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

// The child is appended unsorted; sortAllChildren puts it in place on the next getChildren or
// visit.
void CCNode::insertChild(CCNode* child, int zOrder) {
    reorderDirty_ = true;
    child->retain();
    children_.push_back(child);
    child->zOrder_ = zOrder;
}

void CCNode::removeChild(CCNode* child) {
    removeChild(child, true);
}

void CCNode::removeChild(CCNode* child, bool cleanup) {
    if (!child) return;
    // Only direct children are detached; any other node is silently ignored.
    if (std::find(children_.begin(), children_.end(), child) == children_.end()) return;
    detachChild(child, cleanup);
}

void CCNode::removeChildByTag(int tag) {
    removeChildByTag(tag, true);
}

void CCNode::removeChildByTag(int tag, bool cleanup) {
    // Only the first child carrying the tag is removed.
    if (CCNode* child = getChildByTag(tag)) removeChild(child, cleanup);
}

void CCNode::removeAllChildren() {
    removeAllChildrenWithCleanup(true);
}

void CCNode::removeAllChildrenWithCleanup(bool cleanup) {
    // A retained snapshot keeps the loop valid while callbacks add or remove children. The parent
    // check skips any child that an earlier callback already took away.
    std::vector<CCNode*> children = retainedChildren();
    for (CCNode* child : children)
        if (child->parent_ == this) detachChild(child, cleanup);
    releaseAll(children);
}

void CCNode::removeFromParent() {
    removeFromParentAndCleanup(true);
}

void CCNode::removeFromParentAndCleanup(bool cleanup) {
    if (parent_) parent_->removeChild(this, cleanup);
}

// Order matters: exit callbacks run first, then cleanup, then the parent drops its reference.
void CCNode::detachChild(CCNode* child, bool cleanup) {
    // The child may be removed from inside its own callbacks: hold it until detached.
    child->retain();
    if (running_) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup) child->cleanup();
    // The child is searched for again because its callbacks may already have removed it from
    // children_.
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end()) {
        children_.erase(it);
        child->parent_ = nullptr;
        child->release();
    }
    // Balances the retain above, and may delete the child if the parent held the last reference.
    child->release();
}

// The child is taken to belong to this node; nothing checks it. The new stamp places it after the
// other children that share its z-order.
void CCNode::reorderChild(CCNode* child, int zOrder) {
    if (!child) return;
    reorderDirty_ = true;
    child->orderOfArrival_ = globalOrderOfArrival++;
    child->zOrder_ = zOrder;
}

void CCNode::setZOrder(int zOrder) {
    // Without a parent the value is only stored. addChild(child) later reads it as its default
    // z-order.
    if (parent_)
        parent_->reorderChild(this, zOrder);
    else
        zOrder_ = zOrder;
}

CCNode* CCNode::getChildByTag(int tag) {
    for (CCNode* child : children_)
        if (child->tag_ == tag) return child;
    return nullptr;
}

// Sorting first gives callers the draw order.
const std::vector<CCNode*>& CCNode::getChildren() {
    sortAllChildren();
    return children_;
}

void CCNode::sortAllChildren() {
    if (!reorderDirty_) return;
    // Example: entries with (z, arrival) of (0,5), (-1,7) and (0,3) sort to (-1,7), (0,3), (0,5).
    std::stable_sort(children_.begin(), children_.end(), [](CCNode* a, CCNode* b) {
        if (a->zOrder_ != b->zOrder_) return a->zOrder_ < b->zOrder_;
        return a->orderOfArrival_ < b->orderOfArrival_;
    });
    reorderDirty_ = false;
}

std::vector<CCNode*> CCNode::retainedChildren() const {
    std::vector<CCNode*> copy = children_;
    for (CCNode* child : copy) child->retain();
    return copy;
}

void CCNode::releaseAll(const std::vector<CCNode*>& nodes) {
    for (CCNode* node : nodes) node->release();
}

void CCNode::setPosition(const CCPoint& position) {
    position_ = position;
}

void CCNode::setAnchorPoint(const CCPoint& anchor) {
    anchorPoint_ = anchor;
    // Both setters recompute anchorPointInPoints_ as content size times anchor. A 100×50 size with
    // anchor (0.5, 0.5) gives (50, 25).
    anchorPointInPoints_ = CCPoint(contentSize_.width * anchor.x, contentSize_.height * anchor.y);
}

void CCNode::setContentSize(const CCSize& size) {
    contentSize_ = size;
    anchorPointInPoints_ = CCPoint(size.width * anchorPoint_.x, size.height * anchorPoint_.y);
}

void CCNode::setScale(float scale) {
    scaleX_ = scaleY_ = scale;
}
void CCNode::setScaleX(float scale) {
    scaleX_ = scale;
}
void CCNode::setScaleY(float scale) {
    scaleY_ = scale;
}
void CCNode::setRotation(float degrees) {
    rotation_ = degrees;
}
void CCNode::ignoreAnchorPointForPosition(bool ignore) {
    ignoreAnchorPoint_ = ignore;
}

void CCNode::setUserObject(CCObject* object) {
    // Retaining before releasing keeps the object alive when it is set to itself.
    CC_SAFE_RETAIN(object);
    CC_SAFE_RELEASE(userObject_);
    userObject_ = object;
}

// Children enter before this node resumes its work and is marked running. onExit runs in the
// reverse order: pause first, then the children.
void CCNode::onEnter() {
    std::vector<CCNode*> children = retainedChildren();
    for (CCNode* child : children)
        if (child->parent_ == this) child->onEnter();
    releaseAll(children);
    resumeSchedulerAndActions();
    running_ = true;
}

void CCNode::onEnterTransitionDidFinish() {
    std::vector<CCNode*> children = retainedChildren();
    for (CCNode* child : children)
        if (child->parent_ == this) child->onEnterTransitionDidFinish();
    releaseAll(children);
}

void CCNode::onExitTransitionDidStart() {
    std::vector<CCNode*> children = retainedChildren();
    for (CCNode* child : children)
        if (child->parent_ == this) child->onExitTransitionDidStart();
    releaseAll(children);
}

void CCNode::onExit() {
    pauseSchedulerAndActions();
    running_ = false;
    std::vector<CCNode*> children = retainedChildren();
    for (CCNode* child : children)
        if (child->parent_ == this) child->onExit();
    releaseAll(children);
}

void CCNode::cleanup() {
    stopAllActions();
    unscheduleAllSelectors();
    std::vector<CCNode*> children = retainedChildren();
    for (CCNode* child : children) child->cleanup();
    releaseAll(children);
}

void CCNode::transform() {
    ccGLPushMatrix();
    ccGLMultMatrix(nodeToParentTransform());
}

void CCNode::visit() {
    // An invisible node skips its whole subtree, so no child draws.
    if (!visible_) return;
    transform();
    sortAllChildren();
    std::size_t i = 0;
    // Relies on the sort: children with negative z draw beneath this node's own draw, and the rest
    // draw above it.
    for (; i < children_.size() && children_[i]->zOrder_ < 0; ++i) children_[i]->visit();
    draw();
    for (; i < children_.size(); ++i) children_[i]->visit();
    ccGLPopMatrix();
}

// Rotation in degrees is negated into radians, so positive angles turn clockwise. Example:
// position (10, 20), anchor in points (50, 25), scale 1 and no rotation give a translation of
// (-40, -5). With ignoreAnchorPoint_ the anchor is first added back, and the translation becomes
// (10, 20).
CCAffineTransform CCNode::nodeToParentTransform() {
    float x = position_.x;
    float y = position_.y;
    if (ignoreAnchorPoint_) {
        x += anchorPointInPoints_.x;
        y += anchorPointInPoints_.y;
    }
    float c = 1, s = 0;
    if (rotation_ != 0) {
        const float radians = -rotation_ * static_cast<float>(M_PI) / 180.0f;
        c = std::cos(radians);
        s = std::sin(radians);
    }
    if (!anchorPointInPoints_.equals(CCPointZero)) {
        x += c * -anchorPointInPoints_.x * scaleX_ + -s * -anchorPointInPoints_.y * scaleY_;
        y += s * -anchorPointInPoints_.x * scaleX_ + c * -anchorPointInPoints_.y * scaleY_;
    }
    return CCAffineTransformMake(c * scaleX_, s * scaleX_, -s * scaleY_, c * scaleY_, x, y);
}

CCAffineTransform CCNode::parentToNodeTransform() {
    return CCAffineTransformInvert(nodeToParentTransform());
}

CCAffineTransform CCNode::nodeToWorldTransform() {
    CCAffineTransform t = nodeToParentTransform();
    // Each ancestor's transform is applied after the ones below it, up to the root.
    for (CCNode* p = parent_; p; p = p->parent_)
        t = CCAffineTransformConcat(t, p->nodeToParentTransform());
    return t;
}

CCAffineTransform CCNode::worldToNodeTransform() {
    return CCAffineTransformInvert(nodeToWorldTransform());
}

CCRect CCNode::boundingBox() {
    return CCRectApplyAffineTransform(CCRect(0, 0, contentSize_.width, contentSize_.height),
                                      nodeToParentTransform());
}

CCPoint CCNode::convertToNodeSpace(const CCPoint& worldPoint) {
    return CCPointApplyAffineTransform(worldPoint, worldToNodeTransform());
}

CCPoint CCNode::convertToWorldSpace(const CCPoint& nodePoint) {
    return CCPointApplyAffineTransform(nodePoint, nodeToWorldTransform());
}

CCPoint CCNode::convertToNodeSpaceAR(const CCPoint& worldPoint) {
    // The AR variants measure from the anchor point instead of the bottom-left corner of the
    // content.
    return convertToNodeSpace(worldPoint) - anchorPointInPoints_;
}

CCPoint CCNode::convertToWorldSpaceAR(const CCPoint& nodePoint) {
    return convertToWorldSpace(nodePoint + anchorPointInPoints_);
}

CCPoint CCNode::convertTouchToNodeSpace(CCTouch* touch) {
    return convertToNodeSpace(touch->getLocation());
}

CCPoint CCNode::convertTouchToNodeSpaceAR(CCTouch* touch) {
    return convertToNodeSpaceAR(touch->getLocation());
}

CCAction* CCNode::runAction(CCAction* action) {
    if (!action) return nullptr;
    // An action added while the node is not running starts paused, and onEnter resumes it.
    actionManager_->addAction(action, this, !running_);
    return action;
}

void CCNode::stopAllActions() {
    actionManager_->removeAllActionsFromTarget(this);
}
void CCNode::stopAction(CCAction* action) {
    actionManager_->removeAction(action);
}
void CCNode::stopActionByTag(int tag) {
    actionManager_->removeActionByTag(tag, this);
}
CCAction* CCNode::getActionByTag(int tag) {
    return actionManager_->getActionByTag(tag, this);
}
unsigned int CCNode::numberOfRunningActions() {
    return actionManager_->numberOfRunningActionsInTarget(this);
}

void CCNode::scheduleUpdate() {
    scheduleUpdateWithPriority(0);
}

void CCNode::scheduleUpdateWithPriority(int priority) {
    // As with actions, an update scheduled before entering waits paused until onEnter.
    scheduler_->scheduleUpdateForTarget(this, priority, !running_);
}

void CCNode::unscheduleUpdate() {
    scheduler_->unscheduleUpdateForTarget(this);
}

void CCNode::schedule(SEL_SCHEDULE selector) {
    schedule(selector, 0.0f, kCCRepeatForever, 0.0f);
}

void CCNode::schedule(SEL_SCHEDULE selector, float interval) {
    schedule(selector, interval, kCCRepeatForever, 0.0f);
}

void CCNode::schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay) {
    scheduler_->scheduleSelector(selector, this, interval, repeat, delay, !running_);
}

void CCNode::scheduleOnce(SEL_SCHEDULE selector, float delay) {
    // Passes a repeat count of 0 with the given delay and a zero interval.
    schedule(selector, 0.0f, 0, delay);
}

void CCNode::unschedule(SEL_SCHEDULE selector) {
    scheduler_->unscheduleSelector(selector, this);
}

void CCNode::unscheduleAllSelectors() {
    scheduler_->unscheduleAllForTarget(this);
}

void CCNode::resumeSchedulerAndActions() {
    scheduler_->resumeTarget(this);
    actionManager_->resumeTarget(this);
}

void CCNode::pauseSchedulerAndActions() {
    scheduler_->pauseTarget(this);
    actionManager_->pauseTarget(this);
}

// The parent's opacity counts only when the parent is RGBA and cascades. Otherwise 255 is used, so
// the child shows its own opacity unchanged.
GLubyte ccParentDisplayedOpacity(CCNode* parent) {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(parent); rgba && rgba->isCascadeOpacityEnabled())
        return rgba->getDisplayedOpacity();
    return 255;
}

ccColor3B ccParentDisplayedColor(CCNode* parent) {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(parent); rgba && rgba->isCascadeColorEnabled())
        return rgba->getDisplayedColor();
    return ccWHITE;
}

void ccApplyCascadeToChild(CCNode* child, bool cascadeColor, const ccColor3B& color,
                           bool cascadeOpacity, GLubyte opacity) {
    auto* rgba = dynamic_cast<CCRGBAProtocol*>(child);
    // Children that are not RGBA are left untouched.
    if (!rgba) return;
    if (cascadeOpacity) rgba->updateDisplayedOpacity(opacity);
    if (cascadeColor) rgba->updateDisplayedColor(color);
}

// Unlike ccApplyCascadeToChild, no cascade flag is checked: every RGBA child, in sorted order,
// receives the value.
void ccPropagateDisplayedColor(CCNode* node, const ccColor3B& color) {
    for (CCNode* child : node->getChildren())
        if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(child)) rgba->updateDisplayedColor(color);
}

void ccPropagateDisplayedOpacity(CCNode* node, GLubyte opacity) {
    for (CCNode* child : node->getChildren())
        if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(child))
            rgba->updateDisplayedOpacity(opacity);
}

}  // namespace cocos2d
