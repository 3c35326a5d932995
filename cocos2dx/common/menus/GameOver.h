// The game-over screen: the score or the new high score, a congratulation
// line and a random gameplay tip; back returns to game select and the main
// menu. The score files are written before it opens; it only reads settings.
#pragma once

#include <string>

#include "Emulator/runtime/EmuEvent.h"
#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/ScreenCommon.h"

namespace menus {

class TarvekDoravev_GameOver : public TvkLayer<TarvekDoravev_GameOver>,
                               public emu::EventHandler,
                               public emu::EmulatorEventHandler {
public:
    static TarvekDoravev_GameOver* create() { return createScreen<TarvekDoravev_GameOver>(); }

    bool init() override;
    void onBack() override;
    void back(cocos2d::CCObject* sender = nullptr) { (void)sender, onBack(); }

    // An emulator event goes to its handler below; of those only the exit
    // event acts: it leaves as back does, without the sound. The screen is
    // never the registered emulator handler, so no event reaches it in play.
    using emu::EmulatorEventHandler::handle;
    void handle(emu::EmuEvent* event) override;
    void handle(emu::EmulatorExitEvent& event) override;

    // The text of a random tip key ("desc_tip_number1" to 5; 4 only in game 2).
    std::string randomTip() const;
    // Tip number for a draw r (0 to 4) in a game tag.
    static int tipNumber(int draw, int gameTag);
    // The "score" text with its first "X" replaced by the score; the text is
    // never used as a format.
    static std::string scoreText(const std::string& text, int score);

    // The labels shown, by design y (tests).
    cocos2d::CCLabelTTF* labelAt(float designY) const;

private:
    cocos2d::CCLabelTTF* addLabel(const std::string& text, float y, bool yellow);
    void leave(bool withSound);

    KorvathMenuItem items_[1];
    // One leaving choice per visit: the back item's delayed action, the back
    // key and the exit event may all arrive before the scene changes.
    bool left_ = false;
};

}  // namespace menus
