// The engine's scheduler: per-frame update callbacks ordered by priority, and timed selectors
// (interval, repeat count, initial delay). Scheduling, unscheduling and pausing are safe from
// inside any callback: a callback added during a tick first runs on the next tick, and one
// removed during a tick is not called again. The scheduler keeps a reference to every target
// that has something scheduled, and to the target of a running callback until it returns.
#pragma once

#include <climits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/cocos2d/CCObject.h"

namespace cocos2d {

constexpr unsigned int kCCRepeatForever = UINT_MAX - 1;
constexpr int kCCPrioritySystem = INT_MIN;
constexpr int kCCPriorityNonSystemMin = INT_MIN + 1;

class CCScheduler : public CCObject {
public:
    CCScheduler();
    ~CCScheduler() override;

    float getTimeScale() const { return timeScale_; }
    void setTimeScale(float scale) { timeScale_ = scale; }

    // One tick: update callbacks (lowest priority value first), then timed selectors.
    void update(float dt) override;

    void scheduleSelector(SEL_SCHEDULE selector, CCObject* target, float interval,
                          unsigned int repeat, float delay, bool paused);
    void scheduleSelector(SEL_SCHEDULE selector, CCObject* target, float interval, bool paused);
    void scheduleUpdateForTarget(CCObject* target, int priority, bool paused);

    void unscheduleSelector(SEL_SCHEDULE selector, CCObject* target);
    void unscheduleUpdateForTarget(const CCObject* target);
    void unscheduleAllForTarget(CCObject* target);
    void unscheduleAll();
    void unscheduleAllWithMinPriority(int minPriority);

    void pauseTarget(CCObject* target);
    void resumeTarget(CCObject* target);
    bool isTargetPaused(CCObject* target);
    bool isScheduled(SEL_SCHEDULE selector, CCObject* target) const;

private:
    struct Timer {
        CCObject* target;
        SEL_SCHEDULE selector;
        float interval;
        float delay;
        float elapsed = 0;
        unsigned int repeat;
        unsigned int timesExecuted = 0;
        bool runForever;
        bool useDelay;
        bool dead = false;
        bool fresh = false;
    };
    struct TargetEntry {
        CCObject* target;
        bool paused;
        bool dead = false;
        std::vector<std::shared_ptr<Timer>> timers;
    };
    struct UpdateEntry {
        CCObject* target;
        int priority;
        bool paused;
        bool dead = false;
        bool fresh = false;
    };

    void tickTimer(TargetEntry& entry, const std::shared_ptr<Timer>& timer, float dt);
    void removeTimer(TargetEntry& entry, Timer& timer);
    void removeTargetEntry(CCObject* target);
    void compact();

    float timeScale_ = 1.0f;
    bool updating_ = false;
    std::vector<std::shared_ptr<UpdateEntry>> updates_;
    std::unordered_map<const CCObject*, std::shared_ptr<UpdateEntry>> updateByTarget_;
    std::vector<std::shared_ptr<TargetEntry>> targets_;
    std::unordered_map<const CCObject*, std::shared_ptr<TargetEntry>> targetByObject_;
};

}  // namespace cocos2d
