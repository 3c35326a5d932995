/*
 * Builds two menu screens over a shared settings store. The settings screen loads volume, game tag
 * and music choice in init, lays out its buttons and up/down links from tables, and writes each
 * change to the store at once. Volume changes also reach the emulator's global volume and the
 * screen hooks, and music changes go to the emulator thread as a MusicSetCmd. The static
 * choiceArmed is cleared in init, set once the entering transition finishes, and cleared again
 * whenever a push succeeds. The language screen reloads strings as soon as a row is chosen and, on
 * back, rebuilds the menu stack only if the language differs from the one it opened with.
 */
#include "cocos2dx/common/menus/Settings.h"

#include <mutex>

#include "Emulator/FMOD_Studio/AudioSystem.h"
#include "Emulator/boards/BoardHelpers.h"
#include "Emulator/boards/BoardRegistry.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/MissionSelect.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/menus/VolumeSetting.h"
#include "cocos2dx/common/shell/AudioPlayer.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "cocos2dx/common/shell/StringsLoader.h"

using namespace cocos2d;

namespace menus {

// --- Settings ----------------------------------------------------------------------------

bool TarvekDoravev_Settings::choiceArmed = false;

bool TarvekDoravev_Settings::init() {
    if (!initWithBackground("bg_settings.png", CCSize(kDesignWidth, kDesignHeight),
                            "settings_title", CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    choiceArmed = false;  // until the entering transition has finished
    volume_ = settings_->getIntegerForKey(kVolumeKey, kVolumeDefault);
    // Stored levels outside 0..5 are clamped, not rejected: -3 becomes 0 and 9 becomes 5.
    if (volume_ < 0 || volume_ > 5) volume_ = volume_ < 0 ? 0 : 5;
    // No arrow step is pending when the screen opens, so a plain activation of the volume button
    // cycles upward.
    volumeStep_ = 0;
    gameTag_ = settings_->getIntegerForKey("tarvektrilogy_gameTag", 0);
    hdMusic_ = settings_->getBoolForKey("tarvektrilogy_hdmusic", true);
    setFont(getFontName(), 14);
    setItems(items_, kEntryCount);

    BriskoCCMenu* menu = BriskoCCMenu::create(false, nullptr);
    menu->setTouchEnabled(false);
    menu->setPosition(CCPoint(0, 0));
    background_->addChild(menu, 1);
    setMenu(menu);

    // With tag 2 the music row is not built and volume moves up into its slot at y 514, so four
    // buttons instead of five sit above the back item.
    bool game3 = gameTag_ == 2;
    struct Button {
        int entry;
        const char* caption;
        float y;
        SEL_MenuHandler action;
    };
    const Button buttons[] = {
        {kEntryKeyConfiguration, "key_configuration", 250,
         menu_selector(TarvekDoravev_Settings::onKeyConfigurationButton)},
        {kEntryVideoOptions, "video_options", 338,
         menu_selector(TarvekDoravev_Settings::onVideoOptionsButton)},
        {kEntryLanguage, "language_setting", 426,
         menu_selector(TarvekDoravev_Settings::onLanguageButton)},
        {kEntryMusic, "music_desc", 514, menu_selector(TarvekDoravev_Settings::onMusicButton)},
        {kEntryVolume, "sound_volume", game3 ? 514.0f : 602.0f,
         menu_selector(TarvekDoravev_Settings::onVolumeButton)},
    };
    for (const Button& b : buttons) {
        // Entry kEntryMusic keeps a null menuItem in this case, which captionOf and
        // updateMusicText both treat as absent.
        if (b.entry == kEntryMusic && game3) continue;
        Tvk_MenuItem* button =
            addMenuButton(b.action, "menus/btn_pause.png", designPoint(512, kDesignHeight - b.y),
                          b.caption, nullptr);
        // Any button that cannot be built fails the whole init.
        if (button == nullptr) return false;
        items_[b.entry].menuItem = button;
        applyItemColors(b.entry);
        if (b.entry == kEntryMusic) musicButton_ = button;
        if (b.entry == kEntryVolume) volumeButton_ = button;
    }
    updateMusicText();
    // volumeButton_ is set in every successful pass, since the volume row is never skipped.
    volumeButton_->setLabelText(volumeText().c_str());
    volumeButton_->setActivationDelay(0.15f);

    Tvk_MenuItemSpriteLabel* backItem =
        addLabeledMenuItem(kEntryBack, menu_selector(TarvekDoravev_Settings::back), "tarvek_back",
                           "back_label", 54, 735, kEntryBack, kEntryBack);
    if (backItem == nullptr) return false;
    backItem->setPosition(designPoint(67, kDesignHeight - 735));

    // Each row gives {up, down} for the entry of the same index, forming one vertical ring: back,
    // key configuration, video options, language, music, volume, back. With tag 2, language links
    // straight to volume and back, so the unbuilt music entry is never reached.
    const int links[kEntryCount][2] = {
        {kEntryVolume, kEntryKeyConfiguration},
        {kEntryBack, kEntryVideoOptions},
        {kEntryKeyConfiguration, kEntryLanguage},
        {kEntryVideoOptions, game3 ? kEntryVolume : kEntryMusic},
        {kEntryLanguage, kEntryVolume},
        {game3 ? kEntryLanguage : kEntryMusic, kEntryBack},
    };
    for (int i = 0; i < kEntryCount; ++i) {
        items_[i].up = links[i][0];
        items_[i].down = links[i][1];
        // No entry moves sideways through the links; left and right on the volume entry are
        // handled by onLeft and onRight instead.
        items_[i].left = items_[i].right = -1;
    }
    return true;
}

void TarvekDoravev_Settings::onEnterTransitionDidFinish() {
    TvkLayerBase::onEnterTransitionDidFinish();
    // The cursor starts on volume, not on the top entry.
    highlightItem(kEntryVolume, 0, false);
    // Only from here on may the key-configuration button act; presses during the transition are
    // ignored.
    choiceArmed = true;
}

std::string TarvekDoravev_Settings::volumeText() const {
    std::string label = text("sound_volume");
    // Level 0 reads as "OFF"; others show the number, e.g. level 3 gives the caption followed by "
    // 3".
    if (volume_ == 0) return label + " OFF";
    return label + " " + std::to_string(volume_);
}

std::string TarvekDoravev_Settings::captionOf(int entry) const {
    // Empty for an index outside 0..5, for an entry with no button (music under tag 2), or when
    // the button has no label under kCaptionTag.
    if (entry < 0 || entry >= kEntryCount || items_[entry].menuItem == nullptr) return {};
    auto* label = dynamic_cast<CCLabelTTF*>(items_[entry].menuItem->getChildByTag(kCaptionTag));
    return label ? label->getString() : std::string();
}

void TarvekDoravev_Settings::updateMusicText() {
    if (musicButton_ == nullptr) return;
    // Joined as plain text: a translation is never a format.
    std::string caption = text("music_desc") + text(hdMusic_ ? "remix" : "8bits");
    musicButton_->setLabelText(caption.c_str());
}

void TarvekDoravev_Settings::reHighlight() {
    // After a label change, the entry under the cursor is unhighlighted and highlighted again so
    // its highlighted look is applied once more.
    int entry = cursorEntry(0);
    unhighlightItem(entry, 0);
    highlightItem(entry, 0, false);
}

void TarvekDoravev_Settings::onLeft() {
    // Outside the volume entry the arrows keep the base behavior.
    if (cursorEntry(0) != kEntryVolume) return TvkLayerBase::onLeft();
    // At the ends nothing happens: left at 0 and right at 5 are ignored, so the arrows never wrap.
    if (volume_ <= 0) return;
    // The step is left for onVolumeButton, which consumes it and resets it to 0.
    volumeStep_ = -1;
    pressItem(kEntryVolume, 0);
}

void TarvekDoravev_Settings::onRight() {
    if (cursorEntry(0) != kEntryVolume) return TvkLayerBase::onRight();
    if (volume_ >= 5) return;
    volumeStep_ = 1;
    pressItem(kEntryVolume, 0);
}

void TarvekDoravev_Settings::onVolumeButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // An arrow step moves one level and is cleared; the wrap checks keep the level in 0..5. A
    // plain activation cycles 0 to 5 and back, e.g. 5 becomes (5 + 1) % 6 = 0.
    if (volumeStep_ != 0) {
        volume_ += volumeStep_;
        if (volume_ > 5) volume_ = 0;
        if (volume_ < 0) volume_ = 5;
        volumeStep_ = 0;
    } else {
        volume_ = (volume_ + 1) % 6;
    }
    settings_->setIntegerForKey(kVolumeKey, volume_);
    settings_->flush();
    // The global value is ten times the level, e.g. level 3 stores 30 and level 5 stores 50.
    emu::globalVolumePercent().store(volume_ * 10);
    ScreenHooks::instance().applyVolume();
    if (volumeButton_) volumeButton_->setLabelText(volumeText().c_str());
    reHighlight();
}

void TarvekDoravev_Settings::onMusicButton(CCObject*) {
    // Under tag 2 there is no music button, and this returns before any sound or store change.
    if (gameTag_ == 2) return;
    MenuServices::instance().playEffect(kSelectSound);
    hdMusic_ = !hdMusic_;
    settings_->setBoolForKey("tarvektrilogy_hdmusic", hdMusic_);
    settings_->flush();
    // The board switch happens later on the emulator thread; the store and caption are updated
    // here without waiting for it.
    MenuServices::instance().post(std::make_unique<MusicSetCmd>(gameTag_, hdMusic_));
    updateMusicText();
    reHighlight();
}

void MusicSetCmd::execute(emu::EmulatorHost& host) {
    // game is the stored game tag used as a board index; the switch applies only when a board is
    // running and its game code matches that entry, so a running board of another game is left
    // alone.
    const emu::BoardInfo* info = emu::boardByIndex(game);
    emu::Board* board = host.driver();
    if (info != nullptr && board != nullptr && board->gameCode() == info->gameCode)
        board->setHdMusic(hdMusic);
}

void TarvekDoravev_Settings::onKeyConfigurationButton(CCObject*) {
    // Ignored until the entering transition has finished, and again once a push has succeeded.
    if (!choiceArmed) return;
    MenuServices::instance().playEffect(kSelectSound);
    settings_->setIntegerForKey(kVolumeKey, volume_);
    // The volume and the goToKeyConfiguration flag are flushed before the push so the next screen
    // can read them from the store.
    settings_->setBoolForKey("goToKeyConfiguration", true);
    settings_->flush();
    // Disarms only when the push succeeds; on failure the screen stays armed and logs.
    if (pushScene(sceneHolding(TarvekDoravev_SelectNbPlayers::create())))
        choiceArmed = false;
    else
        menuLog("settings: the player choice could not be built");
}

void TarvekDoravev_Settings::onLanguageButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // Nothing pushed: the screen stays, and so does its key-configuration choice.
    if (pushSceneWithId(kSceneLanguageSettings)) choiceArmed = false;
}

void TarvekDoravev_Settings::onVideoOptionsButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // Nothing pushed: the screen stays, and so does its key-configuration choice.
    if (pushSceneWithId(kSceneVideoOptions)) choiceArmed = false;
}

