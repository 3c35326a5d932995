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
// A newer cloud copy that the start could not write to the file (a full
// disk) is not replaced by the older file either: it stays until a start can
// take it.
#pragma once

#include <array>
#include <cstdint>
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
    // When the start could not take a newer cloud copy, and the settings file
    // has been written since, the file's time is set back before the copy's
    // so that the next start takes it: the session is ended after the
    // settings store's last write.
    ~StoreSession();
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    // Before the settings store first reads the file: takes a newer, sound
    // cloud copy into the file; when it cannot be written, says so once and
    // keeps it from being replaced at exit. `commandLine`: the process's
    // (read from the system when empty).
    void start(const std::string& commandLine = {});
    // Once the settings file has been read (after start): when it could not
    // be read, takes the cloud copy in its place and writes it to the local
    // file (true); when the file cannot take it (no copy of the damaged file
    // can be kept, the disk is full), the cloud values serve this session and
    // the cloud copy stays as it is until the file holds them. When the cloud
    // holds a copy that cannot be taken either, the settings stay the
    // defaults and finish leaves the cloud copy as it is. Each way is said in
    // one line of the game's log (and the terminal): where the unreadable
    // file is kept and what took its place.
    bool takeCloudSettings(shell::UserDefaultFile& settings);
    // After the application loop, once `settings` (the store that read the
    // settings file) is flushed: sends the settings file to the cloud when it
    // reads as a settings file and holds the values taken from the cloud;
    // otherwise says in one line why the cloud copy is left as it is. The
    // bytes checked are the bytes sent.
    void finish(shell::UserDefaultFile& settings);

    const std::array<menus::LeaderboardSlot, kLeaderboardCount>& leaderboards() const {
        return leaderboards_;
    }

private:
    void uploadSettings(shell::UserDefaultFile& settings);
    // See the destructor.
    void keepCloudCopyNewer();
    void stop();

    std::string settingsPath_;
    menus::SteamManager& steam_;
    std::array<menus::LeaderboardSlot, kLeaderboardCount> leaderboards_{};
    bool started_ = false;
    // The settings are defaults standing in for an unreadable file, and the
    // cloud holds a copy: it is not replaced.
    bool keepCloudSettings_ = false;
    // The session's store took the cloud copy in place of an unreadable file.
    bool adoptedCloudSettings_ = false;
    // The time (seconds since 1970) of a cloud copy that was newer than the
    // file and sound, but that the start could not write to the file: the
    // session runs on the older file, which does not go over the copy. 0
    // when there is none (a newer copy's time is past the file's, so above 0).
    int64_t newerCloudTime_ = 0;
};

}  // namespace app
