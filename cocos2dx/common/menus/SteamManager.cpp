/*
 * Wraps the Steam API in one process-wide manager. init runs once, caching the user id and remote
 * storage and reading "+connect" and "+connect_lobby" from the process command line; ready_ gates
 * every cloud call afterwards. Cloud reads, downloads and writes require cloud saving to be on for
 * both account and app and cap file sizes; downloads happen only when the cloud copy is newer and
 * go through an atomic write. Leaderboards are looked up one at a time from a caller-owned table,
 * each result chaining the next lookup, and the first failure ends the chain.
 */
#include "cocos2dx/common/menus/SteamManager.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "cocos2dx/common/menus/MenuServices.h"
#include "platform/cocos2d/CCFileUtils.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/WholeFile.h"

namespace menus {
namespace {

// A cloud file larger than this is not taken into memory.
constexpr int32 kMaxCloudFileBytes = 64 << 20;

// sizeof counts the terminating NUL, so sizeof(kConnect) is 9 and skips the word plus one
// separator.
constexpr const char kConnect[] = "+connect";
constexpr const char kConnectLobby[] = "+connect_lobby";

void warningHook(int severity, const char* text) {
    // Severity 0 is logged as a message and any other as a warning; a null text logs as empty.
    menuLog(std::string("Steam ") + (severity == 0 ? "message: " : "warning: ") +
            (text != nullptr ? text : ""));
}

// Modification time in seconds since 1970; 0 when the file cannot be examined.
int64_t localTimestamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<int64_t>(info.st_mtime);
}

bool cloudUsable(ISteamRemoteStorage* storage) {
    // Both the account and the app setting must be on.
    return storage != nullptr && storage->IsCloudEnabledForAccount() &&
           storage->IsCloudEnabledForApp();
}

}  // namespace

SteamManager& SteamManager::instance() {
    // Built on first use and destroyed at program exit.
    static SteamManager manager;
    return manager;
}

// The three callback members register this object for achievement-stored, overlay and lobby-join
// events for its whole lifetime.
SteamManager::SteamManager()
    : achievementStored_(this, &SteamManager::onAchievementStored),
      overlayActivated_(this, &SteamManager::onOverlayActivated),
      lobbyJoinRequested_(this, &SteamManager::onLobbyJoinRequested) {}

SteamManager::~SteamManager() = default;

bool SteamManager::init() {
    return init(processCommandLine());
}

bool SteamManager::init(const std::string& commandLine) {
    // A second call after success changes nothing, including the parsed command line.
    if (ready_) return true;
    if (!SteamAPI_Init()) {
        menuLog("Steam is not available: online services, cloud copies and leaderboards are off");
        // On failure ready_ stays false, so a later call tries again.
        return false;
    }
    if (ISteamClient* client = SteamClient()) client->SetWarningMessageHook(warningHook);
    if (ISteamUser* user = SteamUser()) steamId_ = user->GetSteamID();
    if (ISteamUtils* utils = SteamUtils())
        utils->SetOverlayNotificationPosition(k_EPositionTopRight);
    parseCommandLine(commandLine);
    remoteStorage_ = SteamRemoteStorage();
    ready_ = true;
    return true;
}

void SteamManager::shutdown() {
    // The pending lookup and the table are dropped even if init never succeeded, so no result is
    // stored after shutdown.
    leaderboardFind_.Cancel();
    clearLeaderboards();
    if (!ready_) return;
    ready_ = false;
    remoteStorage_ = nullptr;
    SteamAPI_Shutdown();
}

