// Reference-counted engine objects and the per-frame autorelease pool.
//
// Every engine object starts with one reference. autorelease() hands that reference to the
// current pool, which drops it when the director ends the frame (CCPoolManager::pop). Objects
// that are kept across frames are retained by their owner (a parent node, a menu, the
// scheduler while a callback is scheduled). Selectors are member-function pointers cast to the
// engine's base types, as the engine's macros do.
#pragma once

#include <cstdint>
#include <vector>

namespace cocos2d {

class CCObject;
class CCNode;

typedef void (CCObject::*SEL_SCHEDULE)(float);
typedef void (CCObject::*SEL_CallFunc)();
typedef void (CCObject::*SEL_CallFuncN)(CCNode*);
typedef void (CCObject::*SEL_CallFuncO)(CCObject*);
typedef void (CCObject::*SEL_MenuHandler)(CCObject*);

#define schedule_selector(_SELECTOR) (cocos2d::SEL_SCHEDULE)(&_SELECTOR)
#define callfunc_selector(_SELECTOR) (cocos2d::SEL_CallFunc)(&_SELECTOR)
#define callfuncN_selector(_SELECTOR) (cocos2d::SEL_CallFuncN)(&_SELECTOR)
#define callfuncO_selector(_SELECTOR) (cocos2d::SEL_CallFuncO)(&_SELECTOR)
#define menu_selector(_SELECTOR) (cocos2d::SEL_MenuHandler)(&_SELECTOR)

class CCObject {
public:
    CCObject();
    virtual ~CCObject();

    CCObject(const CCObject&) = delete;
    CCObject& operator=(const CCObject&) = delete;

    void retain();
    // Drops one reference; the object deletes itself when none is left.
    void release();
    // Hands one reference to the current autorelease pool; returns this.
    CCObject* autorelease();
    unsigned int retainCount() const { return reference_; }
    bool isSingleReference() const { return reference_ == 1; }

    // Per-frame hook for objects scheduled with the scheduler's update.
    virtual void update(float dt) { (void)dt; }

    // Number of live engine objects, for leak checks in tests.
    static int liveObjectCount();

private:
    friend class CCAutoreleasePool;
    unsigned int reference_ = 1;
    unsigned int pooled_ = 0;  // references currently held by autorelease pools
};

class CCAutoreleasePool {
public:
    ~CCAutoreleasePool();
    void addObject(CCObject* object);
    // Drops every reference the pool holds, in the order they were added.
    void clear();
    // Forgets an object that is being destroyed while the pool still lists it.
    void forget(CCObject* object);
    std::size_t count() const { return objects_.size(); }

private:
    std::vector<CCObject*> objects_;
};

// Stack of pools; autorelease() uses the top one. The director pops (drains) the top pool at
// the end of every frame.
class CCPoolManager {
public:
    static CCPoolManager* sharedPoolManager();
    static void purgePoolManager();

    void push();
    // Drains the current pool; the bottom pool stays in place so that the next frame has one.
    void pop();
    void finalize();
    CCAutoreleasePool* getCurReleasePool();
    void forget(CCObject* object);

private:
    CCPoolManager();
    ~CCPoolManager();
    std::vector<CCAutoreleasePool*> pools_;
};

// The engine's log: one line to standard error (or to the output the application
// sets below); "cocos2d: " style texts are the caller's.
void CCLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Where CCLog's lines go: the standard error stream by default; an
// application may send them to its own log instead (null restores the
// default). Each line comes without its newline.
using CCLogOutput = void (*)(const char* line);
void CCLogSetOutput(CCLogOutput output);

template <typename T>
inline void CC_SAFE_RELEASE_NULL_IMPL(T*& p) {
    if (p) {
        p->release();
        p = nullptr;
    }
}

}  // namespace cocos2d

#define CC_SAFE_RETAIN(p)     \
    do {                      \
        if (p) (p)->retain(); \
    } while (0)
#define CC_SAFE_RELEASE(p)     \
    do {                       \
        if (p) (p)->release(); \
    } while (0)
#define CC_SAFE_RELEASE_NULL(p) cocos2d::CC_SAFE_RELEASE_NULL_IMPL(p)
