// The process-wide game configuration record, the two window sizes of the
// display (portrait and landscape) and the version text.
#pragma once

#include <atomic>
#include <cstdint>

namespace shell {

struct GameConfig {
    std::atomic<int32_t> productType{0};
    std::atomic<int32_t> reserved{0};
    // 15, 16 or 17 while game 1, 2 or 3 is selected.
    std::atomic<int32_t> currentGame{0};
    // 6 single player, 8 local two players.
    std::atomic<int32_t> mode{1};
    std::atomic<int32_t> startUp{1};
    // 1 when the display in use is wider than high (or square), 0 otherwise.
    std::atomic<int32_t> landscape{1};
};

GameConfig& gameConfig();

// Window sizes of a portrait and a landscape display. Set once by the first
// initialiser (the main routine, or the screen presentation's defaults);
// afterwards only WindowManager::setResolution writes them.
struct ScreenMetrics {
    int32_t leading = 0;
    uint8_t doubleScale = 0;
    int32_t portraitWidth = 0;
    int32_t portraitHeight = 0;
    int32_t landscapeWidth = 0;
    int32_t landscapeHeight = 0;
    int32_t extra = 0;
    bool initialised = false;
};

ScreenMetrics& screenMetrics();
// Fills the record unless something initialised it before; true when it did.
bool initScreenMetrics(int portraitWidth, int portraitHeight, int landscapeWidth,
                       int landscapeHeight);

// "V1.09 ", filled by the main routine.
const char* versionText();
void fillVersionText();

}  // namespace shell
