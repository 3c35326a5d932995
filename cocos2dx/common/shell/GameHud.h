// The high-resolution head-up display over the emulated screen: for each
// player a portrait, a five-step health bar, the score and the lives, and for
// the match the timer and the high score, as TrueType text in textures. The
// positions, fonts and image cut-outs come from "tarvektrilogy_hud.xml".
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cocos2d/CCGeometry.h"

namespace cocos2d {
class CCTexture2D;
}

namespace emu {
class EmulatorHost;
}

namespace shell {

class ScreenPresentation;

enum HudEntry { kHudTimer = 0, kHudScore, kHudHiScore, kHudLives, kHudContinue, kHudEntryCount };

// The items a draw puts on the screen, in the order of the layout's offsets:
// the portrait and the health bar, then the texts (kHudItemText + HudEntry).
inline constexpr int kHudItemPortrait = 0;
inline constexpr int kHudItemHealth = 1;
inline constexpr int kHudItemText = 2;

// A rectangle a draw covered, in the HUD's layout coordinates (x from the
// left, y from the top of the reference size).
struct HudBox {
    int item;  // kHudItemPortrait, kHudItemHealth, or kHudItemText + HudEntry (text or shadow)
    float x, y, width, height;
};

// The text of an entry for a player (1 or 2) and value.
std::string hudText(HudEntry entry, int player, int value);
// The HUD scale for a screen density ratio d (DPI / 160), reference width and
// double-scale flag.
float hudScale(float d, int referenceWidth, bool doubleScale);
// The value of a packed BCD byte.
int bcd(uint8_t value);

struct HudValues {
    int timer = 99;
    int highScore = 200000;
    int score = 100000;
    int lives = 9;
    int health = 5;
    bool showPortrait = true;
    bool showHealth = true;
    bool showScore = true;
    bool showLives = true;
    bool showHighScore = true;
};

class GameHud {
public:
    struct TextEntry {
        cocos2d::CCTexture2D* text = nullptr;
        cocos2d::CCTexture2D* shadow = nullptr;
        int lastValue = -1;
        float fontSize = 10.0f;
        std::string fontPath;
    };

    static GameHud& instance();
    GameHud() = default;
    ~GameHud();
    GameHud(const GameHud&) = delete;
    GameHud& operator=(const GameHud&) = delete;

    // Where the HUD reads the HUD snapshot and the layout size (not owned).
    void attach(emu::EmulatorHost* host, ScreenPresentation* presentation);
    void init();
    // Releases the text textures and reads the layout file from the resource
    // root; false when the file is missing or incomplete (nothing taken).
    bool loadLayout();
    // The same from a given path.
    bool loadLayoutFile(const std::string& path);
    void release();
    void draw(int player);
    // The values shown for player index i (0 or 1): which items the current
    // game shows, and the values of the host's HUD snapshot of the last frame
    // when that frame came from the current game's board.
    HudValues readValues(int index) const;

    bool initialised() const { return initialised_; }
    float scale() const { return scale_; }
    const cocos2d::CCPoint& playerPosition(int index) const { return playerPositions_[index]; }
    const cocos2d::CCPoint& itemOffset(int item) const { return offsets_[item]; }
    const cocos2d::CCPoint& portraitCut(int index) const { return portraitCuts_[index]; }
    const cocos2d::CCSize& portraitSize() const { return portraitSize_; }
    const cocos2d::CCPoint& healthCut(int index) const { return healthCuts_[index]; }
    const cocos2d::CCSize& healthSize() const { return healthSize_; }
    const TextEntry& entry(int player, HudEntry e) const { return blocks_[player][e]; }
    bool timerShown() const { return timerShown_; }
    // What the last draw of a player (1 or 2) covered; player 1's also holds
    // the timer and the high score.
    const std::vector<HudBox>& drawnBoxes(int player) const { return drawn_[player == 2 ? 1 : 0]; }
    // Where player 2's items start: their block (portrait, health bar, score
    // and lives, as wide as its widest item) ends at 95 % of the reference
    // width w, as player 1's starts near the left edge.
    float playerTwoX(int w) const;

private:
    void referenceSize(int& w, int& h) const;
    void releaseTexts();
    void rebuild(TextEntry& entry, const std::string& text);
    void drawTexture(cocos2d::CCTexture2D* texture, float x, float y, int item);
    void drawCut(const cocos2d::CCPoint& source, const cocos2d::CCSize& size, float x, float y,
                 float scale, int item);
    void drawText(int player, HudEntry e, int value, float x, float y, float sdx, float sdy,
                  bool shadow);
    void drawContinue(int player);
    float layoutHeight() const;

    emu::EmulatorHost* host_ = nullptr;
    ScreenPresentation* presentation_ = nullptr;
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    cocos2d::CCTexture2D* image_ = nullptr;
    TextEntry blocks_[2][kHudEntryCount];
    cocos2d::CCPoint playerPositions_[2];
    cocos2d::CCPoint portraitCuts_[2];
    cocos2d::CCSize portraitSize_;
    cocos2d::CCPoint healthCuts_[12];
    cocos2d::CCSize healthSize_;
    // portrait, health, timer, score, high score, lives, continue
    cocos2d::CCPoint offsets_[7];
    float timerWidth_ = 0;
    float highScoreWidth_ = 0;
    float continueWidth_ = 0;
    float scale_ = 1.0f;
    bool timerShown_ = true;
    bool initialised_ = false;
    int lastWidth_ = 0;
    bool redraw_ = false;
    std::vector<HudBox> drawn_[2];
    int drawingPlayer_ = 1;
};

}  // namespace shell
