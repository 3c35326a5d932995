// Actions (timed changes of a node) and the action manager that steps them every frame.
//
// Interval actions take their first step at time 0 (the frame after runAction) and then advance
// by each frame's delta; instant actions run on their first step. Sequences split their time
// between their two parts in proportion to the parts' durations, as the engine does.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/cocos2d/CCGeometry.h"
#include "platform/cocos2d/CCObject.h"

namespace cocos2d {

class CCNode;

constexpr int kCCActionTagInvalid = -1;

class CCAction : public CCObject {
public:
    CCAction() = default;
    ~CCAction() override = default;

    virtual bool isDone();
    virtual void startWithTarget(CCNode* target);
    // Called when the action ends or is removed; the action forgets its target.
    virtual void stop();
    virtual void step(float dt);
    // t runs from 0 to 1 over the action's duration.
    virtual void update(float time) override { (void)time; }

    CCNode* getTarget() const { return target_; }
    void setTarget(CCNode* target) { target_ = target; }
    CCNode* getOriginalTarget() const { return originalTarget_; }
    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

protected:
    CCNode* originalTarget_ = nullptr;
    CCNode* target_ = nullptr;
    int tag_ = kCCActionTagInvalid;
};

class CCFiniteTimeAction : public CCAction {
public:
    float getDuration() const { return duration_; }
    void setDuration(float duration) { duration_ = duration; }

protected:
    float duration_ = 0;
};

class CCActionInterval : public CCFiniteTimeAction {
public:
    bool initWithDuration(float duration);
    bool isDone() override;
    void step(float dt) override;
    void startWithTarget(CCNode* target) override;
    float getElapsed() const { return elapsed_; }

protected:
    float elapsed_ = 0;
    bool firstTick_ = true;
};

class CCActionInstant : public CCFiniteTimeAction {
public:
    bool isDone() override { return true; }
    void step(float dt) override;
};

class CCSequence : public CCActionInterval {
public:
    ~CCSequence() override;
    // Null-terminated list of actions.
    static CCSequence* create(CCFiniteTimeAction* action1, ...);
    static CCSequence* createWithTwoActions(CCFiniteTimeAction* one, CCFiniteTimeAction* two);
    bool initWithTwoActions(CCFiniteTimeAction* one, CCFiniteTimeAction* two);
    void startWithTarget(CCNode* target) override;
    void stop() override;
    void update(float time) override;

private:
    CCFiniteTimeAction* actions_[2] = {nullptr, nullptr};
    float split_ = 0;
    int last_ = -1;
};

class CCRepeat : public CCActionInterval {
public:
    ~CCRepeat() override;
    static CCRepeat* create(CCFiniteTimeAction* action, unsigned int times);
    bool initWithAction(CCFiniteTimeAction* action, unsigned int times);
    void startWithTarget(CCNode* target) override;
    void stop() override;
    void update(float time) override;
    bool isDone() override;

private:
    CCFiniteTimeAction* inner_ = nullptr;
    unsigned int times_ = 0;
    unsigned int total_ = 0;
    float nextDt_ = 0;
    bool actionInstant_ = false;
};

class CCRepeatForever : public CCActionInterval {
public:
    ~CCRepeatForever() override;
    static CCRepeatForever* create(CCActionInterval* action);
    bool initWithAction(CCActionInterval* action);
    void startWithTarget(CCNode* target) override;
    void step(float dt) override;
    bool isDone() override { return false; }

private:
    CCActionInterval* inner_ = nullptr;
};

class CCDelayTime : public CCActionInterval {
public:
    static CCDelayTime* create(float duration);
};

class CCCallFunc : public CCActionInstant {
public:
    ~CCCallFunc() override;
    static CCCallFunc* create(CCObject* target, SEL_CallFunc selector);
    bool initWithTarget(CCObject* target);
    virtual void execute();
    void update(float time) override;

protected:
    CCObject* selectorTarget_ = nullptr;
    SEL_CallFunc callFunc_ = nullptr;
};

class CCCallFuncN : public CCCallFunc {
public:
    static CCCallFuncN* create(CCObject* target, SEL_CallFuncN selector);
    void execute() override;

private:
    SEL_CallFuncN callFuncN_ = nullptr;
};

class CCFadeIn : public CCActionInterval {
public:
    static CCFadeIn* create(float duration);
    void update(float time) override;
};

class CCFadeOut : public CCActionInterval {
public:
    static CCFadeOut* create(float duration);
    void update(float time) override;
};

class CCFadeTo : public CCActionInterval {
public:
    static CCFadeTo* create(float duration, GLubyte opacity);
    void startWithTarget(CCNode* target) override;
    void update(float time) override;

private:
    GLubyte toOpacity_ = 0;
    GLubyte fromOpacity_ = 0;
};

class CCMoveTo : public CCActionInterval {
public:
    static CCMoveTo* create(float duration, const CCPoint& position);
    void startWithTarget(CCNode* target) override;
    void update(float time) override;

private:
    CCPoint endPosition_;
    CCPoint startPosition_;
    CCPoint delta_;
};

class CCScaleTo : public CCActionInterval {
public:
    static CCScaleTo* create(float duration, float scale);
    static CCScaleTo* create(float duration, float scaleX, float scaleY);
    void startWithTarget(CCNode* target) override;
    void update(float time) override;

private:
    float startX_ = 1, startY_ = 1, endX_ = 1, endY_ = 1;
};

// Steps the actions of every target once per frame (scheduled at system priority). Keeps a
// reference to each running action and to each target that has actions.
class CCActionManager : public CCObject {
public:
    ~CCActionManager() override;
    void addAction(CCAction* action, CCNode* target, bool paused);
    void removeAllActions();
    void removeAllActionsFromTarget(CCObject* target);
    void removeAction(CCAction* action);
    void removeActionByTag(int tag, CCObject* target);
    CCAction* getActionByTag(int tag, CCObject* target);
    unsigned int numberOfRunningActionsInTarget(CCObject* target);
    void pauseTarget(CCObject* target);
    void resumeTarget(CCObject* target);
    void update(float dt) override;

private:
    struct Element {
        CCObject* target;
        bool paused;
        bool dead = false;
        std::vector<CCAction*> actions;  // null where an action was removed during a step
    };
    void removeActionAt(Element& element, std::size_t index);
    void removeElementIfEmpty(CCObject* target);

    bool updating_ = false;
    std::vector<std::shared_ptr<Element>> elements_;
    std::unordered_map<const CCObject*, std::shared_ptr<Element>> byTarget_;
};

}  // namespace cocos2d
