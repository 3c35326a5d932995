/*
 * Runs timed changes on scene nodes, plus the manager that steps them each frame. An action is
 * started on a target, stepped with frame time until isDone, then stopped; interval actions turn
 * elapsed time into a fraction from 0 to 1 for update. Sequence, repeat and repeat-forever retain
 * their inner actions and drive them with fractions derived from their own. The manager keeps one
 * element per target; during its update it works on a copy of the element list, marks removed
 * actions null and emptied elements dead, and compacts both only after the pass, so steps may add
 * or remove actions while it runs.
 */
#include "platform/cocos2d/CCAction.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <functional>

#include "platform/cocos2d/CCNode.h"

namespace cocos2d {

namespace {
// Hands the new object to the autorelease pool and returns it, so each create below returns an
// object that a caller must retain to keep.
template <typename T>
T* autoreleased(T* action) {
    action->autorelease();
    return action;
}
}  // namespace

// A plain action counts as finished after its first step unless a subclass overrides this.
bool CCAction::isDone() {
    return true;
}

// originalTarget_ survives stop, which clears only target_; removeAction finds the manager's
// element through it.
void CCAction::startWithTarget(CCNode* target) {
    originalTarget_ = target_ = target;
}

void CCAction::stop() {
    target_ = nullptr;
}

void CCAction::step(float dt) {
    (void)dt;
}

bool CCActionInterval::initWithDuration(float duration) {
    // A zero duration would divide by zero in step.
    duration_ = duration > FLT_EPSILON ? duration : FLT_EPSILON;
    elapsed_ = 0;
    // firstTick_ makes the first step report an elapsed time of 0, whatever dt is.
    firstTick_ = true;
    return true;
}

bool CCActionInterval::isDone() {
    return elapsed_ >= duration_;
}

// The first step after a start ignores dt, so update(0) always runs once; later steps add dt, and
// the fraction is clamped to [0,1]. Example: a duration of 2 stepped by 0.5 gives 0, 0.25, 0.5,
// 0.75, 1.
void CCActionInterval::step(float dt) {
    if (firstTick_) {
        firstTick_ = false;
        elapsed_ = 0;
    } else {
        elapsed_ += dt;
    }
    update(std::max(0.0f, std::min(1.0f, elapsed_ / std::max(duration_, FLT_EPSILON))));
}

void CCActionInterval::startWithTarget(CCNode* target) {
    CCFiniteTimeAction::startWithTarget(target);
    elapsed_ = 0;
    firstTick_ = true;
}

// Completes in a single step by calling update with 1.
void CCActionInstant::step(float dt) {
    (void)dt;
    update(1);
}

// CCSequence

CCSequence::~CCSequence() {
    CC_SAFE_RELEASE(actions_[0]);
    CC_SAFE_RELEASE(actions_[1]);
}

// Returns null when either action is null; otherwise the new sequence retains both.
CCSequence* CCSequence::createWithTwoActions(CCFiniteTimeAction* one, CCFiniteTimeAction* two) {
    if (!one || !two) return nullptr;
    auto* sequence = new CCSequence();
    sequence->initWithTwoActions(one, two);
    return autoreleased(sequence);
}

// Builds a left-nested chain, and the list must end with null: A, B, C, null gives
// Sequence(Sequence(A,B),C). Each inner sequence is autoreleased and kept alive by its parent's
// retain.
CCSequence* CCSequence::create(CCFiniteTimeAction* action1, ...) {
    if (!action1) return nullptr;
    va_list args;
    va_start(args, action1);
    CCFiniteTimeAction* previous = action1;
    CCFiniteTimeAction* next = va_arg(args, CCFiniteTimeAction*);
    if (!next) {
        // One action: pair it with an empty instant so the result is still a sequence.
        va_end(args);
        auto* empty = autoreleased(new CCCallFunc());
        return createWithTwoActions(previous, empty);
    }
    while (next) {
        previous = createWithTwoActions(previous, next);
        next = va_arg(args, CCFiniteTimeAction*);
    }
    va_end(args);
    return static_cast<CCSequence*>(previous);
}

bool CCSequence::initWithTwoActions(CCFiniteTimeAction* one, CCFiniteTimeAction* two) {
    // The duration is the sum of both parts, so the split point later becomes the first part's
    // share of it.
    initWithDuration(one->getDuration() + two->getDuration());
    actions_[0] = one;
    one->retain();
    actions_[1] = two;
    two->retain();
    return true;
}

void CCSequence::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    // Example: parts of 1 s and 3 s give split_ 0.25. A last_ of -1 means no part has run since
    // the start.
    split_ = actions_[0]->getDuration() / std::max(duration_, FLT_EPSILON);
    last_ = -1;
}

