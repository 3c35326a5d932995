// The game's Steam services: starts the Steam session, keeps the user's Steam
// ID and the lobby a "+connect_lobby" start or an invitation names, copies
// files between the writable folder and the Steam cloud, and finds the
// game's leaderboards one after another so that scores can be uploaded.
//
// Main thread only: Steam's callbacks and call results are delivered by
// SteamAPI_RunCallbacks, which the menu layers call once per frame while the
// manager is ready.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/steam/steam_api.h"

namespace menus {

// One of the game's leaderboards: its name and the handle Steam gave it (0
// while not found).
struct LeaderboardSlot {
    const char* name = nullptr;
    SteamLeaderboard_t handle = 0;
};

class SteamManager {
public:
    static constexpr std::size_t kConnectLobbySize = 256;

    // The process-wide manager, created on first use.
    static SteamManager& instance();

    SteamManager();
    ~SteamManager();
    SteamManager(const SteamManager&) = delete;
    SteamManager& operator=(const SteamManager&) = delete;

    // Starts the Steam API and reads the process command line; ready when
    // Steam started. False (not ready) when it did not.
    bool init();
    // The same with the command line given as one text.
    bool init(const std::string& commandLine);
    // Not ready any more, no leaderboard table, Steam shut down.
    void shutdown();
    bool ready() const { return ready_; }

    CSteamID steamId() const { return steamId_; }
    // What followed "+connect" on the command line (empty when nothing).
    const std::string& connectText() const { return connect_; }
    // The lobby to join: from "+connect_lobby" or Steam's invitation.
    const char* connectLobby() const { return connectLobby_; }

    // Copies the cloud file to `localPath` when the cloud copy is strictly
    // newer than the local file and `accept` (when given) takes its bytes;
    // true when every byte was written. A copy `accept` turns away is not
    // written, so a damaged cloud copy never replaces a sound local file.
    // Why an accepted copy could not be written goes to `writeError` when
    // given (the caller says it with what follows from it), else to the log.
    bool downloadCloudFile(const std::string& cloudName, const std::string& localPath,
                           const std::function<bool(const std::string&)>& accept = {},
                           std::string* writeError = nullptr);
    // The whole cloud file, whatever its timestamp; false when Steam or the
    // cloud is off, the file is missing, too large or could not be read whole.
    bool readCloudFile(const std::string& cloudName, std::string& bytes);
    // Whether the cloud holds the file (false when Steam or the cloud is off).
    bool cloudFileExists(const std::string& cloudName);
    // When the cloud file was last written, in seconds since 1970; 0 when
    // Steam or the cloud is off or the file is missing.
    int64_t cloudFileTimestamp(const std::string& cloudName);
    // Copies the local file to the cloud when it fits the available quota.
    bool uploadCloudFile(const std::string& cloudName, const std::string& localPath);
    // Writes `bytes` as the cloud file when they fit the available quota: for
    // a caller that has read and checked the local file itself.
    bool writeCloudFile(const std::string& cloudName, std::string_view bytes);

    // The table the leaderboard lookups fill (owned by the caller, which
    // detaches it with clearLeaderboards before it goes).
    void setLeaderboards(LeaderboardSlot* entries, int count);
    void clearLeaderboards();
    bool hasLeaderboards() const { return leaderboards_ != nullptr && leaderboardCount_ > 0; }
    // The handle of entry `index`; 0 when there is no table, no such entry
    // or the board was not found.
    SteamLeaderboard_t leaderboardHandle(int index) const;
    int pendingLeaderboard() const { return pendingLeaderboard_; }

    // Looks up the first entry without a handle; each answer starts the next.
    void findNextLeaderboard();

private:
    void parseCommandLine(const std::string& commandLine);
    void onLeaderboardFindResult(LeaderboardFindResult_t* result, bool ioFailure);

    STEAM_CALLBACK(SteamManager, onAchievementStored, UserAchievementStored_t, achievementStored_);
    STEAM_CALLBACK(SteamManager, onOverlayActivated, GameOverlayActivated_t, overlayActivated_);
    STEAM_CALLBACK(SteamManager, onLobbyJoinRequested, GameLobbyJoinRequested_t,
                   lobbyJoinRequested_);
    CCallResult<SteamManager, LeaderboardFindResult_t> leaderboardFind_;

    bool ready_ = false;
    ISteamRemoteStorage* remoteStorage_ = nullptr;
    CSteamID steamId_;
    LeaderboardSlot* leaderboards_ = nullptr;
    int leaderboardCount_ = 0;
    int pendingLeaderboard_ = -1;
    std::string connect_;
    char connectLobby_[kConnectLobbySize] = {};
};

// The process command line, its arguments joined by blanks.
std::string processCommandLine();

}  // namespace menus
