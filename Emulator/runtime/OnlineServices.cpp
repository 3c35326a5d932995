#include "Emulator/runtime/OnlineServices.h"

#include <cstring>

#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/RuntimeLog.h"

namespace emu {

// --- Offline netplay host ---------------------------------------------------------

OfflineNetplayHost::OfflineNetplayHost(EmuEventQueue* events) : events_(events) {}

void OfflineNetplayHost::startSinglePlayer() {
    localTwoPlayer_ = false;
    // Resetting to the defaults puts both choices back to -1, so no choice carries over from an
    // earlier match.
    settings_ = NetplayGameSettings{};
}

void OfflineNetplayHost::startLocalMultiPlayer() {
    localTwoPlayer_ = true;
    settings_ = NetplayGameSettings{};
    // Both players take part: the boards of games 1 and 2 choose the
    // two-player snapshot by player 2's choice.
    settings_.player1Choice = 0;
    settings_.player2Choice = 0;
}

void OfflineNetplayHost::startOnline() {
    // No session can be made without online play: the match state is reset
    // and the game goes on as on one machine.
    runtimeLog("NetplayHost: online play is not available; no session started");
    localTwoPlayer_ = false;
    settings_ = NetplayGameSettings{};
}

bool OfflineNetplayHost::checkRunning() {
    // When no queue was given at construction, the process-wide queue gets the notice. The answer
    // is always true because an offline match is always running.
    EmuEventQueue& queue = events_ != nullptr ? *events_ : EmuEventQueue::instance();
    queue.post(std::make_unique<EmulatorShowWaitEvent>(0, false));
    return true;
}

bool OfflineNetplayHost::addLocalInput(const void* record, int playerIndex) {
    // Each player owns 4 bytes of the 8-byte block. Index 1 writes bytes 4 to 7, so the record
    // must hold at least 4 bytes. Any index other than 0 or 1 is refused before the copy.
    if (record == nullptr || playerIndex < 0 || playerIndex > 1) return false;
    std::memcpy(inputs_ + 4 * playerIndex, record, 4);
    return true;
}

bool OfflineNetplayHost::synchronizeInput(void* out) {
    if (out == nullptr) return false;
    // Both players' records are copied at once, so out needs room for 8 bytes. A record never
    // added stays zero.
    std::memcpy(out, inputs_, sizeof inputs_);
    return true;
}

void OfflineNetplayHost::selectCharacter(int value, uint8_t) {
    // Only player 1's choice is stored, and the ready flag has no effect here.
    settings_.player1Choice = value;
}

// --- Peer-library client ------------------------------------------------------------------

void ZentraManager::reportCommandFailure(const std::string& command, const std::string& error) {
    std::lock_guard lock(failureMutex_);
    // Only the latest failure is kept: a second report made before the menus take the first one
    // overwrites it.
    failurePending_ = true;
    failedCommand_ = command;
    failureText_ = error;
}

bool ZentraManager::takeCommandFailure(std::string& command, std::string& error) {
    std::lock_guard lock(failureMutex_);
    if (!failurePending_) return false;
    failurePending_ = false;
    command = failedCommand_;
    error = failureText_;
    return true;
}

bool OfflineZentraManager::init(const char*, const char*) {
    // Nothing here sets initialised, so every call logs and returns false unless the flag was
    // already set.
    if (initialised) return true;
    runtimeLog("ZentraManager: the peer library is not available; online features are off");
    return false;
}

void OfflineZentraManager::unavailable(const char* command) {
    runtimeLog("%s: the peer library is not available", command);
    reportCommandFailure(command, "the peer library is not available");
}

void OfflineZentraManager::createLobby(int, int) {
    // The pending flag is cleared so the menus do not wait for a result that cannot arrive.
    createPending = false;
    unavailable("create lobby");
}

void OfflineZentraManager::joinLobby(zentra::api::ZentraID) {
    unavailable("join lobby");
}

void OfflineZentraManager::requestLobbyList() {
    lobbyListPending = false;
    unavailable("request lobby list");
}

void OfflineZentraManager::addRequestLobbyListStringFilter(const char*, const char*, int) {
    unavailable("add lobby list filter");
}

void OfflineZentraManager::setLobbyData(zentra::api::ZentraID, const char*, const char*) {
    unavailable("set lobby data");
}

void OfflineZentraManager::leaveLobby(zentra::api::ZentraID& lobby) {
    zentra::api::ZentraID expected = lobby;
    // The current lobby is cleared only while it still holds this lobby; any other current lobby
    // stays. The caller's id is zeroed in every case.
    if (lobby != zentra::api::ZentraID()) currentLobby.compare_exchange_strong(expected, {});
    lobby = {};
}

// --- Process-wide services --------------------------------------------------------------

namespace {
// The offline services, made once and kept for the whole process, also after
// online play has replaced them: another thread may still hold one, and they
// stay reachable, so nothing is freed or lost when they are replaced.
struct OfflineDefaults {
    OfflineNetplayHost netplay;
    OfflineZentraManager zentra;
    PeerLink peerLink;
};
}  // namespace

OnlineServices& OnlineServices::instance() {
    // Both objects are allocated once and never deleted, so the pointers handed out stay valid
    // through process shutdown.
    static OfflineDefaults* offline = new OfflineDefaults();
    static OnlineServices* services = [] {
        auto* s = new OnlineServices();
        s->netplay = &offline->netplay;
        s->zentra = &offline->zentra;
        s->peerLink = &offline->peerLink;
        s->zentraInstance = [] { return static_cast<zentra::api::IZentra*>(nullptr); };
        return s;
    }();
    return *services;
}

void installOnlineServices(const OnlineServices& services) {
    OnlineServices& current = OnlineServices::instance();
    // A null pointer or an empty factory keeps the service already installed, so one service can
    // be replaced without touching the others.
    if (services.netplay != nullptr) current.netplay = services.netplay;
    if (services.zentra != nullptr) current.zentra = services.zentra;
    if (services.peerLink != nullptr) current.peerLink = services.peerLink;
    if (services.zentraInstance) current.zentraInstance = services.zentraInstance;
}

}  // namespace emu
