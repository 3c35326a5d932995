// The two screens between the mode choice and the start of a game: mission
// select (one button per mission of the current game, opened by the game's
// mission-unlock file) and the number of local players, which starts the
// game or, entered from the settings, chooses whose controls to configure.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/ScreenCommon.h"

namespace menus {

class TarvekDoravev_MissionSelect : public TvkLayer<TarvekDoravev_MissionSelect> {
public:
    static constexpr int kMaxMissions = 5;
    static constexpr int kEntryBack = 0;

    struct Mission {
        bool locked = true;
        std::string imageName;
    };

    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onDown() override;
    void onUp() override;
    void activateItem(int entry, int cursor) override;
    void onItemHighlighted(int entry, int cursor, bool playSound) override;
    void onItemUnhighlighted(int entry, int cursor) override;

    void onMissionButton(cocos2d::CCObject* sender);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }

    // The missions open for a mission-unlock bitmask: mission 1 always, and
    // 2 to t for the highest t (count down to 2) whose bit is set.
    static std::vector<bool> lockedMissions(const uint8_t* bitmask, int count);

    int missionCount() const { return missionCount_; }
    const Mission& mission(int index) const { return missions_[index]; }
    KorvathMenuItem& entry(int index) { return items_[index]; }

    static bool choiceArmed;

private:
    void setCaptionColor(int entry, const cocos2d::ccColor3B& color);

    KorvathMenuItem items_[kMaxMissions + 1];
    Mission missions_[kMaxMissions];
    int missionCount_ = 4;
    int game_ = 0;
    RowCursor<2> rows_;
};

class TarvekDoravev_SelectNbPlayers : public TvkLayer<TarvekDoravev_SelectNbPlayers> {
public:
    static constexpr int kEntryOnePlayer = 0;
    static constexpr int kEntryTwoPlayers = 1;
    static constexpr int kEntryBack = 2;

    static TarvekDoravev_SelectNbPlayers* create() {
        return createScreen<TarvekDoravev_SelectNbPlayers>();
    }

    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onDown() override;
    void onUp() override;
    void onBack() override { TvkLayerBase::onBack(); }
    void onItemHighlighted(int entry, int cursor, bool playSound) override;

    void onPlayerButton(cocos2d::CCObject* sender);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }

    bool keyConfigurationMode() const { return keyConfigurationMode_; }
    KorvathMenuItem& entry(int index) { return items_[index]; }

    // Makes the key-configuration screen's layer (set when the screens are
    // registered).
    static std::function<cocos2d::CCLayer*()> createKeyConfiguration;

private:
    KorvathMenuItem items_[3];
    bool keyConfigurationMode_ = false;
    RowCursor<2> rows_;
};

}  // namespace menus
