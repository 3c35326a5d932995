#include "Emulator/runtime/OnlineServices.h"

#include <cstring>

#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

LobbyComparisonType toLobbyComparisonType(int code) {
    switch (code) {
        case 0:
            return LobbyComparisonType::Equal;
        case 1:
            return LobbyComparisonType::Greater;
        case 2:
            return LobbyComparisonType::GreaterOrEqual;
        case 3:
            return LobbyComparisonType::NotEqual;
        case -1:
            return LobbyComparisonType::Less;
        case -2:
            return LobbyComparisonType::LessOrEqual;
        default:
            return LobbyComparisonType::Equal;
    }
}

// --- Offline netplay host ---------------------------------------------------------

OfflineNetplayHost::OfflineNetplayHost(EmuEventQueue* events) : events_(events) {}

void OfflineNetplayHost::startSinglePlayer() {
    localTwoPlayer_ = false;
    settings_ = NetplayGameSettings{};
}

void OfflineNetplayHost::startLocalMultiPlayer() {
    localTwoPlayer_ = true;
    settings_ = NetplayGameSettings{};
}

void OfflineNetplayHost::startOnline() {
    // No session can be made without online play: the match state is reset
    // and the game goes on as on one machine.
    runtimeLog("NetplayHost: online play is not available; no session started");
    localTwoPlayer_ = false;
    settings_ = NetplayGameSettings{};
}

bool OfflineNetplayHost::checkRunning() {
    EmuEventQueue& queue = events_ != nullptr ? *events_ : EmuEventQueue::instance();
    queue.post(new EmulatorShowWaitEvent(0, false));
    return true;
}

bool OfflineNetplayHost::addLocalInput(const void* record, int playerIndex) {
    if (record == nullptr || playerIndex < 0 || playerIndex > 1) return false;
    std::memcpy(inputs_ + 4 * playerIndex, record, 4);
    return true;
}

bool OfflineNetplayHost::synchronizeInput(void* out) {
    if (out == nullptr) return false;
    std::memcpy(out, inputs_, sizeof inputs_);
    return true;
}

void OfflineNetplayHost::selectCharacter(int value, uint8_t) {
    settings_.player1Choice = value;
}

// --- Offline peer-library client ------------------------------------------------------

void OfflineZentraManager::init(const char*, const char*) {
    if (initialised) return;
    runtimeLog("ZentraManager: the peer library is not available; online features are off");
}

void OfflineZentraManager::leaveLobby(uint64_t& lobbyId) {
    uint64_t expected = lobbyId;
    currentLobbyId.compare_exchange_strong(expected, 0);
    lobbyId = 0;
}

// --- Process-wide services --------------------------------------------------------------

OnlineServices& OnlineServices::instance() {
    static OnlineServices* services = [] {
        auto* s = new OnlineServices();
        s->netplay = new OfflineNetplayHost();
        s->zentra = new OfflineZentraManager();
        s->peerLink = new PeerLink();
        s->zentraInstance = [] { return static_cast<IZentra*>(nullptr); };
        return s;
    }();
    return *services;
}

void installOnlineServices(const OnlineServices& services) {
    OnlineServices& current = OnlineServices::instance();
    if (services.netplay != nullptr) current.netplay = services.netplay;
    if (services.zentra != nullptr) current.zentra = services.zentra;
    if (services.peerLink != nullptr) current.peerLink = services.peerLink;
    if (services.zentraInstance) current.zentraInstance = services.zentraInstance;
}

}  // namespace emu
