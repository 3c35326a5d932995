/*
 * Touches keep view-space points and report GL locations through the director. CCSet retains each
 * member it holds, and every delegate kind removes itself from the director's dispatcher when
 * destroyed. The touch dispatcher stamps each handler with a registration counter and sorts a copy
 * of the handlers for each event, by priority and then by registration. Each touch goes to
 * targeted handlers until one claims and swallows it; the touches left over go to standard
 * handlers as one set. All three dispatchers walk a copy of their delegates and check membership
 * again before each call, so a delegate removed mid-dispatch gets no further calls.
 */
#include "platform/cocos2d/CCTouchDispatcher.h"

#include <algorithm>

#include "platform/cocos2d/CCDirector.h"

namespace cocos2d {

CCPoint CCTouch::getLocation() const {
    return CCDirector::sharedDirector()->convertToGL(point_);
}

CCPoint CCTouch::getPreviousLocation() const {
    return CCDirector::sharedDirector()->convertToGL(prevPoint_);
}

CCPoint CCTouch::getStartLocation() const {
    return CCDirector::sharedDirector()->convertToGL(startPoint_);
}

CCPoint CCTouch::getDelta() const {
    return getLocation() - getPreviousLocation();
}

// The first call sets start, previous and current to the same point, so the first delta is zero.
// Later calls shift current into previous: (10,20) and then (15,20) give view points that differ
// by (5,0).
void CCTouch::setTouchInfo(int id, float x, float y) {
    id_ = id;
    prevPoint_ = point_;
    point_ = CCPoint(x, y);
    if (!startPointCaptured_) {
        startPoint_ = point_;
        prevPoint_ = point_;
        startPointCaptured_ = true;
    }
}

CCSet::~CCSet() {
    for (CCObject* object : objects_) object->release();
}

// Null and duplicates are ignored, so each member is retained exactly once, matching the single
// release in removeObject and in the destructor.
void CCSet::addObject(CCObject* object) {
    if (!object || containsObject(object)) return;
    object->retain();
    objects_.push_back(object);
}

void CCSet::removeObject(CCObject* object) {
    auto it = std::find(objects_.begin(), objects_.end(), object);
    if (it == objects_.end()) return;
    objects_.erase(it);
    object->release();
}

bool CCSet::containsObject(CCObject* object) const {
    return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

CCTouchDelegate::~CCTouchDelegate() {
    if (CCDirector::hasSharedDirector())
        CCDirector::sharedDirector()->getTouchDispatcher()->removeDelegate(this);
}

CCKeypadDelegate::~CCKeypadDelegate() {
    if (CCDirector::hasSharedDirector())
        CCDirector::sharedDirector()->getKeypadDispatcher()->removeDelegate(this);
}

CCKeyboardDelegate::~CCKeyboardDelegate() {
    if (CCDirector::hasSharedDirector())
        CCDirector::sharedDirector()->getKeyboardDispatcher()->removeDelegate(this);
}

// CCTouchDispatcher

CCTouchDispatcher::~CCTouchDispatcher() = default;

// The pointer points into handlers_ and is invalidated by any add or remove, so it must be looked
// up again after any call into a delegate.
CCTouchDispatcher::Handler* CCTouchDispatcher::find(CCTouchDelegate* delegate) {
    for (Handler& handler : handlers_)
        if (handler.delegate == delegate) return &handler;
    return nullptr;
}

bool CCTouchDispatcher::hasDelegate(CCTouchDelegate* delegate) const {
    for (const Handler& handler : handlers_)
        if (handler.delegate == delegate) return true;
    return false;
}

void CCTouchDispatcher::addStandardDelegate(CCTouchDelegate* delegate, int priority) {
    if (!delegate || find(delegate)) return;
    // nextOrder_ gives each registration a unique, rising stamp. It breaks ties between equal
    // priorities and tells a delegate re-added during dispatch apart from its entry in the event's
    // copy.
    handlers_.push_back(Handler{delegate, priority, false, false, nextOrder_++, {}});
}

void CCTouchDispatcher::addTargetedDelegate(CCTouchDelegate* delegate, int priority,
                                            bool swallowsTouches) {
    if (!delegate || find(delegate)) return;
    handlers_.push_back(Handler{delegate, priority, true, swallowsTouches, nextOrder_++, {}});
}

// The handler's claimed touches go with it, so a later ended or cancelled phase for those touches
// reaches nobody.
void CCTouchDispatcher::removeDelegate(CCTouchDelegate* delegate) {
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(),
                                   [&](const Handler& h) { return h.delegate == delegate; }),
                    handlers_.end());
}

void CCTouchDispatcher::removeAllDelegates() {
    handlers_.clear();
}

void CCTouchDispatcher::setPriority(int priority, CCTouchDelegate* delegate) {
    if (Handler* handler = find(delegate)) handler->priority = priority;
}

