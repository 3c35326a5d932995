// The in-game scene: the menu layer above the game layer while a game runs.
// It is the emulator's event handler while it is on screen, owns the pause
// menu (resume, settings, quit), the quit confirmation and the end-of-game
// flow (score files, then the game-over screen).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Emulator/runtime/EmuEvent.h"
#include "cocos2dx/common/menus/LayerBases.h"
#include "cocos2dx/common/menus/ScreenCommon.h"

namespace menus {

// What the in-game scene reaches in the emulator host and the game layer;
// tests replace each piece.
struct EmuSceneHooks {
    // hideGameLayer (pauses the emulator) and showGameLayer (resumes it).
    std::function<void()> hideGameLayer;
    std::function<void()> showGameLayer;
    // Arms the host's awaiting-start flag (stopping the emulator when it was
    // clear) and adds the game layer to the running scene when it is missing.
    std::function<void()> startGameLayer;
    // EmulatorHost::startGame with the session's parameters (posted: the
    // emulator thread runs it).
    std::function<void()> startGame;
    // EmulatorHost::stop.
    std::function<void()> stopEmulator;
    // The running board driver's audio stop (its audio thread ends).
    std::function<void()> stopDriverAudio;
    // The difficulty index last set with EmulatorSetDifficultyCmd (-1 none).
    std::function<int()> difficulty;
    // The running board's top score (the game-1 board keeps the greater of
    // it and 20000; the others keep none).
    std::function<void(int)> setTopScore;
    // The game layer's input on or off; off also clears both players' pad
    // words in the emulator host.
    std::function<void(bool)> setGameInput;
    // EmulatorHost::pause and EmulatorHost::resume.
    std::function<void()> pauseEmulator;
    std::function<void()> resumeEmulator;
    // The GL blend state the menus draw with (blending on or off, source and
    // destination factors).
    std::function<void(bool enabled, int source, int dest)> restoreBlendState;
    // The application delegate's applicationDidEnterBackground (stops the
    // engine's animation and the audio thread).
    std::function<void()> enterBackground;
    // ControllersManager::setCurrentController: reloads a controller type's
    // mapping.
    std::function<void(int type)> reloadController;

    static EmuSceneHooks& instance();
    void reset();
    // The names of the seams that are not set.
    std::vector<std::string> unsetSeams() const;
};

// The score file of a game (0 to 2) and mode (0 arcade, else story).
std::string scoreFileName(int game, int mode);

// The blend state recorded in the settings ("blendEnabled", "blendSource",
// "blendDest"); a factor that is not a GL blend factor gives the engine's
// usual source-alpha blending instead.
struct BlendState {
    bool enabled = true;
    int source = 0x0302;  // GL_SRC_ALPHA
    int dest = 0x0303;    // GL_ONE_MINUS_SRC_ALPHA
};
BlendState blendStateFromSettings();

class CommonEmuScene : public TvkLayer<CommonEmuScene>, public emu::EmulatorHandler {
public:
    ~CommonEmuScene() override;

    bool init() override;
    void onEnter() override;
    void onExit() override;

    virtual void buildPauseMenu() = 0;
    virtual void hidePauseMenu(cocos2d::CCObject* sender);
    virtual void showPauseMenu(cocos2d::CCObject* sender);
    virtual void onGameStarted() = 0;

    const char* handlerName() override { return "CommonEmuScene"; }
    void onEmulatorStart() override;
    void onEmulatorExit() override;
    void onGameOver() override;
    void onEmulatorPause() override;
    void onLobbyError() override;

    void startGameLayer(float dt = 0);
    void resumeGame();
    void leaveGame(float dt = 0);
    // As leaveGame, without ending the online session (the exit event).
    void returnAfterExit(float dt = 0);
    void finishGameOver(float dt = 0);
    void writeKeptScore(float dt = 0);

    bool pauseMenuShown() const { return pauseMenuShown_; }

protected:
    // Runs the step once on the next frame.
    void runNextFrame(cocos2d::SEL_SCHEDULE selector);
    void showPauseMenuLater(float dt);
    void showLayerWithInput();
    // Sets the GL blend state the menus were drawn with before the game
    // layer changed it.
    void restoreBlendState();
    // Input off, children removed, back to game select and the main menu;
    // endSession also ends an online session, telling the peer.
    void leaveToMenus(bool endSession);

    int32_t keptScore_ = 0;
    bool pauseMenuShown_ = false;
};

class TarvekDoravev_EmuScene : public CommonEmuScene {
public:
    enum Entry {
        kEntryBack = 0,
        kEntryResume = 1,
        kEntrySettings = 2,
        kEntryQuit = 3,
        kEntryYes = 4,
        kEntryNo = 5,
        kEntryDisconnect = 6,
        kEntryCount = 7
    };

    TarvekDoravev_EmuScene();
    static TarvekDoravev_EmuScene* create() { return createScreen<TarvekDoravev_EmuScene>(); }

    void onEnterTransitionDidFinish() override;
    void buildPauseMenu() override;
    void showPauseMenu(cocos2d::CCObject* sender) override;
    void onGameStarted() override;

    void onEmulatorExit() override;
    void onGameOver() override;
    void onHighScore(int score, int kind) override;
    void onAchievement(int code) override;
    void onShowWait(bool show, int kind) override;
    // Leaves at once unless the notice that the other player has gone is
    // shown: then its button leads back to the menus.
    void onLobbyError() override;

    void onResumeButton(cocos2d::CCObject* sender);
    void onSettingsButton(cocos2d::CCObject* sender);
    void onQuitButton(cocos2d::CCObject* sender);
    void onConfirmYes(cocos2d::CCObject* sender);
    void onConfirmNo(cocos2d::CCObject* sender);
    void onDisconnectButton(cocos2d::CCObject* sender);

    void keyBackClicked() override;
    void onStart() override;

    void setPopupVisible(bool show, bool wait);
    void closeWaitPopup();
    void processAchievementCodes(float dt = 0);
    void checkCounterAchievements();
    static void unlockMissionBit(int bit, int game);

    bool popupShown() const { return popupShown_; }
    bool waitMode() const { return waitMode_; }
    // What the wait popup shows: 0 waiting for the other player, 1 the other
    // player disconnected.
    int waitKind() const { return waitKind_; }
    // The wait popup of that kind is shown, or the confirmation opened from it.
    bool waitPopupShown(int kind) const {
        return popupShown_ && (waitMode_ || openedFromWait_) && waitKind_ == kind;
    }
    cocos2d::CCMenuItem* entryItem(int entry) const {
        return entry >= 0 && entry < kEntryCount ? items_[entry].menuItem : nullptr;
    }

private:
    void showWaitPopup(int kind);
    void setFlag(const char* key);
    void addToCounter(const char* key);

    std::vector<int32_t> pendingCodes_;
    KorvathMenuItem items_[kEntryCount];
    cocos2d::CCMenuItem* popupRoot_ = nullptr;
    cocos2d::CCNode* popupFrame_ = nullptr;
    cocos2d::CCLabelTTF* popupTitle_ = nullptr;
    cocos2d::CCMenu* pauseMenu_ = nullptr;
    cocos2d::CCMenu* popupMenu_ = nullptr;
    int waitKind_ = 0;
    int savedCursor_ = -1;
    bool popupShown_ = false;
    bool waitMode_ = false;
    bool openedFromWait_ = false;
    bool menusBuilt_ = false;
};

}  // namespace menus