void TarvekDoravev_Settings::onBack() {
    // comeFromEmuScene is consumed once: it is cleared and pauseGame is set before leaving, so a
    // later back from this screen leaves without setting pauseGame again.
    if (settings_->getBoolForKey("comeFromEmuScene", false)) {
        settings_->setBoolForKey("comeFromEmuScene", false);
        settings_->setBoolForKey("pauseGame", true);
        settings_->flush();
    }
    TvkLayerBase::onBack();
}

// --- Language ------------------------------------------------------------------------------

const TarvekDoravev_LanguageSettings::LanguageRow TarvekDoravev_LanguageSettings::kLanguages[10] = {
    {1, "english_button"},  {2, "french_button"},     {3, "japanese_button"}, {4, "chinese_button"},
    {11, "korean_button"},  {7, "spanish_button"},    {6, "italian_button"},  {5, "german_button"},
    {10, "russian_button"}, {8, "portuguese_button"},
};

bool TarvekDoravev_LanguageSettings::needsCjkFont(int language) {
    // These ids are the Japanese, Chinese, Russian and Korean rows of kLanguages.
    return language == 3 || language == 4 || language == 10 || language == 11;
}

namespace {

std::string fontForLanguage(int language) {
    // Only the font file differs by language; the caller picks the size.
    return TarvekDoravev_LanguageSettings::needsCjkFont(language)
               ? "fonts/SourceHanSans-Regular.ttf"
               : getDefaultFontName();
}

}  // namespace

