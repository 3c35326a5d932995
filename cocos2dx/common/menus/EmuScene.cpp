/*
 * Drives the screen that sits over a running game. It starts the game layer, shows and hides the
 * pause menu as the emulator pauses, and leaves either to the menus or to the game-over screen.
 * EmuSceneHooks is a process-wide table of replaceable functions, filled with defaults by reset();
 * every call into the emulator, the game layer and GL goes through it. Emulator events arrive on
 * the handler methods, which mostly defer their work through runNextFrame, so the scene stack and
 * the layers change only on a later frame. CommonEmuScene holds the shared flow and the score
 * saving. TarvekDoravev_EmuScene adds the pause menu with its confirmation and waiting popups, and
 * maps achievement codes to mission bits, settings flags, counters and achievements.
 */
#include "cocos2dx/common/menus/EmuScene.h"

#include <algorithm>

#include <GLES2/gl2.h>

#include "Emulator/boards/BoardHelpers.h"
#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/menus/GameOver.h"
#include "cocos2dx/common/menus/LayoutHelpers.h"
#include "cocos2dx/common/menus/MenuServices.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/menus/SceneFactory.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/menus/VolumeSetting.h"
#include "cocos2dx/common/shell/AudioPlayer.h"
#include "cocos2dx/common/shell/CCGameLayer.h"
#include "cocos2dx/common/shell/ControllersManager.h"
#include "cocos2dx/common/shell/SettingsStore.h"

using namespace cocos2d;

