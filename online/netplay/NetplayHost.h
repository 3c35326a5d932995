// The netplay host: the process-wide holder of the current match as the
// emulator sees it, offline with one or two local players or online against
// one remote player through a rollback session. The emulator's commands start
// and end matches through it; the emulator host's frame step asks it every
// frame for both players' inputs and tells it when a frame is done; the
// rollback session reaches the machine only through the seven callbacks it
// supplies. It keeps the match settings both sides agree on and exchanges
// them with the peer as control messages over the peer link.
//
// When a session whose match advanced at least one frame ends (quit, game
// over, disconnection, a refused state load, a new start), the host logs the
// match's figures once through the runtime log (see MatchFigures.h).
//
// The match goes through one phase at a time (MatchPhase). An online match
// starts (kStarting) and begins (kBegun) once its three start steps are done:
// the rollback sync has completed, the start state was exchanged and the
// other side has started its game. A session that ends before then (the
// other player silent, gone or unreachable) abandons the match: the
// disconnect notice leads back to the menus and no frame of it is played.
// One that ends afterwards lets the match go on locally, as an offline one.
//
// The messages that start the match (the settings, the choices, the start
// state, "started") are sent again, all of them, every kStartResendMs until
// the other side's first input shows that it runs the match: the peer
// library drops a packet sent while the member connection is not up yet,
// and a start that waits for a lost message would never come. Only that
// timer sends them again, with one exception: the start state, built and
// sent once per match, takes the kept messages along ahead of it, so that a
// peer that takes it has the settings it starts with.
//
// Emulator thread only: every call that touches the match, its session or
// its peer link is refused (logged and counted) from any other thread; the
// phase and the flags (hasSession, isMatchRunning and the like) may be read
// from any thread. The phase and the start steps are one atomic value, so
// that each of those answers (checkRunning's among them) comes from one
// snapshot: a reader never sees a new phase with the last match's steps, and
// the step that begins the match is the store that moves it to kBegun. One
// recursive mutex, built once with the host, guards the session and every
// session call (recursive because a rollback re-enters the session from
// inside idle).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Emulator/runtime/OnlineServices.h"
#include "online/netplay/ChecksumLog.h"
#include "online/netplay/ControlMessage.h"
#include "online/netplay/MatchFigures.h"
#include "online/netplay/PeerLink.h"
#include "online/rollback/Peer2PeerBackend.h"
#include "online/rollback/RollbackEnvironment.h"
#include "online/rollback/RollbackSession.h"

namespace emu {
class EmulatorHost;
class EmuEventQueue;
}  // namespace emu

namespace online {

class NetplayHost final : public emu::NetplayHost, private PeerLinkReceiver {
public:
    static constexpr int kStateSlots = 10;
    static constexpr int32_t kDisconnectTimeoutMs = 300000;
    static constexpr int32_t kDisconnectNotifyStartMs = 5000;
    static constexpr std::size_t kMaxStartStateMessage = 4096;
    static constexpr uint32_t kStartResendMs = 1000;

    // Where the current match stands between its start and its end.
    enum class MatchPhase : uint8_t {
        // No match runs: before the first start, and while an online start
        // builds its session.
        kNone,
        // No session: this computer's players alone (one or two local
        // players, or an online match that went on after its session ended).
        kOffline,
        // A session whose match waits for its start steps.
        kStarting,
        // A session whose match runs on both sides.
        kBegun,
        // The begun match goes on locally; its session ends at the next idle
        // (a close can come from inside a session callback).
        kClosing,
        // The match ended before it began; its session ends at the next idle.
        kAbandoning,
        // The match ended before it began: none of it runs until the next start.
        kAbandoned,
    };
    // What an online match waits for to begin, one bit each.
    enum StartStep : uint8_t {
        kSessionRunning = 1,   // the session's running event (the sync completed)
        kStartStateReady = 2,  // the start state was sent (player 1) or taken (player 2)
        kPeerStarted = 4,      // the other side's "started"
        kAllStartSteps = 7,
    };