void SteamManager::parseCommandLine(const std::string& commandLine) {
    // Both values are cleared first, so an argument missing from this command line leaves them
    // empty.
    connect_.clear();
    connectLobby_[0] = '\0';
    // "+connect" and one separator, then the text.
    std::size_t at = commandLine.find(kConnect);
    if (at != std::string::npos && commandLine.size() > at + sizeof(kConnect))
        connect_ = commandLine.substr(at + sizeof(kConnect));
    at = commandLine.find(kConnectLobby);
    if (at != std::string::npos && commandLine.size() > at + sizeof(kConnectLobby)) {
        // Cut to the text's size: a longer argument never runs past it.
        const std::string lobby = commandLine.substr(at + sizeof(kConnectLobby));
        // snprintf cuts the copy to the buffer and always terminates it.
        std::snprintf(connectLobby_, sizeof(connectLobby_), "%s", lobby.c_str());
    }
}

void SteamManager::onAchievementStored(UserAchievementStored_t*) {}

void SteamManager::onOverlayActivated(GameOverlayActivated_t*) {}

void SteamManager::onLobbyJoinRequested(GameLobbyJoinRequested_t* request) {
    if (request == nullptr) return;
    // A join request replaces any lobby taken from the command line, written as the lobby id in
    // decimal.
    std::snprintf(connectLobby_, sizeof(connectLobby_), "%" PRId64,
                  static_cast<int64_t>(request->m_steamIDLobby.ConvertToUint64()));
}

bool SteamManager::cloudFileExists(const std::string& cloudName) {
    // False whenever the manager is not ready or cloud saving is off, so it also gates every later
    // use of remoteStorage_ by its callers.
    return ready_ && cloudUsable(remoteStorage_) && remoteStorage_->FileExists(cloudName.c_str());
}

bool SteamManager::readCloudFile(const std::string& cloudName, std::string& bytes) {
    if (!cloudFileExists(cloudName)) return false;
    const int32 size = remoteStorage_->GetFileSize(cloudName.c_str());
    // Negative sizes and sizes above 64 MiB (67,108,864 bytes) are refused before any memory is
    // taken.
    if (size < 0 || size > kMaxCloudFileBytes) {
        menuLog("cloud copy of " + cloudName + " has an unusable size; not read");
        return false;
    }
    bytes.assign(static_cast<std::size_t>(size), '\0');
    // An empty file returns true with empty bytes without calling FileRead; a short read fails.
    if (size > 0 && remoteStorage_->FileRead(cloudName.c_str(), bytes.data(), size) != size) {
        menuLog("cloud copy of " + cloudName + " could not be read whole");
        return false;
    }
    return true;
}

bool SteamManager::downloadCloudFile(const std::string& cloudName, const std::string& localPath,
                                     const std::function<bool(const std::string&)>& accept,
                                     std::string* writeError) {
    if (!cloudFileExists(cloudName)) return false;
    // Only a strictly newer cloud copy is fetched; a local file that cannot be examined counts as
    // 0, so any cloud copy with a positive timestamp wins.
    if (remoteStorage_->GetFileTimestamp(cloudName.c_str()) <= localTimestamp(localPath))
        return false;
    std::string bytes;
    if (!readCloudFile(cloudName, bytes)) return false;
    // accept can veto the content before anything touches the local file.
    if (accept && !accept(bytes)) return false;
    // Through a temporary file: a crash never leaves a short copy behind.
    std::string error;
    if (!atomicfile::writeFile(localPath, bytes, &error)) {
        if (writeError != nullptr)
            *writeError = error;
        else
            menuLog("cloud copy of " + cloudName + " could not be written: " + error);
        // False covers every case where nothing was written: absent, not newer, unreadable,
        // rejected or a failed write.
        return false;
    }
    return true;
}

int64_t SteamManager::cloudFileTimestamp(const std::string& cloudName) {
    // 0 when the cloud copy is absent or cloud saving is off.
    if (!cloudFileExists(cloudName)) return 0;
    return remoteStorage_->GetFileTimestamp(cloudName.c_str());
}

