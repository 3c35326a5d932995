/*
 * Builds two menu screens. The mission choice reads the chosen game's unlock bitmask and lays out
 * four or five mission buttons, with locked missions disabled. The number-of-players screen either
 * starts the game or opens a key configuration. Both screens fill items_ with left, right, up and
 * down links for keyboard and pad navigation. rows_ remembers the last entry highlighted in each
 * row: row 0 holds the buttons and row 1 holds back. Choices reach later screens through settings
 * keys. The static choiceArmed blocks mission choices until the entering transition has finished,
 * and again after a successful push.
 */
#include "cocos2dx/common/menus/MissionSelect.h"

#include <cstdio>

#include "Emulator/boards/BoardHelpers.h"
#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"

using namespace cocos2d;

namespace menus {

namespace {

bool bitSet(const uint8_t* bitmask, int bit) {
    // Bits are read least-significant first within each byte: bit 9 is bit 1 of bitmask[1]. Only
    // bits 0 to 127 (16 bytes) are read, and any other index counts as unset.
    return bit >= 0 && bit < 128 && (bitmask[bit / 8] & (1u << (bit % 8))) != 0;
}

// A button's caption (tag 300) placed inside it and fitted into a box.
void placeCaption(Tvk_MenuItem* button, const CCPoint& at, const CCSize& box) {
    if (button == nullptr || button->captionLabel() == nullptr) return;
    button->captionLabel()->setPosition(at);
    button->setMaxLabelSize(box);
}

}  // namespace

// --- Mission select ----------------------------------------------------------------------

bool TarvekDoravev_MissionSelect::choiceArmed = false;

// Mission 1 is always unlocked. The highest set bit t in the range 2..count unlocks missions 2 to
// t, and lower bits are then ignored; bits 0 and 1 never matter. Example with count 5 and only bit
// 3 set: bits 5 and 4 are unset, bit 3 is set, so the result is {false, false, false, true, true}.
// A count of 0 gives an empty vector.
std::vector<bool> TarvekDoravev_MissionSelect::lockedMissions(const uint8_t* bitmask, int count) {
    std::vector<bool> locked(static_cast<size_t>(count), true);
    if (count > 0) locked[0] = false;
    for (int t = count; t >= 2; --t) {
        if (!bitSet(bitmask, t)) continue;
        for (int m = 2; m <= t; ++m) locked[static_cast<size_t>(m - 1)] = false;
        break;
    }
    return locked;
}

bool TarvekDoravev_MissionSelect::init() {
    if (!initWithBackground("bg_selectlevel.png", CCSize(kDesignWidth, kDesignHeight),
                            "title_select_mission", CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    choiceArmed = false;  // until the entering transition has finished
    game_ = settings_->getIntegerForKey("tarvektrilogy_gameTag", 0);
    // A stored game outside 0..2 falls back to game 0.
    if (game_ < 0 || game_ > 2) game_ = 0;
    setItems(items_, kMaxMissions + 1);
    setFont(getFontName(), 18);

    int code = emu::currentGameCode();
    // A board reporting code 15 or 16 gets four missions; any other code gets five.
    missionCount_ = code == 15 || code == 16 ? 4 : 5;
    // For game_ 0 the file read is "tarvek1_missionunlock".
    readBitmaskFile("tarvek" + std::to_string(game_ + 1) + "_missionunlock");
    std::vector<bool> locked = lockedMissions(bitmaskBuffer().data(), missionCount_);
    for (int m = 0; m < missionCount_; ++m) {
        char name[32];
        std::snprintf(name, sizeof name, "tarvek%d_lvl%d", game_ + 1, m + 1);
        missions_[m].imageName = name;
        missions_[m].locked = locked[static_cast<size_t>(m)];
    }

    BriskoCCMenu* menu = BriskoCCMenu::create(false, nullptr);
    menu->setTouchEnabled(false);
    menu->setPosition(CCPoint(0, 0));
    background_->addChild(menu, 1);
    setMenu(menu);
    Tvk_MenuItemSpriteLabel* backItem =
        addLabeledMenuItem(kEntryBack, menu_selector(TarvekDoravev_MissionSelect::back),
                           "tarvek_back", "back_label", 54, 735, kEntryBack, kEntryBack);
    if (backItem == nullptr) return false;
    backItem->setPosition(designPoint(67, kDesignHeight - 735));

    setFont(getFontName(), 11);
    // Both spacings span the same width: four buttons sit at x 151, 391, 631 and 871, and five sit
    // at 151, 331, 511, 691 and 871.
    float step = missionCount_ == 4 ? 240 : 180;
    std::string missionText = text("mission_label");
    for (int m = 0; m < missionCount_; ++m) {
        const Mission& mission = missions_[m];
        CCPoint at = designPoint(151 + step * m, kDesignHeight - 385);
        // A locked mission gets the stage_locked image and no selector, and is disabled below.
        // Only unlocked missions get a pressed image.
        Tvk_MenuItem* button =
            mission.locked
                ? addMenuButton(nullptr, "stage_locked", at, "mission_label", nullptr)
                : addMenuButton(menu_selector(TarvekDoravev_MissionSelect::onMissionButton),
                                mission.imageName.c_str(), at, "mission_label", nullptr);
        if (button == nullptr) return false;
        if (mission.locked) {
            button->setEnabled(false);
        } else {
            button->setPressedImage(
                createSpriteForAspect("menus/" + mission.imageName + "_valid.png"));
        }
        char caption[128];
        std::snprintf(caption, sizeof caption, "%s %d", missionText.c_str(), m + 1);
        button->setLabelText(caption);
        placeCaption(button, CCPoint(81 * designScaleX_, 25 * designScaleY_),
                     CCSize(130 * designScaleX_, (kDesignHeight - 34) * designScaleY_));
        // Mission m is entry m + 1. Left and right wrap around the row: with four missions, entry
        // 1 goes left to 4 and entry 4 goes right to 1. Up and down are -1 because vertical moves
        // go through rows_ in onUp and onDown.
        KorvathMenuItem& e = items_[m + 1];
        e.menuItem = button;
        e.left = m == 0 ? missionCount_ : m;
        e.right = m == missionCount_ - 1 ? 1 : m + 2;
        e.up = e.down = -1;
        e.groupRow = 0;
        applyItemColors(m + 1);
    }
    items_[kEntryBack].groupRow = 1;
    // Row 0 starts on mission 1 and row 1 on back, until the first highlight replaces them.
    rows_.remember(0, 1);
    rows_.remember(1, kEntryBack);
    rows_.current = 0;
    return true;
}

void TarvekDoravev_MissionSelect::onEnterTransitionDidFinish() {
    TvkLayerBase::onEnterTransitionDidFinish();
    rows_.current = 0;
    // The remembered row-0 entry is highlighted without a sound, and only after the transition;
    // choiceArmed is set last.
    highlightItem(rows_.remembered[0], 0, false);
    choiceArmed = true;
}

void TarvekDoravev_MissionSelect::onDown() {
    highlightItem(rows_.down(), 0, false);
}

void TarvekDoravev_MissionSelect::onUp() {
    highlightItem(rows_.up(), 0, false);
}

void TarvekDoravev_MissionSelect::setCaptionColor(int entry, const ccColor3B& color) {
    if (!validEntry(entry) || items_[entry].menuItem == nullptr) return;
    if (auto* label = dynamic_cast<CCLabelTTF*>(items_[entry].menuItem->getChildByTag(kCaptionTag)))
        label->setColor(color);
}

void TarvekDoravev_MissionSelect::onItemHighlighted(int entry, int cursor, bool playSound) {
    TvkLayerBase::onItemHighlighted(entry, cursor, playSound);
    // Remembering each highlighted entry lets up and down return to the entry last used in the
    // other row.
    if (validEntry(entry)) rows_.remember(items_[entry].groupRow, entry);
    if (entry >= 1 && entry <= kMaxMissions) setCaptionColor(entry, kHighlightColor);
}

void TarvekDoravev_MissionSelect::onItemUnhighlighted(int entry, int cursor) {
    TvkLayerBase::onItemUnhighlighted(entry, cursor);
    if (entry >= 1 && entry <= kMaxMissions) setCaptionColor(entry, normalTextColor_);
}

void TarvekDoravev_MissionSelect::activateItem(int entry, int cursor) {
    if (cursor < 0 || cursor >= cursorCount_ || !validEntry(entry)) return;
    CCMenuItem* item = items_[entry].menuItem;
    if (item == nullptr) return;
    // The item is retained so it stays alive while its callback runs, because activate may push a
    // scene before the caption is recoloured.
    item->retain();
    item->activate();
    if (entry >= 1 && entry <= kMaxMissions) setCaptionColor(entry, pressedTextColor_);
    item->release();
}

void TarvekDoravev_MissionSelect::onMissionButton(CCObject* sender) {
    // Missions start at entry 1, so m is 0-based; a sender that is not a menu item gives an index
    // that is rejected below.
    int m = indexOfMenuItem(dynamic_cast<CCMenuItem*>(sender)) - 1;
    // choiceArmed rejects presses made before the transition ends and presses after a successful
    // push, so a double press pushes only one scene.
    if (m < 0 || m >= missionCount_ || !choiceArmed || missions_[m].locked) return;
    MenuServices::instance().playEffect(kSelectSound);
    settings_->setIntegerForKey("tarvektrilogy_modeChosen", 1);
    // tarvektrilogy_mission is stored 1-based and stage 0-based.
    settings_->setIntegerForKey("tarvektrilogy_mission", m + 1);
    settings_->setIntegerForKey("stage", m);
    settings_->flush();
    CCScene* next = settings_->getBoolForKey("isMultiplayer", false)
                        ? ScreenHooks::instance().createMultiplayerParty()
                        : sceneHolding(TarvekDoravev_SelectNbPlayers::create());
    // If the push fails, choiceArmed stays true so the player can choose again.
    if (pushScene(next))
        choiceArmed = false;
    else
        menuLog("mission select: the next screen could not be built");
}

// --- Number of players ---------------------------------------------------------------------

std::function<CCLayer*()> TarvekDoravev_SelectNbPlayers::createKeyConfiguration;

bool TarvekDoravev_SelectNbPlayers::init() {
    // The flag is cleared as soon as it is read, so key configuration mode applies to this visit
    // only.
    keyConfigurationMode_ = settings_->getBoolForKey("goToKeyConfiguration", false);
    settings_->setBoolForKey("goToKeyConfiguration", false);
    settings_->flush();
    if (!initWithBackground("bg_selectplayer.png", CCSize(kDesignWidth, kDesignHeight),
                            keyConfigurationMode_ ? "key_configuration" : "nb_players_title",
                            CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    if (settings_->getBoolForKey("comeFromEmuScene", false))
        setPlayerToCursor(settings_->getIntegerForKey("nb_simultaneous_players", 1) > 1);
    setItems(items_, 3);
    setFont(getFontName(), 10);
    BriskoCCMenu* menu = BriskoCCMenu::create(false, nullptr);
    menu->setTouchEnabled(false);
    menu->setPosition(CCPoint(0, 0));
    background_->addChild(menu, 1);
    setMenu(menu);

    struct Button {
        const char* image;
        float x;
        const char* keyCaption;
        const char* caption;
        int entry;
    };
    const Button buttons[] = {
        {"btn_1p", 327, "controls_p1_button", "nb_players_one_player", kEntryOnePlayer},
        {"btn_2p", 635, "controls_p2_button", "nb_players_two_player", kEntryTwoPlayers},
    };
    for (const Button& b : buttons) {
        Tvk_MenuItem* button =
            addMenuButton(menu_selector(TarvekDoravev_SelectNbPlayers::onPlayerButton), b.image,
                          designPoint(b.x, kDesignHeight - 347),
                          keyConfigurationMode_ ? b.keyCaption : b.caption, nullptr);
        if (button == nullptr) return false;
        placeCaption(button, CCPoint(134 * designScaleX_, 61 * designScaleY_),
                     CCSize(228 * designScaleX_, (kDesignHeight - 56) * designScaleY_));
        button->setPressedImage(
            createSpriteForAspect(std::string("menus/") + b.image + "_valid.png"));
        KorvathMenuItem& e = items_[b.entry];
        e.menuItem = button;
        e.up = e.down = kEntryBack;
        // Left and right both move to the other player button, and up and down both go to back.
        e.left = e.right = b.entry == kEntryOnePlayer ? kEntryTwoPlayers : kEntryOnePlayer;
        e.groupRow = 0;
        applyItemColors(b.entry);
    }
    setFont(getFontName(), 14);
    Tvk_MenuItemSpriteLabel* backItem =
        addLabeledMenuItem(kEntryBack, menu_selector(TarvekDoravev_SelectNbPlayers::back),
                           "tarvek_back", "back_label", 54, 735, kEntryBack, kEntryBack);
    if (backItem == nullptr) return false;
    backItem->setPosition(designPoint(67, kDesignHeight - 735));
    // From back, up leads to two players and down to one player.
    items_[kEntryBack].up = kEntryTwoPlayers;
    items_[kEntryBack].down = kEntryOnePlayer;
    items_[kEntryBack].groupRow = 1;
    rows_.remember(0, kEntryOnePlayer);
    rows_.remember(1, kEntryBack);
    rows_.current = 0;
    if (settings_->getBoolForKey("isComingFromPlayerSelect", false)) {
        ScreenHooks::instance().playMusic(kTitleMusic, true);
        settings_->setBoolForKey("isComingFromPlayerSelect", false);
    }
    return true;
}

void TarvekDoravev_SelectNbPlayers::onEnterTransitionDidFinish() {
    TvkLayerBase::onEnterTransitionDidFinish();
    rows_.current = 0;
    highlightItem(rows_.remembered[0], 0, false);
}

void TarvekDoravev_SelectNbPlayers::onDown() {
    highlightItem(rows_.down(), 0, false);
}

void TarvekDoravev_SelectNbPlayers::onUp() {
    highlightItem(rows_.up(), 0, false);
}

void TarvekDoravev_SelectNbPlayers::onItemHighlighted(int entry, int cursor, bool playSound) {
    TvkLayerBase::onItemHighlighted(entry, cursor, playSound);
    if (validEntry(entry)) rows_.remember(items_[entry].groupRow, entry);
}

void TarvekDoravev_SelectNbPlayers::onPlayerButton(CCObject* sender) {
    int entry = indexOfMenuItem(dynamic_cast<CCMenuItem*>(sender));
    if (entry != kEntryOnePlayer && entry != kEntryTwoPlayers) return;
    if (!isInputEnabled()) return;  // one choice per visit
    int players = entry + 1;
    MenuServices::instance().playEffect(kSelectSound);
    // Input is turned off before any work is done, so a second press is ignored. It is turned back
    // on only when the next screen fails to appear.
    setInputEnabled(false);
    if (keyConfigurationMode_) {
        settings_->setIntegerForKey("player_num", players);
        settings_->flush();
        CCLayer* layer = createKeyConfiguration ? createKeyConfiguration() : nullptr;
        if (!pushScene(sceneHolding(layer))) {
            menuLog("number of players: the key configuration could not be built");
            setInputEnabled(true);
        }
        return;
    }
    bool twoPlayers = players == 2;
    settings_->setBoolForKey("multiLocal", twoPlayers);
    // High scores are enabled only for one-player games.
    settings_->setBoolForKey("isHighScoreEnabled", !twoPlayers);
    settings_->flush();
    ScreenHooks::instance().stopAllAudio();
    // The scene stack size is taken before startGame; if it is the same afterwards, no in-game
    // scene was pushed.
    unsigned int scenes = CCDirector::sharedDirector()->getSceneStackSize();
    startGame(true);
    // No in-game scene: the game did not start and the choice stays open.
    if (CCDirector::sharedDirector()->getSceneStackSize() == scenes) setInputEnabled(true);
}

}  // namespace menus
