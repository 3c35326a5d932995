#include "cocos2dx/common/menus/MenuServices.h"

#include <ctime>
#include <iostream>

#include "Emulator/boards/BoardHelpers.h"
#include "Emulator/boards/BootStatus.h"
#include "Emulator/boards/EmuTarvek.h"
#include "Emulator/boards/EmuTarvek2.h"
#include "Emulator/boards/EmuTarvek3.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/menus/SteamManager.h"
#include "cocos2dx/common/shell/AudioPlayer.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "platform/cocos2d/CCDirector.h"

namespace menus {

MenuServices& MenuServices::instance() {
    static MenuServices services;
    static const bool initialised = (services.reset(), true);
    (void)initialised;
    return services;
}

void MenuServices::reset() {
    commands = nullptr;
    hostTwoPlayer = [] { return emu::EmulatorHost::getInstance().twoPlayer(); };
    createBoard = [](int game) -> emu::EmulatorBase* {
        if (game == 0) return new emu::EmuTarvek();
        if (game == 1) return new emu::EmuTarvek2();
        return new emu::EmuTarvek3();
    };
    bootBoard = [](emu::EmulatorBase* driver, const std::string& name) {
        auto* command = new emu::EmulatorBootCmd(driver, name);
        if (emu::EmuCommandQueue* queue = MenuServices::instance().commands)
            queue->postAndWait(command);
        else
            emu::postEmulatorCommandAndWait(command);
    };
    bootError = emu::boardBootError;
    applyStartOptions = applyDefaultStartOptions;
    prepareHud = [] {};
    setGameMode = [](int) {};
    playEffect = [](const char* name) { shell::AudioPlayer::instance().playEffect(name); };
    wakeDisplay = [] {};
    seconds = [] { return static_cast<long long>(std::time(nullptr)); };
    resolution = [] {
        shell::ISettingsStore& settings = shell::settingsStore();
        cocos2d::CCSize win = cocos2d::CCDirector::sharedDirector()->getWinSize();
        return cocos2d::CCSize(static_cast<float>(settings.getIntegerForKey(
                                   "resolutionWidth", static_cast<int>(win.width))),
                               static_cast<float>(settings.getIntegerForKey(
                                   "resolutionHeight", static_cast<int>(win.height))));
    };
    steamStarted = [] { return SteamManager::instance().ready(); };
    runSteamCallbacks = [] { SteamAPI_RunCallbacks(); };
    mouseDelegate = nullptr;
    lastMousePosition = cocos2d::CCPoint(-1, -1);
}

void MenuServices::post(emu::EmuCommand* command) {
    if (commands)
        commands->post(command);
    else
        emu::postEmulatorCommand(command);
}

void BoardStartOptionsCmd::execute(emu::EmulatorHost& host) {
    MenuServices& services = MenuServices::instance();
    if (services.applyStartOptions) services.applyStartOptions(host, options);
}

namespace {

template <typename Board>
Board* currentBoard(emu::EmulatorHost& host, const char* what) {
    auto* board = dynamic_cast<Board*>(host.driver());
    if (board == nullptr) menuLog(std::string("game start: the current driver is not ") + what);
    return board;
}

}  // namespace

void applyDefaultStartOptions(emu::EmulatorHost& host, const BoardStartOptions& options) {
    if (options.game == 0) {
        auto* board = currentBoard<emu::EmuTarvek>(host, "the game-1 board");
        if (board == nullptr) return;
        board->vars().startPending = true;
        board->vars().arcadeMode = options.arcade;
        emu::stopEmulatorSoundChannels();
        board->vars().hdMusic = options.hdMusic;
        board->highScore = options.highScore;
    } else if (options.game == 1) {
        auto* board = currentBoard<emu::EmuTarvek2>(host, "the game-2 board");
        if (board == nullptr) return;
        board->vars().startPending = true;
        board->vars().arcadeMode = options.arcade;
        emu::stopEmulatorSoundChannels();
        board->vars().hdMusic = options.hdMusic;
    } else {
        auto* board = currentBoard<emu::EmuTarvek3>(host, "the game-3 board");
        if (board == nullptr) return;
        board->vars().startPending = true;
        board->vars().arcadeMode = options.arcade;
    }
}

void menuLog(const std::string& line) {
    std::cerr << "[menus] " << line << '\n';
}

}  // namespace menus