namespace menus {

namespace {

constexpr int kGameLayerZOrder = 2;
constexpr const char* kGameOverMusic = "resources/sounds/tarvek_gameover.mp3";
// The lowest top score the first game shows.
constexpr int kMinimumTopScore = 20000;

void defaultStartGameLayer() {
    emu::EmulatorHost& host = emu::EmulatorHost::getInstance();
    // The emulator is stopped unless it is already waiting to start. The game layer is added only
    // once: if a child with the game-layer tag exists, no second one is made.
    if (!host.awaitingStart()) host.stop();
    host.setAwaitingStart(true);
    shell::AudioPlayer::instance().pause();
    CCScene* scene = CCDirector::sharedDirector()->getRunningScene();
    if (scene == nullptr || scene->getChildByTag(kGameLayerTag) != nullptr) return;
    if (shell::CCGameLayer* layer = shell::CCGameLayer::create())
        scene->addChild(layer, kGameLayerZOrder, kGameLayerTag);
}

// The board and the match settings belong to the emulator thread: the game
// starts there.
void defaultStartGame() {
    MenuServices::instance().post(std::make_unique<emu::EmulatorStartGameCmd>());
}

void setVolumeFromSettings() {
    // Does nothing when no volume hook is installed.
    if (ScreenHooks::instance().setVolumeLevel)
        ScreenHooks::instance().setVolumeLevel(
            shell::settingsStore().getIntegerForKey(kVolumeKey, kVolumeDefault));
}

void stopAllAudio() {
    if (ScreenHooks::instance().stopAllAudio) ScreenHooks::instance().stopAllAudio();
}

}  // namespace

// --- Hooks -------------------------------------------------------------------------------

EmuSceneHooks& EmuSceneHooks::instance() {
    // Initialised once, through reset(), so every hook has its default before its first use. A
    // replaced member stays replaced until reset() runs again.
    static EmuSceneHooks hooks = [] {
        EmuSceneHooks h;
        h.reset();
        return h;
    }();
    return hooks;
}

// Gives the names of the empty hooks in this fixed order, or an empty list when all fourteen are
// set.
std::vector<std::string> EmuSceneHooks::unsetSeams() const {
    std::vector<std::string> unset;
    const auto check = [&unset](bool set, const char* name) {
        if (!set) unset.emplace_back(name);
    };
    check(static_cast<bool>(hideGameLayer), "hideGameLayer");
    check(static_cast<bool>(showGameLayer), "showGameLayer");
    check(static_cast<bool>(startGameLayer), "startGameLayer");
    check(static_cast<bool>(startGame), "startGame");
    check(static_cast<bool>(stopEmulator), "stopEmulator");
    check(static_cast<bool>(stopDriverAudio), "stopDriverAudio");
    check(static_cast<bool>(difficulty), "difficulty");
    check(static_cast<bool>(setTopScore), "setTopScore");
    check(static_cast<bool>(setGameInput), "setGameInput");
    check(static_cast<bool>(pauseEmulator), "pauseEmulator");
    check(static_cast<bool>(resumeEmulator), "resumeEmulator");
    check(static_cast<bool>(restoreBlendState), "restoreBlendState");
    check(static_cast<bool>(enterBackground), "enterBackground");
    check(static_cast<bool>(reloadController), "reloadController");
    return unset;
}

void EmuSceneHooks::reset() {
    hideGameLayer = [] { shell::hideGameLayer(); };
    showGameLayer = [] { shell::showGameLayer(); };
    startGameLayer = defaultStartGameLayer;
    startGame = defaultStartGame;
    stopEmulator = [] { emu::EmulatorHost::getInstance().stop(); };
    stopDriverAudio = [] {
        if (emu::EmulatorBase* driver = emu::EmulatorHost::getInstance().driver())
            driver->stopAudio();
    };
    difficulty = [] { return emu::currentDifficulty(); };
    setTopScore = [](int score) {
        MenuServices::instance().post(std::make_unique<BoardTopScoreCmd>(score));
    };
    setGameInput = [](bool on) {
        emu::EmulatorHost& host = emu::EmulatorHost::getInstance();
        // Switching off clears both input words, 0 and 1, so no input the game already holds
        // carries on while the menu is shown.
        if (!on) {
            host.setInputWord(0, 0);
            host.setInputWord(1, 0);
        }
        CCScene* scene = CCDirector::sharedDirector()->getRunningScene();
        if (scene == nullptr) return;
        if (auto* layer = dynamic_cast<shell::CCGameLayer*>(scene->getChildByTag(kGameLayerTag)))
            layer->setGameInputEnabled(on);
    };
    pauseEmulator = [] { emu::EmulatorHost::getInstance().pause(); };
    resumeEmulator = [] { emu::EmulatorHost::getInstance().resume(); };
    restoreBlendState = [](bool enabled, int source, int dest) {
        if (enabled)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBlendFunc(static_cast<GLenum>(source), static_cast<GLenum>(dest));
    };
    enterBackground = [] {
        if (CCApplication* application = CCApplication::sharedApplication())
            application->applicationDidEnterBackground();
    };
    reloadController = [](int type) {
        shell::ControllersManager::instance().setCurrentController(type);
    };
}

namespace {

// GL_SRC_ALPHA_SATURATE is accepted only as a source factor, following the GL rules for
// glBlendFunc.
bool isBlendFactor(int value, bool source) {
    switch (value) {
        case GL_ZERO:
        case GL_ONE:
        case GL_SRC_COLOR:
        case GL_ONE_MINUS_SRC_COLOR:
        case GL_SRC_ALPHA:
        case GL_ONE_MINUS_SRC_ALPHA:
        case GL_DST_ALPHA:
        case GL_ONE_MINUS_DST_ALPHA:
        case GL_DST_COLOR:
        case GL_ONE_MINUS_DST_COLOR:
        case GL_CONSTANT_COLOR:
        case GL_ONE_MINUS_CONSTANT_COLOR:
        case GL_CONSTANT_ALPHA:
        case GL_ONE_MINUS_CONSTANT_ALPHA:
            return true;
        case GL_SRC_ALPHA_SATURATE:
            return source;
        default:
            return false;
    }
}

}  // namespace

// The two factors are taken together or not at all. Example: a valid source paired with
// GL_SRC_ALPHA_SATURATE as the destination keeps both defaults and logs the pair. The enabled flag
// is read whatever the factors are.
BlendState blendStateFromSettings() {
    shell::ISettingsStore& settings = shell::settingsStore();
    BlendState state;
    state.enabled = settings.getBoolForKey("blendEnabled", state.enabled);
    const int source = settings.getIntegerForKey("blendSource", state.source);
    const int dest = settings.getIntegerForKey("blendDest", state.dest);
    // The settings file is outside input: GL is never handed an unknown factor.
    if (isBlendFactor(source, true) && isBlendFactor(dest, false)) {
        state.source = source;
        state.dest = dest;
    } else {
        menuLog("blend factors " + std::to_string(source) + "/" + std::to_string(dest) +
                " in the settings are not GL blend factors; source-alpha blending used");
    }
    return state;
}

// Game 0 in mode 0 gives "tarvek1_highscores_arcade". Any mode other than 0 counts as story, so
// game 2 in mode 1 gives "tarvek3_highscores_story".
std::string scoreFileName(int game, int mode) {
    return "tarvek" + std::to_string(game + 1) +
           (mode == 0 ? "_highscores_arcade" : "_highscores_story");
}

// --- Common part -------------------------------------------------------------------------

CommonEmuScene::~CommonEmuScene() {
    emu::clearCurrentEmulatorHandler(this);
}

bool CommonEmuScene::init() {
    // Unused textures are dropped before the pause menu is built.
    CCTextureCache::sharedTextureCache()->removeUnusedTextures();
    // The menu music ends when a game starts, not when the scene is rebuilt
    // from the settings screens.
    if (!settings_->getBoolForKey("comeFromEmuScene", false)) stopAllAudio();
    if (!KorvathCCLayerBase::init()) return false;
    buildPauseMenu();
    pauseMenuShown_ = false;
    emu::setCurrentEmulatorHandler(this);
    // A scene rebuilt with the pauseGame flag set clears the flag and opens straight on the pause
    // menu. The game layer is not started again.
    if (settings_->getBoolForKey("pauseGame", false)) {
        settings_->setBoolForKey("pauseGame", false);
        settings_->flush();
        showPauseMenu(nullptr);
        return true;
    }
    runNextFrame(schedule_selector(CommonEmuScene::startGameLayer));
    return true;
}

// An interval, repeat and delay of 0 run the step once, on the next scheduler tick.
void CommonEmuScene::runNextFrame(SEL_SCHEDULE selector) {
    // Through the director's scheduler, never paused: the layer's own
    // scheduling is paused while the game runs (its exit ran when the game
    // layer started). The scheduler holds the layer until the step has run.
    CCDirector::sharedDirector()->getScheduler()->scheduleSelector(selector, this, 0, 0, 0, false);
}

// The layer hides itself and leaves through the base exit, which turns its input off, before the
// game layer starts. The hook runs last.
void CommonEmuScene::startGameLayer(float) {
    EmuSceneHooks& hooks = EmuSceneHooks::instance();
    setVolumeFromSettings();
    setVisible(false);
    pauseMenuShown_ = false;
    BriskoCCLayer::onExit();
    hooks.startGameLayer();
}

void CommonEmuScene::onEnter() {
    // The base entry runs only when the layer is not running, so repeated calls from the pause and
    // wait paths do not enter twice. The layer stays hidden unless the pause menu is up.
    if (!isRunning()) CCLayer::onEnter();
    if (!pauseMenuShown_) setVisible(false);
}

void CommonEmuScene::onExit() {
    // The base exit runs only if the layer is still running, because startGameLayer and
    // closeWaitPopup may already have run it.
    emu::clearCurrentEmulatorHandler(this);
    if (isRunning()) BriskoCCLayer::onExit();
}

void CommonEmuScene::showLayerWithInput() {
    setVisible(true);
    setInputEnabled(true);
}

void CommonEmuScene::restoreBlendState() {
    const BlendState state = blendStateFromSettings();
    EmuSceneHooks::instance().restoreBlendState(state.enabled, state.source, state.dest);
}

void CommonEmuScene::showPauseMenu(CCObject*) {
    restoreBlendState();
    showLayerWithInput();
    pauseMenuShown_ = true;
}

void CommonEmuScene::showPauseMenuLater(float) {
    showPauseMenu(nullptr);
}

void CommonEmuScene::hidePauseMenu(CCObject*) {
    // Resumes only when the pause menu is actually shown, so a second call does nothing.
    if (pauseMenuShown_) resumeGame();
}

void CommonEmuScene::resumeGame() {
    // Input goes off and the layer hides before the game layer returns. The unpause is sent to the
    // peer last.
    setInputEnabled(false);
    setVolumeFromSettings();
    setVisible(false);
    EmuSceneHooks::instance().showGameLayer();
    MenuServices& services = MenuServices::instance();
    // The process-wide queue is drained by the emulator thread; wait until it
    // has told the peer. A test's own queue has no thread behind it.
    if (services.commands == nullptr)
        emu::postEmulatorCommandAndWait(std::make_unique<emu::EmulatorUnpausePeerCmd>());
    else
        services.post(std::make_unique<emu::EmulatorUnpausePeerCmd>());
    pauseMenuShown_ = false;
}

void CommonEmuScene::onEmulatorStart() {
    EmuSceneHooks::instance().startGame();
    MenuServices& services = MenuServices::instance();
    // Reports a started game only when the two-player hook exists and returns true.
    if (services.hostTwoPlayer && services.hostTwoPlayer()) onGameStarted();
}

void CommonEmuScene::onEmulatorPause() {
    // Any pending showing is cancelled first, so the pause menu is shown only once per pause. The
    // game layer is hidden at once, and the menu appears on the next frame.
    CCDirector::sharedDirector()->getScheduler()->unscheduleSelector(
        schedule_selector(CommonEmuScene::showPauseMenuLater), this);
    runNextFrame(schedule_selector(CommonEmuScene::showPauseMenuLater));
    EmuSceneHooks::instance().hideGameLayer();
    if (!isRunning()) CCLayer::onEnter();
    if (!pauseMenuShown_) setVisible(false);
}

void CommonEmuScene::onEmulatorExit() {
    EmuSceneHooks::instance().hideGameLayer();
    // Leaving goes through leaveGame, which also ends the network session.
    runNextFrame(schedule_selector(CommonEmuScene::leaveGame));
}

void CommonEmuScene::onLobbyError() {
    runNextFrame(schedule_selector(CommonEmuScene::leaveGame));
}

// leaveGame ends the session; returnAfterExit leaves it alone.
void CommonEmuScene::leaveGame(float) {
    leaveToMenus(true);
}

void CommonEmuScene::returnAfterExit(float) {
    leaveToMenus(false);
}

void CommonEmuScene::leaveToMenus(bool endSession) {
    // Input is cut before the children are removed, so no key reaches half-removed items.
    setInputEnabled(false);
    setKeypadEnabled(false);
    setKeyboardEnabled(false);
    // The session belongs to the emulator thread: it ends it there, telling
    // the peer.
    if (endSession)
        MenuServices::instance().post(std::make_unique<emu::EmulatorNetplayQuitCmd>(true));
    removeAllChildrenWithCleanup(true);
    pauseMenuShown_ = false;
    returnToMainMenu();
}

void CommonEmuScene::onGameOver() {
    // The game-over screen is built on the next frame, and the emulator thread is told at once.
    runNextFrame(schedule_selector(CommonEmuScene::finishGameOver));
    // On the emulator thread: "over" to the peer during a session, then the
    // session ends.
    MenuServices::instance().post(std::make_unique<emu::EmulatorNetplayGameOverCmd>());
}

void CommonEmuScene::finishGameOver(float) {
    setInputEnabled(false);
    int score = settings_->getIntegerForKey("player1Score", 0);
    if (settings_->getBoolForKey("isHighScoreEnabled", false)) {
        int mode = settings_->getIntegerForKey("tarvektrilogy_modeChosen", 0);
        int game = settings_->getIntegerForKey("tarvektrilogy_gameTag", 0);
        int difficulty = EmuSceneHooks::instance().difficulty();
        // Scores are stored only for game tags 0 to 2 and difficulty indexes 0 to 2, which index
        // the score table.
        if (game < 0 || game > 2) {
            menuLog("game over: game tag " + std::to_string(game) +
                    " out of range; no high score stored");
        } else if (difficulty < 0 || difficulty > 2) {
            menuLog("game over: difficulty index " + std::to_string(difficulty) +
                    " out of range; no high score stored");
        } else {
            std::string file = scoreFileName(game, mode);
            readScoreTable(file);
            // Example: with game tag 0, a score of 15000 beating a table entry of 12000 is stored,
            // and the top score sent to the board is max(15000, 20000) = 20000. Only the first
            // game's record and top score are updated.
            if (score > scoreTable()[difficulty]) {
                settings_->setBoolForKey("isNewHighScore", true);
                settings_->setIntegerForKey("newHighScore", score);
                if (game == 0) {
                    settings_->setIntegerForKey("tarvek1_hiscore", score);
                    EmuSceneHooks::instance().setTopScore(std::max(score, kMinimumTopScore));
                }
                settings_->flush();
                storeHighScore(score, difficulty, file);
            }
        }
    }
    // The lobby is left whether or not a high score was stored.
    MenuServices::instance().post(std::make_unique<emu::EmulatorZentraLeaveCurrentLobbyCmd>());
    removeAllChildrenWithCleanup(true);
    CCDirector* director = CCDirector::sharedDirector();
    // The stack is popped to its root before the game-over screen is pushed, so it sits directly
    // above the root scene.
    director->popToRootScene();
    if (CCScene* scene = sceneHolding(TarvekDoravev_GameOver::create()))
        director->pushScene(scene);
    else
        menuLog("game over: the game-over screen could not be built");
}

void CommonEmuScene::writeKeptScore(float) {
    // Runs a frame after onHighScore, which kept the score.
    settings_->setIntegerForKey("player1Score", keptScore_);
    settings_->flush();
}

// --- This game's scene ------------------------------------------------------------------

TarvekDoravev_EmuScene::TarvekDoravev_EmuScene() {
    // Rows are entries; columns are up, down, left and right, with -1 for none. Entries 0 to 3
    // form a vertical ring, so 0 up gives 3 and 3 down gives 0. Entries 4 and 5 point left and
    // right at each other, and entry 6 has no neighbours.
    const int neighbours[kEntryCount][4] = {
        {3, 1, -1, -1}, {0, 2, -1, -1}, {1, 3, -1, -1},   {2, 0, -1, -1},
        {-1, -1, 5, 5}, {-1, -1, 4, 4}, {-1, -1, -1, -1},
    };
    for (int i = 0; i < kEntryCount; ++i) {
        items_[i].up = neighbours[i][0];
        items_[i].down = neighbours[i][1];
        items_[i].left = neighbours[i][2];
        items_[i].right = neighbours[i][3];
    }
}

void TarvekDoravev_EmuScene::buildPauseMenu() {
    setZOrder(5);
    popupShown_ = false;
    waitKind_ = 0;
    // The cursor carries the player when more than one plays at once.
    setPlayerToCursor(settings_->getIntegerForKey("nb_simultaneous_players", 1) > 1);

    setBackground("bg_pause.png", CCSize(kDesignWidth, kDesignHeight), 3);
    createTitleLabel("in_game_menu_title", CCPoint(715, 709));
    layoutTitleLabel();
    setFont(getFontName(), 14);

    pauseMenu_ = BriskoCCMenu::create(false, nullptr);
    pauseMenu_->setTouchEnabled(false);
    pauseMenu_->setPosition(CCPoint(0, 0));
    if (background_) background_->addChild(pauseMenu_, 1);
    // The pause buttons are added while pauseMenu_ is the current menu. popupMenu_ is made current
    // only while the popup buttons are added, and pauseMenu_ again afterwards.
    setMenu(pauseMenu_);
    setItems(items_, kEntryCount);

    struct Button {
        int entry;
        const char* key;
        float y;
        SEL_MenuHandler action;
    };
    const Button buttons[] = {
        {kEntryResume, "resume_game_button", 339,
         menu_selector(TarvekDoravev_EmuScene::onResumeButton)},
        {kEntrySettings, "settings", 426, menu_selector(TarvekDoravev_EmuScene::onSettingsButton)},
        {kEntryQuit, "quit_game_button", 515, menu_selector(TarvekDoravev_EmuScene::onQuitButton)},
    };
    for (const Button& b : buttons)
        items_[b.entry].menuItem = addMenuButton(
            b.action, "menus/btn_pause.png", designPoint(512, kDesignHeight - b.y), b.key, nullptr);
    if (Tvk_MenuItemSpriteLabel* back =
            addLabeledMenuItem(kEntryBack, menu_selector(TarvekDoravev_EmuScene::onResumeButton),
                               "tarvek_back", "back_label", 54, 735, 0, 0)) {
        back->setPosition(designPoint(67, kDesignHeight - 735));
        // The back item joins the vertical ring, with 3 above it and 1 below.
        items_[kEntryBack].up = 3;
        items_[kEntryBack].down = 1;
    }

    // The popup: a dimming image under a frame, a title and three buttons.
    // They sit on the dimming image, scaled to the window like the pause
    // background, so the design places hold on it.
    popupRoot_ = CCMenuItem::create();
    CCNode* popupSpace = popupRoot_;
    // When the dimming image exists, the popup's parts are placed on it; otherwise they go
    // directly on popupRoot_.
    if (CCSprite* dim = createFullScreenBackground("bg_empty.png")) {
        dim->setOpacity(170);
        popupRoot_->addChild(dim);
        popupSpace = dim;
    }
    popupRoot_->setPosition(CCPoint(0, 0));
    addChild(popupRoot_, 5);
    if (CCSprite* frame = CCSprite::create("images/tarvek_popup_bkg.png")) {
        frame->setPosition(designPoint(512, kDesignHeight - 344));
        frame->setScaleX(1.2f);
        frame->setScaleY(1.5f);
        popupSpace->addChild(frame, 1);
        popupFrame_ = frame;
    }
    popupTitle_ = createLabel("confirm_title");
    if (popupTitle_) {
        popupTitle_->setPosition(designPoint(512, kDesignHeight - 336));
        popupSpace->addChild(popupTitle_, 2);
    }
    popupMenu_ = BriskoCCMenu::create(true, nullptr);
    popupMenu_->setPosition(CCPoint(0, 0));
    popupSpace->addChild(popupMenu_, 3);
    setMenu(popupMenu_);
    items_[kEntryYes].menuItem = addMenuButton(
        menu_selector(TarvekDoravev_EmuScene::onConfirmYes), "menus/tarvek_popup_btn_left.png",
        designPoint(335, kDesignHeight - 383), "yes", nullptr);
    items_[kEntryNo].menuItem = addMenuButton(menu_selector(TarvekDoravev_EmuScene::onConfirmNo),
                                              "menus/tarvek_popup_btn_right.png",
                                              designPoint(672, kDesignHeight - 383), "no", nullptr);
    items_[kEntryDisconnect].menuItem =
        addMenuButton(menu_selector(TarvekDoravev_EmuScene::onDisconnectButton),
                      "menus/tarvek_popup_btn_left.png", designPoint(512, kDesignHeight - 383),
                      "button_disconnect", nullptr);
    // The disconnect button stays hidden until the waiting popup is shown.
    if (items_[kEntryDisconnect].menuItem) items_[kEntryDisconnect].menuItem->setVisible(false);
    setMenu(pauseMenu_);
    for (int i = 0; i < kEntryCount; ++i) applyItemColors(i);

    // -1 means no cursor is saved, so hiding the popup leaves the highlight alone.
    savedCursor_ = -1;
    highlightItem(kEntryResume, 0, false);
    setPopupVisible(false, false);
    menusBuilt_ = true;
    EmuSceneHooks::instance().reloadController(settings_->getIntegerForKey("currentController", 0));
}

void TarvekDoravev_EmuScene::setPopupVisible(bool show, bool wait) {
    // Pause entries, those below kEntryYes, are enabled only while the popup is hidden; popup
    // entries only while it is shown. Every item is reset to the normal colour and scale.
    popupShown_ = show;
    waitMode_ = wait;
    if (popupRoot_) {
        popupRoot_->setEnabled(show);
        popupRoot_->setVisible(show);
    }
    if (pauseMenu_) pauseMenu_->setEnabled(!show);
    if (popupMenu_) popupMenu_->setEnabled(show);
    setMenu(show ? popupMenu_ : pauseMenu_);
    for (int i = 0; i < kEntryCount; ++i) {
        CCMenuItem* item = items_[i].menuItem;
        if (item == nullptr) continue;
        item->setEnabled((i < kEntryYes) == !show);
        item->setColor(normalTextColor_);
        item->setScale(1.0f);
    }
    // The waiting popup shows only the disconnect button and hides the pause background. A
    // confirmation shows yes and no, saves the pause cursor and highlights no. The background
    // stays hidden when the confirmation was opened from the waiting popup.
    if (show) {
        auto setShown = [](CCMenuItem* item, bool on) {
            if (item == nullptr) return;
            item->setEnabled(on);
            item->setVisible(on);
        };
        setShown(items_[kEntryDisconnect].menuItem, wait);
        setShown(items_[kEntryYes].menuItem, !wait);
        setShown(items_[kEntryNo].menuItem, !wait);
        if (background_) background_->setVisible(!wait && !openedFromWait_);
        if (wait) {
            if (popupTitle_)
                popupTitle_->setString(
                    text(waitKind_ == 1 ? "title_other_disconnected" : "title_wait").c_str());
            highlightItem(kEntryDisconnect, 0, false);
        } else {
            if (popupTitle_) popupTitle_->setString(text("confirm_title").c_str());
            savedCursor_ = cursorEntry(0);
            highlightItem(kEntryNo, 0, false);
        }
    } else if (savedCursor_ >= 0) {
        highlightItem(savedCursor_, 0, false);
        if (background_) background_->setVisible(true);
    }
}

void TarvekDoravev_EmuScene::onEnterTransitionDidFinish() {
    // setInputEnabled returns early when nothing changes, so switching off and then on forces
    // every input channel to register again.
    setInputEnabled(false);
    setInputEnabled(true);
    TvkLayerBase::onEnterTransitionDidFinish();
    // Built paused (back from the settings screens): the entry transition
    // leaves no highlight, so resume is highlighted again.
    if (pauseMenuShown_ && !popupShown_ && cursorEntry(0) < 0)
        highlightItem(kEntryResume, 0, false);
    // The pauseGame flag also covers a scene that reached this point without the check in init,
    // handing back the emulator handler.
    if (settings_->getBoolForKey("pauseGame", false)) {
        settings_->setBoolForKey("pauseGame", false);
        settings_->flush();
        EmuSceneHooks::instance().hideGameLayer();
        showPauseMenu(nullptr);
        emu::setCurrentEmulatorHandler(this);
    }
}

void TarvekDoravev_EmuScene::showPauseMenu(CCObject* sender) {
    // The window lost its focus: the engine's animation and the audio stop
    // until it comes back.
    if (settings_->getBoolForKey("pauseApplication", false))
        EmuSceneHooks::instance().enterBackground();
    if (popupShown_) setPopupVisible(false, false);
    if (background_) background_->setVisible(true);
    CommonEmuScene::showPauseMenu(sender);
    highlightItem(kEntryResume, 0, false);
}

void TarvekDoravev_EmuScene::onGameStarted() {
    auto& table = Achievement::table();
    // Unlocks the achievement at list position 2, if the list is that long.
    if (table.size() > 2) table[2]->unlock();
}

void TarvekDoravev_EmuScene::onResumeButton(CCObject*) {
    if (!pauseMenuShown_) return;
    // The current entry's highlight is redrawn before the menu closes.
    int entry = cursorEntry(0);
    if (entry >= 0) {
        unhighlightItem(entry, 0);
        highlightItem(entry, 0, false);
    }
    MenuServices::instance().playEffect(kSelectSound);
    // The flag is cleared so that a later rebuild stops the menu music again.
    settings_->setBoolForKey("comeFromEmuScene", false);
    settings_->flush();
    hidePauseMenu(nullptr);
}

void TarvekDoravev_EmuScene::onSettingsButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // The flag tells the rebuilt scene's init to leave the audio playing.
    settings_->setBoolForKey("comeFromEmuScene", true);
    settings_->flush();
    pushSceneWithId(kSceneSettings);
}

