#include "cocos2dx/TarvekDoravev/TestScript.h"

#include <charconv>
#include <fstream>
#include <utility>

#include <SDL.h>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/menus/EmuScene.h"
#include "cocos2dx/common/menus/GameSelect.h"
#include "cocos2dx/common/menus/KeyConfiguration.h"
#include "cocos2dx/common/menus/MainMenu.h"
#include "cocos2dx/common/menus/MissionSelect.h"
#include "cocos2dx/common/menus/SelectMode.h"
#include "cocos2dx/common/menus/Settings.h"
#include "cocos2dx/common/menus/SplashScreen.h"
#include "cocos2dx/common/shell/CCGameLayer.h"
#include "platform/cocos2d/cocos2d.h"

namespace app {

using namespace cocos2d;

namespace {

constexpr std::pair<ScriptScreen, const char*> kScreenNames[] = {
    {ScriptScreen::kSplash, "splash"},
    {ScriptScreen::kTapToStart, "tap-to-start"},
    {ScriptScreen::kGameSelect, "game-select"},
    {ScriptScreen::kGameSelectQuit, "game-select-quit"},
    {ScriptScreen::kMainMenu, "main-menu"},
    {ScriptScreen::kSignInPopup, "sign-in-popup"},
    {ScriptScreen::kSelectMode, "select-mode"},
    {ScriptScreen::kPlayers, "players"},
    {ScriptScreen::kSettings, "settings"},
    {ScriptScreen::kKeyConfiguration, "key-configuration"},
    {ScriptScreen::kInGame, "in-game"},
    {ScriptScreen::kPauseMenu, "pause-menu"},
    {ScriptScreen::kQuitConfirm, "quit-confirm"},
};

constexpr int kMaxFrames = 10000000;

std::string trimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

bool parseFrames(const std::string& text, int& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && ptr == end && out >= 1 && out <= kMaxFrames;
}

// The layer of the class among the running scene's children; null while a
// transition runs (the transition scene holds scenes, not layers).
template <typename Layer>
Layer* layerOnTop() {
    if (!CCDirector::hasSharedDirector()) return nullptr;
    CCScene* scene = CCDirector::sharedDirector()->getRunningScene();
    if (scene == nullptr) return nullptr;
    for (CCNode* child : scene->getChildren()) {
        if (auto* layer = dynamic_cast<Layer*>(child)) return layer;
    }
    return nullptr;
}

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

const char* scriptScreenName(ScriptScreen screen) {
    for (const auto& [value, name] : kScreenNames) {
        if (value == screen) return name;
    }
    return "?";
}

std::optional<ScriptScreen> scriptScreenFromName(std::string_view name) {
    for (const auto& [value, text] : kScreenNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

std::optional<std::vector<ScriptStep>> parseTestScript(std::istream& in, std::string& error) {
    std::vector<ScriptStep> steps;
    std::string text;
    int lineNumber = 0;
    while (std::getline(in, text)) {
        ++lineNumber;
        const std::string line = trimmed(text);
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.find_first_of(" \t");
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : trimmed(line.substr(space));
        auto bad = [&](const std::string& why) {
            error = "script line " + std::to_string(lineNumber) + ": " + why;
            return std::nullopt;
        };
        ScriptStep step;
        step.line = lineNumber;
        if (word == "wait") {
            step.kind = ScriptStep::Kind::kWait;
            if (!parseFrames(rest, step.frames))
                return bad("wait needs a number of frames from 1 to " + std::to_string(kMaxFrames) +
                           ", not '" + rest + "'");
        } else if (word == "press") {
            step.kind = ScriptStep::Kind::kPress;
            if (rest.empty()) return bad("press needs a key name");
            step.key = static_cast<int>(SDL_GetKeyFromName(rest.c_str()));
            if (step.key == SDLK_UNKNOWN) return bad("unknown key '" + rest + "'");
            step.keyName = rest;
        } else if (word == "screen") {
            step.kind = ScriptStep::Kind::kScreen;
            const std::size_t gap = rest.find_first_of(" \t");
            const std::string name = rest.substr(0, gap);
            const std::string bound = gap == std::string::npos ? "" : trimmed(rest.substr(gap));
            const std::optional<ScriptScreen> screen = scriptScreenFromName(name);
            if (!screen) return bad("unknown screen '" + name + "'");
            step.screen = *screen;
            step.frames = kDefaultScreenBound;
            if (!bound.empty() && !parseFrames(bound, step.frames))
                return bad("the frame bound of screen must be a number from 1 to " +
                           std::to_string(kMaxFrames) + ", not '" + bound + "'");
        } else if (word == "screenshot") {
            step.kind = ScriptStep::Kind::kScreenshot;
            if (rest.empty()) return bad("screenshot needs a file");
            step.path = rest;
        } else if (word == "quit") {
            step.kind = ScriptStep::Kind::kQuit;
            if (!rest.empty()) return bad("quit takes nothing after it");
        } else {
            return bad("unknown step '" + word + "'");
        }
        steps.push_back(std::move(step));
    }
    if (in.bad()) {
        error = "the script could not be read";
        return std::nullopt;
    }
    return steps;
}

std::optional<std::vector<ScriptStep>> loadTestScript(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the script " + path;
        return std::nullopt;
    }
    std::optional<std::vector<ScriptStep>> steps = parseTestScript(in, error);
    if (!steps) error = path + ": " + error;
    return steps;
}

bool scriptScreenOnTop(ScriptScreen screen) {
    using namespace menus;
    switch (screen) {
        case ScriptScreen::kSplash:
            return layerOnTop<SplashScreen>() != nullptr;
        case ScriptScreen::kTapToStart:
            return readyScreen<TapToStart>() != nullptr;
        case ScriptScreen::kGameSelect:
        case ScriptScreen::kGameSelectQuit: {
            auto* games = readyScreen<TarvekDoravev_GameSelect>();
            return games != nullptr &&
                   games->popupShown() == (screen == ScriptScreen::kGameSelectQuit);
        }
        case ScriptScreen::kMainMenu:
        case ScriptScreen::kSignInPopup: {
            auto* menu = readyScreen<TarvekDoravev_MainMenu>();
            return menu != nullptr && menu->ready() &&
                   menu->popupShown() == (screen == ScriptScreen::kSignInPopup);
        }
        case ScriptScreen::kSelectMode:
            return readyScreen<TarvekDoravev_SelectMode>() != nullptr;
        case ScriptScreen::kPlayers:
            return readyScreen<TarvekDoravev_SelectNbPlayers>() != nullptr;
        case ScriptScreen::kSettings:
            return readyScreen<TarvekDoravev_Settings>() != nullptr;
        case ScriptScreen::kKeyConfiguration:
            return readyScreen<TarvekDoravev_KeyConfiguration>() != nullptr;
        case ScriptScreen::kInGame: {
            // The session has started: the pause key now reaches the game.
            const emu::EmulatorHost& host = emu::EmulatorHost::getInstance();
            auto* scene = layerOnTop<TarvekDoravev_EmuScene>();
            return scene != nullptr && !scene->pauseMenuShown() &&
                   takesKeys(layerOnTop<shell::CCGameLayer>()) &&
                   host.mode() == emu::EmulatorHost::kModeGame && !host.awaitingStart() &&
                   !host.isPaused();
        }
        case ScriptScreen::kPauseMenu:
        case ScriptScreen::kQuitConfirm: {
            auto* scene = readyScreen<TarvekDoravev_EmuScene>();
            if (scene == nullptr || !scene->pauseMenuShown() || !scene->isVisible()) return false;
            return screen == ScriptScreen::kPauseMenu ? !scene->popupShown()
                                                      : scene->popupShown() && !scene->waitMode();
        }
    }
    return false;
}

std::string scriptScreenNowOnTop() {
    for (const auto& [screen, name] : kScreenNames) {
        if (scriptScreenOnTop(screen)) return name;
    }
    return "none";
}

TestScriptRunner::TestScriptRunner(std::vector<ScriptStep> steps, Actions actions)
    : steps_(std::move(steps)), actions_(std::move(actions)) {}

TestScriptRunner::Status TestScriptRunner::fail(const ScriptStep& step, const std::string& what) {
    error_ = "script line " + std::to_string(step.line) + ": " + what;
    next_ = steps_.size();
    return Status::kFailed;
}

TestScriptRunner::Status TestScriptRunner::runFrame() {
    if (!error_.empty()) return Status::kFailed;
    if (next_ >= steps_.size()) return Status::kFinished;
    const ScriptStep& step = steps_[next_];
    bool done = true;
    switch (step.kind) {
        case ScriptStep::Kind::kWait:
            done = ++framesInStep_ >= step.frames;
            break;
        case ScriptStep::Kind::kPress:
            // Down on this frame, up on the next.
            if (!actions_.pushKey(step.key, !keyHeld_))
                return fail(step, "the key " + step.keyName + " could not be sent");
            keyHeld_ = !keyHeld_;
            done = !keyHeld_;
            break;
        case ScriptStep::Kind::kScreen:
            if (actions_.screenOnTop(step.screen)) break;
            if (++framesInStep_ >= step.frames)
                return fail(step, std::string("the screen ") + scriptScreenName(step.screen) +
                                      " was not on top after " + std::to_string(step.frames) +
                                      " frames (on top: " + actions_.screenNowOnTop() + ")");
            done = false;
            break;
        case ScriptStep::Kind::kScreenshot:
            if (!actions_.screenshot(step.path))
                return fail(step, "could not write the screenshot " + step.path);
            break;
        case ScriptStep::Kind::kQuit:
            next_ = steps_.size();
            return Status::kFinished;
    }
    if (done) {
        ++next_;
        framesInStep_ = 0;
    }
    return Status::kRunning;
}

}  // namespace app