void CCSequence::stop() {
    // Only the part that ran last is stopped.
    if (last_ != -1) actions_[last_]->stop();
    CCActionInterval::stop();
}

// Maps the sequence fraction to the active part and that part's own fraction. Example with split_
// 0.25: t 0.1 gives part 0 at 0.4, and t 0.625 gives part 1 at (0.625-0.25)/0.75 = 0.5.
void CCSequence::update(float t) {
    int found = 0;
    float newT = 0;
    if (t < split_) {
        found = 0;
        newT = split_ != 0 ? t / split_ : 1;
    } else {
        found = 1;
        // A split_ of 1 means the second part has no length, so it gets 1 directly instead of a
        // division by zero.
        newT = split_ == 1 ? 1 : (t - split_) / (1 - split_);
    }
    // Keep the sequence alive while its parts run callbacks that may stop it.
    retain();
    // Copied because a part's callback may stop this sequence, and stop clears target_.
    CCNode* target = target_;
    if (found == 1) {
        if (last_ == -1) {
            // The first part was skipped over in one step: run it to its end.
            actions_[0]->startWithTarget(target);
            actions_[0]->update(1.0f);
            actions_[0]->stop();
        } else if (last_ == 0) {
            actions_[0]->update(1.0f);
            actions_[0]->stop();
        }
    } else if (last_ == 1) {
        // Moving back from part 1 to part 0 rewinds part 1 with update(0) and stops it first.
        actions_[1]->update(0);
        actions_[1]->stop();
    }
    // A part that is still current and already done is not updated again; a part entered fresh is
    // started before its update.
    if (!(found == last_ && actions_[found]->isDone())) {
        if (found != last_) actions_[found]->startWithTarget(target);
        actions_[found]->update(newT);
        last_ = found;
    }
    release();
}

// CCRepeat

CCRepeat::~CCRepeat() {
    CC_SAFE_RELEASE(inner_);
}

CCRepeat* CCRepeat::create(CCFiniteTimeAction* action, unsigned int times) {
    if (!action) return nullptr;
    auto* repeat = new CCRepeat();
    repeat->initWithAction(action, times);
    return autoreleased(repeat);
}

// The duration is the inner duration times the count. For an instant inner action times_ is one
// less, but never below zero; example: times 3 gives times_ 2.
bool CCRepeat::initWithAction(CCFiniteTimeAction* action, unsigned int times) {
    initWithDuration(action->getDuration() * times);
    times_ = times;
    inner_ = action;
    action->retain();
    actionInstant_ = dynamic_cast<CCActionInstant*>(action) != nullptr;
    if (actionInstant_) times_ -= times_ > 0 ? 1 : 0;
    total_ = 0;
    return true;
}

void CCRepeat::startWithTarget(CCNode* target) {
    total_ = 0;
    // nextDt_ is the overall fraction at which the current repetition ends. Example: an inner
    // action of 0.5 s repeated 4 times over 2 s gives nextDt_ 0.25.
    nextDt_ = inner_->getDuration() / std::max(duration_, FLT_EPSILON);
    CCActionInterval::startWithTarget(target);
    inner_->startWithTarget(target);
}

void CCRepeat::stop() {
    inner_->stop();
    CCActionInterval::stop();
}

