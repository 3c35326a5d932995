// The test script of the game executable (start option --script, for testing
// only): a small line-based list of steps that the application runs frame by
// frame on the main thread. Keys are pushed into SDL's event queue, so they
// travel the same road as a player's keys (SDL event loop, window procedure,
// the engine's keyboard dispatcher); the script waits for named screens,
// saves screenshots and quits.
//
// One step a line; blank lines and lines starting with '#' are skipped:
//   wait FRAMES             let FRAMES frames pass
//   press KEY               key down on one frame, key up on the next (KEY is
//                           an SDL key name such as "Return", "Left Ctrl")
//   hold KEY                key down, kept down until a release step
//   release KEY             key up
//   screen NAME [FRAMES]    wait until the screen NAME is on top and takes
//                           keys; the run fails when FRAMES frames (default
//                           1800) pass first
//   match-frames N [FRAMES] wait until the online match has advanced N
//                           frames; the run fails when FRAMES frames
//                           (default 1800) pass first
//   screenshot FILE         save the window as PNG (a relative FILE names a
//                           file from the folder the game was started in,
//                           as --screenshot does)
//   quit                    end the game (so does the end of the script)
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The screens a script can wait for.
enum class ScriptScreen {
    kSplash,
    kTapToStart,
    kGameSelect,
    kGameSelectQuit,  // game select asking whether to quit
    kMainMenu,        // the main menu without its sign-in popup
    kSignInPopup,     // the main menu showing why online play is off
    kSelectMode,
    kMissionSelect,
    kPlayers,  // the number of players (also before key configuration)
    kSettings,
    kKeyConfiguration,
    kInGame,            // a game running, its layer taking the keys
    kPauseMenu,         // the in-game pause menu
    kQuitConfirm,       // the in-game quit confirmation
    kGameSelectError,   // game select showing why the chosen game could not start
    kWaitPopup,         // a game running, showing that it waits for the other player
    kDisconnectPopup,   // a game running, showing that the other player disconnected
    kOnlineSelect,      // the online mode choice (private lobby or public browser)
    kLobbyBrowser,      // the public lobby list
    kLobbyListed,       // the public lobby list with at least one lobby to join
    kPartyRoom,         // the lobby room without a message
    kPartyRoomFull,     // the lobby room with both players in it
    kPartyRoomMessage,  // the lobby room showing a message (an error, a disconnect)
};
inline constexpr int kScriptScreenCount = static_cast<int>(ScriptScreen::kPartyRoomMessage) + 1;

const char* scriptScreenName(ScriptScreen screen);
std::optional<ScriptScreen> scriptScreenFromName(std::string_view name);

struct ScriptStep {
    enum class Kind { kWait, kPress, kHold, kRelease, kScreen, kMatchFrames, kScreenshot, kQuit };
    Kind kind = Kind::kWait;
    int line = 0;
    // wait: the frames; screen and match-frames: the bound.
    int frames = 0;
    // match-frames: the frames the online match must have advanced.
    int matchFrames = 0;
    // press, hold, release: the SDL key code and the name it was given by.
    int key = 0;
    std::string keyName;
    ScriptScreen screen = ScriptScreen::kSplash;
    // screenshot: the file.
    std::string path;
};

inline constexpr int kDefaultScreenBound = 1800;

// Parses the script; on the first bad line returns nothing with `error`
// naming the line and what is wrong with it.
std::optional<std::vector<ScriptStep>> parseTestScript(std::istream& in, std::string& error);
std::optional<std::vector<ScriptStep>> loadTestScript(const std::string& path, std::string& error);
// Makes the screenshot files of relative names absolute, from `startFolder`
// (the game leaves the folder it was started in before the script runs).
void resolveScriptPaths(std::vector<ScriptStep>& steps, const std::filesystem::path& startFolder);

// Whether the screen is on top of the running scene and ready for keys.
bool scriptScreenOnTop(ScriptScreen screen);
// The name of the screen on top ("none" when no screen of the list is).
std::string scriptScreenNowOnTop();

// Runs the steps, one frame at a time.
class TestScriptRunner {
public:
    struct Actions {
        std::function<bool(int key, bool down)> pushKey;
        std::function<bool(ScriptScreen)> screenOnTop;
        std::function<std::string()> screenNowOnTop;
        // False with `why` set when the file cannot be written.
        std::function<bool(const std::string& path, std::string& why)> screenshot;
        // The frames the running online match has advanced (0 without one).
        std::function<int()> matchFrames;
    };
    enum class Status { kRunning, kFinished, kFailed };

    TestScriptRunner(std::vector<ScriptStep> steps, Actions actions);

    // Called once a frame; kFinished after a quit step or the last step,
    // kFailed with error() set when a step failed.
    Status runFrame();
    const std::string& error() const { return error_; }

private:
    Status fail(const ScriptStep& step, const std::string& what);

    std::vector<ScriptStep> steps_;
    Actions actions_;
    std::size_t next_ = 0;
    int framesInStep_ = 0;
    bool keyHeld_ = false;
    std::string error_;
};

}  // namespace app
