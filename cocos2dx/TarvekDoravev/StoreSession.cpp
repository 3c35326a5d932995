#include "cocos2dx/TarvekDoravev/StoreSession.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Emulator/runtime/RuntimePaths.h"
#include "cocos2dx/common/menus/OfflineServices.h"
#include "cocos2dx/common/shell/GameLog.h"
#include "cocos2dx/common/shell/UserDefaultFile.h"
#include "cocos2dx/common/shell/WritableFolder.h"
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
    steam_.downloadCloudFile(kSettingsCloudName, settingsPath_, [this](const std::string& text) {
        std::string error;
        if (shell::UserDefaultFile::readable(text, error)) return true;
        shell::logWarning("Settings: the cloud copy of " + settingsPath_ +
                          " is newer but cannot be read (" + error + "); the file is kept");
        return false;
    });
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
            adopted_ = &settings;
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

void StoreSession::finish() {
    if (!started_) return;
    if (!keepCloudSettings_) uploadSettings();
    stop();
}

// Only a file that reads as settings and holds what the session took from the
// cloud goes up: anything else would replace the player's last good copy.
void StoreSession::uploadSettings() {
    if (!steam_.ready()) return;
    std::ifstream in(settingsPath_, std::ios::binary);
    // No file: nothing to send.
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    std::string why;
    if (!shell::UserDefaultFile::readable(text, error)) {
        why = " cannot be read (" + error + ")";
    } else if (adopted_ != nullptr && adopted_->unreadableNotReplaced()) {
        why = " never took the cloud copy's values";
    } else {
        steam_.uploadCloudFile(kSettingsCloudName, settingsPath_);
        return;
    }
    shell::logWarning(
        "Settings: " + settingsPath_ + why + ", so it is not sent to the cloud" +
        (steam_.cloudFileExists(kSettingsCloudName) ? " and the cloud copy is left as it is" : ""));
}

void StoreSession::stop() {
    if (!started_) return;
    started_ = false;
    steam_.clearLeaderboards();
    steam_.shutdown();
    menus::Achievement::clearTable();
}

}  // namespace app
