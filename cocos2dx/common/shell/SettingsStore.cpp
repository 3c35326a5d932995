/*
 * Keeps every key in one map of variants under one mutex, so a read returns a value only when it
 * was written with the same type. settingsStore() hands out the installed store if there is one,
 * else a built-in memory store created on first use.
 */
#include "cocos2dx/common/shell/SettingsStore.h"

#include <atomic>
#include <sstream>

namespace shell {

template <typename T>
T MemorySettingsStore::get(const char* key, T defaultValue) {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return defaultValue;
    // There is no conversion between types. An int stored under a key and read with getBoolForKey
    // gives the caller's default.
    if (const T* value = std::get_if<T>(&found->second)) return *value;
    return defaultValue;
}

template <typename T>
void MemorySettingsStore::set(const char* key, T value) {
    std::lock_guard lock(mutex_);
    // A write replaces the value whatever its previous type was.
    values_[key] = std::move(value);
}

bool MemorySettingsStore::getBoolForKey(const char* key, bool defaultValue) {
    return get<bool>(key, defaultValue);
}
int MemorySettingsStore::getIntegerForKey(const char* key, int defaultValue) {
    return get<int>(key, defaultValue);
}
float MemorySettingsStore::getFloatForKey(const char* key, float defaultValue) {
    return get<float>(key, defaultValue);
}
std::string MemorySettingsStore::getStringForKey(const char* key, const std::string& defaultValue) {
    return get<std::string>(key, defaultValue);
}
void MemorySettingsStore::setBoolForKey(const char* key, bool value) {
    set<bool>(key, value);
}
void MemorySettingsStore::setIntegerForKey(const char* key, int value) {
    set<int>(key, value);
}
void MemorySettingsStore::setFloatForKey(const char* key, float value) {
    set<float>(key, value);
}
void MemorySettingsStore::setStringForKey(const char* key, const std::string& value) {
    set<std::string>(key, value);
}

void MemorySettingsStore::flush() {
    std::lock_guard lock(mutex_);
    // Nothing is persisted here; the counter exists only so that callers can check how many
    // flushes happened.
    ++flushes_;
}

void MemorySettingsStore::deleteSettingsFile() {
    std::lock_guard lock(mutex_);
    // Clears the values but not the flush count.
    values_.clear();
}

bool MemorySettingsStore::contains(const std::string& key) {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

int MemorySettingsStore::flushCount() {
    std::lock_guard lock(mutex_);
    return flushes_;
}

namespace {

// Atomic so that installing and looking up on different threads do not race on the pointer itself.
// Keeping the installed store alive remains the caller's duty.
std::atomic<ISettingsStore*> gInstalled{nullptr};

MemorySettingsStore& builtInStore() {
    // A function-local static, built on first use, so it exists even when called before any store
    // is installed.
    static MemorySettingsStore store;
    return store;
}

}  // namespace

ISettingsStore& settingsStore() {
    ISettingsStore* installed = gInstalled.load();
    // The reference stays bound to whichever store was current at the call, even if another one is
    // installed later.
    return installed != nullptr ? *installed : builtInStore();
}

void installSettingsStore(ISettingsStore* store) {
    gInstalled.store(store);
}

std::string playerSettingKey(int player, const std::string& name) {
    std::ostringstream key;
    key << "p" << player << "_" << name;
    return key.str();
}

}  // namespace shell
