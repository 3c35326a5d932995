#include "cocos2dx/common/shell/SettingsMigration.h"

namespace shell {
namespace {

void resetWindow(ISettingsStore& store) {
    store.setIntegerForKey("resolutionWidth", kMinimumWidth);
    store.setIntegerForKey("resolutionHeight", kMinimumHeight);
    store.setBoolForKey("fullScreen", false);
}

}  // namespace

StartResolution migrateSettings(ISettingsStore& store, bool monitorInfoReadable) {
    if (store.getIntegerForKey("numVersion", 100) != kSettingsVersion) {
        resetWindow(store);
        store.setIntegerForKey("numVersion", kSettingsVersion);
        store.flush();
    }
    if (!store.getBoolForKey("doOnceAgain", false)) {
        store.deleteSettingsFile();
        resetWindow(store);
        store.setBoolForKey("doOnceAgain", true);
        // The deletion also took the version written above; without it the
        // next start would take the store for an old one and reset the
        // resolution chosen in this session.
        store.setIntegerForKey("numVersion", kSettingsVersion);
    }
    StartResolution resolution;
    resolution.width = store.getIntegerForKey("resolutionWidth", kMinimumWidth);
    resolution.height = store.getIntegerForKey("resolutionHeight", kMinimumHeight);
    if (resolution.width < kMinimumWidth || resolution.height < kMinimumHeight) {
        resolution = StartResolution{};
        store.setIntegerForKey("resolutionWidth", resolution.width);
        store.setIntegerForKey("resolutionHeight", resolution.height);
    }
    if (monitorInfoReadable) {
        store.setIntegerForKey("defaultResolutionWidth", resolution.width);
        store.setIntegerForKey("defaultResolutionHeight", resolution.height);
    }
    store.flush();
    return resolution;
}

}  // namespace shell