void TarvekDoravev_EmuScene::onQuitButton(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    setPopupVisible(true, false);
}

void TarvekDoravev_EmuScene::onConfirmYes(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // From the waiting popup, the emulator's audio and the emulator itself are stopped as well.
    if (openedFromWait_) {
        EmuSceneHooks::instance().stopDriverAudio();
        EmuSceneHooks::instance().stopEmulator();
    }
    setInputEnabled(false);
    // With menusBuilt_ false, onShowWait ignores any waiting events that arrive before leaving.
    menusBuilt_ = false;
    settings_->setBoolForKey("comeFromEmuScene", false);
    settings_->flush();
    stopGameSounds();
    stopAllAudio();
    if (ScreenHooks::instance().playMusic) ScreenHooks::instance().playMusic(kTitleMusic, true);
    // The yes button is the item whose action runs now: the scene stack
    // changes at the next frame.
    runNextFrame(schedule_selector(CommonEmuScene::leaveGame));
}

void TarvekDoravev_EmuScene::onConfirmNo(CCObject*) {
    MenuServices::instance().playEffect(kSelectSound);
    // A confirmation opened from the waiting popup goes back to that popup when refused.
    if (openedFromWait_) {
        openedFromWait_ = false;
        setPopupVisible(true, true);
    } else {
        setPopupVisible(false, false);
    }
}