void CCRepeat::update(float dt) {
    retain();
    if (dt >= nextDt_) {
        while (dt > nextDt_ && total_ < times_) {
            inner_->update(1.0f);
            total_++;
            inner_->stop();
            inner_->startWithTarget(target_);
            nextDt_ += inner_->getDuration() / std::max(duration_, FLT_EPSILON);
        }
        // At the end fraction, one more repetition is counted when the loop stopped short, so
        // isDone can become true.
        if (dt >= 1.0f && total_ < times_) total_++;
        if (!actionInstant_) {
            if (total_ == times_) {
                inner_->update(1);
                inner_->stop();
            } else {
                inner_->update(
                    dt - (nextDt_ - inner_->getDuration() / std::max(duration_, FLT_EPSILON)));
            }
        }
    } else {
        // Before the first boundary, the inner fraction is dt times times_ wrapped into [0,1).
        // Example: times_ 4 and dt 0.1 give 0.4.
        inner_->update(std::fmod(dt * times_, 1.0f));
    }
    release();
}

// Done once every repetition is counted, rather than by elapsed time.
bool CCRepeat::isDone() {
    return total_ == times_;
}

// CCRepeatForever

CCRepeatForever::~CCRepeatForever() {
    CC_SAFE_RELEASE(inner_);
}

CCRepeatForever* CCRepeatForever::create(CCActionInterval* action) {
    if (!action) return nullptr;
    auto* repeat = new CCRepeatForever();
    repeat->initWithAction(action);
    return autoreleased(repeat);
}

bool CCRepeatForever::initWithAction(CCActionInterval* action) {
    action->retain();
    inner_ = action;
    return true;
}

void CCRepeatForever::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    inner_->startWithTarget(target);
}

// Steps the inner action with frame time. When it finishes, the overshoot carries into a restart:
// step(0) uses up the first-tick reset, then step(diff) adds the rest. Example: inner 1 s and
// elapsed 1.2 restart it with 0.2 s already elapsed.
void CCRepeatForever::step(float dt) {
    inner_->step(dt);
    if (inner_->isDone() && target_) {
        float diff = inner_->getElapsed() - inner_->getDuration();
        inner_->startWithTarget(target_);
        inner_->step(0.0f);
        inner_->step(diff);
    }
}

// Simple interval actions

CCDelayTime* CCDelayTime::create(float duration) {
    auto* action = new CCDelayTime();
    action->initWithDuration(duration);
    return autoreleased(action);
}

CCCallFunc::~CCCallFunc() {
    CC_SAFE_RELEASE(selectorTarget_);
}

CCCallFunc* CCCallFunc::create(CCObject* target, SEL_CallFunc selector) {
    auto* action = new CCCallFunc();
    action->initWithTarget(target);
    action->callFunc_ = selector;
    return autoreleased(action);
}

// The new target is retained before the old one is released, so re-initialising with the same
// target does not free it.
bool CCCallFunc::initWithTarget(CCObject* target) {
    CC_SAFE_RETAIN(target);
    CC_SAFE_RELEASE(selectorTarget_);
    selectorTarget_ = target;
    return true;
}

void CCCallFunc::execute() {
    if (selectorTarget_ && callFunc_) (selectorTarget_->*callFunc_)();
}

// The retain around execute keeps this action alive if the callback removes it from its manager.
void CCCallFunc::update(float time) {
    (void)time;
    retain();
    execute();
    release();
}

CCCallFuncN* CCCallFuncN::create(CCObject* target, SEL_CallFuncN selector) {
    auto* action = new CCCallFuncN();
    action->initWithTarget(target);
    action->callFuncN_ = selector;
    return autoreleased(action);
}

// The callback gets the node the action runs on, which is null once the action has stopped.
void CCCallFuncN::execute() {
    CCObject* object = selectorTarget_;
    const SEL_CallFuncN selector = callFuncN_;
    CCNode* node = target_;
    if (object && selector) std::invoke(selector, object, node);
}

namespace {
// Nodes without opacity are left untouched; the value is clamped to 0-255 and rounded. Example:
// 127.6 becomes 128.
void setTargetOpacity(CCNode* target, float opacity) {
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(target))
        rgba->setOpacity(static_cast<GLubyte>(std::lround(std::clamp(opacity, 0.0f, 255.0f))));
}
}  // namespace

CCFadeIn* CCFadeIn::create(float duration) {
    auto* action = new CCFadeIn();
    action->initWithDuration(duration);
    return autoreleased(action);
}

void CCFadeIn::update(float time) {
    setTargetOpacity(target_, 255.0f * time);
}

