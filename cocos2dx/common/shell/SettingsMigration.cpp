/*
 * migrateSettings applies the start-up resets in a fixed order (version check, first-start
 * deletion, lower bound) and returns the resolution to start with. fitResolutionToDisplay then
 * checks that resolution against the display modes and, only when none can hold it, swaps in the
 * nearest mode. Both read and write through the given ISettingsStore and flush what they change.
 */
#include "cocos2dx/common/shell/SettingsMigration.h"

#include <cstdlib>
#include <limits>

namespace shell {
namespace {

void resetWindow(ISettingsStore& store) {
    store.setIntegerForKey("resolutionWidth", kMinimumWidth);
    store.setIntegerForKey("resolutionHeight", kMinimumHeight);
    store.setBoolForKey("fullScreen", false);
}

}  // namespace

StartResolution migrateSettings(ISettingsStore& store, bool monitorInfoReadable) {
    // The default 100 is not kSettingsVersion, so a store without "numVersion" counts as another
    // version and is reset like an old one.
    if (store.getIntegerForKey("numVersion", 100) != kSettingsVersion) {
        resetWindow(store);
        store.setIntegerForKey("numVersion", kSettingsVersion);
        store.flush();
    }
    // This runs after the version step, so on a first start the window is reset twice and the
    // version written above is lost with the file.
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
    // Either side below its minimum resets both sides. For example, a stored 1024 x 500 becomes
    // 800 x 600, not 1024 x 600.
    if (resolution.width < kMinimumWidth || resolution.height < kMinimumHeight) {
        resolution = StartResolution{};
        store.setIntegerForKey("resolutionWidth", resolution.width);
        store.setIntegerForKey("resolutionHeight", resolution.height);
    }
    // The default written here is the value after the lower bound has been applied.
    if (monitorInfoReadable) {
        store.setIntegerForKey("defaultResolutionWidth", resolution.width);
        store.setIntegerForKey("defaultResolutionHeight", resolution.height);
    }
    store.flush();
    return resolution;
}

StartResolution fitResolutionToDisplay(ISettingsStore& store, StartResolution resolution,
                                       std::span<const StartResolution> modes, std::string& note) {
    note.clear();
    // Without any modes there is nothing to compare against, so the note stays empty and nothing
    // is stored.
    if (modes.empty()) return resolution;
    const StartResolution wanted = resolution;
    // A mode holds the resolution in either orientation. For example, a wanted 768 x 1024 fits a
    // 1024 x 768 mode.
    auto holds = [&](const StartResolution& m) {
        return (wanted.width <= m.width && wanted.height <= m.height) ||
               (wanted.width <= m.height && wanted.height <= m.width);
    };
    for (const StartResolution& mode : modes)
        if (holds(mode)) return resolution;
    // This pass runs only when no mode holds the resolution. For a wanted 2560 x 1440, mode 1920 x
    // 1080 scores 640 + 360 = 1000 and 1680 x 1050 scores 880 + 390 = 1270, so 1920 x 1080 wins.
    // On a tie the strict "<" keeps the earlier mode.
    long long best = std::numeric_limits<long long>::max();
    for (const StartResolution& mode : modes) {
        // Widening to long long before subtracting keeps the difference of two large ints from
        // overflowing.
        const long long distance = std::llabs(static_cast<long long>(mode.width) - wanted.width) +
                                   std::llabs(static_cast<long long>(mode.height) - wanted.height);
        // Modes with a zero or negative side are skipped as candidates.
        if (mode.width > 0 && mode.height > 0 && distance < best) {
            best = distance;
            resolution = mode;
        }
    }
    // If every mode was skipped, the resolution comes back unchanged, nothing is stored, and the
    // note stays empty.
    if (best == std::numeric_limits<long long>::max()) return wanted;
    store.setIntegerForKey("resolutionWidth", resolution.width);
    store.setIntegerForKey("resolutionHeight", resolution.height);
    store.flush();
    note = "the stored resolution " + std::to_string(wanted.width) + "x" +
           std::to_string(wanted.height) + " (resolutionWidth, resolutionHeight) is larger than " +
           "every display mode; using the nearest mode, " + std::to_string(resolution.width) + "x" +
           std::to_string(resolution.height) + ", and storing it";
    return resolution;
}

}  // namespace shell
