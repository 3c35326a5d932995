/*
 * Builds the game-over screen on its background: a back button, a random tip label and up to three
 * centred score lines chosen from saved settings. It then handles leaving. Scores are only read
 * from settings; the one write is clearing isNewHighScore on the way out. Each score label is
 * tagged with its design y so labelAt can find it again. The back button and the emulator exit
 * event both end in leave, which acts once per visit: it posts a lobby-leave command and returns
 * to the main menu.
 */
#include "cocos2dx/common/menus/GameOver.h"

#include <cstdlib>

#include "Emulator/boards/BoardHelpers.h"
#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/shell/SettingsStore.h"

using namespace cocos2d;

namespace menus {

bool TarvekDoravev_GameOver::init() {
    if (!initWithBackground("bg_gameover.png", CCSize(kDesignWidth, kDesignHeight), "GAME OVER",
                            CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    setItems(items_, 1);
    BriskoCCMenu* menu = BriskoCCMenu::create(false, nullptr);
    menu->setTouchEnabled(false);
    menu->setPosition(CCPoint(0, 0));
    background_->addChild(menu, 1);
    setMenu(menu);

    setFont(getFontName(), 14);
    Tvk_MenuItemSpriteLabel* backItem = addLabeledMenuItem(
        0, menu_selector(TarvekDoravev_GameOver::back), "tarvek_back", "back_label", 54, 735, 0, 0);
    if (backItem == nullptr) return false;
    backItem->setPosition(designPoint(67, kDesignHeight - 735));
    // The back item is the only entry, so up and down lead nowhere (-1).
    items_[0].up = items_[0].down = -1;

    setFont(getFontName(), 24);
    std::string tip = randomTip();
    Tvk_AutoResizeLabel* tipLabel = Tvk_AutoResizeLabel::create(tip.c_str(), fontName_.c_str(), 24);
    if (tipLabel) {
        tipLabel->setBaseFontSize(24);
        tipLabel->setMaxSize(CCSize(722 * designScaleX_, 78 * designScaleY_));
        tipLabel->setString(tip.c_str());
        tipLabel->setPosition(designPoint(512, kDesignHeight - 504));
        background_->addChild(tipLabel, 2);
    }

    // With a new high score, "congratulations" goes at y 292, then the high-score title at 235
    // unless the game code is 17. Without one, game code 17 shows "congratulations" at 346 and
    // other games the score title at 235. The score line at 346 is skipped for game code 17, so
    // two labels never share tag 346.
    bool game3 = emu::currentGameCode() == 17;
    bool newHigh = settings_->getBoolForKey("isNewHighScore", false);
    setFont(getFontName(), 20);
    const char* secondTitle = nullptr;
    int score = 0;
    if (newHigh) {
        addLabel(text("congratulations"), 292, true);
        secondTitle = game3 ? nullptr : "high_score_title";
        score = settings_->getIntegerForKey("newHighScore", 0);
    } else {
        secondTitle = game3 ? "congratulations" : "score_title";
        score = settings_->getIntegerForKey("player1Score", 0);
    }
    if (secondTitle) addLabel(text(secondTitle), game3 ? 346 : 235, true);
    if (!game3) addLabel(scoreText(text("score"), score), 346, false);
    return true;
}

CCLabelTTF* TarvekDoravev_GameOver::addLabel(const std::string& value, float y, bool yellow) {
    CCLabelTTF* label =
        CCLabelTTF::create(value.c_str(), fontName_.c_str(), static_cast<float>(fontSize_));
    if (label == nullptr) return nullptr;
    label->setPosition(designPoint(512, kDesignHeight - y));
    if (yellow) label->setColor(kHighlightColor);
    // labelAt finds labels by this tag; y is truncated to int, so 346.0 becomes tag 346.
    label->setTag(static_cast<int>(y));
    background_->addChild(label, 1);
    return label;
}

CCLabelTTF* TarvekDoravev_GameOver::labelAt(float designY) const {
    return background_
               ? dynamic_cast<CCLabelTTF*>(background_->getChildByTag(static_cast<int>(designY)))
               : nullptr;
}

int TarvekDoravev_GameOver::tipNumber(int draw, int gameTag) {
    // Example: draw 13 gives 13 % 5 + 1 = 4. In any game tag but 1 the 4 becomes 5, so tip 4
    // appears only for tag 1 and tip 5 is twice as likely elsewhere.
    int n = draw % 5 + 1;
    if (gameTag != 1 && n == 4) n = 5;
    return n;
}

std::string TarvekDoravev_GameOver::randomTip() const {
    int n = tipNumber(std::rand(), settings_->getIntegerForKey("tarvektrilogy_gameTag", 0));
    return text(("desc_tip_number" + std::to_string(n)).c_str());
}

std::string TarvekDoravev_GameOver::scoreText(const std::string& value, int score) {
    std::string result = value;
    // Only the first "X" is replaced: "X points" with 1200 gives "1200 points". A text without X
    // comes back unchanged.
    size_t x = result.find('X');
    if (x != std::string::npos) result.replace(x, 1, std::to_string(score));
    return result;
}

void TarvekDoravev_GameOver::onBack() {
    leave(true);
}

void TarvekDoravev_GameOver::handle(emu::EmuEvent* event) {
    if (auto* emulatorEvent = dynamic_cast<emu::HandledBy<emu::EmulatorEventHandler>*>(event))
        emulatorEvent->dispatchTo(*this);
}

void TarvekDoravev_GameOver::handle(emu::EmulatorExitEvent&) {
    leave(false);
}

void TarvekDoravev_GameOver::leave(bool withSound) {
    // left_ turns later calls into no-ops, so the command is posted and the scene changed only
    // once.
    if (left_) return;
    left_ = true;
    if (withSound) MenuServices::instance().playEffect(kSelectSound);
    setInputEnabled(false);
    // The flag is cleared and flushed so the next game-over does not show a stale new high score.
    settings_->setBoolForKey("isNewHighScore", false);
    settings_->flush();
    MenuServices::instance().post(std::make_unique<emu::EmulatorZentraLeaveCurrentLobbyCmd>());
    returnToMainMenu();
}

}  // namespace menus
