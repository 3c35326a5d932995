#include "cocos2dx/TarvekDoravev/StoreSession.h"

#include <cstdlib>

#include "Emulator/runtime/RuntimePaths.h"
#include "cocos2dx/common/menus/OfflineServices.h"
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
    if (named == nullptr || *named == '\0') steamstub::setStoreFolder(emu::writablePath("steam"));
    const bool up = commandLine.empty() ? steam_.init() : steam_.init(commandLine);
    if (!up) return;
    steam_.downloadCloudFile(kSettingsCloudName, settingsPath_);
    steam_.setLeaderboards(leaderboards_.data(), kLeaderboardCount);
    steam_.findNextLeaderboard();
}

void StoreSession::finish() {
    if (!started_) return;
    steam_.uploadCloudFile(kSettingsCloudName, settingsPath_);
    stop();
}

void StoreSession::stop() {
    if (!started_) return;
    started_ = false;
    steam_.clearLeaderboards();
    steam_.shutdown();
    menus::Achievement::clearTable();
}

}  // namespace app
