// The store steps of the game's start and exit: start the Steam services,
// take the cloud copy of the settings file when it is newer, and find the
// nine leaderboards one after another; at exit, put the settings file back
// in the cloud, detach the leaderboard table, shut Steam down and free the
// achievement records.
//
// The cloud copy of the settings is the player's last good copy: when the
// local file cannot be read, the cloud copy is taken in its place; the
// defaults that replace an unreadable file never go to the cloud over a copy,
// and neither does a file that cannot be read or that never took the cloud's
// values (the damaged file stays in place while no copy of it can be kept).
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
    // file (true); when the file cannot take it (no copy of the damaged file
    // can be kept, the disk is full), the cloud values serve this session and
    // the cloud copy stays as it is until the file holds them. When the cloud
    // holds a copy that cannot be taken either, the settings stay the
    // defaults and finish leaves the cloud copy as it is. Each way is said in
    // one line of the game's log (and the terminal): where the unreadable
    // file is kept and what took its place. `settings` lives until finish.
    bool takeCloudSettings(shell::UserDefaultFile& settings);
    // After the application loop, once the settings are flushed: sends the
    // settings file to the cloud when it reads as a settings file and holds
    // the values taken from the cloud; otherwise says in one line why the
    // cloud copy is left as it is.
    void finish();

    const std::array<menus::LeaderboardSlot, kLeaderboardCount>& leaderboards() const {
        return leaderboards_;
    }

private:
    void uploadSettings();
    void stop();

    std::string settingsPath_;
    menus::SteamManager& steam_;
    std::array<menus::LeaderboardSlot, kLeaderboardCount> leaderboards_{};
    bool started_ = false;
    // The settings are defaults standing in for an unreadable file, and the
    // cloud holds a copy: it is not replaced.
    bool keepCloudSettings_ = false;
    // The store that took the cloud copy in place of an unreadable file.
    shell::UserDefaultFile* adopted_ = nullptr;
};

}  // namespace app
