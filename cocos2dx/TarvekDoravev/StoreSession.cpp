#include "cocos2dx/TarvekDoravev/StoreSession.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "Emulator/runtime/RuntimePaths.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/shell/GameLog.h"
#include "cocos2dx/common/shell/UserDefaultFile.h"
#include "cocos2dx/common/shell/WritableFolder.h"
#include "platform/files/WholeFile.h"
#include "platform/steam/SteamStandin.h"

namespace app {
namespace {

// In game-major order: index game x 3 + difficulty.
constexpr const char* kLeaderboardNames[StoreSession::kLeaderboardCount] = {
    "Tarvek1_Easy", "Tarvek1_Medium", "Tarvek1_Hard",   "Tarvek2_Easy", "Tarvek2_Medium",
    "Tarvek2_Hard", "Tarvek3_Easy",   "Tarvek3_Medium", "Tarvek3_Hard"};

}  // namespace

StoreSession::StoreSession(std::string settingsPath, menus::SteamManager& steam)
    : settingsPath_(std::move(settingsPath)), steam_(steam) {
    for (int i = 0; i < kLeaderboardCount; ++i) leaderboards_[i] = {kLeaderboardNames[i], 0};
}

StoreSession::~StoreSession() {
    stop();
    if (newerCloudTime_ > 0) keepCloudCopyNewer();
}

void StoreSession::start(const std::string& commandLine) {
    if (started_) return;
    started_ = true;
    // The store lives in the writable folder unless the environment names one.
    const char* named = std::getenv("TD_STEAM_STORE");
    if (named == nullptr || *named == '\0') {
        // A writable folder that takes no files holds no store either (the
        // start has said why).
        if (!shell::writableFolderUsable()) return;
        steamstub::setStoreFolder(emu::writablePath("steam"));
    }
    const bool up = commandLine.empty() ? steam_.init() : steam_.init(commandLine);
    if (!up) return;
    // A newer cloud copy replaces the file only when it can be read: a
    // damaged one would take a sound file's settings with it. The file then
    // goes back to the cloud at exit in its place.
    bool newerAndSound = false;
    std::string writeError;
    const bool written = steam_.downloadCloudFile(
        kSettingsCloudName, settingsPath_,
        [this, &newerAndSound](const std::string& text) {
            std::string error;
            newerAndSound = shell::UserDefaultFile::readable(text, error);
            if (!newerAndSound)
                shell::logWarning("Settings: the cloud copy of " + settingsPath_ +
                                  " is newer but cannot be read (" + error + "); the file is kept");
            return newerAndSound;
        },
        &writeError);
    // The player's newer settings are in the cloud only: the older file must
    // not go over them at exit.
    if (newerAndSound && !written) {
        newerCloudTime_ = steam_.cloudFileTimestamp(kSettingsCloudName);
        shell::logWarning("Settings: the newer cloud copy of " + settingsPath_ +
                          " could not be written to it (" + writeError +
                          "), so this session uses the file as it is; the file is not sent to the "
                          "cloud, and the cloud copy stays there until a start can take it");
    }
    steam_.setLeaderboards(leaderboards_.data(), kLeaderboardCount);
    steam_.findNextLeaderboard();
}

bool StoreSession::takeCloudSettings(shell::UserDefaultFile& settings) {
    // One line says what the unreadable file became and what took its place.
    const std::string report = settings.unreadableReport();
    if (report.empty()) return false;
    if (!started_ || !steam_.ready() || !steam_.cloudFileExists(kSettingsCloudName)) {
        shell::logWarning(report + "; there is no cloud copy, so the defaults are used");
        return false;
    }
    std::string text;
    std::string why = "it could not be read";
    if (steam_.readCloudFile(kSettingsCloudName, text)) {
        std::string error;
        if (settings.adopt(text, error)) {
            adoptedCloudSettings_ = true;
            settings.flush();
            // The flush tries again to keep the damaged file aside: the
            // report says what became of it by now.
            const std::string now = settings.unreadableReport();
            if (!settings.unreadableNotReplaced()) {
                shell::logWarning(now + "; the cloud copy is used in its place");
            } else {
                shell::logWarning(now +
                                  "; the cloud copy is used for this session but could not be "
                                  "written to the file, so the cloud copy is left as it is until "
                                  "the file holds it");
            }
            return true;
        }
        why = error;
    }
    keepCloudSettings_ = true;
    shell::logWarning(report + "; the cloud copy cannot be used either (" + why +
                      "), so the defaults are used and the cloud copy is left as it is");
    return false;
}

void StoreSession::finish(shell::UserDefaultFile& settings) {
    if (!started_) return;
    if (newerCloudTime_ == 0 && !keepCloudSettings_) uploadSettings(settings);
    stop();
}

// Only a file that reads as settings and holds what the session took from the
// cloud goes up: anything else would replace the player's last good copy.
void StoreSession::uploadSettings(shell::UserDefaultFile& settings) {
    if (!steam_.ready()) return;
    std::string text;
    std::string error;
    std::string why;
    switch (files::readWholeFile(settingsPath_, text, &error)) {
        case files::ReadStatus::kMissing:
            return;  // nothing to send
        case files::ReadStatus::kUnreadable:
            why = " cannot be read (" + error + ")";
            break;
        case files::ReadStatus::kRead:
            if (!shell::UserDefaultFile::readable(text, error)) {
                why = " cannot be read (" + error + ")";
            } else if (adoptedCloudSettings_ && settings.unreadableNotReplaced()) {
                why = " never took the cloud copy's values";
            } else {
                steam_.writeCloudFile(kSettingsCloudName, text);
                return;
            }
            break;
    }
    shell::logWarning(
        "Settings: " + settingsPath_ + why + ", so it is not sent to the cloud" +
        (steam_.cloudFileExists(kSettingsCloudName) ? " and the cloud copy is left as it is" : ""));
}

void StoreSession::keepCloudCopyNewer() {
    struct stat info {};
    if (::stat(settingsPath_.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<int64_t>(info.st_mtime) < newerCloudTime_)
        return;
    // Written during the session (the disk had room again): the next start
    // compares the file's time with the cloud copy's and takes the newer.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(newerCloudTime_ - 1), 0}};
    if (::utimensat(AT_FDCWD, settingsPath_.c_str(), times, 0) == 0) {
        shell::logWarning("Settings: " + settingsPath_ +
                          " was written during the session on the older settings; it is not sent "
                          "to the cloud, and the next start takes the newer cloud copy in its "
                          "place");
    } else {
        shell::logWarning("Settings: " + settingsPath_ +
                          " was written during the session on the older settings and is not sent "
                          "to the cloud, but its time could not be set back (" +
                          std::strerror(errno) +
                          "), so the next start keeps it and the cloud copy is replaced at its "
                          "exit");
    }
}

void StoreSession::stop() {
    if (!started_) return;
    started_ = false;
    steam_.clearLeaderboards();
    steam_.shutdown();
    menus::Achievement::clearTable();
}

}  // namespace app