    struct Options {
        // The two members' identifiers (default: the process-wide record).
        emu::PeerLink* ids = nullptr;
        // The peer library's networking interface (null while there is none).
        PeerLink::NetworkingSource networking;
        // The emulator host whose board and frame step the match uses
        // (default: the process-wide host, looked up on first use).
        emu::EmulatorHost* host = nullptr;
        RollbackClock* clock = nullptr;    // default: the emulator clock
        RollbackRandom* random = nullptr;  // default: the system source
    };

    explicit NetplayHost(const Options& options);
    ~NetplayHost() override;
    NetplayHost(const NetplayHost&) = delete;
    NetplayHost& operator=(const NetplayHost&) = delete;

    // The one instance of the game (built on first use from the process-wide
    // peer link record and the networking source given at the first call).
    static NetplayHost& instance(PeerLink::NetworkingSource networking = {});

    // The emulator host is known only once it is built (it takes the online
    // services, this host among them, when it is constructed).
    void setEmulatorHost(emu::EmulatorHost* host);

    // --- emu::NetplayHost ---------------------------------------------------
    // Any thread (the menus ask it); the session itself is the emulator
    // thread's.
    bool hasSession() const override { return phaseHasSession(state_.load().phase); }
    int localPlayerNumber() const override { return localPlayerNumber_; }
    bool isMatchRunning() const override { return phaseRunsMatch(state_.load().phase); }
    bool remotePaused() const override { return pausedByPeer_; }
    emu::NetplayGameSettings& gameSettings() override { return settings_; }

    void startSinglePlayer() override;
    void startLocalMultiPlayer() override;
    void startOnline() override;
    void idle() override;
    // Not while a deferred close waits for idle: that session is over.
    void pollNetwork() override;
    bool checkRunning() override;
    bool addLocalInput(const void* record, int playerIndex) override;
    bool synchronizeInput(void* out) override;
    void selectCharacter(int value, uint8_t ready) override;
    void sendStageSelect(int stage) override;
    void sendStarted() override;
    void advanceSessionFrame() override;
    void quit(bool sendQuit) override;
    void sendGameOver() override;
    void sendPause() override;
    void sendUnpause() override;
    void sendDifficulty(int value) override;
    void sendGameChoice(int value) override;
    void sendCredits(int value) override;
    void setRequestedPlayerNumber(int number) override { requestedPlayerNumber_ = number; }
    int sessionFrame() override;
    int confirmedFrame() override;
    void onLobbyMemberLeft(uint64_t member) override;

    // --- The rest of the match --------------------------------------------
    // Ends the session: the remote player is no longer ready; deferred, the
    // session is destroyed by the next idle. A match that had begun goes on
    // locally (the notice when asked for). One that had not is abandoned:
    // the notice, and for a guest whose peer never started the lobby error;
    // no frame of it runs and checkRunning stays false.
    void closeSession(bool showNotice, bool deferred);
    void sendGameState();
    // What the session's on-event callback does with an event.
    void handleEvent(const SessionEvent& event);
    // The seven callbacks the session is built with.
    SessionCallbacks sessionCallbacks();

    PeerLink& peerLink() { return link_; }
    int credits() const { return credits_; }
    int peerGameChoice() const { return peerGameChoice_; }
    bool localMultiplayer() const { return localMultiplayer_; }
    MatchPhase phase() const { return state_.load().phase; }
    // Whether a start step is done (all are, once the match runs).
    bool gameStateReady() const { return stepDone(state_.load(), kStartStateReady); }
    bool peerStarted() const { return stepDone(state_.load(), kPeerStarted); }
    bool running() const { return stepDone(state_.load(), kSessionRunning); }
    bool gameOverPending() const { return gameOverPending_; }
    bool interrupted() const { return interrupted_; }
    // The session ends at the next idle.
    bool deferredClosePending() const { return phaseClosing(state_.load().phase); }
    // The session ended before its match began (until the next start).
    bool abandoned() const { return phaseAbandoned(state_.load().phase); }
    // The session, for tests and diagnostics (null when offline).
    RollbackSession* session() { return session_.get(); }
    // Buffers allocated so far (they live as long as the host).
    int allocatedStateBuffers() const;
    // The figures of the current session's match so far or, without a
    // session, of the last match whose figures were logged (zero before any).
    MatchFigures matchFigures() const;
    // The frames the current match has advanced (0 before one starts); safe
    // to read from any thread, where matchFigures belongs to the emulator's.
    int matchFramesAdvanced() const { return framesAdvanced_.load(); }

