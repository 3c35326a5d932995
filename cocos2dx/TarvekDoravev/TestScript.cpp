/*
 * Decides which named screen is showing. It looks through the running scene's children for each
 * screen's menu layer, asks the keyboard dispatcher whether that layer is registered, then adds
 * the screen's own popup and state flags. The runner walks the parsed steps one call per frame.
 * Its state is the index of the next step, a frame count within the current step (reset when a
 * step completes), whether a press step's key is down, and the error text. The runner reaches
 * keys, screens, screenshots and match progress only through the Actions callbacks.
 */
#include "cocos2dx/TarvekDoravev/TestScript.h"

#include <utility>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/menus/EmuScene.h"
#include "cocos2dx/common/menus/GameSelect.h"
#include "cocos2dx/common/menus/KeyConfiguration.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/MissionSelect.h"
#include "cocos2dx/common/menus/SelectMode.h"
#include "cocos2dx/common/menus/Settings.h"
#include "cocos2dx/common/menus/SplashScreen.h"
#include "cocos2dx/common/menus/online/OnlineScreens.h"
#include "cocos2dx/common/shell/CCGameLayer.h"
#include "platform/cocos2d/cocos2d.h"

namespace app {

using namespace cocos2d;

namespace {

// The layer of the class among the running scene's children; null while a
// transition runs (the transition scene holds scenes, not layers).
template <typename Layer>
Layer* layerOnTop() {
    // With no director, every screen reads as not on top.
    if (!CCDirector::hasSharedDirector()) return nullptr;
    CCScene* scene = CCDirector::sharedDirector()->getRunningScene();
    if (scene == nullptr) return nullptr;
    // The first child of the class wins. A layer of a derived class also matches, since
    // dynamic_cast accepts subclasses.
    for (CCNode* child : scene->getChildren()) {
        if (auto* layer = dynamic_cast<Layer*>(child)) return layer;
    }
    return nullptr;
}

// A layer takes keys only while the keyboard dispatcher holds it as a delegate. Null fails without
// asking the dispatcher, which covers layerOnTop finding nothing.
bool takesKeys(CCKeyboardDelegate* delegate) {
    return delegate != nullptr &&
           CCDirector::sharedDirector()->getKeyboardDispatcher()->hasDelegate(delegate);
}

// A menu screen on top that takes keys.
template <typename Layer>
Layer* readyScreen() {
    Layer* layer = layerOnTop<Layer>();
    return takesKeys(layer) ? layer : nullptr;
}

}  // namespace

bool scriptScreenOnTop(ScriptScreen screen) {
    using namespace menus;
    switch (screen) {
        case ScriptScreen::kSplash:
            // The splash is the one screen that need not take keys: only its layer is looked for.
            return layerOnTop<SplashScreen>() != nullptr;
        case ScriptScreen::kTapToStart:
            return readyScreen<TapToStart>() != nullptr;
        case ScriptScreen::kGameSelect:
            // Game select with no popup is kGameSelect. With a popup, the boot error flag decides
            // between kGameSelectError and kGameSelectQuit.
            if (auto* games = readyScreen<TarvekDoravev_GameSelect>()) return !games->popupShown();
            return false;
        case ScriptScreen::kGameSelectQuit:
        case ScriptScreen::kGameSelectError: {
            auto* games = readyScreen<TarvekDoravev_GameSelect>();
            return games != nullptr && games->popupShown() &&
                   games->bootErrorShown() == (screen == ScriptScreen::kGameSelectError);
        }
        case ScriptScreen::kMainMenu:
        case ScriptScreen::kSignInPopup: {
            auto* menu = readyScreen<TarvekDoravev_MainMenu>();
            // The main menu must also report ready; its popup flag then decides between the bare
            // menu and the sign-in popup.
            return menu != nullptr && menu->ready() &&
                   menu->popupShown() == (screen == ScriptScreen::kSignInPopup);
        }
        case ScriptScreen::kSelectMode:
            return readyScreen<TarvekDoravev_SelectMode>() != nullptr;
        case ScriptScreen::kMissionSelect:
            return readyScreen<TarvekDoravev_MissionSelect>() != nullptr;
        case ScriptScreen::kPlayers:
            return readyScreen<TarvekDoravev_SelectNbPlayers>() != nullptr;
        case ScriptScreen::kSettings:
            return readyScreen<TarvekDoravev_Settings>() != nullptr;
        case ScriptScreen::kKeyConfiguration:
            return readyScreen<TarvekDoravev_KeyConfiguration>() != nullptr;
        case ScriptScreen::kInGame: {
            // The session has started: the pause key now reaches the game.
            const emu::EmulatorHost& host = emu::EmulatorHost::getInstance();
            // All of these must hold: the emulator scene is on top without its pause menu, the
            // game layer is registered for keys, and the host is in game mode, past its start and
            // not paused.
            auto* scene = layerOnTop<TarvekDoravev_EmuScene>();
            return scene != nullptr && !scene->pauseMenuShown() &&
                   takesKeys(layerOnTop<shell::CCGameLayer>()) &&
                   host.mode() == emu::EmulatorHost::kModeGame && !host.awaitingStart() &&
                   !host.isPaused();
        }
        case ScriptScreen::kWaitPopup:
        case ScriptScreen::kDisconnectPopup: {
            auto* scene = layerOnTop<TarvekDoravev_EmuScene>();
            // Both popups need the scene's popup shown in wait mode; the scene need not take keys.
            // A wait kind of 1 means the disconnect popup, and any other kind means the wait
            // popup.
            return scene != nullptr && scene->popupShown() && scene->waitMode() &&
                   (scene->waitKind() == 1) == (screen == ScriptScreen::kDisconnectPopup);
        }
        case ScriptScreen::kOnlineSelect:
            return readyScreen<TarvekDoravev_MultiplayerSelect>() != nullptr;
        case ScriptScreen::kLobbyBrowser:
        case ScriptScreen::kLobbyListed: {
            auto* browser = readyScreen<TarvekDoravev_MultiplayerLobby>();
            // The browser alone counts as kLobbyBrowser; kLobbyListed also needs the first row
            // enabled.
            return browser != nullptr &&
                   (screen == ScriptScreen::kLobbyBrowser || browser->rowEnabled(0));
        }
        case ScriptScreen::kPartyRoom:
        case ScriptScreen::kPartyRoomFull:
        case ScriptScreen::kPartyRoomMessage: {
            auto* room = readyScreen<TarvekDoravev_MultiplayerParty>();
            if (room == nullptr) return false;
            // A message popup counts whatever the member count. Without one, kPartyRoomFull needs
            // at least two members while kPartyRoom takes any count, so a full room matches both.
            if (screen == ScriptScreen::kPartyRoomMessage) return room->popupShown();
            return !room->popupShown() && (screen == ScriptScreen::kPartyRoom ||
                                           room->presenter().players().memberCount >= 2);
        }
        case ScriptScreen::kPauseMenu:
        case ScriptScreen::kQuitConfirm: {
            auto* scene = readyScreen<TarvekDoravev_EmuScene>();
            // Unlike the wait popups, these need the scene itself to take keys and be visible with
            // its pause menu shown. Quit confirm is a popup not in wait mode, which keeps the wait
            // popup from counting as it.
            if (scene == nullptr || !scene->pauseMenuShown() || !scene->isVisible()) return false;
            return screen == ScriptScreen::kPauseMenu ? !scene->popupShown()
                                                      : scene->popupShown() && !scene->waitMode();
        }
    }
    // Reached only for a value outside the enumerators.
    return false;
}

std::string scriptScreenNowOnTop() {
    // Screens are tried in enum order and the first match is named. Where two checks hold at once
    // (kLobbyBrowser and kLobbyListed, kPartyRoom and kPartyRoomFull), the earlier enumerator is
    // reported.
    for (int i = 0; i < kScriptScreenCount; ++i) {
        const auto screen = static_cast<ScriptScreen>(i);
        if (scriptScreenOnTop(screen)) return scriptScreenName(screen);
    }
    return "none";
}

TestScriptRunner::TestScriptRunner(std::vector<ScriptStep> steps, Actions actions)
    : steps_(std::move(steps)), actions_(std::move(actions)) {}

// Moving next_ past the last step leaves nothing to run, and the set error_ makes later calls
// return kFailed.
TestScriptRunner::Status TestScriptRunner::fail(const ScriptStep& step, const std::string& what) {
    error_ = "script line " + std::to_string(step.line) + ": " + what;
    next_ = steps_.size();
    return Status::kFailed;
}

TestScriptRunner::Status TestScriptRunner::runFrame() {
    // The error check comes first: after fail, next_ equals the step count, which would otherwise
    // read as kFinished.
    if (!error_.empty()) return Status::kFailed;
    if (next_ >= steps_.size()) return Status::kFinished;
    const ScriptStep& step = steps_[next_];
    bool done = true;
    switch (step.kind) {
        case ScriptStep::Kind::kWait:
            // Counting before comparing makes wait N last exactly N calls: with N = 3 the count
            // reaches 1, 2 and 3, and the step ends on the third call.
            done = ++framesInStep_ >= step.frames;
            break;
        case ScriptStep::Kind::kPress:
            // Down on this frame, up on the next.
            if (!actions_.pushKey(step.key, !keyHeld_))
                return fail(step, "the key " + step.keyName + " could not be sent");
            // The toggle happens only after a successful push. The first call sends down and
            // leaves done false; the second sends up and ends the step. A failed push leaves
            // keyHeld_ as it was.
            keyHeld_ = !keyHeld_;
            done = !keyHeld_;
            break;
        case ScriptStep::Kind::kHold:
        case ScriptStep::Kind::kRelease:
            // Hold and release each send one edge and end on the same call.
            if (!actions_.pushKey(step.key, step.kind == ScriptStep::Kind::kHold))
                return fail(step, "the key " + step.keyName + " could not be sent");
            break;
        case ScriptStep::Kind::kScreen:
            // The check comes before the count, so a screen already on top ends the step on its
            // first call. With the default bound of 1800, the run fails on the 1800th call that
            // still finds the screen absent.
            if (actions_.screenOnTop(step.screen)) break;
            if (++framesInStep_ >= step.frames)
                return fail(step, std::string("the screen ") + scriptScreenName(step.screen) +
                                      " was not on top after " + std::to_string(step.frames) +
                                      " frames (on top: " + actions_.screenNowOnTop() + ")");
            done = false;
            break;
        case ScriptStep::Kind::kMatchFrames: {
            // A missing matchFrames callback reads as 0 frames advanced, so the step waits out its
            // bound and fails.
            const int advanced = actions_.matchFrames ? actions_.matchFrames() : 0;
            if (advanced >= step.matchFrames) break;
            if (++framesInStep_ >= step.frames)
                return fail(step, "the online match had advanced " + std::to_string(advanced) +
                                      " of " + std::to_string(step.matchFrames) + " frames after " +
                                      std::to_string(step.frames) + " frames");
            done = false;
            break;
        }
        case ScriptStep::Kind::kScreenshot: {
            // Preset so the error text still has a reason when the callback fails without setting
            // one.
            std::string why = "reason unknown";
            if (!actions_.screenshot(step.path, why))
                return fail(step, "could not write the screenshot " + step.path + " (" + why + ")");
            break;
        }
        case ScriptStep::Kind::kQuit:
            // Quit ends the run at once, skipping any steps after it.
            next_ = steps_.size();
            return Status::kFinished;
    }
    // Only a completed step advances and resets the count, so the next step counts from 0.
    if (done) {
        ++next_;
        framesInStep_ = 0;
    }
    return Status::kRunning;
}

}  // namespace app
