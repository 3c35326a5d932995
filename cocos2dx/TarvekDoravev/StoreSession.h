// The store steps of the game's start and exit: start the Steam services,
// take the cloud copy of the settings file when it is newer, and find the
// nine leaderboards one after another; at exit, put the settings file back
// in the cloud, detach the leaderboard table, shut Steam down and free the
// achievement records.
#pragma once

#include <array>
#include <string>

#include "cocos2dx/common/menus/SteamManager.h"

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
};

}  // namespace app
