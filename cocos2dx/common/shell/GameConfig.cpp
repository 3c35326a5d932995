/*
 * Holds the process-wide game configuration and screen metrics as function-local statics created
 * on first use, fills the screen metrics only once, and formats the version text into a fixed
 * static buffer.
 */
#include "cocos2dx/common/shell/GameConfig.h"

#include <cstdio>

namespace shell {

GameConfig& gameConfig() {
    static GameConfig config;
    return config;
}

ScreenMetrics& screenMetrics() {
    static ScreenMetrics metrics;
    return metrics;
}

bool initScreenMetrics(int portraitWidth, int portraitHeight, int landscapeWidth,
                       int landscapeHeight) {
    ScreenMetrics& m = screenMetrics();
    // A second call changes nothing, so the first initialiser's sizes stand.
    if (m.initialised) return false;
    m.portraitWidth = portraitWidth;
    m.portraitHeight = portraitHeight;
    m.landscapeWidth = landscapeWidth;
    m.landscapeHeight = landscapeHeight;
    m.initialised = true;
    return true;
}

namespace {
char versionBuffer[16] = {};
}

const char* versionText() {
    return versionBuffer;
}

void fillVersionText() {
    std::snprintf(versionBuffer, sizeof versionBuffer, "V%d.%02d ", 1, 9);
}

}  // namespace shell