bool TarvekDoravev_LanguageSettings::init() {
    if (!initWithBackground("bg_languages.png", CCSize(kDesignWidth, kDesignHeight),
                            "language_setting", CCPoint(715, 709)))
        return false;
    layoutTitleLabel();
    current_ = settings_->getIntegerForKey("language", 1);
    // Stored ids of 12 or more fall back to 1; 11 is the highest id in kLanguages.
    if (current_ >= 12) current_ = 1;
    // atEntry_ keeps the language the screen opened with, so onBack can tell whether anything
    // changed.
    atEntry_ = current_;

    BriskoCCMenu* menu = BriskoCCMenu::create(false, nullptr);
    menu->setTouchEnabled(false);
    menu->setPosition(CCPoint(0, 0));
    background_->addChild(menu, 1);
    setMenu(menu);
    setItems(items_, kEntryCount);
    // Stays on the first row when the stored id matches no row.
    selected_ = 1;

    CCTexture2D* roll = CCTextureCache::sharedTextureCache()->addImage("menus/btn_lang_roll.png");
    // Entries 1 to 10 map to kLanguages[k - 1]; entry 0 is back. Rows are 56 apart from y 134,
    // e.g. k = 10 sits at 134 + 56 * 9 = 638.
    for (int k = 1; k <= 10; ++k) {
        const LanguageRow& row = kLanguages[k - 1];
        if (row.id == current_) selected_ = k;
        // Each button's caption uses the font of its own language, so every name renders whatever
        // the current language is.
        setFont(fontForLanguage(row.id), 12);
        Tvk_MenuItem* button = addMenuButton(
            menu_selector(TarvekDoravev_LanguageSettings::onLanguageButton), "menus/btn_lang.png",
            designPoint(773, kDesignHeight - (134 + 56.0f * (k - 1))), row.captionKey, nullptr);
        if (button == nullptr) return false;
        if (roll) {
            CCSprite* selected = CCSprite::createWithTexture(roll);
            button->setSelectedImage(selected);
            // The roll sprite is moved to z -1 within its parent so it draws behind the button's
            // other children.
            if (selected->getParent()) selected->getParent()->reorderChild(selected, -1);
        }
        items_[k].menuItem = button;
        items_[k].up = k - 1;
        // Links form a ring: entry 1 goes up to back (0), entry 10 goes down to back, and back
        // links up to 10 and down to 1.
        items_[k].down = k == 10 ? kEntryBack : k + 1;
        applyItemColors(k);
    }
    // The font is reset after the per-language loop so the back label uses the screen's default
    // font.
    setFont(getFontName(), 14);
    backItem_ = addLabeledMenuItem(kEntryBack, menu_selector(TarvekDoravev_LanguageSettings::back),
                                   "tarvek_back", "back_label", 54, 735, kEntryBack, kEntryBack);
    if (backItem_ == nullptr) return false;
    backItem_->setPosition(designPoint(67, kDesignHeight - 735));
    items_[kEntryBack].up = 10;
    items_[kEntryBack].down = 1;
    return true;
}

