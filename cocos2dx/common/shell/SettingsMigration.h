// The start-up migration and sanitation of the settings, run by the main
// routine before the engine loop.
#pragma once

#include <span>
#include <string>

#include "cocos2dx/common/shell/SettingsStore.h"

namespace shell {

inline constexpr int kSettingsVersion = 109;
inline constexpr int kMinimumWidth = 800;
inline constexpr int kMinimumHeight = 600;

struct StartResolution {
    int width = kMinimumWidth;
    int height = kMinimumHeight;
};

// 1. A store from another version starts at 800 x 600 in a window.
// 2. The first start of an installation ("doOnceAgain" unset) deletes the
//    file and starts at 800 x 600 in a window.
// 3. A resolution below 800 x 600 becomes 800 x 600.
// 4. With the monitor's information readable, the resolution is also stored
//    as the default one.
// 5. Flush. Returns the resolution to start with.
StartResolution migrateSettings(ISettingsStore& store, bool monitorInfoReadable);

// A resolution that no display mode can hold (wider or taller than every mode
// of `modes`, in either orientation) becomes the nearest mode: the one with the
// smallest sum of width and height differences. The corrected value is stored
// ("resolutionWidth", "resolutionHeight") and flushed, and `note` says what
// was changed; otherwise the resolution is returned as it is, `note` empty.
// Without modes nothing is checked.
StartResolution fitResolutionToDisplay(ISettingsStore& store, StartResolution resolution,
                                       std::span<const StartResolution> modes, std::string& note);

}  // namespace shell
