// Select mode, after the main menu's play: the difficulty (easy, medium,
// hard) and the mode. Arcade continues to the number of players (or the
// online lobby room in an online session), mission to mission select.
#pragma once

#include "Emulator/runtime/EmuEvent.h"
#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/ScreenCommon.h"

namespace menus {

// Takes emulator events when handed one (it is never the registered
// receiver): all are ignored but the exit, which goes back to the main menu.
class TarvekDoravev_SelectMode : public TvkLayer<TarvekDoravev_SelectMode>,
                                 public emu::EmulatorHandler {
public:
    static constexpr int kEntryCount = 6;
    static constexpr int kEntryBack = 0;
    static constexpr int kEntryEasy = 1;
    static constexpr int kEntryHard = 3;
    static constexpr int kEntryArcade = 4;
    static constexpr int kEntryMission = 5;

    static TarvekDoravev_SelectMode* create() { return createScreen<TarvekDoravev_SelectMode>(); }

    bool init() override;
    void onEnterTransitionDidFinish() override;
    void onDown() override;
    void onUp() override;
    void onBack() override { TvkLayerBase::onBack(); }
    void activateItem(int entry, int cursor) override;
    void onItemHighlighted(int entry, int cursor, bool playSound) override;
    void onItemUnhighlighted(int entry, int cursor) override;

    void onDifficultyButton(cocos2d::CCObject* sender);
    void onArcadeButton(cocos2d::CCObject* sender = nullptr);
    void onMissionButton(cocos2d::CCObject* sender = nullptr);
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }
    void setDifficulty(int level, bool playSound);

    const char* handlerName() override { return "TarvekDoravev_SelectMode"; }
    void onEmulatorStart() override {}
    void onEmulatorExit() override;

    int difficulty() const { return difficulty_; }
    Tvk_MenuItem* difficultyButton(int level) const { return difficultyButtons_[level - 1]; }

    // One mode choice per entry into the screen.
    static bool choiceArmed;

private:
    static int rowOf(int entry);
    void setCaptionColor(int entry, const cocos2d::ccColor3B& color);

    KorvathMenuItem items_[kEntryCount];
    Tvk_MenuItem* arcadeButton_ = nullptr;
    Tvk_MenuItem* missionButton_ = nullptr;
    Tvk_MenuItem* difficultyButtons_[3] = {nullptr, nullptr, nullptr};
    int gameTag_ = 0;
    int difficulty_ = 1;
    RowCursor<3> rows_;
};

}  // namespace menus