CCFadeOut* CCFadeOut::create(float duration) {
    auto* action = new CCFadeOut();
    action->initWithDuration(duration);
    return autoreleased(action);
}

void CCFadeOut::update(float time) {
    setTargetOpacity(target_, 255.0f * (1 - time));
}

CCFadeTo* CCFadeTo::create(float duration, GLubyte opacity) {
    auto* action = new CCFadeTo();
    action->initWithDuration(duration);
    action->toOpacity_ = opacity;
    return autoreleased(action);
}

void CCFadeTo::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    // A target without opacity leaves fromOpacity_ at whatever value it held.
    if (auto* rgba = dynamic_cast<CCRGBAProtocol*>(target)) fromOpacity_ = rgba->getOpacity();
}

void CCFadeTo::update(float time) {
    setTargetOpacity(target_, fromOpacity_ + (toOpacity_ - fromOpacity_) * time);
}

CCMoveTo* CCMoveTo::create(float duration, const CCPoint& position) {
    auto* action = new CCMoveTo();
    action->initWithDuration(duration);
    action->endPosition_ = position;
    return autoreleased(action);
}

void CCMoveTo::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    // The target must be non-null. The start position and delta are taken here, so the move starts
    // from wherever the node is when the action starts.
    startPosition_ = target->getPosition();
    delta_ = endPosition_ - startPosition_;
}

void CCMoveTo::update(float time) {
    if (target_) target_->setPosition(startPosition_ + delta_ * time);
}

CCScaleTo* CCScaleTo::create(float duration, float scale) {
    return create(duration, scale, scale);
}

CCScaleTo* CCScaleTo::create(float duration, float scaleX, float scaleY) {
    auto* action = new CCScaleTo();
    action->initWithDuration(duration);
    action->endX_ = scaleX;
    action->endY_ = scaleY;
    return autoreleased(action);
}

void CCScaleTo::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    startX_ = target->getScaleX();
    startY_ = target->getScaleY();
}

void CCScaleTo::update(float time) {
    if (!target_) return;
    target_->setScaleX(startX_ + (endX_ - startX_) * time);
    target_->setScaleY(startY_ + (endY_ - startY_) * time);
}

// CCActionManager

CCActionManager::~CCActionManager() {
    removeAllActions();
}

// A new target gets an element and one retain that lasts until its last action is removed, and
// paused applies only when the element is created. An action already on the target is ignored;
// otherwise it is retained and started at once.
void CCActionManager::addAction(CCAction* action, CCNode* target, bool paused) {
    if (!action || !target) return;
    std::shared_ptr<Element> element;
    if (auto it = byTarget_.find(target); it != byTarget_.end()) {
        element = it->second;
    } else {
        element = std::make_shared<Element>();
        element->target = target;
        element->paused = paused;
        target->retain();
        elements_.push_back(element);
        byTarget_[target] = element;
    }
    if (std::find(element->actions.begin(), element->actions.end(), action) !=
        element->actions.end()) {
        CCLog("cocos2d: runAction: action already running; ignored");
        return;
    }
    action->retain();
    element->actions.push_back(action);
    action->startWithTarget(target);
}

// During update the slot is set to null instead of erased, so update's index loop stays in step;
// the manager's reference is released last.
void CCActionManager::removeActionAt(Element& element, std::size_t index) {
    CCAction* action = element.actions[index];
    if (updating_)
        element.actions[index] = nullptr;
    else
        element.actions.erase(element.actions.begin() + static_cast<std::ptrdiff_t>(index));
    action->release();
}

// The element goes only when every slot is null. During update it is marked dead and left in
// elements_ for update to drop. The target release matches the retain taken in addAction.
void CCActionManager::removeElementIfEmpty(CCObject* target) {
    auto it = byTarget_.find(target);
    if (it == byTarget_.end()) return;
    std::shared_ptr<Element> element = it->second;
    for (CCAction* action : element->actions)
        if (action) return;
    byTarget_.erase(it);
    element->dead = true;
    if (!updating_)
        elements_.erase(std::remove(elements_.begin(), elements_.end(), element), elements_.end());
    target->release();
}

