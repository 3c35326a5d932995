/*
 * Keeps each engine object's reference count, a process-wide count of live objects, and a stack of
 * autorelease pools that later drop the references handed to them. autorelease() appends the
 * object to the top pool and raises its pooled_ count; clear() releases entries in the order they
 * were added. An object destroyed while pooled_ is above zero removes itself from every pool in
 * its destructor. CCLog formats into a fixed buffer and passes the line to the installed output or
 * to standard error.
 */
#include "platform/cocos2d/CCObject.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace cocos2d {

namespace {
std::atomic<int> liveObjects{0};
CCPoolManager* sharedPools = nullptr;
}  // namespace

CCObject::CCObject() {
    ++liveObjects;
}

CCObject::~CCObject() {
    // An object deleted while a pool still lists it (a caller released the pool's reference):
    // take it out so that the pool never touches freed memory.
    if (pooled_ > 0 && sharedPools) sharedPools->forget(this);
    --liveObjects;
}

int CCObject::liveObjectCount() {
    return liveObjects.load();
}

void CCObject::retain() {
    ++reference_;
}

void CCObject::release() {
    // A release with no reference left is ignored, so the unsigned count never wraps below zero.
    if (reference_ == 0) return;
    if (--reference_ == 0) delete this;
}

CCObject* CCObject::autorelease() {
    CCPoolManager::sharedPoolManager()->getCurReleasePool()->addObject(this);
    return this;
}

CCAutoreleasePool::~CCAutoreleasePool() {
    clear();
}

void CCAutoreleasePool::addObject(CCObject* object) {
    ++object->pooled_;
    objects_.push_back(object);
}

void CCAutoreleasePool::clear() {
    // Releasing may destroy objects that autorelease others; those land in the same pool and
    // are drained in this pass too.
    std::size_t i = 0;
    // Indexes instead of iterating, because release() can run destructors that autorelease into
    // this pool, and push_back may reallocate objects_.
    while (i < objects_.size()) {
        CCObject* object = objects_[i];
        // pooled_ drops before release(), so a destructor that sees zero skips forget(); entries
        // already nulled by forget() are skipped here.
        objects_[i] = nullptr;
        ++i;
        if (!object) continue;
        --object->pooled_;
        object->release();
    }
    objects_.clear();
}

void CCAutoreleasePool::forget(CCObject* object) {
    std::replace(objects_.begin(), objects_.end(), object, static_cast<CCObject*>(nullptr));
}

CCPoolManager* CCPoolManager::sharedPoolManager() {
    if (!sharedPools) sharedPools = new CCPoolManager();
    return sharedPools;
}

void CCPoolManager::purgePoolManager() {
    if (!sharedPools) return;
    sharedPools->finalize();
    delete sharedPools;
    sharedPools = nullptr;
}

CCPoolManager::CCPoolManager() {
    pools_.push_back(new CCAutoreleasePool());
}

CCPoolManager::~CCPoolManager() {
    for (auto it = pools_.rbegin(); it != pools_.rend(); ++it) delete *it;
}

void CCPoolManager::push() {
    pools_.push_back(new CCAutoreleasePool());
}

void CCPoolManager::pop() {
    CCAutoreleasePool* pool = pools_.back();
    pool->clear();
    // With only the bottom pool left, pop() just clears it.
    if (pools_.size() > 1) {
        pools_.pop_back();
        delete pool;
    }
}

void CCPoolManager::finalize() {
    for (auto it = pools_.rbegin(); it != pools_.rend(); ++it) (*it)->clear();
}

CCAutoreleasePool* CCPoolManager::getCurReleasePool() {
    return pools_.back();
}

void CCPoolManager::forget(CCObject* object) {
    for (CCAutoreleasePool* pool : pools_) pool->forget(object);
}

namespace {
std::atomic<CCLogOutput> logOutput{nullptr};
}  // namespace

void CCLogSetOutput(CCLogOutput output) {
    logOutput = output;
}

void CCLog(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 2047 characters.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (CCLogOutput output = logOutput.load()) {
        output(buffer);
    } else {
        std::fprintf(stderr, "%s\n", buffer);
    }
}

}  // namespace cocos2d
