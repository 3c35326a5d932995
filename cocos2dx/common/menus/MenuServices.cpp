/*
 * Holds the process-wide menu services, whose std::function seams default to the real emulator
 * host, board factory, audio player, settings store, director and Steam, and defines the commands
 * that carry start options and top scores to the emulator thread. instance() builds the object and
 * runs reset() once to fill the defaults; tests call reset() again to restore them. unsetSeams and
 * unsetMenuSeams report which seams are still empty, so prepareHud, setGameMode and wakeDisplay,
 * which reset leaves null, are reported until the application sets them. post and the default
 * bootBoard send commands to the injected queue when commands is set, and to the process-wide
 * queue otherwise.
 */
#include "cocos2dx/common/menus/MenuServices.h"

#include <ctime>

#include "Emulator/boards/BoardFactory.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/menus/EmuScene.h"
#include "cocos2dx/common/menus/ScreenHooks.h"
#include "cocos2dx/common/menus/SteamManager.h"
#include "cocos2dx/common/shell/AudioPlayer.h"
#include "cocos2dx/common/shell/GameLog.h"
#include "cocos2dx/common/shell/SettingsStore.h"
#include "platform/cocos2d/CCDirector.h"

namespace menus {

MenuServices& MenuServices::instance() {
    static MenuServices services;
    // The comma expression runs reset() only on the first call, as part of the function-local
    // static's initialisation; later calls return the object as it is, with whatever seams have
    // been replaced since.
    static const bool initialised = (services.reset(), true);
    (void)initialised;
    return services;
}

std::string MenuServices::bootErrorOf(const emu::EmulatorHost& host) {
    // The menus post the boot and wait for it, so the board cannot change
    // under this read.
    const emu::Board* board = host.driver();
    // Both a running board and a missing driver give an empty string, so a stale error is never
    // reported for a board that is running.
    return board != nullptr && !board->isRunning() ? board->bootError() : std::string();
}

void MenuServices::reset() {
    commands = nullptr;
    hostTwoPlayer = [] { return emu::EmulatorHost::getInstance().twoPlayer(); };
    createBoard = [](int game) { return emu::makeBoard(game); };
    bootBoard = [](std::unique_ptr<emu::Board> board, const std::string& name) {
        auto command = std::make_unique<emu::EmulatorBootCmd>(std::move(board), name);
        // commands is read when the boot happens, not when reset runs, so a queue set after reset
        // is still used.
        if (emu::EmuCommandQueue* queue = MenuServices::instance().commands)
            queue->postAndWait(std::move(command));
        else
            emu::postEmulatorCommandAndWait(std::move(command));
    };
    bootError = [] { return bootErrorOf(emu::EmulatorHost::getInstance()); };
    applyStartOptions = applyDefaultStartOptions;
    // These have no default: prepareHud, setGameMode and wakeDisplay stay reported by unsetSeams
    // until the application sets them, and a null mouseDelegate means no delegate.
    prepareHud = nullptr;
    setGameMode = nullptr;
    playEffect = [](const char* name) { shell::AudioPlayer::instance().playEffect(name); };
    wakeDisplay = nullptr;
    seconds = [] { return static_cast<long long>(std::time(nullptr)); };
    resolution = [] {
        shell::ISettingsStore& settings = shell::settingsStore();
        cocos2d::CCSize win = cocos2d::CCDirector::sharedDirector()->getWinSize();
        // Each key falls back to the window size on its own: with no stored keys and a 1280x720
        // window the result is 1280x720, and with only resolutionWidth set to 1920 it is 1920x720.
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

// commands and mouseDelegate are not checked because null is a valid value for both.
std::vector<std::string> MenuServices::unsetSeams() const {
    std::vector<std::string> unset;
    const auto check = [&unset](bool set, const char* name) {
        if (!set) unset.emplace_back(name);
    };
    check(static_cast<bool>(hostTwoPlayer), "hostTwoPlayer");
    check(static_cast<bool>(createBoard), "createBoard");
    check(static_cast<bool>(bootBoard), "bootBoard");
    check(static_cast<bool>(bootError), "bootError");
    check(static_cast<bool>(applyStartOptions), "applyStartOptions");
    check(static_cast<bool>(prepareHud), "prepareHud");
    check(static_cast<bool>(setGameMode), "setGameMode");
    check(static_cast<bool>(playEffect), "playEffect");
    check(static_cast<bool>(wakeDisplay), "wakeDisplay");
    check(static_cast<bool>(seconds), "seconds");
    check(static_cast<bool>(resolution), "resolution");
    check(static_cast<bool>(steamStarted), "steamStarted");
    check(static_cast<bool>(runSteamCallbacks), "runSteamCallbacks");
    return unset;
}

std::vector<std::string> unsetMenuSeams() {
    std::vector<std::string> unset;
    for (const std::string& name : MenuServices::instance().unsetSeams())
        unset.push_back("menu services: " + name);
    for (const std::string& name : ScreenHooks::instance().unsetSeams())
        unset.push_back("screen hooks: " + name);
    for (const std::string& name : EmuSceneHooks::instance().unsetSeams())
        unset.push_back("in-game scene hooks: " + name);
    return unset;
}

void MenuServices::post(std::unique_ptr<emu::EmuCommand> command) {
    if (commands)
        commands->post(std::move(command));
    else
        emu::postEmulatorCommand(std::move(command));
}

void BoardStartOptionsCmd::execute(emu::EmulatorHost& host) {
    MenuServices& services = MenuServices::instance();
    // A test may clear applyStartOptions; in that case the command does nothing.
    if (services.applyStartOptions) services.applyStartOptions(host, options);
}

void BoardTopScoreCmd::execute(emu::EmulatorHost& host) {
    if (emu::Board* board = host.driver()) board->setTopScore(score);
}

void applyDefaultStartOptions(emu::EmulatorHost& host, const BoardStartOptions& options) {
    const emu::BoardInfo* info = emu::boardByIndex(options.game);
    emu::Board* board = host.driver();
    // The options only apply when the running board's game code matches the table entry for
    // options.game. The log shows the game 1-based, so a mismatch for game 0 reads "game-1".
    if (info == nullptr || board == nullptr || board->gameCode() != info->gameCode) {
        menuLog("game start: the current driver is not the game-" +
                std::to_string(options.game + 1) + " board");
        return;
    }
    // Only the three option fields are copied into the emulator's own type; game is not copied
    // because the board was already matched above.
    emu::BoardStartOptions start;
    start.arcade = options.arcade;
    start.hdMusic = options.hdMusic;
    start.highScore = options.highScore;
    board->applyStartOptions(start);
}

void menuLog(const std::string& line) {
    shell::logWarning("[menus] " + line);
}

void menuNotice(const std::string& line) {
    shell::logNotice("[menus] " + line);
}

}  // namespace menus