void CCTouchDispatcher::touches(CCSet* touches, CCEvent* event, unsigned int index) {
    // Nothing is delivered when dispatch is off, the set is null, or the index is not one of the
    // four phases.
    if (!dispatchEvents_ || !touches || index >= ccTouchMax) return;
    // The set is retained so it stays alive if a delegate drops the last other reference during
    // dispatch.
    touches->retain();
    // Order: priority, then the order of registration; taken once per event.
    std::vector<Handler> order = handlers_;
    std::stable_sort(order.begin(), order.end(), [](const Handler& a, const Handler& b) {
        if (a.priority != b.priority) return a.priority < b.priority;
        return a.order < b.order;
    });
    CCSet* remaining = new CCSet();
    for (CCObject* object : *touches) remaining->addObject(object);

    // The loop walks a copy of the members, so a delegate changing the set does not disturb the
    // iteration.
    std::vector<CCObject*> list(touches->begin(), touches->end());
    for (CCObject* object : list) {
        auto* touch = static_cast<CCTouch*>(object);
        for (const Handler& snapshot : order) {
            if (!snapshot.targeted) continue;
            Handler* handler = find(snapshot.delegate);
            // The handler is skipped if it was removed during this event, or removed and added
            // again (its stamp then differs).
            if (!handler || handler->order != snapshot.order) continue;
            CCTouchDelegate* delegate = handler->delegate;
            const bool swallows = handler->swallows;
            bool claimed = false;
            if (index == CCTOUCHBEGAN) {
                claimed = delegate->ccTouchBegan(touch, event);
                if (claimed) {
                    // The handler is found again because ccTouchBegan may have added or removed
                    // handlers, which invalidates the earlier pointer.
                    if (Handler* again = find(delegate)) again->claimed.insert(touch);
                }
            } else if (handler->claimed.count(touch)) {
                claimed = true;
                if (index == CCTOUCHMOVED) {
                    delegate->ccTouchMoved(touch, event);
                } else {
                    // The touch is dropped from the claimed set before the final call, so each
                    // claim ends exactly once.
                    handler->claimed.erase(touch);
                    if (index == CCTOUCHENDED)
                        delegate->ccTouchEnded(touch, event);
                    else
                        delegate->ccTouchCancelled(touch, event);
                }
            }
            // swallows was read before the delegate call. Example: a swallowing menu at priority
            // -128 claims a touch on began; handlers at priority 0 never see it, and the touch
            // leaves the set for standard delegates too.
            if (claimed && swallows) {
                remaining->removeObject(touch);
                break;
            }
        }
    }
    // Standard handlers run only if some touch was not swallowed, and each of them receives the
    // same set.
    if (remaining->count() > 0) {
        for (const Handler& snapshot : order) {
            if (snapshot.targeted) continue;
            Handler* handler = find(snapshot.delegate);
            if (!handler || handler->order != snapshot.order) continue;
            switch (index) {
                case CCTOUCHBEGAN:
                    handler->delegate->ccTouchesBegan(remaining, event);
                    break;
                case CCTOUCHMOVED:
                    handler->delegate->ccTouchesMoved(remaining, event);
                    break;
                case CCTOUCHENDED:
                    handler->delegate->ccTouchesEnded(remaining, event);
                    break;
                // Only CCTOUCHCANCELLED reaches here, because the index was checked against
                // ccTouchMax on entry.
                default:
                    handler->delegate->ccTouchesCancelled(remaining, event);
                    break;
            }
        }
    }
    remaining->release();
    touches->release();
}

// CCKeypadDispatcher

void CCKeypadDispatcher::addDelegate(CCKeypadDelegate* delegate) {
    if (!delegate) return;
    if (std::find(delegates_.begin(), delegates_.end(), delegate) == delegates_.end())
        delegates_.push_back(delegate);
}

void CCKeypadDispatcher::removeDelegate(CCKeypadDelegate* delegate) {
    delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), delegate), delegates_.end());
}

bool CCKeypadDispatcher::dispatchKeypadMSG(ccKeypadMSGType message) {
    const std::vector<CCKeypadDelegate*> snapshot = delegates_;
    for (CCKeypadDelegate* delegate : snapshot) {
        if (std::find(delegates_.begin(), delegates_.end(), delegate) == delegates_.end()) continue;
        // Any message other than kTypeBackClicked is delivered as keyMenuClicked.
        if (message == kTypeBackClicked)
            delegate->keyBackClicked();
        else
            delegate->keyMenuClicked();
    }
    return true;
}

// CCKeyboardDispatcher

void CCKeyboardDispatcher::addDelegate(CCKeyboardDelegate* delegate) {
    if (!delegate || hasDelegate(delegate)) return;
    delegates_.push_back(delegate);
}

void CCKeyboardDispatcher::removeDelegate(CCKeyboardDelegate* delegate) {
    delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), delegate), delegates_.end());
}

bool CCKeyboardDispatcher::hasDelegate(CCKeyboardDelegate* delegate) const {
    return std::find(delegates_.begin(), delegates_.end(), delegate) != delegates_.end();
}

bool CCKeyboardDispatcher::dispatchKeyboardMSG(int keyCode, bool keyDown, int flags) {
    (void)flags;
    const std::vector<CCKeyboardDelegate*> snapshot = delegates_;
    for (CCKeyboardDelegate* delegate : snapshot) {
        if (!hasDelegate(delegate)) continue;
        if (keyDown)
            delegate->keyDown(keyCode);
        else
            delegate->keyUp(keyCode);
    }
    return true;
}

// Each typed code unit goes to every delegate still registered at the moment of its call.
bool CCKeyboardDispatcher::dispatchCharMSG(unsigned int character) {
    const std::vector<CCKeyboardDelegate*> snapshot = delegates_;
    for (CCKeyboardDelegate* delegate : snapshot)
        if (hasDelegate(delegate)) delegate->keyChar(character);
    return true;
}

}  // namespace cocos2d