bool SteamManager::uploadCloudFile(const std::string& cloudName, const std::string& localPath) {
    if (!ready_ || !cloudUsable(remoteStorage_)) return false;
    unsigned long size = 0;
    std::unique_ptr<unsigned char[]> bytes(
        cocos2d::CCFileUtils::sharedFileUtils()->getFileData(localPath.c_str(), "rb", &size));
    // A local file that cannot be read uploads nothing.
    if (!bytes) return false;
    return writeCloudFile(cloudName,
                          std::string_view(reinterpret_cast<const char*>(bytes.get()), size));
}

bool SteamManager::writeCloudFile(const std::string& cloudName, std::string_view bytes) {
    if (!ready_ || !cloudUsable(remoteStorage_)) return false;
    uint64 total = 0;
    uint64 available = 0;
    if (!remoteStorage_->GetQuota(&total, &available)) return false;
    // The size cap also keeps the int32 cast below in range.
    if (available < bytes.size() || bytes.size() > static_cast<std::size_t>(kMaxCloudFileBytes)) {
        menuLog("no room in the cloud for " + cloudName + "; not uploaded");
        return false;
    }
    return remoteStorage_->FileWrite(cloudName.c_str(), bytes.data(),
                                     static_cast<int32>(bytes.size()));
}

// Only the pointer is kept, so the caller's array must outlive its use here until cleared or
// replaced. Any pending lookup is cancelled, so a result for the old table cannot land in the new
// one.
void SteamManager::setLeaderboards(LeaderboardSlot* entries, int count) {
    leaderboardFind_.Cancel();
    pendingLeaderboard_ = -1;
    leaderboards_ = count > 0 ? entries : nullptr;
    // A null table or a count of zero or less leaves no leaderboards.
    leaderboardCount_ = entries != nullptr && count > 0 ? count : 0;
}

void SteamManager::clearLeaderboards() {
    setLeaderboards(nullptr, 0);
}

SteamLeaderboard_t SteamManager::leaderboardHandle(int index) const {
    // 0 means not found yet or out of range.
    if (!hasLeaderboards() || index < 0 || index >= leaderboardCount_) return 0;
    return leaderboards_[index].handle;
}

void SteamManager::findNextLeaderboard() {
    // Only one lookup runs at a time; calls while one is pending return at once.
    if (!hasLeaderboards() || pendingLeaderboard_ != -1) return;
    ISteamUserStats* stats = SteamUserStats();
    if (stats == nullptr) return;
    for (int i = 0; i < leaderboardCount_; ++i) {
        LeaderboardSlot& entry = leaderboards_[i];
        // Slots already resolved or without a name are skipped, so each call resumes at the first
        // unresolved slot.
        if (entry.handle != 0 || entry.name == nullptr) continue;
        const SteamAPICall_t call = stats->FindLeaderboard(entry.name);
        // A slot whose request cannot be issued is skipped and the next one tried.
        if (call == k_uAPICallInvalid) continue;
        leaderboardFind_.Set(call, this, &SteamManager::onLeaderboardFindResult);
        pendingLeaderboard_ = i;
        return;
    }
}

void SteamManager::onLeaderboardFindResult(LeaderboardFindResult_t* result, bool ioFailure) {
    const int index = pendingLeaderboard_;
    // Cleared first so the findNextLeaderboard at the end can start the next lookup.
    pendingLeaderboard_ = -1;
    if (ioFailure || result == nullptr || !result->m_bLeaderboardFound) {
        menuLog("a leaderboard was not found; the remaining ones are not looked up");
        return;
    }
    // The index is checked against the current table before the handle is stored.
    if (index >= 0 && index < leaderboardCount_ && hasLeaderboards())
        leaderboards_[index].handle = result->m_hSteamLeaderboard;
    findNextLeaderboard();
}

std::string processCommandLine() {
    std::string text;
    // A process always has its command line; nothing to say without one.
    if (files::readWholeFile("/proc/self/cmdline", text) != files::ReadStatus::kRead) return {};
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // The arguments come NUL-separated; trailing NULs are dropped and inner ones become spaces,
    // e.g. "app\0+connect\0host\0" gives "app +connect host".
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

}  // namespace menus
