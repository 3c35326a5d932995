// What the menus reach outside themselves, gathered in one process-wide
// object so that tests can replace each piece: the emulator command queue,
// the emulator host's two-player flag, the board drivers and their boot, the
// HUD and game-configuration hooks, sounds, the display wake-up, the Steam
// callbacks and the window manager's mouse delegate slot.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Emulator/runtime/Board.h"
#include "Emulator/runtime/EmuCommand.h"
#include "platform/cocos2d/CCGeometry.h"

namespace emu {
class EmulatorHost;
}  // namespace emu

namespace menus {

// Mouse input from the window procedure; bits are those of the Windows mouse
// messages (kMouseExtraButton1 is the first extra button).
class BriskoMouseDelegate {
public:
    virtual ~BriskoMouseDelegate() = default;
    virtual void onMouseMove(const cocos2d::CCPoint& position) { (void)position; }
    virtual void onMouseButtonsDown(unsigned int buttons) { (void)buttons; }
    virtual void onMouseButtonsUp(unsigned int buttons) { (void)buttons; }
};

constexpr unsigned int kMouseExtraButton1 = 0x20;

// The start options the game start gives the board of a game (0 to 2).
struct BoardStartOptions {
    int game = 0;
    bool arcade = true;
    bool hdMusic = true;
    int highScore = 20000;
};

struct MenuServices {
    // Where commands go; null means the process-wide queue.
    emu::EmuCommandQueue* commands = nullptr;
    // The emulator host's two-player flag.
    std::function<bool()> hostTwoPlayer;
    // A new board for game 0, 1 or 2; null when that board is not available.
    std::function<std::unique_ptr<emu::Board>(int game)> createBoard;
    // Hands the board to the emulator host, which boots it on the emulator
    // thread (destroying the board it ran before); returns when it has run.
    std::function<void(std::unique_ptr<emu::Board>, const std::string& name)> bootBoard;
    // After bootBoard: why the board it booted did not start (a ROM image
    // missing, short or unreadable, named with the size expected); empty when
    // it runs.
    std::function<std::string()> bootError;
    // The boot error of the board `host` runs: empty when it runs or when it
    // has none.
    static std::string bootErrorOf(const emu::EmulatorHost& host);
    // Runs on the emulator thread: gives the current driver its start options.
    std::function<void(emu::EmulatorHost&, const BoardStartOptions&)> applyStartOptions;
    // GameHud::init and GameHud::loadLayout.
    std::function<void()> prepareHud;
    // The game configuration's mode (8: two local players).
    std::function<void(int)> setGameMode;
    // Plays an interface effect.
    std::function<void(const char*)> playEffect;
    // Keeps the screen saver and the display's power saving away; the menus
    // call it at most every 50 s while they are drawn.
    std::function<void()> wakeDisplay;
    // Wall-clock seconds for the wake-up timer.
    std::function<long long()> seconds;
    // The chosen resolution (ScreenMetrics).
    std::function<cocos2d::CCSize()> resolution;
    // Steam: whether the API was started, and one run of its callbacks.
    std::function<bool()> steamStarted;
    std::function<void()> runSteamCallbacks;

    // The window manager's current mouse delegate and last mouse position
    // (window points). The application forwards the window's mouse events to
    // mouseDelegate and keeps lastMousePosition up to date.
    BriskoMouseDelegate* mouseDelegate = nullptr;
    cocos2d::CCPoint lastMousePosition{-1, -1};

    // The process-wide services with the game's defaults. prepareHud,
    // setGameMode and wakeDisplay have none: the application sets them once at
    // startup.
    static MenuServices& instance();
    // Puts every default back and clears the application's seams (tests).
    void reset();
    // The names of the seams that are not set.
    std::vector<std::string> unsetSeams() const;

    void post(std::unique_ptr<emu::EmuCommand> command);
};

// Posted by the game start: runs applyStartOptions on the emulator thread, so
// the board's record is only ever written by the thread that runs the board.
class BoardStartOptionsCmd final : public emu::EmuCommand {
public:
    explicit BoardStartOptionsCmd(const BoardStartOptions& options) : options(options) {}
    void execute(emu::EmulatorHost& host) override;
    BoardStartOptions options;
};

// Posted by the end of a game that set a new game-1 high score: the running
// board takes it as its top score (on the emulator thread).
class BoardTopScoreCmd final : public emu::EmuCommand {
public:
    explicit BoardTopScoreCmd(int score) : score(score) {}
    void execute(emu::EmulatorHost& host) override;
    int score;
};

// The default start options: the running board takes them when it is the
// board of options.game (a mismatch is logged and changes nothing).
void applyDefaultStartOptions(emu::EmulatorHost& host, const BoardStartOptions& options);

// The names of every unset seam of the menu services, the screen hooks and the
// in-game scene's hooks: the application refuses to start with any.
std::vector<std::string> unsetMenuSeams();

// The menus' log line: a warning, to the game's log and stderr (GameLog.h).
void menuLog(const std::string& line);
// A line that only tells what is so (nothing to act on): the game's log only.
void menuNotice(const std::string& line);

}  // namespace menus