void TarvekDoravev_EmuScene::onDisconnectButton(CCObject*) {
    openedFromWait_ = true;
    setPopupVisible(true, false);
}

void TarvekDoravev_EmuScene::keyBackClicked() {
    // In waiting mode, back does nothing: only the disconnect button leaves.
    if (!popupShown_)
        onResumeButton(nullptr);
    else if (!waitMode_)
        onConfirmNo(nullptr);
}

void TarvekDoravev_EmuScene::onStart() {
    if (!popupShown_) onResumeButton(nullptr);
}

void TarvekDoravev_EmuScene::onEmulatorExit() {
    // The emulator handler is cleared first, so this scene gets no further emulator events while
    // it leaves.
    stopGameSounds();
    emu::clearCurrentEmulatorHandler(this);
    if (isRunning()) setInputEnabled(false);
    MenuServices::instance().post(std::make_unique<emu::EmulatorZentraLeaveCurrentLobbyCmd>());
    // Deferred: the scene stack changes on the next frame, never inside the
    // event. The game was left by the other side: no session is ended here.
    runNextFrame(schedule_selector(CommonEmuScene::returnAfterExit));
}

void TarvekDoravev_EmuScene::onGameOver() {
    stopGameSounds();
    stopAllAudio();
    if (ScreenHooks::instance().playMusic) ScreenHooks::instance().playMusic(kGameOverMusic, false);
    CommonEmuScene::onGameOver();
}