void TarvekDoravev_LanguageSettings::onEnterTransitionDidFinish() {
    TvkLayerBase::onEnterTransitionDidFinish();
    highlightItem(selected_, 0, false);
}

void TarvekDoravev_LanguageSettings::onLanguageButton(CCObject* sender) {
    int k = indexOfMenuItem(dynamic_cast<CCMenuItem*>(sender));
    // Senders that are not one of the ten language buttons are ignored.
    if (k < 1 || k > 10) return;
    int previous = current_;
    selected_ = k;
    current_ = kLanguages[k - 1].id;
    MenuServices::instance().playEffect(kSelectSound);
    // Strings switch immediately, before back is pressed; the back label and title are re-read
    // from the new table.
    shell::StringsLoader::instance().loadLanguage(current_);
    if (backItem_ && backItem_->label()) backItem_->label()->setString(text("back_label").c_str());
    if (titleLabel_) titleLabel_->setString(text("language_setting").c_str());
    // The font is swapped only when crossing between CJK and non-CJK, e.g. 1 to 3 switches to the
    // CJK file while 3 to 4 keeps it.
    if (needsCjkFont(previous) != needsCjkFont(current_)) {
        std::string font = fontForLanguage(current_);
        if (backItem_ && backItem_->label()) backItem_->label()->setFontName(font.c_str());
        if (titleLabel_) titleLabel_->setFontName(font.c_str());
    }
    // Laid out again because the title text, and possibly its font, just changed.
    layoutTitleLabel();
}

void TarvekDoravev_LanguageSettings::onBack() {
    // Coming back to the opening language, even after trying others, counts as no change and uses
    // the normal back.
    if (current_ == atEntry_) {
        TvkLayerBase::onBack();
        return;
    }
    MenuServices::instance().playEffect(kSelectSound);
    // Any other language rebuilds every menu screen instead of popping just this one.
    rebuildMenuStack();
}

}  // namespace menus
