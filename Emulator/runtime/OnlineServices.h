// What the emulator runtime calls of the peer library and of online play.
//
// Online play and the peer library sit above the runtime (they post the
// runtime's commands and events), so the runtime reaches them only through
// the small interfaces below, holding just the operations it calls. Online
// play installs its implementations with installOnlineServices at start-up;
// until then the offline ones serve: a netplay host without session (the
// match runs at once and inputs are copied through) and no peer library.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace emu {

class EmuEventQueue;

// --- Peer library (object interface, the calls the game's commands make) ---

// The library's comparison codes for lobby-list filters.
enum class LobbyComparisonType : uint32_t {
    Equal = 0,
    NotEqual = 1,
    Greater = 2,
    GreaterOrEqual = 3,
    Less = 4,
    LessOrEqual = 5,
};

// Maps the game's comparison code: 0 to 0, 1 to 2, 2 to 3, 3 to 1, -1 to 4,
// -2 to 5, anything else to 0.
LobbyComparisonType toLobbyComparisonType(int code);

class IError {
public:
    virtual ~IError() = default;
};

class IMatchmaking {
public:
    virtual ~IMatchmaking() = default;
    virtual void CreateLobby(int lobbyType, uint32_t maxMembers) = 0;
    virtual void RequestLobbyList() = 0;
    virtual void AddRequestLobbyListStringFilter(const char* key, const char* value,
                                                 LobbyComparisonType comparison) = 0;
    virtual void JoinLobby(uint64_t lobbyId) = 0;
    virtual bool SetLobbyData(uint64_t lobbyId, const char* key, const char* value) = 0;
};

class INetworking {
public:
    virtual ~INetworking() = default;
    virtual bool SendP2PPacket(uint64_t recipientId, const void* data, uint32_t size, int sendType,
                               uint8_t channel) = 0;
};

class IZentra {
public:
    virtual ~IZentra() = default;
    virtual void ProcessData() = 0;
    // The error left by the last call, or null on success.
    virtual const IError* GetError() = 0;
    virtual IMatchmaking* GetMatchmaking() = 0;
    virtual INetworking* GetNetworking() = 0;
};

// --- Online play -----------------------------------------------------------

class ZentraDelegate {
public:
    virtual ~ZentraDelegate() = default;
    // The current delegate re-reads the lobby's data (emulator thread).
    virtual void updateLobbyData() {}
};

// The game's single client of the peer library. The flags are shared between
// the emulator thread and the main thread, hence atomics.
class ZentraManager {
public:
    virtual ~ZentraManager() = default;
    virtual void init(const char* clientIdentifier, const char* clientSecret) = 0;
    virtual void shutdown() = 0;
    // Leaves the lobby when lobbyId is not 0; sets lobbyId to 0 in every case.
    virtual void leaveLobby(uint64_t& lobbyId) = 0;

    std::atomic<bool> initialised{false};
    std::atomic<bool> shutdownRequested{false};
    std::atomic<bool> lobbyListPending{false};
    std::atomic<bool> createPending{false};
    std::atomic<uint64_t> currentLobbyId{0};
    std::atomic<ZentraDelegate*> delegate{nullptr};
};

// The game settings of a match: stage, difficulty and the players' choices
// (-1 when absent).
struct NetplayGameSettings {
    int stage = -1;
    int difficulty = -1;
    bool player1Chosen = false;
    bool player2Chosen = false;
    int player1Choice = -1;
    int player2Choice = -1;
};

// The host of a two-player match, as far as the runtime uses it.
class NetplayHost {
public:
    virtual ~NetplayHost() = default;

    virtual bool hasSession() const = 0;
    virtual int localPlayerNumber() const = 0;
    // Started by both sides, synchronised and running.
    virtual bool isMatchRunning() const = 0;
    // The remote side paused the game.
    virtual bool remotePaused() const = 0;
    virtual NetplayGameSettings& gameSettings() = 0;

