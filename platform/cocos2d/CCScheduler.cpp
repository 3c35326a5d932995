/*
 * Runs two kinds of per-tick callbacks: update entries kept in updates_ sorted by priority, and
 * timed selectors grouped per target in targets_. Each list is mirrored by a map from target to
 * the same shared entry. Each entry holds one retain on its target, taken when the entry is
 * created and dropped when it is removed. While update() runs, updating_ is set, so removals only
 * mark entries dead, additions are marked fresh, and update() walks snapshot copies; compact() at
 * the end of the tick erases dead entries and clears the fresh flags. Outside a tick, removals
 * call compact() at once.
 */
#include "platform/cocos2d/CCScheduler.h"

#include <algorithm>

namespace cocos2d {

CCScheduler::CCScheduler() = default;

CCScheduler::~CCScheduler() {
    // Drops every timer and update entry, so each target gets back the reference the scheduler
    // held.
    unscheduleAll();
}

void CCScheduler::scheduleSelector(SEL_SCHEDULE selector, CCObject* target, float interval,
                                   bool paused) {
    // Repeats forever with no initial delay.
    scheduleSelector(selector, target, interval, kCCRepeatForever, 0.0f, paused);
}

void CCScheduler::scheduleSelector(SEL_SCHEDULE selector, CCObject* target, float interval,
                                   unsigned int repeat, float delay, bool paused) {
    if (!selector || !target) return;
    std::shared_ptr<TargetEntry> entry;
    auto found = targetByObject_.find(target);
    if (found == targetByObject_.end()) {
        entry = std::make_shared<TargetEntry>();
        entry->target = target;
        // The paused flag is only taken when the target's entry is created; scheduling another
        // selector on an existing target leaves its paused state as it is.
        entry->paused = paused;
        // One retain per target entry, however many selectors it holds; removeTargetEntry gives it
        // back.
        target->retain();
        targets_.push_back(entry);
        targetByObject_[target] = entry;
    } else {
        entry = found->second;
    }
    for (auto& timer : entry->timers) {
        if (!timer->dead && timer->selector == selector) {
            // Already scheduled: only the interval changes, as in the engine.
            timer->interval = interval;
            return;
        }
    }
    auto timer = std::make_shared<Timer>();
    timer->target = target;
    timer->selector = selector;
    timer->interval = interval;
    timer->delay = delay;
    timer->repeat = repeat;
    // Total runs are repeat + 1, and a delayed first call counts as one of them: with repeat 2 the
    // selector fires three times before tickTimer removes it. kCCRepeatForever turns that check
    // off.
    timer->runForever = repeat == kCCRepeatForever;
    timer->useDelay = delay > 0.0f;
    // A timer added during a tick is skipped until compact() clears the flag, so it first fires on
    // the next tick.
    timer->fresh = updating_;
    entry->timers.push_back(timer);
}

void CCScheduler::scheduleUpdateForTarget(CCObject* target, int priority, bool paused) {
    if (!target) return;
    // A target that already has an update entry keeps its priority and paused state; the call
    // changes nothing.
    if (updateByTarget_.count(target)) return;
    auto entry = std::make_shared<UpdateEntry>();
    entry->target = target;
    entry->priority = priority;
    entry->paused = paused;
    entry->fresh = updating_;
    target->retain();
    // After every entry of the same priority, so equal priorities run in the order added.
    auto pos = std::upper_bound(
        updates_.begin(), updates_.end(), priority,
        [](int p, const std::shared_ptr<UpdateEntry>& e) { return p < e->priority; });
    // For example, with priorities [-1, 0, 0, 5] a new 0 goes in at index 3, before the 5.
    updates_.insert(pos, entry);
    updateByTarget_[target] = entry;
}

void CCScheduler::removeTimer(TargetEntry& entry, Timer& timer) {
    // Marking comes first because, during a tick, the snapshot in update() still holds the timer
    // and only skips it once it is dead.
    timer.dead = true;
    if (!updating_) {
        entry.timers.erase(std::remove_if(entry.timers.begin(), entry.timers.end(),
                                          [](const auto& t) { return t->dead; }),
                           entry.timers.end());
    }
    // An entry whose timers are all dead is removed along with its retain, so a target with no
    // live selectors is not kept alive.
    bool anyLeft = false;
    for (auto& t : entry.timers) anyLeft = anyLeft || !t->dead;
    if (!anyLeft) removeTargetEntry(entry.target);
}

void CCScheduler::removeTargetEntry(CCObject* target) {
    auto found = targetByObject_.find(target);
    if (found == targetByObject_.end()) return;
    // The local shared_ptr keeps the entry alive after the map erase and compact(), since callers
    // and update() may still hold references into it.
    std::shared_ptr<TargetEntry> entry = found->second;
    targetByObject_.erase(found);
    entry->dead = true;
    // Marking the timers too stops a tick in progress from firing them through its own snapshot.
    for (auto& t : entry->timers) t->dead = true;
    if (!updating_) compact();
    // Released last, once the scheduler no longer refers to the target, since this may be its
    // final reference.
    target->release();
}

void CCScheduler::unscheduleSelector(SEL_SCHEDULE selector, CCObject* target) {
    if (!selector || !target) return;
    auto found = targetByObject_.find(target);
    if (found == targetByObject_.end()) return;
    // Copied because removeTimer can take the whole entry out of both containers while this loop
    // still walks its timers.
    std::shared_ptr<TargetEntry> entry = found->second;
    for (auto& timer : entry->timers) {
        if (!timer->dead && timer->selector == selector) {
            removeTimer(*entry, *timer);
            return;
        }
    }
}

void CCScheduler::unscheduleUpdateForTarget(const CCObject* target) {
    auto found = updateByTarget_.find(target);
    if (found == updateByTarget_.end()) return;
    std::shared_ptr<UpdateEntry> entry = found->second;
    updateByTarget_.erase(found);
    entry->dead = true;
    if (!updating_) compact();
    // The retain is given back only after the entry is out of both containers.
    entry->target->release();
}

void CCScheduler::unscheduleAllForTarget(CCObject* target) {
    if (!target) return;
    // The target may lose its last reference in here; keep it until both parts are gone.
    target->retain();
    removeTargetEntry(target);
    unscheduleUpdateForTarget(target);
    target->release();
}

void CCScheduler::unscheduleAll() {
    // kCCPrioritySystem is INT_MIN, so every update entry qualifies.
    unscheduleAllWithMinPriority(kCCPrioritySystem);
}

void CCScheduler::unscheduleAllWithMinPriority(int minPriority) {
    // Targets are collected first because each removal can compact targets_ and updates_ while
    // they would be iterated.
    std::vector<CCObject*> targets;
    for (auto& entry : targets_)
        if (!entry->dead) targets.push_back(entry->target);
    // Timed selectors are removed whatever minPriority is; only update entries are filtered, so
    // minPriority 0 keeps an update at priority -1.
    for (CCObject* target : targets) removeTargetEntry(target);
    std::vector<CCObject*> updaters;
    for (auto& entry : updates_)
        if (!entry->dead && entry->priority >= minPriority) updaters.push_back(entry->target);
    for (CCObject* target : updaters) unscheduleUpdateForTarget(target);
}

void CCScheduler::pauseTarget(CCObject* target) {
    // Pausing reaches both the timers and the update entry of the target; a target with neither is
    // untouched, so pausing before scheduling has no effect.
    if (auto it = targetByObject_.find(target); it != targetByObject_.end())
        it->second->paused = true;
    if (auto it = updateByTarget_.find(target); it != updateByTarget_.end())
        it->second->paused = true;
}

void CCScheduler::resumeTarget(CCObject* target) {
    if (auto it = targetByObject_.find(target); it != targetByObject_.end())
        it->second->paused = false;
    if (auto it = updateByTarget_.find(target); it != updateByTarget_.end())
        it->second->paused = false;
}

bool CCScheduler::isTargetPaused(CCObject* target) {
    // When the target has both kinds, the timer entry's flag is the one reported.
    if (auto it = targetByObject_.find(target); it != targetByObject_.end())
        return it->second->paused;
    if (auto it = updateByTarget_.find(target); it != updateByTarget_.end())
        return it->second->paused;
    return false;
}

bool CCScheduler::isScheduled(SEL_SCHEDULE selector, CCObject* target) const {
    auto found = targetByObject_.find(target);
    if (found == targetByObject_.end()) return false;
    for (auto& timer : found->second->timers)
        if (!timer->dead && timer->selector == selector) return true;
    return false;
}

void CCScheduler::tickTimer(TargetEntry& entry, const std::shared_ptr<Timer>& timer, float dt) {
    // Holding a reference across the call lets a selector unschedule itself, and so drop the
    // scheduler's retain, without its target being freed while it still runs.
    auto fire = [&](float elapsed) {
        CCObject* target = timer->target;
        target->retain();
        (target->*(timer->selector))(elapsed);
        target->release();
    };
    timer->elapsed += dt;
    // A repeating timer without a delay fires once elapsed reaches interval and passes the whole
    // accumulated time. With interval 0.5 and ticks of 0.3, it fires on the second tick with 0.6
    // and restarts from 0, dropping the 0.1 overshoot.
    if (timer->runForever && !timer->useDelay) {
        if (timer->elapsed >= timer->interval) {
            float elapsed = timer->elapsed;
            timer->elapsed = 0;
            fire(elapsed);
        }
        return;
    }
    if (timer->useDelay) {
        if (timer->elapsed >= timer->delay) {
            float elapsed = timer->elapsed;
            // Unlike the interval paths, the time past the delay is kept toward the next interval.
            timer->elapsed -= timer->delay;
            timer->timesExecuted++;
            // From here on the timer follows the interval paths; a forever timer then takes the
            // branch above.
            timer->useDelay = false;
            fire(elapsed);
        }
    } else if (timer->elapsed >= timer->interval) {
        float elapsed = timer->elapsed;
        timer->elapsed = 0;
        timer->timesExecuted++;
        fire(elapsed);
    }
    // The selector may have removed its own timer or target, in which case removeTimer has already
    // run.
    if (!timer->dead && !entry.dead && !timer->runForever && timer->timesExecuted > timer->repeat) {
        removeTimer(entry, *timer);
    }
}

void CCScheduler::update(float dt) {
    if (updating_) return;  // a nested tick from inside a callback is ignored
    // timeScale_ applies to both kinds of callbacks; a scale of 0.5 turns a 16 ms tick into 8 ms.
    dt *= timeScale_;
    updating_ = true;
    // A copy, so callbacks can add or remove entries without invalidating this loop; removed
    // entries are seen through their dead flag.
    const std::vector<std::shared_ptr<UpdateEntry>> updates = updates_;
    for (const auto& entry : updates) {
        // fresh skips entries added by earlier callbacks in this same tick.
        if (entry->dead || entry->paused || entry->fresh) continue;
        CCObject* target = entry->target;
        target->retain();
        target->update(dt);
        target->release();
    }
    const std::vector<std::shared_ptr<TargetEntry>> targets = targets_;
    for (const auto& entry : targets) {
        if (entry->dead || entry->paused) continue;
        // Copies only the timer list; the entry itself is shared, so its dead and paused flags are
        // seen as they change.
        const std::vector<std::shared_ptr<Timer>> timers = entry->timers;
        for (const auto& timer : timers) {
            // A callback that paused or unscheduled its own target stops that target's remaining
            // timers for this tick.
            if (entry->dead || entry->paused) break;
            if (timer->dead || timer->fresh) continue;
            tickTimer(*entry, timer, dt);
        }
    }
    updating_ = false;
    // Entries marked dead during the tick are erased here, and the ones added during it become
    // eligible for the next tick.
    compact();
}

void CCScheduler::compact() {
    updates_.erase(
        std::remove_if(updates_.begin(), updates_.end(), [](const auto& e) { return e->dead; }),
        updates_.end());
    // Survivors lose their fresh mark here.
    for (auto& e : updates_) e->fresh = false;
    targets_.erase(
        std::remove_if(targets_.begin(), targets_.end(), [](const auto& e) { return e->dead; }),
        targets_.end());
    for (auto& entry : targets_) {
        entry->timers.erase(std::remove_if(entry->timers.begin(), entry->timers.end(),
                                           [](const auto& t) { return t->dead; }),
                            entry->timers.end());
        for (auto& t : entry->timers) t->fresh = false;
    }
}

}  // namespace cocos2d
