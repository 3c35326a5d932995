// The store steps of the game's start and exit: start the Steam services,
// take the cloud copy of the settings file when it is newer, and find the
// nine leaderboards one after another; at exit, put the settings file back
// in the cloud, detach the leaderboard table, shut Steam down and free the
// achievement records.
//
// The cloud copy of the settings is the player's last good copy: when the
// local file cannot be read, the cloud copy is taken in its place; the
// defaults that replace an unreadable file never go to the cloud over a copy.
#pragma once

#include <array>
#include <string>

#include "cocos2dx/common/menus/SteamManager.h"
#include "cocos2dx/common/shell/UserDefaultFile.h"

namespace app {

inline constexpr const char* kSettingsCloudName = "UserDefault.xml";

class StoreSession {
public:
    static constexpr int kLeaderboardCount = 9;

    // `settingsPath`: the local settings file.
    explicit StoreSession(std::string settingsPath,
                          menus::SteamManager& steam = menus::SteamManager::instance());
    // Without finish (an early return): Steam is shut down, nothing uploaded.
    ~StoreSession();
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    // Before the settings store first reads the file. `commandLine`: the
    // process's (read from the system when empty).
    void start(const std::string& commandLine = {});
    // Once the settings file has been read (after start): when it could not
    // be read, takes the cloud copy in its place and writes it to the local
    // file (true); when the cloud holds a copy that cannot be taken either,
    // the settings stay the defaults and finish leaves the cloud copy as it
    // is. Each way is said in one line of the game's log (and the terminal):
    // where the unreadable file is kept and what took its place.
    bool takeCloudSettings(shell::UserDefaultFile& settings);
    // After the application loop, once the settings are flushed.
    void finish();

    const std::array<menus::LeaderboardSlot, kLeaderboardCount>& leaderboards() const {
        return leaderboards_;
    }

private:
    void stop();

    std::string settingsPath_;
    menus::SteamManager& steam_;
    std::array<menus::LeaderboardSlot, kLeaderboardCount> leaderboards_{};
    bool started_ = false;
    // The settings are defaults standing in for an unreadable file, and the
    // cloud holds a copy: it is not replaced.
    bool keepCloudSettings_ = false;
};

}  // namespace app