    virtual void startSinglePlayer() = 0;
    virtual void startLocalMultiPlayer() = 0;
    virtual void startOnline() = 0;
    virtual void idle() = 0;
    virtual bool checkRunning() = 0;
    virtual bool addLocalInput(const void* record, int playerIndex) = 0;
    virtual bool synchronizeInput(void* out) = 0;
    virtual void selectCharacter(int value, uint8_t ready) = 0;
    virtual void sendStageSelect(int stage) = 0;
    virtual void sendStarted() = 0;
    // The session's advance-frame, under the netplay mutex; nothing without a session.
    virtual void advanceSessionFrame() = 0;
    // Ends an online session: tells the peer ("quit") when sendQuit is set,
    // closes the peer link and ends the session. Nothing without a session.
    virtual void quit(bool sendQuit) = 0;
    // Tells the peer the game is over ("over") and clears the pending
    // game-over flag.
    virtual void sendGameOver() = 0;
    // The match settings and pauses the peer must follow, sent while a
    // session exists (the commands check). Without online play they do
    // nothing.
    virtual void sendPause() {}
    virtual void sendUnpause() {}
    virtual void sendDifficulty(int) {}
    virtual void sendGameChoice(int) {}
    virtual void sendCredits(int) {}
    // The player number the next online start asks for: 1 for the lobby's
    // owner, 2 for a guest (the party screen sets it before the start).
    virtual void setRequestedPlayerNumber(int) {}
};

// The two ends of the match's peer link: this member's identifier and the
// remote member's, 0 when there is none. The party screen fills them before
// the match; closing the link zeroes both. Online play sends only to the
// remote member and takes packets only from it.
struct PeerLink {
    std::atomic<uint64_t> ownId{0};
    std::atomic<uint64_t> remoteId{0};
};

// A netplay host without session: one machine, the match running at once,
// local inputs copied straight to the synchronised inputs.
class OfflineNetplayHost final : public NetplayHost {
public:
    // Events (the waiting notice) go to the given queue, or the process-wide one.
    explicit OfflineNetplayHost(EmuEventQueue* events = nullptr);

    bool hasSession() const override { return false; }
    int localPlayerNumber() const override { return 1; }
    bool isMatchRunning() const override { return true; }
    bool remotePaused() const override { return false; }
    NetplayGameSettings& gameSettings() override { return settings_; }

    void startSinglePlayer() override;
    void startLocalMultiPlayer() override;
    void startOnline() override;
    void idle() override {}
    bool checkRunning() override;
    bool addLocalInput(const void* record, int playerIndex) override;
    bool synchronizeInput(void* out) override;
    void selectCharacter(int value, uint8_t ready) override;
    void sendStageSelect(int) override {}
    void sendStarted() override {}
    void advanceSessionFrame() override {}
    // No session, no peer: nothing to tell or close.
    void quit(bool) override {}
    void sendGameOver() override {}

    bool localTwoPlayer() const { return localTwoPlayer_; }

private:
    EmuEventQueue* events_;
    NetplayGameSettings settings_;
    uint8_t inputs_[8] = {};
    bool localTwoPlayer_ = false;
};

// No peer library: init leaves the manager uninitialised.
class OfflineZentraManager final : public ZentraManager {
public:
    void init(const char* clientIdentifier, const char* clientSecret) override;
    void shutdown() override { initialised = false; }
    void leaveLobby(uint64_t& lobbyId) override;
};

// The implementations the runtime calls. zentraInstance stands for the peer
// library's factory (the one instance; null when no library is present).
struct OnlineServices {
    NetplayHost* netplay = nullptr;
    ZentraManager* zentra = nullptr;
    PeerLink* peerLink = nullptr;
    std::function<IZentra*()> zentraInstance;

    // The process-wide services: the offline ones until others are installed.
    static OnlineServices& instance();
};

// Replaces the process-wide services (before the emulator host is created).
void installOnlineServices(const OnlineServices& services);

}  // namespace emu