void TarvekDoravev_EmuScene::onHighScore(int score, int) {
    // The score is written to the settings on the next frame.
    keptScore_ = static_cast<int32_t>(score);
    runNextFrame(schedule_selector(CommonEmuScene::writeKeptScore));
}

void TarvekDoravev_EmuScene::onShowWait(bool show, int kind) {
    if (!menusBuilt_) return;
    if (!show) {
        // A hide closes only the popup of its own kind: the waiting
        // indicator's hide never takes away the notice that the other player
        // has gone, nor the player's own pause menu.
        if (waitPopupShown(kind)) closeWaitPopup();
        return;
    }
    if (kind == 1) {
        // The other player has gone: the notice comes over whatever is shown
        // (the pause menu, a confirmation, the waiting indicator) and stays
        // until its button is pressed.
        if (!waitPopupShown(1)) showWaitPopup(1);
        return;
    }
    // At this point show is true, so a pause menu that is already shown keeps its own state.
    if (show == pauseMenuShown_) return;
    // While a confirmation is open, the pause is only noted and the confirmation stays.
    if (popupShown_) {
        pauseMenuShown_ = true;
        return;
    }
    showWaitPopup(kind);
}

void TarvekDoravev_EmuScene::showWaitPopup(int kind) {
    EmuSceneHooks& hooks = EmuSceneHooks::instance();
    // Game input is cut, and only the other-player-gone kind pauses the emulator; closeWaitPopup
    // resumes it only for that kind.
    hooks.setGameInput(false);
    waitKind_ = kind;
    openedFromWait_ = false;
    if (kind == 1) hooks.pauseEmulator();
    restoreBlendState();
    // The layer may have left through the base exit while the game ran, so it enters again first.
    if (!isRunning()) CCLayer::onEnter();
    showLayerWithInput();
    setPopupVisible(true, true);
    if (pauseMenu_) pauseMenu_->setVisible(false);
    pauseMenuShown_ = true;
}

