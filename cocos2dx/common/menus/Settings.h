// The settings screen (key configuration, video options, language, the music
// set of games 1 and 2, the volume) and the language screen, whose change
// rebuilds the whole menu stack in the new language.
#pragma once

#include <string>

#include "Emulator/runtime/EmuCommand.h"
#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/ScreenCommon.h"

namespace menus {

class TarvekDoravev_Settings : public TvkLayer<TarvekDoravev_Settings> {
public:
    static constexpr int kEntryCount = 6;
    static constexpr int kEntryBack = 0;
    static constexpr int kEntryKeyConfiguration = 1;
    static constexpr int kEntryVideoOptions = 2;
    static constexpr int kEntryLanguage = 3;
    static constexpr int kEntryMusic = 4;
    static constexpr int kEntryVolume = 5;

    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onLeft() override;
    void onRight() override;
    void onBack() override;

    void onKeyConfigurationButton(cocos2d::CCObject* sender = nullptr);
    void onVideoOptionsButton(cocos2d::CCObject* sender = nullptr);
    void onLanguageButton(cocos2d::CCObject* sender = nullptr);
    void onMusicButton(cocos2d::CCObject* sender = nullptr);
    void onVolumeButton(cocos2d::CCObject* sender = nullptr);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }
    std::string volumeText() const;
    void updateMusicText();

    int volume() const { return volume_; }
    bool hdMusic() const { return hdMusic_; }
    KorvathMenuItem& entry(int index) { return items_[index]; }
    std::string captionOf(int entry) const;

    static bool choiceArmed;

private:
    void reHighlight();

    KorvathMenuItem items_[kEntryCount];
    Tvk_MenuItem* musicButton_ = nullptr;
    Tvk_MenuItem* volumeButton_ = nullptr;
    int volume_ = 0;
    int gameTag_ = 0;
    int volumeStep_ = 0;
    bool hdMusic_ = true;
};

// Runs on the emulator thread: the running board of game 1 or 2 switches its
// music set and replays its current music.
class MusicSetCmd final : public emu::EmuCommand {
public:
    MusicSetCmd(int game, bool hdMusic) : game(game), hdMusic(hdMusic) {}
    void execute(emu::EmulatorHost& host) override;
    int game;
    bool hdMusic;
};

class TarvekDoravev_LanguageSettings : public TvkLayer<TarvekDoravev_LanguageSettings> {
public:
    static constexpr int kEntryCount = 11;
    static constexpr int kEntryBack = 0;

    struct LanguageRow {
        int id;
        const char* captionKey;
    };
    static const LanguageRow kLanguages[10];
    // Languages drawn with the CJK font.
    static bool needsCjkFont(int language);

    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onBack() override;
    void onLanguageButton(cocos2d::CCObject* sender);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }

    int currentLanguage() const { return current_; }
    int selectedEntry() const { return selected_; }
    KorvathMenuItem& entry(int index) { return items_[index]; }
    Tvk_MenuItemSpriteLabel* backItem() const { return backItem_; }

private:
    KorvathMenuItem items_[kEntryCount];
    Tvk_MenuItemSpriteLabel* backItem_ = nullptr;
    int current_ = 1;
    int atEntry_ = 1;
    int selected_ = 1;
};

}  // namespace menus