    // Called with every state saved for the session (frame, bytes): tests
    // compare the two machines' states frame by frame through it.
    void setStateObserver(std::function<void(int32_t, const uint8_t*, std::size_t)> observer) {
        stateObserver_ = std::move(observer);
    }
    // Test-only: writes "frame checksum" for each confirmed frame of the
    // sessions to `path` (replaced). False when the file cannot be opened.
    bool openChecksumLog(const std::string& path);
    // Test-only: how long the sessions started from now on wait for a silent
    // peer before they end (kDisconnectTimeoutMs otherwise).
    void setDisconnectTimeoutMs(int32_t ms) { disconnectTimeoutMs_ = ms; }

private:
    // Returns a state buffer's pages to the system.
    struct UnmapBuffer {
        std::size_t size;  // value-initialised by an empty buffer
        void operator()(uint8_t* buffer) const;
    };
    struct StateSlot {
        std::unique_ptr<uint8_t[], UnmapBuffer> buffer;
        bool inUse = false;
        int32_t frame = -1;  // the session frame saved in it
    };

    // PeerLinkReceiver
    bool onPeerTraffic() override;
    void onPeerQuit() override;
    void onPeerGameOver() override;
    void onControlMessage(const uint8_t* data, std::size_t size) override;

    // The session callbacks.
    static bool onBeginGame(void*, const char*) { return true; }
    static bool onSaveState(void* context, uint8_t** buffer, int32_t* length, int32_t* checksum,
                            int32_t frame);
    static bool onLoadState(void* context, uint8_t* buffer, int32_t length);
    static bool onLogState(void*, const char*, uint8_t*, int32_t) { return true; }
    static void onFreeBuffer(void* context, void* buffer);
    static bool onAdvanceFrame(void* context, int32_t flags);
    static bool onSessionEvent(void* context, SessionEvent* event);

    bool saveState(uint8_t** buffer, int32_t* length, int32_t frame);
    bool loadState(const uint8_t* buffer, int32_t length);

    // Where the match stands: its phase and the start steps done, changed
    // together in one store. Every step is done once the match runs (kOffline,
    // kBegun, kClosing); none in the other phases, kStarting aside, which
    // gathers them from none. Aligned as the two-byte word it is, so that
    // every compiler makes its loads and stores plain atomic instructions
    // (clang calls the atomic library for a struct of byte alignment).
    struct alignas(uint16_t) MatchState {
        MatchPhase phase;
        uint8_t steps;  // StartStep bits
    };
    static_assert(std::atomic<MatchState>::is_always_lock_free);
    // The state a phase is entered with (see MatchState): nothing of an
    // earlier match's steps carries over.
    static MatchState entering(MatchPhase phase) {
        return MatchState{phase, phaseRunsMatch(phase) ? uint8_t{kAllStartSteps} : uint8_t{0}};
    }
    static bool stepDone(MatchState state, StartStep step) { return (state.steps & step) != 0; }
    // The session runs and both sides start from the same machine state:
    // the game may start (its frames wait for the other side's start too).
    static bool gameMayStart(MatchState state) {
        return stepDone(state, kSessionRunning) && stepDone(state, kStartStateReady);
    }
    static bool phaseClosing(MatchPhase phase) {
        return phase == MatchPhase::kClosing || phase == MatchPhase::kAbandoning;
    }
    static bool phaseAbandoned(MatchPhase phase) {
        return phase == MatchPhase::kAbandoning || phase == MatchPhase::kAbandoned;
    }
    static bool phaseHasSession(MatchPhase phase) {
        return phase == MatchPhase::kStarting || phase == MatchPhase::kBegun ||
               phase == MatchPhase::kClosing || phase == MatchPhase::kAbandoning;
    }
    static bool phaseRunsMatch(MatchPhase phase) {
        return phase == MatchPhase::kOffline || phase == MatchPhase::kBegun ||
               phase == MatchPhase::kClosing;
    }
    // Marks a start step done while the match starts; the last one begins it
    // in the same store.
    void completeStartStep(StartStep step);
    // The session is live: its match starts or runs, no close is pending.
    bool sessionLive() const {
        const MatchPhase phase = state_.load().phase;
        return session_ != nullptr &&
               (phase == MatchPhase::kStarting || phase == MatchPhase::kBegun);
    }
    // The other side's first input has arrived: it runs the match, so it has
    // had every start message.
    bool peerRunsMatch() const;