void TarvekDoravev_EmuScene::onLobbyError() {
    // While the other-player-gone notice is shown, a lobby error does not leave the game; the
    // notice's button decides.
    if (waitPopupShown(1)) return;
    CommonEmuScene::onLobbyError();
}

void TarvekDoravev_EmuScene::closeWaitPopup() {
    EmuSceneHooks& hooks = EmuSceneHooks::instance();
    setPopupVisible(false, false);
    // The layer hides and leaves through the base exit, giving the input back to the game layer.
    setVisible(false);
    if (pauseMenu_) pauseMenu_->setVisible(true);
    hooks.setGameInput(true);
    if (isRunning()) BriskoCCLayer::onExit();
    if (waitKind_ == 1) hooks.resumeEmulator();
    pauseMenuShown_ = false;
    openedFromWait_ = false;
}

void TarvekDoravev_EmuScene::onAchievement(int code) {
    // Codes are queued and handled together on a later frame, outside the emulator event.
    pendingCodes_.push_back(code);
    runNextFrame(schedule_selector(TarvekDoravev_EmuScene::processAchievementCodes));
}

namespace {

// Unlocks the achievement at a list position; nothing beyond the list.
void unlockAchievement(std::size_t position) {
    auto& table = Achievement::table();
    if (table.size() > position) table[position]->unlock();
}

}  // namespace

