// What the emulator runtime calls of the peer library and of online play.
//
// Online play and the game's client of the peer library sit above the
// runtime (they post the runtime's commands and events), so the runtime
// reaches them only through the small interfaces below; the library itself
// it knows by its public headers only (no link to it). Online
// play installs its implementations with installOnlineServices at start-up;
// until then the offline ones serve: a netplay host without session (the
// match runs at once and inputs are copied through) and no peer library.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Zentra/IZentra.h"

namespace emu {

class EmuEventQueue;

// --- Peer library -------------------------------------------------------------

// The game's client of the peer library as the runtime calls it. The real
// client lives with online play and calls the library's public interface;
// the runtime's commands and its emulator thread reach it only through this
// interface, always on the emulator thread (the library's calling thread).
// Every operation keeps the library's errors inside: a failing call is
// logged and recorded for the menus (takeCommandFailure), never thrown.
// The flags are read by the screens on the main thread, hence atomics.
class ZentraManager {
public:
    virtual ~ZentraManager() = default;

    // Whether a peer library stands behind this client at all.
    virtual bool available() const { return true; }
    // Initialises the library and starts the sign-in; true when initialised.
    virtual bool init(const char* clientIdentifier, const char* clientSecret) = 0;
    virtual void shutdown() = 0;
    // The emulator thread's pass while initialised: the library delivers its
    // results to the listeners.
    virtual void processData() = 0;
    // A new sign-in while initialised (after one failed or was lost): clears
    // the sign-in-ended flag and asks again. Without a library, nothing.
    virtual void requestAppTicket() {}

    // The lobby commands of the menus.
    virtual void createLobby(int lobbyType, int maxMembers) = 0;
    virtual void joinLobby(zentra::api::ZentraID lobby) = 0;
    // Only while no list request is pending.
    virtual void requestLobbyList() = 0;
    // `comparisonCode`: the game's code (toLobbyComparisonType).
    virtual void addRequestLobbyListStringFilter(const char* key, const char* value,
                                                 int comparisonCode) = 0;
    virtual void setLobbyData(zentra::api::ZentraID lobby, const char* key, const char* value) = 0;
    // Leaves the lobby when it is not 0; the current lobby becomes 0 when it
    // was that lobby, and the caller's id becomes 0 in every case.
    virtual void leaveLobby(zentra::api::ZentraID& lobby) = 0;
    // The current delegate re-reads the lobby's data.
    virtual void updateLobbyData() = 0;

    // A command that failed, with the library's error text (logged by the
    // client): kept for the menus, which take it once.
    void reportCommandFailure(const std::string& command, const std::string& error);
    bool takeCommandFailure(std::string& command, std::string& error);

    std::atomic<bool> initialised{false};
    std::atomic<bool> shutdownRequested{false};
    std::atomic<bool> lobbyListPending{false};
    std::atomic<bool> createPending{false};
    // The sign-in failed or was lost (until a new sign-in is asked for or
    // succeeds).
    std::atomic<bool> signInEnded{false};
    std::atomic<zentra::api::ZentraID> currentLobby{zentra::api::ZentraID()};
    // The signed-in user (0 while not signed in).
    std::atomic<zentra::api::ZentraID> ownId{zentra::api::ZentraID()};

private:
    std::mutex failureMutex_;
    bool failurePending_ = false;
    std::string failedCommand_;
    std::string failureText_;
};

// --- Online play -----------------------------------------------------------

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
    // The session's network alone, for the waits between frames (emulator
    // thread): what arrived is read and answered and what is queued is sent;
    // nothing is simulated or rolled back. Without a session, nothing.
    virtual void pollNetwork() {}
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
    // The frames the session's match has run (0 without a session), and the
    // last of them whose inputs both sides confirmed (every frame without a
    // session). Emulator thread.
    virtual int sessionFrame() { return 0; }
    virtual int confirmedFrame() { return INT_MAX; }
    // A member left the lobby (emulator thread): when it is the other player
    // of the running match, the match ends with the disconnect notice.
    virtual void onLobbyMemberLeft(uint64_t member) { (void)member; }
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

// No peer library: nothing initialises; every lobby command is logged and
// recorded as failed.
class OfflineZentraManager final : public ZentraManager {
public:
    bool available() const override { return false; }
    bool init(const char* clientIdentifier, const char* clientSecret) override;
    void shutdown() override { initialised = false; }
    void processData() override {}
    void createLobby(int lobbyType, int maxMembers) override;
    void joinLobby(zentra::api::ZentraID lobby) override;
    void requestLobbyList() override;
    void addRequestLobbyListStringFilter(const char* key, const char* value,
                                         int comparisonCode) override;
    void setLobbyData(zentra::api::ZentraID lobby, const char* key, const char* value) override;
    void leaveLobby(zentra::api::ZentraID& lobby) override;
    void updateLobbyData() override {}

private:
    void unavailable(const char* command);
};

// The implementations the runtime calls. zentraInstance stands for the peer
// library's factory (the one instance; null when no library is present).
struct OnlineServices {
    NetplayHost* netplay = nullptr;
    ZentraManager* zentra = nullptr;
    PeerLink* peerLink = nullptr;
    std::function<zentra::api::IZentra*()> zentraInstance;

    // The process-wide services: the offline ones until others are installed.
    static OnlineServices& instance();
};

// Replaces the process-wide services (before the emulator host is created).
void installOnlineServices(const OnlineServices& services);

}  // namespace emu
