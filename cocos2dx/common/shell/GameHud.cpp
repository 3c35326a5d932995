/*
 * Draws the head-up display for each player from the layout file, the host's HUD snapshot and the
 * HUD image. attach names the host and presentation. init reads the reference size, the timer
 * setting and the HUD image. loadLayoutFile fills the offsets, cut-outs, fonts and scale, after
 * which draw can be called for players 1 and 2 each frame. Text textures are cached per player and
 * entry, and are rebuilt only when the value changes, the screen width changes or the texture is
 * missing. Every item a draw puts on screen is recorded as a box for that player.
 */
#include "cocos2dx/common/shell/GameHud.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <tinyxml2.h>

#include "Emulator/boards/BoardRegistry.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "platform/cocos2d/cocos2d.h"

namespace shell {

using cocos2d::CCPoint;
using cocos2d::CCSize;
using cocos2d::CCTexture2D;

namespace {

// A missing element or attribute reads as 0, so an absent layout entry places its item at the
// origin.
int intAttribute(const tinyxml2::XMLElement* e, const char* name) {
    return e != nullptr ? e->IntAttribute(name, 0) : 0;
}

CCPoint pointOf(const tinyxml2::XMLElement* e) {
    return CCPoint(static_cast<float>(intAttribute(e, "x")),
                   static_cast<float>(intAttribute(e, "y")));
}

// Copies the rendered RGBA bitmap into a new texture that the caller owns and frees with
// releaseTexture; an empty bitmap or a failed upload gives null.
CCTexture2D* textureFromBitmap(const cocos2d::CCTextBitmap& bitmap, bool shadow) {
    if (bitmap.width <= 0 || bitmap.height <= 0) return nullptr;
    std::vector<uint8_t> pixels = bitmap.rgba;
    // The shadow keeps each pixel's alpha but zeroes red, green and blue, giving a black copy of
    // the text's shape.
    if (shadow) {
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
            pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
    }
    auto* texture = new CCTexture2D();
    const CCSize size(static_cast<float>(bitmap.width), static_cast<float>(bitmap.height));
    if (!texture->initWithData(pixels.empty() ? nullptr : pixels.data(),
                               cocos2d::kCCTexture2DPixelFormat_RGBA8888,
                               static_cast<unsigned int>(bitmap.width),
                               static_cast<unsigned int>(bitmap.height), size)) {
        texture->release();
        return nullptr;
    }
    return texture;
}

// Takes the pointer by reference so it is left null; later draws treat null as nothing to show,
// and a second release does nothing.
void releaseTexture(CCTexture2D*& texture) {
    if (texture != nullptr) texture->release();
    texture = nullptr;
}

}  // namespace

std::string hudText(HudEntry entry, int player, int value) {
    char text[64];
    switch (entry) {
        case kHudTimer:
            std::snprintf(text, sizeof text, "TIME  %d", value);
            break;
        // Player 1's score always has ten spaces before the value; player 2's gets fewer once the
        // value has four or more digits (seven spaces for 1000 to 9999, six from 10000).
        case kHudScore:
            if (player == 1) {
                std::snprintf(text, sizeof text, "1P SCORE          %d", value);
            } else if (value < 1000) {
                std::snprintf(text, sizeof text, "2P SCORE          %d", value);
            } else if (value < 10000) {
                std::snprintf(text, sizeof text, "2P SCORE       %d", value);
            } else {
                std::snprintf(text, sizeof text, "2P SCORE      %d", value);
            }
            break;
        case kHudHiScore:
            std::snprintf(text, sizeof text, "HISCORE  %d", value);
            break;
        case kHudLives:
            std::snprintf(text, sizeof text, "x%d", value);
            break;
        // kHudContinue and any other entry give the fixed continue prompt and ignore the value.
        default:
            std::snprintf(text, sizeof text, "CONTINUE ?");
            break;
    }
    return text;
}

// Densities of 2 or more are used as they are; below that, widths up to 480 give 2 or 1 by the
// double-scale flag, widths up to 1024 give d / 2.5 + 1, and wider ones give d / 4 + 1.5. For d =
// 1.5, width 800 gives 1.6 and width 1280 gives 1.875.
float hudScale(float d, int referenceWidth, bool doubleScale) {
    if (d >= 2.0f) return d;
    if (referenceWidth <= 480) return doubleScale ? 2.0f : 1.0f;
    if (referenceWidth <= 1024) return d / 2.5f + 1.0f;
    return d * 0.25f + 1.5f;
}

// The high nibble is the tens digit and the low nibble the units: 0x59 gives 5 * 10 + 9 = 59.
int bcd(uint8_t value) {
    return (value >> 4) * 10 + (value & 0x0F);
}

// Created on first call and shared by every caller.
GameHud& GameHud::instance() {
    static GameHud hud;
    return hud;
}

GameHud::~GameHud() {
    releaseTexts();
    releaseTexture(image_);
}

void GameHud::attach(emu::EmulatorHost* host, ScreenPresentation* presentation) {
    host_ = host;
    presentation_ = presentation;
}

// Uses the landscape sizes when the configuration's landscape flag is 1, and the portrait sizes
// for any other value.
void GameHud::referenceSize(int& w, int& h) const {
    const ScreenMetrics& m = screenMetrics();
    if (gameConfig().landscape.load() == 1) {
        w = m.landscapeWidth;
        h = m.landscapeHeight;
    } else {
        w = m.portraitWidth;
        h = m.portraitHeight;
    }
}

void GameHud::init() {
    referenceSize(screenWidth_, screenHeight_);
    // The timer is hidden only when the stored game tag is 2 and local multiplayer is on; any
    // other combination shows it.
    timerShown_ = !(settingsStore().getIntegerForKey("tarvektrilogy_gameTag", 0) == 2 &&
                    settingsStore().getBoolForKey("multiLocal", false));
    // Any earlier image is freed first so init can run again; when the file can't be read or
    // uploaded, image_ stays null and drawCut draws no portraits or health bars.
    releaseTexture(image_);
    const std::string path =
        cocos2d::CCFileUtils::sharedFileUtils()->fullPathForFilename("images/hud_high_res.png");
    cocos2d::CCImage image;
    if (image.initWithImageFile(path.c_str())) {
        image_ = new CCTexture2D();
        if (!image_->initWithImage(&image)) releaseTexture(image_);
    }
    timerWidth_ = highScoreWidth_ = continueWidth_ = 0;
    initialised_ = true;
}

void GameHud::releaseTexts() {
    for (auto& block : blocks_) {
        for (TextEntry& e : block) {
            releaseTexture(e.text);
            releaseTexture(e.shadow);
            // With both textures null, the next drawText rebuilds the entry regardless of
            // lastValue.
            e.lastValue = -2;
        }
    }
}

bool GameHud::loadLayout() {
    return loadLayoutFile(emu::resourcePath("tarvektrilogy_hud.xml"));
}

bool GameHud::loadLayoutFile(const std::string& path) {
    // Text textures are freed before the file is read, so even a failed load leaves every entry to
    // be rebuilt on its next draw, with the fonts it already had.
    releaseTexts();
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = doc.FirstChildElement("hud");
    if (root == nullptr) return false;
    const tinyxml2::XMLElement* layout = root->FirstChildElement("layout");
    const tinyxml2::XMLElement* position = root->FirstChildElement("position");
    const tinyxml2::XMLElement* portraits = root->FirstChildElement("portraits");
    const tinyxml2::XMLElement* healths = root->FirstChildElement("healths");
    // All four sections must exist; elements inside them may be missing and then read as zero.
    if (layout == nullptr || position == nullptr || portraits == nullptr || healths == nullptr)
        return false;

    offsets_[kHudItemPortrait] = pointOf(layout->FirstChildElement("portrait"));
    offsets_[kHudItemHealth] = pointOf(layout->FirstChildElement("health"));
    const char* textItems[kHudEntryCount] = {"textTimer", "textScore", "textHiScore", "textLife",
                                             "textContinue"};
    for (int e = 0; e < kHudEntryCount; ++e) {
        const tinyxml2::XMLElement* item = layout->FirstChildElement(textItems[e]);
        offsets_[kHudItemText + e] = pointOf(item);
        // Both players get the same font setting per entry. A missing text element keeps the
        // previous size and font path, and a missing fontName leaves the path as the bare folder
        // name.
        for (auto& block : blocks_) {
            if (item == nullptr) continue;
            block[e].fontSize = item->FloatAttribute("fontSize", block[e].fontSize);
            const char* font = item->Attribute("fontName");
            block[e].fontPath = std::string("fonts/") + (font != nullptr ? font : "");
        }
    }
    for (const auto* p = position->FirstChildElement("player"); p != nullptr;
         p = p->NextSiblingElement("player")) {
        const int id = p->IntAttribute("id", 0);
        // Only ids 1 and 2 are taken; a repeated id overwrites the earlier one.
        if (id == 1 || id == 2) playerPositions_[id - 1] = pointOf(p);
    }
    portraitSize_ = CCSize(static_cast<float>(intAttribute(portraits, "w")),
                           static_cast<float>(intAttribute(portraits, "h")));
    for (const auto* c = portraits->FirstChildElement("character"); c != nullptr;
         c = c->NextSiblingElement("character")) {
        const int id = c->IntAttribute("id", 0);
        if (id == 1 || id == 2) portraitCuts_[id - 1] = pointOf(c);
    }
    healthSize_ = CCSize(static_cast<float>(intAttribute(healths, "w")),
                         static_cast<float>(intAttribute(healths, "h")));
    // Health cut-outs are laid out six per player: indices 0 (player 1) and 6 (player 2) hold the
    // shared empty bar, and health step n of player id sits at (id - 1) * 6 + n, so player 2 at
    // health 3 uses 9.
    const CCPoint empty = pointOf(healths->FirstChildElement("empty"));
    healthCuts_[0] = empty;
    healthCuts_[6] = empty;
    for (const auto* h = healths->FirstChildElement("health"); h != nullptr;
         h = h->NextSiblingElement("health")) {
        const int id = h->IntAttribute("id", 0);
        if (id != 1 && id != 2) continue;
        for (int step = 1; step <= 5; ++step) {
            const std::string name = std::string("h").append(std::to_string(step));
            healthCuts_[(id - 1) * 6 + step] = pointOf(h->FirstChildElement(name.c_str()));
        }
    }
    int w = 0;
    int h = 0;
    referenceSize(w, h);
    // scale_ must be set before playerTwoX, which multiplies the block width by it.
    scale_ = hudScale(static_cast<float>(cocos2d::CCDevice::getDPI()) / 160.0f, w,
                      screenMetrics().doubleScale != 0);
    // Player 2's x from the layout file is replaced by the computed right-aligned position, and
    // draw recomputes it each frame.
    playerPositions_[1].x = playerTwoX(w);
    return true;
}

float GameHud::playerTwoX(int w) const {
    // The widest score text is the ten-space form of a three-digit score;
    // texts are taken as half their font size wide per character.
    auto textRight = [this](HudEntry e, const std::string& text) {
        return offsets_[kHudItemText + e].x +
               blocks_[1][e].fontSize * 0.5f * static_cast<float>(text.size());
    };
    // Example: with score offset x 70 and font size 10, the 21-character three-digit score text
    // ends at 70 + 10 * 0.5 * 21 = 175; if that is the widest item, w = 800 and scale 1.6 put
    // player 2 at 760 - 280 = 480.
    const float block =
        std::max({offsets_[kHudItemPortrait].x + portraitSize_.width,
                  offsets_[kHudItemHealth].x + healthSize_.width,
                  textRight(kHudScore, hudText(kHudScore, 2, 999)), textRight(kHudLives, "x99")});
    return static_cast<float>(w) * 0.95f - scale_ * block;
}

void GameHud::release() {
    // Leaves scale_, the fonts and the attached host in place; init must run again before
    // initialised() is true.
    releaseTexture(image_);
    releaseTexts();
    for (CCPoint& p : playerPositions_) p = CCPoint();
    for (CCPoint& p : portraitCuts_) p = CCPoint();
    for (CCPoint& p : healthCuts_) p = CCPoint();
    for (CCPoint& p : offsets_) p = CCPoint();
    portraitSize_ = healthSize_ = CCSize();
    timerWidth_ = highScoreWidth_ = continueWidth_ = 0;
    initialised_ = false;
}

HudValues GameHud::readValues(int index) const {
    HudValues v;
    // An unknown game code gives the defaults: every item shown, with placeholder values.
    const int game = gameConfig().currentGame.load();
    if (const emu::BoardInfo* info = emu::boardByCode(game)) {
        const unsigned items = info->hudItems;
        v.showPortrait = (items & emu::kShowPortrait) != 0;
        v.showHealth = (items & emu::kShowHealth) != 0;
        v.showScore = (items & emu::kShowScore) != 0;
        v.showLives = (items & emu::kShowLives) != 0;
        v.showHighScore = (items & emu::kShowHighScore) != 0;
        // The values of the last frame the board of this game ran.
        const emu::HudSnapshot s = host_ != nullptr ? host_->hudSnapshot() : emu::HudSnapshot{};
        // A snapshot from another game's board is ignored, so the flags follow the current game
        // while the values stay at the placeholders.
        if (s.gameCode == game) {
            // Any index other than 0 reads player 2's values.
            const int i = index == 0 ? 0 : 1;
            v.timer = s.timer;
            v.highScore = s.highScore;
            v.health = s.health[i];
            v.score = s.score[i];
            v.lives = s.lives[i];
        }
    }
    // Clamping keeps health within 0 to 5, so the cut index in draw stays inside that player's six
    // entries.
    if (v.health > 5) v.health = 5;
    if (v.health < 0) v.health = 0;
    return v;
}

float GameHud::layoutHeight() const {
    // Uses the presentation's text layout height when it is set, otherwise the screen height init
    // read; callers subtract y from it to turn the HUD's top-down y into the renderer's bottom-up
    // y.
    if (presentation_ != nullptr && presentation_->textLayoutHeight > 0)
        return static_cast<float>(presentation_->textLayoutHeight);
    return static_cast<float>(screenHeight_);
}

void GameHud::rebuild(TextEntry& entry, const std::string& text) {
    releaseTexture(entry.text);
    releaseTexture(entry.shadow);
    cocos2d::CCTextRequest request;
    request.text = text;
    const std::string path =
        cocos2d::CCFileUtils::sharedFileUtils()->fullPathForFilename(entry.fontPath.c_str());
    std::error_code ec;
    // When no font file exists at the resolved path, the request's font path is left unset.
    if (!entry.fontPath.empty() && std::filesystem::is_regular_file(path, ec))
        request.fontPath = path;
    // The font size is multiplied by the current scale, so a scale change needs a rebuild; draw
    // triggers one through redraw_ when the width changes.
    request.fontSizeInPixels = entry.fontSize * scale_;
    request.hAlignment = cocos2d::kCCTextAlignmentCenter;
    request.vAlignment = cocos2d::kCCVerticalTextAlignmentTop;
    const cocos2d::CCTextBitmap bitmap =
        cocos2d::CCDirector::sharedDirector()->getRenderer()->renderText(request);
    // Both textures come from the same bitmap, so the text and its shadow always match in size.
    entry.text = textureFromBitmap(bitmap, false);
    entry.shadow = textureFromBitmap(bitmap, true);
}

void GameHud::drawTexture(CCTexture2D* texture, float x, float y, int item) {
    if (texture == nullptr) return;
    const CCSize size = texture->getContentSizeInPixels();
    // The box goes to the list of drawingPlayer_, which the caller must set to 1 or 2 beforehand.
    drawn_[drawingPlayer_ - 1].push_back({item, x, y, size.width, size.height});
    // y is measured from the top: with layout height 720, y = 36 and a 20-pixel-high texture, the
    // quad spans 664 to 684.
    const float top = layoutHeight() - y;
    const float bottom = top - size.height;
    cocos2d::ccV2F_C4B_T2F_Quad q;
    const cocos2d::ccColor4B white{255, 255, 255, 255};
    // getMaxS and getMaxT give the part of the texture the content uses, so any padding is not
    // drawn.
    const float s = texture->getMaxS();
    const float t = texture->getMaxT();
    q.bl = {x, bottom, white, 0, t};
    q.br = {x + size.width, bottom, white, s, t};
    q.tl = {x, top, white, 0, 0};
    q.tr = {x + size.width, top, white, s, 0};
    cocos2d::CCDirector::sharedDirector()->getRenderer()->drawQuad(texture->getName(), q);
}

void GameHud::drawCut(const CCPoint& source, const CCSize& size, float x, float y, float scale,
                      int item) {
    // Nothing is drawn or recorded without the HUD image or with an empty cut-out size.
    if (image_ == nullptr || size.width <= 0 || size.height <= 0) return;
    drawn_[drawingPlayer_ - 1].push_back({item, x, y, size.width * scale, size.height * scale});
    const float pw = static_cast<float>(image_->getPixelsWide());
    const float ph = static_cast<float>(image_->getPixelsHigh());
    // Source pixels become texture coordinates: a cut at x 128, 64 wide, in a 512-wide image spans
    // s 0.25 to 0.375.
    const float s0 = source.x / pw;
    const float s1 = (source.x + size.width) / pw;
    const float t0 = source.y / ph;
    const float t1 = (source.y + size.height) / ph;
    const float top = layoutHeight() - y;
    const float bottom = top - size.height * scale;
    const float right = x + size.width * scale;
    const cocos2d::ccColor4B white{255, 255, 255, 255};
    cocos2d::ccV2F_C4B_T2F_Quad q;
    // The bottom vertices take t1 and the top ones t0, so the image's rows map top to bottom like
    // the layout's y.
    q.bl = {x, bottom, white, s0, t1};
    q.br = {right, bottom, white, s1, t1};
    q.tl = {x, top, white, s0, t0};
    q.tr = {right, top, white, s1, t0};
    cocos2d::CCDirector::sharedDirector()->getRenderer()->drawQuad(image_->getName(), q);
}

void GameHud::drawText(int player, HudEntry e, int value, float x, float y, float sdx, float sdy,
                       bool shadow) {
    TextEntry& entry = blocks_[player - 1][e];
    // The texture is rebuilt when the value changed, a full redraw is pending or the texture is
    // missing; otherwise the cached one is reused.
    if (entry.lastValue != value || redraw_ || entry.text == nullptr) {
        rebuild(entry, hudText(e, player, value));
        entry.lastValue = value;
    }
    // The shadow is drawn first, offset by sdx and sdy, so the text lies on top of it.
    if (shadow) drawTexture(entry.shadow, x + sdx, y + sdy, kHudItemText + e);
    drawTexture(entry.text, x, y, kHudItemText + e);
}

void GameHud::drawContinue(int player) {
    int w = 0;
    int h = 0;
    referenceSize(w, h);
    // The prompt is drawn and sized at scale 1, and scale_ is restored afterwards because rebuild
    // reads it.
    const float savedScale = scale_;
    scale_ = 1.0f;
    const CCPoint& pos = playerPositions_[player - 1];
    const float y = static_cast<float>(h / 3);
    // Integer division on the reference width: for w = 800 this is 16 + 400 - 40 = 376, before the
    // player's position is added.
    const float x = static_cast<float>(w / 50 + w / 2) - 0.05f * static_cast<float>(w);
    drawingPlayer_ = player;
    drawn_[player - 1].clear();
    TextEntry& entry = blocks_[player - 1][kHudContinue];
    // Taken as ten characters at half the font size each, the length of the continue text, so the
    // prompt is centred on x.
    continueWidth_ = entry.fontSize * scale_ * 0.5f * 10.0f;
    drawText(player, kHudContinue, 0, x + pos.x - continueWidth_ / 2, pos.y + y, 2, 3, true);
    scale_ = savedScale;
}

void GameHud::draw(int player) {
    if (player != 1 && player != 2) return;
    const int i = player - 1;
    // In game phase 2, only the continue prompt is drawn for this player.
    if (host_ != nullptr && host_->gamePhase() == 2) {
        drawContinue(player);
        return;
    }
    const HudValues v = readValues(i);
    int w = 0;
    int h = 0;
    referenceSize(w, h);
    // A change of reference width forces every text to be rebuilt at the new scale.
    if (w != lastWidth_) redraw_ = true;
    scale_ = hudScale(static_cast<float>(cocos2d::CCDevice::getDPI()) / 160.0f, w,
                      screenMetrics().doubleScale != 0);
    playerPositions_[1].x = playerTwoX(w);
    drawingPlayer_ = player;
    drawn_[i].clear();
    CCPoint pos = playerPositions_[i];
    // A zero coordinate from the layout falls back to 5 % of the reference size.
    if (pos.x == 0) pos.x = static_cast<float>(w) * 0.05f;
    if (pos.y == 0) pos.y = static_cast<float>(h) * 0.05f;

    auto at = [&](int item) {
        return CCPoint(offsets_[item].x * scale_ + pos.x, offsets_[item].y * scale_ + pos.y);
    };
    if (v.showPortrait) {
        const CCPoint p = at(kHudItemPortrait);
        drawCut(portraitCuts_[i], portraitSize_, p.x, p.y, scale_, kHudItemPortrait);
    }
    if (v.showHealth) {
        const CCPoint p = at(kHudItemHealth);
        // readValues keeps health in 0 to 5, so the index is 0 to 5 for player 1 and 6 to 11 for
        // player 2.
        drawCut(healthCuts_[i * 6 + v.health], healthSize_, p.x, p.y, scale_, kHudItemHealth);
    }
    if (v.showScore) {
        const CCPoint p = at(kHudItemText + kHudScore);
        drawText(player, kHudScore, v.score, p.x, p.y, 1, 2, true);
    }
    if (v.showLives) {
        const CCPoint p = at(kHudItemText + kHudLives);
        drawText(player, kHudLives, v.lives, p.x, p.y, 0, 0, false);
    }
    // The timer and high score belong to player 1's draw and are recorded in player 1's boxes.
    if (player == 1) {
        // Centres in reference pixels, with integer division: for w = 800 the high score is
        // centred at 16 + 400 - 40 = 376 and the timer at 400 + 20 - 40 = 380.
        const int highCentre = w / 50 + w / 2 - static_cast<int>(0.05f * static_cast<float>(w));
        const int timerCentre = w / 2 + w / 39 - static_cast<int>(0.05f * static_cast<float>(w));
        // The timer sits at h / 20, at h / 10 when the high score is shown, or at h / 7 for game 3
        // with two players; for h = 480 that is 24, 48 or 68.
        int timerY = h / 20;
        if (v.showHighScore) {
            timerY = h / 10;
        } else if (gameConfig().currentGame.load() == emu::kGameCode3 && host_ != nullptr &&
                   host_->twoPlayer()) {
            timerY = h / 7;
        }
        if (timerShown_) {
            const std::string text = hudText(kHudTimer, 1, v.timer);
            // The width is estimated as half the font size per character: "TIME  99" at font 10
            // and scale 1.6 is 8 * 8 = 64, and the text is centred on timerCentre.
            timerWidth_ =
                blocks_[0][kHudTimer].fontSize * scale_ * 0.5f * static_cast<float>(text.size());
            drawText(1, kHudTimer, v.timer,
                     pos.x + static_cast<float>(timerCentre) - timerWidth_ / 2,
                     static_cast<float>(timerY) + pos.y, 2, 3, true);
        }
        if (v.showHighScore) {
            const std::string text = hudText(kHudHiScore, 1, v.highScore);
            highScoreWidth_ =
                blocks_[0][kHudHiScore].fontSize * scale_ * 0.5f * static_cast<float>(text.size());
            drawText(1, kHudHiScore, v.highScore,
                     pos.x + static_cast<float>(highCentre) - highScoreWidth_ / 2,
                     offsets_[kHudItemText + kHudHiScore].y * scale_ + pos.y, 1, 2, true);
        }
    }
    // redraw_ is cleared only after the last player drawn in a frame (player 2 with two players,
    // player 1 alone), so both players' texts are rebuilt after a width change.
    const bool twoPlayers = (host_ != nullptr && host_->twoPlayer()) ||
                            gameConfig().mode.load() == emu::kGameModeLocalTwoPlayers;
    if (player == 2 || !twoPlayers) {
        lastWidth_ = w;
        redraw_ = false;
    }
}

}  // namespace shell