void TarvekDoravev_EmuScene::unlockMissionBit(int bit, int game) {
    // Bits 0 to 127 live in 16 bytes. Example: bit 13 sets mask 0x20 in byte 1. The game number
    // here starts at 1, so game 2 uses "tarvek2_missionunlock".
    if (bit < 0 || bit >= 128) return;
    std::string file = "tarvek" + std::to_string(game) + "_missionunlock";
    readBitmaskFile(file);
    bitmaskBuffer()[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    writeBitmaskFile(file);
}

void TarvekDoravev_EmuScene::setFlag(const char* key) {
    // Each flag or counter is flushed before the achievements that depend on it are checked.
    settings_->setBoolForKey(key, true);
    settings_->flush();
    checkCounterAchievements();
}

void TarvekDoravev_EmuScene::addToCounter(const char* key) {
    settings_->setIntegerForKey(key, settings_->getIntegerForKey(key, 0) + 1);
    settings_->flush();
    checkCounterAchievements();
}

void TarvekDoravev_EmuScene::processAchievementCodes(float) {
    std::vector<int32_t> codes;
    // Swapping takes a private copy, so codes queued while these are handled wait for the next
    // batch.
    codes.swap(pendingCodes_);
    static const char* const kStartedGame[] = {"tarvek1_startedGame", "tarvek2_startedGame",
                                               "tarvek3_startedGame"};
    static const char* const kWeapons[] = {"tarvek1_batte", "tarvek1_knife", "tarvek1_fouet",
                                           "tarvek1_tonneau"};
    // Examples: code 7 sets bit 3 for game 2; code 12 sets bit 4 for game 3; code 16 sets
    // "tarvek2_startedGame"; code 22 sets "tarvek1_knife"; code 30 unlocks achievement 13.
    for (int32_t code : codes) {
        if (code >= 2 && code <= 4) {
            unlockMissionBit(code, 1);
        } else if (code == 5) {
            unlockMissionBit(5, 1);
            unlockAchievement(9);
        } else if (code >= 6 && code <= 8) {
            unlockMissionBit(code - 4, 2);
        } else if (code == 9) {
            unlockMissionBit(5, 2);
            unlockAchievement(10);
        } else if (code >= 10 && code <= 13) {
            unlockMissionBit(code - 8, 3);
        } else if (code == 14) {
            unlockMissionBit(6, 3);
            unlockAchievement(11);
        } else if (code >= 15 && code <= 17) {
            setFlag(kStartedGame[code - 15]);
        } else if (code == 18) {
            addToCounter("tvk_gameover");
        } else if (code == 19) {
            unlockAchievement(2);
        } else if (code == 20) {
            unlockAchievement(3);
        } else if (code >= 21 && code <= 24) {
            setFlag(kWeapons[code - 21]);
        } else if (code == 25) {
            unlockAchievement(8);
        } else if (code == 26) {
            unlockAchievement(5);
        } else if (code == 27) {
            addToCounter("tarvek2_hurricane_kick");
        } else if (code == 28) {
            unlockAchievement(6);
        } else if (code >= 29 && code <= 31) {
            unlockAchievement(static_cast<std::size_t>(code - 17));
        }
        // Codes below 2 or above 31 are ignored.
    }
}

void TarvekDoravev_EmuScene::checkCounterAchievements() {
    // Achievement 0 needs all three games started, and 4 needs all four weapon flags. Achievement
    // 1 comes at 10 game overs, and 7 at 100 hurricane kicks. Each check unlocks again every
    // condition that still holds.
    auto on = [this](const char* key) { return settings_->getBoolForKey(key, false); };
    if (on("tarvek1_startedGame") && on("tarvek2_startedGame") && on("tarvek3_startedGame"))
        unlockAchievement(0);
    if (settings_->getIntegerForKey("tvk_gameover", 0) >= 10) unlockAchievement(1);
    if (on("tarvek1_fouet") && on("tarvek1_knife") && on("tarvek1_batte") && on("tarvek1_tonneau"))
        unlockAchievement(4);
    if (settings_->getIntegerForKey("tarvek2_hurricane_kick", 0) >= 100) unlockAchievement(7);
}

}  // namespace menus
