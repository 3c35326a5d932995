/*
 * Fills the menus' hook table with defaults that call the audio player, window manager, screen
 * presentation, emulator host and engine, and reads the peer library's client credentials.
 * readClientCredentials takes the environment first and falls back to a key=value file in the
 * writable folder, keeping each environment value that is set. instance builds one table on first
 * use and runs reset before handing it out, so every default is in place for the first caller.
 * reset can be run again to put the defaults back after tests replace pieces. unsetSeams reports
 * the empty function slots, and right after reset these include the three online screen factories.
 */
#include "cocos2dx/common/menus/ScreenHooks.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "Emulator/runtime/EmulatorHost.h"
#include "cocos2dx/common/shell/AudioPlayer.h"
#include "cocos2dx/common/shell/GameConfig.h"
#include "cocos2dx/common/shell/GameHud.h"
#include "cocos2dx/common/shell/ScreenPresentation.h"
#include "cocos2dx/common/shell/WindowManager.h"
#include "platform/cocos2d/cocos2d.h"

namespace menus {

namespace {

// An unset variable and a variable set to an empty string both give an empty result, so callers
// cannot tell the two apart.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Strips spaces, tabs, carriage returns and newlines from both ends; an empty or all-blank string
// gives empty. Example: " ab \r" has begin 1 and end 2, so substr(1, 2) gives "ab".
std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

ClientCredentials readClientCredentials() {
    ClientCredentials credentials{environment("TD_ZENTRA_CLIENT_ID"),
                                  environment("TD_ZENTRA_CLIENT_SECRET")};
    // Only when both environment values are non-empty is the file skipped.
    if (credentials.present()) return credentials;
    std::string path =
        cocos2d::CCFileUtils::sharedFileUtils()->getWritablePath() + kClientCredentialsFile;
    std::ifstream in(path);
    // With no readable file the environment values come back as they are, possibly with one or
    // both fields empty.
    if (!in) return credentials;
    ClientCredentials fromFile;
    std::string line;
    // Lines without '=' are skipped. Each line is split at its first '=', so a value may itself
    // contain '='. Unknown keys are ignored, and a repeated key keeps its last value.
    while (std::getline(in, line)) {
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = trimmed(line.substr(0, equals));
        std::string value = trimmed(line.substr(equals + 1));
        if (key == "client_id")
            fromFile.identifier = value;
        else if (key == "client_secret")
            fromFile.secret = value;
    }
    // The environment's values win where given.
    if (!credentials.identifier.empty()) fromFile.identifier = credentials.identifier;
    if (!credentials.secret.empty()) fromFile.secret = credentials.secret;
    // The result may still lack a field, so callers check present(). Example: the environment has
    // only the identifier and the file has both; the identifier comes from the environment and the
    // secret from the file.
    return fromFile;
}

// The function-local static is built once, even with concurrent first calls, and reset fills it
// before any caller gets the reference.
ScreenHooks& ScreenHooks::instance() {
    static ScreenHooks hooks = [] {
        ScreenHooks h;
        h.reset();
        return h;
    }();
    return hooks;
}

// Each function slot is tested through its bool conversion, and an empty slot or one assigned
// nullptr counts as unset. versionText is a plain string and is not checked. Names come back in
// the fixed order below.
std::vector<std::string> ScreenHooks::unsetSeams() const {
    std::vector<std::string> unset;
    const auto check = [&unset](bool set, const char* name) {
        if (!set) unset.emplace_back(name);
    };
    check(static_cast<bool>(playMusic), "playMusic");
    check(static_cast<bool>(setVolumeLevel), "setVolumeLevel");
    check(static_cast<bool>(setHostAspectState), "setHostAspectState");
    check(static_cast<bool>(enableBold), "enableBold");
    check(static_cast<bool>(quitApplication), "quitApplication");
    check(static_cast<bool>(releaseHud), "releaseHud");
    check(static_cast<bool>(createMultiplayerSelect), "createMultiplayerSelect");
    check(static_cast<bool>(createLeaderboard), "createLeaderboard");
    check(static_cast<bool>(createMultiplayerParty), "createMultiplayerParty");
    check(static_cast<bool>(comboFilter), "comboFilter");
    check(static_cast<bool>(setComboFilter), "setComboFilter");
    check(static_cast<bool>(applyVolume), "applyVolume");
    check(static_cast<bool>(listDisplayModes), "listDisplayModes");
    check(static_cast<bool>(setResolution), "setResolution");
    check(static_cast<bool>(toggleFullScreen), "toggleFullScreen");
    check(static_cast<bool>(applyPresentation), "applyPresentation");
    check(static_cast<bool>(setTextLayoutSize), "setTextLayoutSize");
    check(static_cast<bool>(keyListener), "keyListener");
    check(static_cast<bool>(setKeyListener), "setKeyListener");
    check(static_cast<bool>(stopAllAudio), "stopAllAudio");
    check(static_cast<bool>(clientCredentials), "clientCredentials");
    return unset;
}

// Overwrites every slot, including any replacement a test installed.
void ScreenHooks::reset() {
    playMusic = [](const char* name, bool loop) {
        shell::AudioPlayer::instance().playMusic(name, loop);
    };
    setVolumeLevel = [](int level) { shell::AudioPlayer::instance().setVolumeLevel(level); };
    setHostAspectState = [](int state) {
        shell::ScreenPresentation& presentation = shell::ScreenPresentation::instance();
        presentation.aspectState = state;
        // Sets layoutChanged together with the state, as applyPresentation does.
        presentation.layoutChanged = true;
    };
    enableBold = [](bool on) { cocos2d::CCImage::enableBold(on); };
    quitApplication = [] { cocos2d::CCDirector::sharedDirector()->end(); };
    clientCredentials = [] { return readClientCredentials(); };
    releaseHud = [] { shell::GameHud::instance().release(); };
    versionText = shell::versionText();
    // These stay empty until the application assigns them, so unsetSeams lists them after every
    // reset.
    createMultiplayerSelect = nullptr;
    createLeaderboard = nullptr;
    createMultiplayerParty = nullptr;
    comboFilter = [](int player) {
        // An index outside 0 to 1 reads player 0. For example, -1 and 5 both return player 0's
        // setting.
        if (player < 0 || player > 1) player = 0;
        return emu::EmulatorHost::getInstance().inputRuleEnabled(player);
    };
    setComboFilter = [](int player, bool on) {
        emu::EmulatorHost& host = emu::EmulatorHost::getInstance();
        // Player 0 or 1 changes only that player. Any other value, such as -1, changes both.
        for (int p = 0; p < 2; ++p)
            if (player == p || player < 0 || player > 1) host.setInputRuleEnabled(p, on);
    };
    applyVolume = [] {
        shell::AudioPlayer& player = shell::AudioPlayer::instance();
        // Both channel volumes are applied while the audio mutex is held, so no other holder of
        // that mutex runs between the two updates.
        std::lock_guard lock(shell::AudioPlayer::audioMutex());
        player.applyChannelVolume(shell::AudioPlayer::kMenuMusicChannel);
        player.applyChannelVolume(shell::AudioPlayer::kEffectChannel);
    };
    listDisplayModes = [] {
        shell::WindowManager& windows = shell::WindowManager::instance();
        // The minimum size is set before listing, so the list that follows starts from 800 x 600.
        windows.setMinimumModeSize(800, 600);
        std::vector<std::pair<int, int>> modes;
        for (const shell::DisplayMode& mode : windows.listDisplayModes(true, false))
            modes.emplace_back(mode.width, mode.height);
        return modes;
    };
    setResolution = [](int width, int height) {
        shell::WindowManager::instance().setResolution(width, height);
    };
    toggleFullScreen = [] { shell::WindowManager::instance().toggleFullScreen(); };
    applyPresentation = [](int filtering, int scanlines, int aspect) {
        shell::ScreenPresentation& presentation = shell::ScreenPresentation::instance();
        // Filtering 2 turns linear filtering on and 1 turns it off. Any other value, such as 0,
        // leaves it as it was.
        if (filtering == 2) presentation.linearFiltering = true;
        if (filtering == 1) presentation.linearFiltering = false;
        presentation.setScanlineType(scanlines);
        presentation.aspectState = aspect;
        presentation.layoutChanged = true;
    };
    setTextLayoutSize = [](int width, int height) {
        shell::ScreenPresentation& presentation = shell::ScreenPresentation::instance();
        presentation.textLayoutWidth = width;
        presentation.textLayoutHeight = height;
    };
    keyListener = [] { return shell::WindowManager::instance().keyListener(); };
    setKeyListener = [](shell::BriskoCharDelegate* listener) {
        shell::WindowManager::instance().setKeyListener(listener);
    };
    stopAllAudio = [] { shell::AudioPlayer::instance().stopAll(); };
}

}  // namespace menus
