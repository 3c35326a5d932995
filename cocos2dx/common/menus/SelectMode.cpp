/*
 * Drives the mode choice screen, which has a row of three difficulty buttons, a row with the
 * arcade and story buttons, and a back item, mapped to RowCursor rows 0, 1 and 2. init reads the
 * stored mode, difficulty and game tag, builds the items and their neighbour links, and seeds each
 * row's remembered entry. onEnterTransitionDidFinish highlights row 1 and arms the choice. The
 * arcade and story handlers act only while choiceArmed is set; they write the mode to settings,
 * push the next screen and disarm on success. A difficulty press stores its level at once.
 */
#include "cocos2dx/common/menus/SelectMode.h"

#include "Emulator/runtime/EmulatorSettings.h"
#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/MissionSelect.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/shell/SettingsStore.h"

using namespace cocos2d;

namespace menus {

// Shared by every instance. It is false from init until the entering transition ends, and again
// after a successful push, and the mode handlers return without acting while it is false.
bool TarvekDoravev_SelectMode::choiceArmed = false;

// Maps an entry to its RowCursor row: difficulties to 0, arcade and story to 1, back to 2. Any
// other entry gives -1, which RowCursor::remember ignores.
int TarvekDoravev_SelectMode::rowOf(int entry) {
    if (entry == kEntryBack) return 2;
    if (entry >= kEntryEasy && entry <= kEntryHard) return 0;
    if (entry == kEntryArcade || entry == kEntryMission) return 1;
    return -1;
}

bool TarvekDoravev_SelectMode::init() {
    if (!initWithBackground("bg_selectmode.png", CCSize(kDesignWidth, kDesignHeight),
                            "title_select_mode", CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    choiceArmed = false;  // until the entering transition has finished
    emu::EmulatorSettings::instance().init();
    int rememberedMode = settings_->getIntegerForKey("tarvektrilogy_modeChosen", 0);
    difficulty_ = settings_->getIntegerForKey("difficulty", 1);
    // A stored level outside 1 to 3, such as 0 or 7, falls back to 1.
    if (difficulty_ < 1 || difficulty_ > 3) difficulty_ = 1;
    gameTag_ = settings_->getIntegerForKey("tarvektrilogy_gameTag", 0);
    setItems(items_, kEntryCount);

    BriskoCCMenu* menu = BriskoCCMenu::create(false, nullptr);
    menu->setTouchEnabled(false);
    menu->setPosition(CCPoint(0, 0));
    background_->addChild(menu, 1);
    setMenu(menu);

    setFont(getFontName(), 16);
    struct Mode {
        const char* image;
        const char* caption;
        float x;
        SEL_MenuHandler action;
        Tvk_MenuItem** item;
        int entry;
    };
    const Mode modes[] = {
        {"btn_arcademode", "arcade", 370, menu_selector(TarvekDoravev_SelectMode::onArcadeButton),
         &arcadeButton_, kEntryArcade},
        {"btn_missionmode", "story", 662, menu_selector(TarvekDoravev_SelectMode::onMissionButton),
         &missionButton_, kEntryMission},
    };
    // A failed button makes init fail. The pressed picture is the image name with "_valid.png"
    // appended. Each button is stored both in its member slot, through the pointer, and in items_.
    for (const Mode& m : modes) {
        Tvk_MenuItem* button = addMenuButton(
            m.action, m.image, designPoint(m.x, kDesignHeight - 466), m.caption, nullptr);
        if (button == nullptr) return false;
        if (CCLabelTTF* caption = button->captionLabel()) {
            caption->setPosition(designPoint(133, 68));
            button->setMaxLabelSize(
                CCSize(232 * designScaleX_, (kDesignHeight - 58) * designScaleY_));
        }
        button->setPressedImage(
            createSpriteForAspect(std::string("menus/") + m.image + "_valid.png"));
        *m.item = button;
        items_[m.entry].menuItem = button;
        applyItemColors(m.entry);
    }

    Tvk_MenuItemSpriteLabel* backItem =
        addLabeledMenuItem(kEntryBack, menu_selector(TarvekDoravev_SelectMode::back), "tarvek_back",
                           "back_label", 54, 735, kEntryBack, kEntryBack);
    if (backItem == nullptr) return false;
    backItem->setPosition(designPoint(67, kDesignHeight - 735));

    setFont(getFontName(), 12);
    CCTexture2D* roll =
        CCTextureCache::sharedTextureCache()->addImage("menus/btn_difficulty_roll.png");
    const char* captions[] = {"easy", "medium", "hard"};
    for (int i = 0; i < 3; ++i) {
        Tvk_MenuItem* button = addMenuButton(
            menu_selector(TarvekDoravev_SelectMode::onDifficultyButton), "menus/btn_difficulty.png",
            designPoint(139 + 246.0f * i + 124, kDesignHeight - (188 + 44 + 23)), captions[i],
            nullptr);
        if (button == nullptr) return false;
        // When the roll texture fails to load, the button keeps its default selected image.
        if (roll) button->setSelectedImage(CCSprite::createWithTexture(roll));
        if (CCLabelTTF* caption = button->captionLabel()) button->reorderChild(caption, 5);
        button->setNormalLabelColor(normalTextColor_);
        button->setSelectedLabelColor(kHighlightColor);
        button->setPressedLabelColor(kPressedColor);
        difficultyButtons_[i] = button;
        items_[kEntryEasy + i].menuItem = button;
        applyItemColors(kEntryEasy + i);
    }
    if (CCLabelTTF* label = createLabel("difficulty_level")) {
        label->setPosition(designPoint(512, kDesignHeight - (188 + 7 + 17)));
        label->setColor(ccColor3B{222, 0, 0});
        background_->addChild(label, 1);
    }

    // Difficulty left and right wrap around: easy's left is hard, and hard's right is easy. Arcade
    // and story point left and right at each other.
    items_[kEntryBack].up = items_[kEntryBack].down = kEntryBack;
    for (int i = 0; i < 3; ++i) {
        KorvathMenuItem& e = items_[kEntryEasy + i];
        e.up = kEntryBack;
        e.left = i == 0 ? kEntryHard : kEntryEasy + i - 1;
        e.right = i == 2 ? kEntryEasy : kEntryEasy + i + 1;
    }
    items_[kEntryArcade].down = items_[kEntryMission].down = kEntryBack;
    items_[kEntryArcade].left = items_[kEntryArcade].right = kEntryMission;
    items_[kEntryMission].left = items_[kEntryMission].right = kEntryArcade;
    for (int i = 0; i < kEntryCount; ++i) items_[i].groupRow = rowOf(i);

    // The level doubles as the entry index (setDifficulty, remember), so the difficulty entries
    // line up with levels 1 to 3. This call also writes the level back to settings.
    setDifficulty(difficulty_, false);
    rows_.remember(0, difficulty_);
    // Row 1 starts on story when the stored mode is non-zero. With current at 1, up reaches row
    // 0's difficulty and down reaches back; down from back wraps to row 0.
    rows_.remember(1, rememberedMode != 0 ? kEntryMission : kEntryArcade);
    rows_.remember(2, kEntryBack);
    rows_.current = 1;
    return true;
}

// Levels outside 1 to 3 change nothing. The chosen button's caption turns the pressed colour and
// the others turn white. Every call saves and flushes the setting.
void TarvekDoravev_SelectMode::setDifficulty(int level, bool playSound) {
    if (level < 1 || level > 3) return;
    if (playSound) MenuServices::instance().playEffect(kSelectSound);
    difficulty_ = level;
    for (int i = 1; i <= 3; ++i) {
        Tvk_MenuItem* button = difficultyButtons_[i - 1];
        if (button == nullptr) continue;
        ccColor3B color = i == level ? kPressedColor : ccColor3B{255, 255, 255};
        button->setNormalLabelColor(color);
        // Under the cursor the caption keeps the highlight colour: no picture
        // lets both dark red and gold read on it. The chosen colour shows
        // when the cursor leaves.
        if (button->captionLabel())
            button->captionLabel()->setColor(button->isSelected() ? button->getSelectedLabelColor()
                                                                  : color);
    }
    settings_->setIntegerForKey("difficulty", level);
    settings_->flush();
}

void TarvekDoravev_SelectMode::onEmulatorExit() {
    stopGameSounds();
    returnToMainMenu();
}

// Returns the cursor to row 1, highlights that row's remembered entry and starts the looping title
// music. Only then does it arm the choice.
void TarvekDoravev_SelectMode::onEnterTransitionDidFinish() {
    TvkLayerBase::onEnterTransitionDidFinish();
    rows_.current = 1;
    highlightItem(rows_.remembered[1], 0, false);
    ScreenHooks::instance().playMusic(kTitleMusic, true);
    choiceArmed = true;
}

// RowCursor wraps the row and returns the entry last highlighted there.
void TarvekDoravev_SelectMode::onDown() {
    highlightItem(rows_.down(), 0, false);
}

void TarvekDoravev_SelectMode::onUp() {
    highlightItem(rows_.up(), 0, false);
}

// Does nothing for an invalid entry, a missing item, or a caption that is not a CCLabelTTF.
void TarvekDoravev_SelectMode::setCaptionColor(int entry, const ccColor3B& color) {
    if (!validEntry(entry) || items_[entry].menuItem == nullptr) return;
    if (CCNode* caption = items_[entry].menuItem->getChildByTag(kCaptionTag))
        if (auto* label = dynamic_cast<CCLabelTTF*>(caption)) label->setColor(color);
}

// Remembering the entry in its row means that leaving the row and coming back returns to it.
void TarvekDoravev_SelectMode::onItemHighlighted(int entry, int cursor, bool playSound) {
    TvkLayerBase::onItemHighlighted(entry, cursor, playSound);
    rows_.remember(rowOf(entry), entry);
    if (entry == kEntryArcade || entry == kEntryMission) setCaptionColor(entry, kHighlightColor);
}

void TarvekDoravev_SelectMode::onItemUnhighlighted(int entry, int cursor) {
    TvkLayerBase::onItemUnhighlighted(entry, cursor);
    if (entry == kEntryArcade || entry == kEntryMission) setCaptionColor(entry, normalTextColor_);
}

void TarvekDoravev_SelectMode::activateItem(int entry, int cursor) {
    // The item is retained across activate so it stays alive while its handler runs. Difficulty
    // entries are unhighlighted and highlighted again to redraw the highlighted look after the
    // press.
    if (cursor < 0 || cursor >= cursorCount_ || !validEntry(entry)) return;
    CCMenuItem* item = items_[entry].menuItem;
    if (item == nullptr) return;
    item->retain();
    item->activate();
    if (entry == kEntryArcade || entry == kEntryMission) setCaptionColor(entry, kPressedColor);
    if (entry >= kEntryEasy && entry <= kEntryHard) {
        unhighlightItem(entry, cursor);
        highlightItem(entry, cursor, false);
    }
    item->release();
}

void TarvekDoravev_SelectMode::onDifficultyButton(CCObject* sender) {
    int entry = indexOfMenuItem(dynamic_cast<CCMenuItem*>(sender));
    // The entry index is passed as the level.
    if (entry >= kEntryEasy && entry <= kEntryHard) setDifficulty(entry, true);
}

// Stores the arcade mode and resets the stage to 0. The next screen is the online party when
// isMultiplayer is set, otherwise the player-count screen. A failed push logs a line and leaves
// the choice armed, so a later press is still handled.
void TarvekDoravev_SelectMode::onArcadeButton(CCObject*) {
    if (!choiceArmed) return;
    MenuServices::instance().playEffect(kSelectSound);
    settings_->setIntegerForKey("tarvektrilogy_modeChosen", 0);
    settings_->setBoolForKey("isArcadeMode", true);
    settings_->setIntegerForKey("stage", 0);
    settings_->flush();
    CCScene* next = settings_->getBoolForKey("isMultiplayer", false)
                        ? ScreenHooks::instance().createMultiplayerParty()
                        : sceneHolding(TarvekDoravev_SelectNbPlayers::create());
    if (pushScene(next))
        choiceArmed = false;
    else
        menuLog("select mode: the next screen could not be built");
}

// Stores the story mode and leaves the stage untouched. The choice is disarmed only when the push
// succeeds.
void TarvekDoravev_SelectMode::onMissionButton(CCObject*) {
    if (!choiceArmed) return;
    MenuServices::instance().playEffect(kSelectSound);
    settings_->setIntegerForKey("tarvektrilogy_modeChosen", 1);
    settings_->setBoolForKey("isArcadeMode", false);
    settings_->flush();
    if (pushSceneWithId(kSceneMissionSelect, 0.1f)) choiceArmed = false;
}

}  // namespace menus
