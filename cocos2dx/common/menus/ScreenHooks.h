// What the screens reach beyond the menus base: the music player, the volume,
// the emulator host's aspect state, the engine's bold text switch, and the
// peer library's client identifier and secret. Tests replace each piece.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cocos2d {
class CCScene;
}
namespace shell {
class BriskoCharDelegate;
}

namespace menus {

// The peer library's client identifier and secret of the game. They are
// settings, never part of the program: the environment ("TD_ZENTRA_CLIENT_ID",
// "TD_ZENTRA_CLIENT_SECRET") or, when either is missing there, the file
// "zentra_client.cfg" in the writable folder with the lines
// "client_id=<value>" and "client_secret=<value>".
struct ClientCredentials {
    std::string identifier;
    std::string secret;
    bool present() const { return !identifier.empty() && !secret.empty(); }
};

inline constexpr const char* kClientCredentialsFile = "zentra_client.cfg";
inline constexpr const char* kNoClientCredentials = "no client identifier or secret configured";

ClientCredentials readClientCredentials();

struct ScreenHooks {
    // Menu music (AudioPlayer::playMusic).
    std::function<void(const char* name, bool loop)> playMusic;
    // AudioPlayer::setVolumeLevel.
    std::function<void(int level)> setVolumeLevel;
    // The emulator host's aspect state, with its video settings marked changed.
    std::function<void(int state)> setHostAspectState;
    // The engine's bold text rendering (CCImage::enableBold).
    std::function<void(bool)> enableBold;
    // Ends the application (the game select's quit).
    std::function<void()> quitApplication;
    // GameHud::release.
    std::function<void()> releaseHud;
    // The version text formatted at start-up (shown while V is held).
    std::string versionText;
    // The online mode choice and the leaderboard (screens of online play).
    // The application sets these three; a build without online screens sets
    // them to make no scene (null), which the menus answer with a log line.
    std::function<cocos2d::CCScene*()> createMultiplayerSelect;
    std::function<cocos2d::CCScene*()> createLeaderboard;
    // The online lobby room (TarvekDoravev_MultiplayerParty).
    std::function<cocos2d::CCScene*()> createMultiplayerParty;
    // The attack-button combination filter of game 2, per player index (0 or
    // 1; -1 sets both).
    std::function<bool(int player)> comboFilter;
    std::function<void(int player, bool on)> setComboFilter;
    // Applies the global volume percentage to the music (5) and effects (6)
    // channels, under the audio mutex.
    std::function<void()> applyVolume;
    // The window manager: the display modes of the primary display (width,
    // height; none smaller than 800 x 600), a new window size, and the switch
    // between windowed and full screen.
    std::function<std::vector<std::pair<int, int>>()> listDisplayModes;
    std::function<void(int width, int height)> setResolution;
    std::function<void()> toggleFullScreen;
    // The emulator host's presentation values: linear filtering (2 on, 1 off),
    // scanline type, aspect state; the game layer's layout marked changed.
    std::function<void(int filtering, int scanlines, int aspect)> applyPresentation;
    // The emulator host's text-layout size.
    std::function<void(int width, int height)> setTextLayoutSize;
    // The window manager's character delegate slot (the text-entry item takes
    // it while editing).
    std::function<shell::BriskoCharDelegate*()> keyListener;
    std::function<void(shell::BriskoCharDelegate*)> setKeyListener;
    // AudioPlayer::stopAll.
    std::function<void()> stopAllAudio;
    // Where the credentials come from.
    std::function<ClientCredentials()> clientCredentials;

    static ScreenHooks& instance();
    // Puts every default back and clears the application's seams (the three
    // online screens).
    void reset();
    // The names of the seams that are not set.
    std::vector<std::string> unsetSeams() const;
};

}  // namespace menus