// The targets are collected first because removing them changes elements_.
void CCActionManager::removeAllActions() {
    std::vector<CCObject*> targets;
    for (auto& element : elements_)
        if (!element->dead) targets.push_back(element->target);
    for (CCObject* target : targets) removeAllActionsFromTarget(target);
}

void CCActionManager::removeAllActionsFromTarget(CCObject* target) {
    auto it = byTarget_.find(target);
    if (it == byTarget_.end()) return;
    std::shared_ptr<Element> element = it->second;
    // The target is retained while its element may be released. The loop runs backwards, and the
    // size check covers a list that shrinks as a stop removes other actions.
    target->retain();
    for (std::size_t i = element->actions.size(); i-- > 0;) {
        if (i >= element->actions.size() || !element->actions[i]) continue;
        CCAction* action = element->actions[i];
        // Held so that stop still runs on a live object after removeActionAt drops the manager's
        // reference.
        action->retain();
        removeActionAt(*element, i);
        action->stop();
        action->release();
    }
    removeElementIfEmpty(target);
    target->release();
}

void CCActionManager::removeAction(CCAction* action) {
    if (!action) return;
    // Looked up by the original target, since stop may already have cleared the current one.
    CCObject* target = action->getOriginalTarget();
    auto it = byTarget_.find(target);
    if (it == byTarget_.end()) return;
    std::shared_ptr<Element> element = it->second;
    for (std::size_t i = 0; i < element->actions.size(); ++i) {
        if (element->actions[i] == action) {
            target->retain();
            action->retain();
            removeActionAt(*element, i);
            action->stop();
            action->release();
            removeElementIfEmpty(target);
            target->release();
            return;
        }
    }
}

void CCActionManager::removeActionByTag(int tag, CCObject* target) {
    if (CCAction* action = getActionByTag(tag, target)) removeAction(action);
}

CCAction* CCActionManager::getActionByTag(int tag, CCObject* target) {
    auto it = byTarget_.find(target);
    if (it == byTarget_.end()) return nullptr;
    for (CCAction* action : it->second->actions)
        if (action && action->getTag() == tag) return action;
    return nullptr;
}

unsigned int CCActionManager::numberOfRunningActionsInTarget(CCObject* target) {
    auto it = byTarget_.find(target);
    if (it == byTarget_.end()) return 0;
    unsigned int count = 0;
    for (CCAction* action : it->second->actions)
        if (action) ++count;
    return count;
}

void CCActionManager::pauseTarget(CCObject* target) {
    if (auto it = byTarget_.find(target); it != byTarget_.end()) it->second->paused = true;
}

void CCActionManager::resumeTarget(CCObject* target) {
    if (auto it = byTarget_.find(target); it != byTarget_.end()) it->second->paused = false;
}

// Nested calls are ignored. Iterating over a copy of elements_ keeps every element alive through
// the pass, even when its target is removed. A paused or dead element ends its loop at once.
void CCActionManager::update(float dt) {
    if (updating_) return;
    updating_ = true;
    const std::vector<std::shared_ptr<Element>> elements = elements_;
    for (const auto& element : elements) {
        if (element->dead) continue;
        // Index loop: actions may be added or removed by the steps.
        for (std::size_t i = 0; i < element->actions.size(); ++i) {
            if (element->dead || element->paused) break;
            CCAction* action = element->actions[i];
            if (!action) continue;
            action->retain();
            action->step(dt);
            // Removal is skipped when the step itself removed or replaced this action, or when the
            // action is not done.
            if (!element->dead && i < element->actions.size() && element->actions[i] == action &&
                action->isDone()) {
                CCObject* target = element->target;
                target->retain();
                removeActionAt(*element, i);
                action->stop();
                removeElementIfEmpty(target);
                target->release();
            }
            action->release();
        }
    }
    updating_ = false;
    // Compaction comes after updating_ is cleared: dead elements leave elements_, and null slots
    // are erased from each remaining list.
    elements_.erase(
        std::remove_if(elements_.begin(), elements_.end(), [](const auto& e) { return e->dead; }),
        elements_.end());
    for (auto& element : elements_) {
        element->actions.erase(std::remove(element->actions.begin(), element->actions.end(),
                                           static_cast<CCAction*>(nullptr)),
                               element->actions.end());
    }
}

}  // namespace cocos2d