    void startSession();
    void resetOffline();
    int checkedInputSize();
    // Ends the session; the match is then in phase `next`. matchGoesOn: the
    // machine plays on without the peer, so what its frames asked of the
    // emulator host is carried out (see EmulatorHost::onSessionEnded);
    // otherwise that is dropped.
    void destroySession(bool matchGoesOn, MatchPhase next);
    // Logs the match figures once per session, when its match advanced.
    void logMatchFigures();
    MatchFigures currentFigures() const;
    void postWait(int kind, bool visible);
    // Sends a control message; one that starts the match is kept to be sent
    // again (see resendStartMessages).
    void sendStartMessage(const std::vector<uint8_t>& message);
    // Keeps a start message (none is kept without a live session).
    void keepStartMessage(const std::vector<uint8_t>& message);
    // Sends the kept start messages again once kStartResendMs have passed,
    // until the other side's first input has arrived.
    void resendStartMessages();
    emu::EmulatorHost& host();
    emu::EmuEventQueue& events();
    void sendControl(const std::vector<uint8_t>& message);

    emu::PeerLink& ids_;
    emu::EmulatorHost* host_;
    RollbackClock* clock_;
    RollbackRandom* random_;
    PeerLink link_;
    std::recursive_mutex mutex_;
    std::unique_ptr<Peer2PeerBackend> session_;
    // Changed on the emulator thread only, with session_ (set in the phases
    // that have a session, null in the others); read from any thread.
    std::atomic<MatchState> state_{MatchState{MatchPhase::kNone, 0}};
    PlayerHandle localHandle_ = -1;
    PlayerHandle remoteHandle_ = -1;
    // The flags change on the emulator thread; other threads may read them
    // (the party screen writes the requested player number).
    std::atomic<int> localPlayerNumber_{1};
    std::atomic<int> requestedPlayerNumber_{1};
    int inputSize_ = 4;
    std::array<uint8_t, 8> offlineInputs_{};
    std::atomic<bool> localMultiplayer_{false};

    std::atomic<bool> pausedByPeer_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> gameOverPending_{false};
    // This match's start messages, the latest of each type, in the order
    // last sent with the start state last, and when they last went out.
    std::vector<std::vector<uint8_t>> startMessages_;
    uint32_t startSentAtMs_ = 0;
    emu::NetplayGameSettings settings_;
    int credits_ = -1;
    int peerGameChoice_ = -1;
    std::array<StateSlot, kStateSlots> slots_;
    std::function<void(int32_t, const uint8_t*, std::size_t)> stateObserver_;
    std::atomic<int32_t> disconnectTimeoutMs_{kDisconnectTimeoutMs};
    std::atomic<int> framesAdvanced_{0};
    std::unique_ptr<std::ofstream> checksumFile_;
    std::unique_ptr<ChecksumLogWriter> checksumLog_;

    // The figures the host counts itself during a session (the rollbacks,
    // round trips and frames come from the session); reset when one starts.
    // A frame step runs from the idle before the frame to the idle after its
    // advance; its wall time goes to the histogram.
    FrameTimeHistogram frameTimes_;
    std::chrono::steady_clock::time_point stepStart_{};
    bool stepStarted_ = false;
    bool frameAdvanced_ = false;
    int64_t stallFrames_ = 0;
    int timeSyncWaits_ = 0;
    int64_t timeSyncFrames_ = 0;
    bool figuresLogged_ = false;
    MatchFigures lastFigures_;
};

// Installs the game's netplay host as the runtime's netplay host, with the
// given networking source (before the emulator host is created).
void installNetplay(PeerLink::NetworkingSource networking);

}  // namespace online
