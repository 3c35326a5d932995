// The test script's text: its parser and the names of the screens it waits
// for (kept apart from the runner so that the parser builds without the menus).
#include <charconv>
#include <fstream>
#include <utility>

#include <SDL.h>

#include "cocos2dx/TarvekDoravev/TestScript.h"

namespace app {

namespace {

// Both lookups search this table linearly, so the entry order need not follow the enum. An
// enumerator missing here would read as "?" and could not be named in a script.
constexpr std::pair<ScriptScreen, const char*> kScreenNames[] = {
    {ScriptScreen::kSplash, "splash"},
    {ScriptScreen::kTapToStart, "tap-to-start"},
    {ScriptScreen::kGameSelect, "game-select"},
    {ScriptScreen::kGameSelectQuit, "game-select-quit"},
    {ScriptScreen::kGameSelectError, "game-select-error"},
    {ScriptScreen::kMainMenu, "main-menu"},
    {ScriptScreen::kSignInPopup, "sign-in-popup"},
    {ScriptScreen::kSelectMode, "select-mode"},
    {ScriptScreen::kMissionSelect, "mission-select"},
    {ScriptScreen::kPlayers, "players"},
    {ScriptScreen::kSettings, "settings"},
    {ScriptScreen::kKeyConfiguration, "key-configuration"},
    {ScriptScreen::kInGame, "in-game"},
    {ScriptScreen::kPauseMenu, "pause-menu"},
    {ScriptScreen::kQuitConfirm, "quit-confirm"},
    {ScriptScreen::kWaitPopup, "wait-popup"},
    {ScriptScreen::kDisconnectPopup, "disconnect-popup"},
    {ScriptScreen::kOnlineSelect, "online-select"},
    {ScriptScreen::kLobbyBrowser, "lobby-browser"},
    {ScriptScreen::kLobbyListed, "lobby-listed"},
    {ScriptScreen::kPartyRoom, "party-room"},
    {ScriptScreen::kPartyRoomFull, "party-room-full"},
    {ScriptScreen::kPartyRoomMessage, "party-room-message"},
};

// The same upper limit holds for wait counts, match-frames counts and both kinds of frame bound.
constexpr int kMaxFrames = 10000000;

std::string trimmed(std::string_view text) {
    // Spaces, tabs and carriage returns are stripped. Stripping the carriage return lets a line
    // ending in CR LF read like one ending in LF, since getline keeps the CR.
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

bool parseFrames(const std::string& text, int& out) {
    const char* end = text.data() + text.size();
    // from_chars must consume the whole text. "12x" stops at the x and fails, "+5" fails because
    // from_chars takes no plus sign, "-3" parses but fails the lower bound, and a value past int
    // range fails through ec.
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && ptr == end && out >= 1 && out <= kMaxFrames;
}

}  // namespace

const char* scriptScreenName(ScriptScreen screen) {
    for (const auto& [value, name] : kScreenNames) {
        if (value == screen) return name;
    }
    // Returned only for a value missing from the table.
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
    // Line numbers count every line read, blank and comment lines included, so they match the file
    // line by line.
    while (std::getline(in, text)) {
        ++lineNumber;
        const std::string line = trimmed(text);
        // '#' starts a comment only as the first character after trimming; a '#' later on a line
        // belongs to the step.
        if (line.empty() || line[0] == '#') continue;
        // The step word ends at the first space or tab. The trimmed remainder is the argument,
        // which may itself hold spaces, such as the key name "Left Ctrl" or a file name.
        const std::size_t space = line.find_first_of(" \t");
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : trimmed(line.substr(space));
        // Sets the error and yields nullopt, which each return converts to an empty optional;
        // parsing stops at the first bad line.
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
        } else if (word == "press" || word == "hold" || word == "release") {
            step.kind = word == "press"  ? ScriptStep::Kind::kPress
                        : word == "hold" ? ScriptStep::Kind::kHold
                                         : ScriptStep::Kind::kRelease;
            if (rest.empty()) return bad(word + " needs a key name");
            // SDL gives SDLK_UNKNOWN for a name it does not know, and that value is rejected
            // below.
            step.key = static_cast<int>(SDL_GetKeyFromName(rest.c_str()));
            if (step.key == SDLK_UNKNOWN) return bad("unknown key '" + rest + "'");
            step.keyName = rest;
        } else if (word == "screen") {
            step.kind = ScriptStep::Kind::kScreen;
            // The screen name is the argument's first word, and the bound is the trimmed
            // remainder; with no remainder, the default stays.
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
        } else if (word == "match-frames") {
            step.kind = ScriptStep::Kind::kMatchFrames;
            const std::size_t gap = rest.find_first_of(" \t");
            const std::string count = rest.substr(0, gap);
            const std::string bound = gap == std::string::npos ? "" : trimmed(rest.substr(gap));
            if (!parseFrames(count, step.matchFrames))
                return bad("match-frames needs a number of frames from 1 to " +
                           std::to_string(kMaxFrames) + ", not '" + count + "'");
            // Set before the optional bound is parsed, so an absent bound keeps 1800; a bound that
            // is present but bad fails the whole parse.
            step.frames = kDefaultScreenBound;
            if (!bound.empty() && !parseFrames(bound, step.frames))
                return bad("the frame bound of match-frames must be a number from 1 to " +
                           std::to_string(kMaxFrames) + ", not '" + bound + "'");
        } else if (word == "screenshot") {
            step.kind = ScriptStep::Kind::kScreenshot;
            if (rest.empty()) return bad("screenshot needs a file");
            // The path is kept as written; resolveScriptPaths makes a relative one absolute later.
            step.path = rest;
        } else if (word == "quit") {
            step.kind = ScriptStep::Kind::kQuit;
            // Quit must stand alone on its line.
            if (!rest.empty()) return bad("quit takes nothing after it");
        } else {
            return bad("unknown step '" + word + "'");
        }
        steps.push_back(std::move(step));
    }
    // bad() means a read failed, not merely end of file or a missing final newline. A failed read
    // rejects the whole script instead of running the steps read so far.
    if (in.bad()) {
        error = "the script could not be read";
        return std::nullopt;
    }
    return steps;
}

std::optional<std::vector<ScriptStep>> loadTestScript(const std::string& path, std::string& error) {
    std::ifstream in(path);
    // An open failure names the path in its own message. Parse errors get the path put in front,
    // as "path: script line N: ...".
    if (!in) {
        error = "cannot read the script " + path;
        return std::nullopt;
    }
    std::optional<std::vector<ScriptStep>> steps = parseTestScript(in, error);
    if (!steps) error = path + ": " + error;
    return steps;
}

void resolveScriptPaths(std::vector<ScriptStep>& steps, const std::filesystem::path& startFolder) {
    for (ScriptStep& step : steps) {
        // Only screenshot steps hold paths. Under operator/, an absolute step.path replaces
        // startFolder, so it is kept as given. lexically_normal folds . and .. without touching
        // the disk: "/start" with "shots/../a.png" gives "/start/a.png".
        if (step.kind == ScriptStep::Kind::kScreenshot)
            step.path = (startFolder / step.path).lexically_normal().string();
    }
}

}  // namespace app
