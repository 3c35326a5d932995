#include "online/netplay/NetplayHost.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include <sys/mman.h>

#include "Emulator/runtime/EmuEvent.h"
#include "Emulator/runtime/EmulatorBase.h"
#include "Emulator/runtime/EmulatorHost.h"
#include "Emulator/runtime/EmulatorThread.h"
#include "Emulator/runtime/RuntimeLog.h"
#include "Emulator/state/StateArchive.h"
#include "online/netplay/RuntimeRollbackClock.h"
#include "online/rollback/Peer2PeerBackend.h"

namespace online {

namespace {
void log(const std::string& line) {
    emu::runtimeLog("NetplayHost: %s", line.c_str());
}

// The match, its session and its peer link belong to the emulator thread.
bool refused(const char* call) {
    return emu::refusedOffEmulatorThread((std::string("NetplayHost::") + call).c_str());
}
}  // namespace

NetplayHost::NetplayHost(const Options& options)
    : ids_(options.ids != nullptr ? *options.ids : *emu::OnlineServices::instance().peerLink),
      host_(options.host),
      clock_(options.clock != nullptr ? options.clock : &RuntimeRollbackClock::instance()),
      random_(options.random != nullptr ? options.random : &SystemRollbackRandom::instance()),
      link_(ids_, options.networking,
            options.host != nullptr ? options.host->events() : emu::EmuEventQueue::instance()) {
    link_.setReceiver(this);
}

NetplayHost::~NetplayHost() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    session_.reset();
}

NetplayHost& NetplayHost::instance(PeerLink::NetworkingSource networking) {
    static NetplayHost* host = [&] {
        Options options;
        options.networking = std::move(networking);
        return new NetplayHost(options);
    }();
    return *host;
}

void installNetplay(PeerLink::NetworkingSource networking) {
    emu::OnlineServices services;
    services.netplay = &NetplayHost::instance(std::move(networking));
    emu::installOnlineServices(services);
}

void NetplayHost::setEmulatorHost(emu::EmulatorHost* host) {
    host_ = host;
    if (host != nullptr) link_.setEventQueue(host->events());
}

emu::EmulatorHost& NetplayHost::host() {
    if (host_ == nullptr) {
        host_ = &emu::EmulatorHost::getInstance();
        link_.setEventQueue(host_->events());
    }
    return *host_;
}

emu::EmuEventQueue& NetplayHost::events() {
    return host().events();
}

void NetplayHost::postWait(int kind, bool visible) {
    events().post(std::make_unique<emu::EmulatorShowWaitEvent>(kind, visible));
}

void NetplayHost::sendControl(const std::vector<uint8_t>& message) {
    link_.sendReliable(message);
}

void NetplayHost::sendStartMessage(const std::vector<uint8_t>& message) {
    link_.sendReliable(message);
    keepStartMessage(message);
}

bool NetplayHost::peerRunsMatch() const {
    return session_ != nullptr && remoteHandle_ >= 1 &&
           remoteHandle_ <= Peer2PeerBackend::kNumPlayers &&
           session_->endpoint(remoteHandle_ - 1).lastReceivedFrame() >= 0;
}

void NetplayHost::keepStartMessage(const std::vector<uint8_t>& message) {
    if (!sessionLive() || message.size() < 4) return;
    if (startMessages_.empty()) startSentAtMs_ = clock_->nowMs();
    // One of each type: a later one (a new value, a fresh start state)
    // replaces the kept one; the start state always goes last.
    const auto sameType = [&message](const std::vector<uint8_t>& kept) {
        return std::equal(kept.begin(), kept.begin() + 4, message.begin());
    };
    startMessages_.erase(std::remove_if(startMessages_.begin(), startMessages_.end(), sameType),
                         startMessages_.end());
    const auto startState = std::find_if(
        startMessages_.begin(), startMessages_.end(), [](const std::vector<uint8_t>& kept) {
            return getLe32(kept.data()) == static_cast<uint32_t>(ControlType::kStartState);
        });
    startMessages_.insert(startState, message);
}

void NetplayHost::resendStartMessages() {
    if (!sessionLive() || startMessages_.empty()) return;
    if (peerRunsMatch()) {
        // The other side runs the match: it has had everything.
        startMessages_.clear();
        return;
    }
    const uint32_t now = clock_->nowMs();
    if (static_cast<int32_t>(now - startSentAtMs_) < 0 || now - startSentAtMs_ < kStartResendMs)
        return;
    startSentAtMs_ = now;
    for (const std::vector<uint8_t>& message : startMessages_) link_.sendReliable(message);
}

MatchFigures NetplayHost::currentFigures() const {
    MatchFigures figures;
    if (session_ != nullptr) {
        figures.frames = session_->frameCount();
        if (remoteHandle_ >= 1 && remoteHandle_ <= Peer2PeerBackend::kNumPlayers) {
            const UdpProtocol::RoundTrips& trips =
                session_->endpoint(remoteHandle_ - 1).roundTrips();
            figures.roundTripSamples = trips.samples;
            figures.roundTripMeanMs = trips.meanMs();
            figures.roundTripMaxMs = trips.maxMs;
        }
        figures.rollbacks = session_->rollbackCounts().rollbacks;
        figures.deepestRollback = session_->rollbackCounts().deepest;
    }
    figures.stallFrames = stallFrames_;
    figures.timeSyncWaits = timeSyncWaits_;
    figures.timeSyncFrames = timeSyncFrames_;
    figures.frameTimeP99Ms = frameTimes_.percentileMs(99.0);
    return figures;
}

MatchFigures NetplayHost::matchFigures() const {
    return session_ != nullptr ? currentFigures() : lastFigures_;
}

void NetplayHost::logMatchFigures() {
    if (session_ == nullptr || figuresLogged_) return;
    const MatchFigures figures = currentFigures();
    if (figures.frames <= 0) return;  // the match never started
    figuresLogged_ = true;
    lastFigures_ = figures;
    for (const std::string& line : matchFigureLines(figures)) emu::runtimeLog("%s", line.c_str());
}

void NetplayHost::UnmapBuffer::operator()(uint8_t* buffer) const {
    if (buffer != nullptr) ::munmap(buffer, size);
}

int NetplayHost::allocatedStateBuffers() const {
    int n = 0;
    for (const StateSlot& slot : slots_) n += slot.buffer != nullptr ? 1 : 0;
    return n;
}

// --- Starting and ending matches ------------------------------------------------

// The emulator host hands over two 4-byte inputs per frame: any other size
// from it would overrun them.
int NetplayHost::checkedInputSize() {
    const int size = host().inputRecordSize();
    if (size == 4) return size;
    log("input size " + std::to_string(size) + " is not 4 bytes; 4 is used");
    return 4;
}

void NetplayHost::destroySession(bool matchGoesOn, MatchPhase next) {
    logMatchFigures();
    if (session_ != nullptr && host_ != nullptr)
        host_->onSessionEnded(matchGoesOn, session_->frameCount());
    session_.reset();
    state_.store(entering(next));
    startMessages_.clear();
    for (StateSlot& slot : slots_) slot.inUse = false;
}

void NetplayHost::completeStartStep(StartStep step) {
    MatchState now = state_.load();
    MatchState next{};
    do {
        if (now.phase != MatchPhase::kStarting) return;
        const auto done = static_cast<uint8_t>(now.steps | step);
        // The last step begins the match.
        next = MatchState{done == kAllStartSteps ? MatchPhase::kBegun : now.phase, done};
    } while (!state_.compare_exchange_weak(now, next));
}

void NetplayHost::resetOffline() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    destroySession(false, MatchPhase::kOffline);
    localPlayerNumber_ = 1;
    settings_.player1Chosen = false;
    settings_.player2Chosen = false;
    pausedByPeer_ = false;
    interrupted_ = false;
    gameOverPending_ = false;
    settings_.stage = -1;
    settings_.difficulty = -1;
    inputSize_ = checkedInputSize();
    offlineInputs_.fill(0);
}

void NetplayHost::startSinglePlayer() {
    if (refused("startSinglePlayer")) return;
    resetOffline();
    settings_.player1Choice = -1;
    settings_.player2Choice = -1;
    localMultiplayer_ = false;
}

void NetplayHost::startLocalMultiPlayer() {
    if (refused("startLocalMultiPlayer")) return;
    resetOffline();
    settings_.player1Choice = 0;
    settings_.player2Choice = 0;
    localMultiplayer_ = true;
}

void NetplayHost::startOnline() {
    if (refused("startOnline")) return;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // No match runs until the new session's has begun; the last match's
        // steps go with its phase.
        destroySession(false, MatchPhase::kNone);
        pausedByPeer_ = false;
        interrupted_ = false;
        gameOverPending_ = true;
        settings_.player1Choice = 0;
        settings_.player2Choice = 0;
        settings_.player1Chosen = false;
        settings_.player2Chosen = false;
        settings_.stage = -1;
        settings_.difficulty = -1;
        credits_ = -1;
        peerGameChoice_ = -1;
        inputSize_ = checkedInputSize();
        localMultiplayer_ = false;
    }
    startSession();
}

SessionCallbacks NetplayHost::sessionCallbacks() {
    SessionCallbacks callbacks;
    callbacks.beginGame = &NetplayHost::onBeginGame;
    callbacks.saveState = &NetplayHost::onSaveState;
    callbacks.loadState = &NetplayHost::onLoadState;
    callbacks.logState = &NetplayHost::onLogState;
    callbacks.freeBuffer = &NetplayHost::onFreeBuffer;
    callbacks.advanceFrame = &NetplayHost::onAdvanceFrame;
    callbacks.onEvent = &NetplayHost::onSessionEvent;
    callbacks.context = this;
    return callbacks;
}

void NetplayHost::startSession() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    frameTimes_.clear();
    stepStarted_ = false;
    frameAdvanced_ = false;
    stallFrames_ = 0;
    timeSyncWaits_ = 0;
    timeSyncFrames_ = 0;
    figuresLogged_ = false;
    framesAdvanced_.store(0);
    const SessionCallbacks callbacks = sessionCallbacks();
    auto session =
        std::make_unique<Peer2PeerBackend>(callbacks, inputSize_, link_, *clock_, *random_);
    localPlayerNumber_ = requestedPlayerNumber_ >= 2 ? 2 : 1;
    PlayerRecord local;
    local.type = PlayerType::kLocal;
    local.playerNumber = localPlayerNumber_;
    PlayerRecord remote;
    remote.type = PlayerType::kRemote;
    remote.playerNumber = 3 - localPlayerNumber_;
    remote.peerKey = PeerLink::kPeerKey;
    if (session->addPlayer(local, &localHandle_) != SessionResult::kOk ||
        session->addPlayer(remote, &remoteHandle_) != SessionResult::kOk) {
        log("the session refused its players; no online match");
        return;
    }
    session->setFrameDelay(localHandle_, 0);
    session->setDisconnectTimeout(disconnectTimeoutMs_.load());
    session->setDisconnectNotifyStart(kDisconnectNotifyStartMs);
    session_ = std::move(session);
    state_.store(entering(MatchPhase::kStarting));
    events().post(
        std::make_unique<emu::EmulatorConnectEvent>("Zentra_Connection", localPlayerNumber_));
}

void NetplayHost::closeSession(bool showNotice, bool deferred) {
    if (refused("closeSession")) return;
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    if (session_ == nullptr) return;
    const MatchState state = state_.load();
    const MatchPhase phase = state.phase;
    if (phaseClosing(phase)) {
        // Its end is under way, the notice shown when it was asked for. Only
        // a quit ends the session before the next idle.
        if (!deferred)
            destroySession(false, phase == MatchPhase::kClosing ? MatchPhase::kOffline
                                                                : MatchPhase::kAbandoned);
        return;
    }
    const bool begun = phase == MatchPhase::kBegun;
    // The remote player is no longer ready. Its choice stays: the machine
    // stays a two-player machine, and a stage start with a choice of -1 would
    // take the one-player snapshot, which a two-player machine refuses.
    const int remote = 3 - localPlayerNumber_;
    (remote == 1 ? settings_.player1Chosen : settings_.player2Chosen) = false;
    // A deferred close leaves the session to the next idle. A close at once
    // is a quit's: the match ends here, and nothing its unconfirmed frames
    // asked for is carried out.
    if (!begun) {
        // The match never began (the sync, the start state or the other
        // side's start is missing): nothing of it is played. The notice
        // leads back to the menus; a guest whose host never started also
        // gets the lobby error, after the notice, so that the menus see the
        // notice shown.
        const bool lobbyError = !stepDone(state, kPeerStarted) && localPlayerNumber_ == 2;
        if (deferred) {
            state_.store(entering(MatchPhase::kAbandoning));
        } else {
            destroySession(false, MatchPhase::kAbandoned);
        }
        log("the online match ended before it began");
        lock.unlock();
        if (showNotice || lobbyError) {
            postWait(0, false);
            postWait(1, true);
        }
        if (lobbyError) events().post(std::make_unique<emu::EmulatorLobbyErrorEvent>());
        return;
    }
    // The match goes on locally: both players' inputs now come from here.
    if (deferred) {
        state_.store(entering(MatchPhase::kClosing));
    } else {
        destroySession(false, MatchPhase::kOffline);
    }
    if (showNotice) {
        postWait(0, false);
        postWait(1, true);
    }
    peerGameChoice_ = -1;
}

void NetplayHost::idle() {
    if (refused("idle")) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (session_ == nullptr) return;
    // The idle after a frame's advance ends that frame's step; any other
    // starts a step (the last one before the frame's inputs counts).
    const bool endsStep = frameAdvanced_;
    if (!endsStep) {
        stepStart_ = std::chrono::steady_clock::now();
        stepStarted_ = true;
    }
    // A session whose end is pending is not run again: what it would read
    // now (the peer's late packets) must not reach the screens after the
    // notice.
    if (sessionLive()) {
        session_->idle(0);
        resendStartMessages();
    }
    if (endsStep) {
        if (stepStarted_) frameTimes_.add(std::chrono::steady_clock::now() - stepStart_);
        frameAdvanced_ = false;
        stepStarted_ = false;
    }
    const MatchPhase phase = state_.load().phase;
    if (phase == MatchPhase::kClosing) {
        destroySession(true, MatchPhase::kOffline);
    } else if (phase == MatchPhase::kAbandoning) {
        destroySession(false, MatchPhase::kAbandoned);
    }
}

void NetplayHost::pollNetwork() {
    if (refused("pollNetwork")) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!sessionLive()) return;
    session_->pollNetwork();
}

bool NetplayHost::checkRunning() {
    // Asked from the main thread while the emulator thread moves the match
    // on: one snapshot of the phase and the steps decides.
    const MatchState state = state_.load();
    // An abandoned match never starts; its notice is shown.
    if (phaseAbandoned(state.phase)) return false;
    if (gameMayStart(state)) {
        postWait(0, false);
        return true;
    }
    postWait(0, true);
    return false;
}

// --- Inputs -------------------------------------------------------------------------

bool NetplayHost::addLocalInput(const void* record, int playerIndex) {
    if (refused("addLocalInput")) return false;
    if (record == nullptr || playerIndex < 0 || playerIndex > 1) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (session_ == nullptr) {
        // This side's own pads keep their players: after an online match
        // the guest's first pad still drives player 2.
        const int slot = (playerIndex + localPlayerNumber_ - 1) % 2;
        std::memcpy(offlineInputs_.data() + 4 * slot, record, 4);
        return true;
    }
    if (playerIndex == 1) return true;
    if (session_->addLocalInput(localHandle_, record, inputSize_) == SessionResult::kOk)
        return true;
    ++stallFrames_;
    return false;
}

bool NetplayHost::synchronizeInput(void* out) {
    if (refused("synchronizeInput")) return false;
    if (out == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (session_ == nullptr) {
        std::memcpy(out, offlineInputs_.data(), 8);
        return true;
    }
    if (session_->synchronizeInput(out, 2 * inputSize_, nullptr) == SessionResult::kOk) return true;
    if (!session_->inRollback()) ++stallFrames_;
    return false;
}

void NetplayHost::advanceSessionFrame() {
    if (refused("advanceSessionFrame")) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (session_ == nullptr) return;
    // A rollback's re-simulated frames come through here too; only the
    // frame step's own advance ends a step.
    const bool resimulated = session_->inRollback();
    session_->advanceFrame();
    if (!resimulated) frameAdvanced_ = true;
    framesAdvanced_.store(session_->frameCount());
}

// --- Session callbacks ------------------------------------------------------------

bool NetplayHost::onSaveState(void* context, uint8_t** buffer, int32_t* length, int32_t* checksum,
                              int32_t frame) {
    if (checksum != nullptr) *checksum = 0;
    return static_cast<NetplayHost*>(context)->saveState(buffer, length, frame);
}

bool NetplayHost::onLoadState(void* context, uint8_t* buffer, int32_t length) {
    return static_cast<NetplayHost*>(context)->loadState(buffer, length);
}

void NetplayHost::onFreeBuffer(void* context, void* buffer) {
    auto* self = static_cast<NetplayHost*>(context);
    for (StateSlot& slot : self->slots_) {
        if (slot.buffer.get() == buffer) slot.inUse = false;
    }
}

bool NetplayHost::onAdvanceFrame(void* context, int32_t) {
    static_cast<NetplayHost*>(context)->host().advanceFrame();
    return true;
}

bool NetplayHost::onSessionEvent(void* context, SessionEvent* event) {
    if (event != nullptr) static_cast<NetplayHost*>(context)->handleEvent(*event);
    return true;
}

// A saved state: [uint32 length of the board's save block][block].
bool NetplayHost::saveState(uint8_t** buffer, int32_t* length, int32_t frame) {
    emu::EmulatorBase* board = host().driver();
    if (board == nullptr || buffer == nullptr || length == nullptr) return false;
    const std::size_t blockRoom = static_cast<std::size_t>(board->maxStateSize());
    const std::size_t size = 4 + blockRoom;
    StateSlot* free = nullptr;
    for (StateSlot& slot : slots_) {
        if (!slot.inUse) {
            free = &slot;
            break;
        }
    }
    if (free == nullptr) {
        log("all state buffers are in use; frame " + std::to_string(frame) + " not saved");
        return false;
    }
    // Room for the board's largest state (megabytes), of which a save
    // writes a small part. Mapped straight from the system: its pages come
    // zeroed and only those a save touches are ever backed, where filling
    // the whole buffer made each of the first saves of a match take tens of
    // milliseconds. (Zeroed, as the blocks' padding is skipped, not written,
    // and the state checksums cover it: both machines must see zeros there.)
    if (free->buffer == nullptr) {
        void* mapped =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            free->buffer = std::unique_ptr<uint8_t[], UnmapBuffer>(static_cast<uint8_t*>(mapped),
                                                                   UnmapBuffer{size});
        }
        if (free->buffer == nullptr) {
            log("no memory for a state buffer; frame " + std::to_string(frame) + " not saved");
            return false;
        }
    }
    if (reinterpret_cast<std::uintptr_t>(free->buffer.get()) % 8 != 0) {
        log("a state buffer is not 8-byte aligned; nothing saved");
        return false;
    }
    uint8_t* data = free->buffer.get();
    int blockSize = 0;
    if (!board->saveState(data + 4, &blockSize, emu::kRollbackState, 0) || blockSize <= 0 ||
        static_cast<std::size_t>(blockSize) > blockRoom) {
        log("the board did not save frame " + std::to_string(frame));
        return false;
    }
    putLe32(data, static_cast<uint32_t>(blockSize));
    const std::size_t total = 4 + static_cast<std::size_t>(blockSize);
    free->inUse = true;
    free->frame = frame;
    *buffer = data;
    *length = static_cast<int32_t>(total);
    if (stateObserver_) stateObserver_(frame, data, total);
    if (checksumLog_) checksumLog_->onStateSaved(frame, data, total);
    return true;
}

bool NetplayHost::openChecksumLog(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checksumLog_.reset();
    auto file = std::make_unique<std::ofstream>(path, std::ios::trunc);
    if (!*file) return false;
    checksumFile_ = std::move(file);
    // Settled one frame past the prediction window: no rollback reaches it.
    checksumLog_ = std::make_unique<ChecksumLogWriter>(*checksumFile_,
                                                       Peer2PeerBackend::kMaxPredictionFrames + 2);
    return true;
}

bool NetplayHost::loadState(const uint8_t* buffer, int32_t length) {
    emu::EmulatorBase* board = host().driver();
    if (board == nullptr || buffer == nullptr || length < 4) return false;
    const uint32_t blockSize = getLe32(buffer);
    if (blockSize == 0 ||
        static_cast<std::size_t>(blockSize) + 4 != static_cast<std::size_t>(length))
        return false;
    if (!board->loadState(buffer + 4, static_cast<int>(blockSize), emu::kRollbackState, 0))
        return false;
    // The frames from the reloaded one on run again: what they asked of the
    // emulator host is asked again (or not) by the new run.
    for (const StateSlot& slot : slots_) {
        if (slot.buffer.get() == buffer) host().onSessionStateLoaded(slot.frame);
    }
    return true;
}

int NetplayHost::sessionFrame() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return session_ != nullptr ? session_->frameCount() : 0;
}

int NetplayHost::confirmedFrame() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return session_ != nullptr ? session_->lastConfirmedFrame() : INT_MAX;
}

void NetplayHost::handleEvent(const SessionEvent& event) {
    switch (event.code) {
        case SessionEventCode::kRunning:
            completeStartStep(kSessionRunning);
            break;
        case SessionEventCode::kDisconnectedFromPeer:
            closeSession(true, true);
            break;
        case SessionEventCode::kTimeSync: {
            const int wait = event.u.timeSync.framesAhead - 1;
            host().setWaitFrames(wait);
            ++timeSyncWaits_;
            if (wait > 0) timeSyncFrames_ += wait;
            break;
        }
        case SessionEventCode::kConnectionInterrupted:
            interrupted_ = true;
            postWait(0, true);
            break;
        case SessionEventCode::kConnectionResumed:
            interrupted_ = false;
            if (!pausedByPeer_) postWait(0, false);
            break;
        case SessionEventCode::kStateLoadFailed:
            // The machine no longer follows the session: the match ends on
            // both sides instead of running on out of step.
            log("a rollback could not reload frame " +
                std::to_string(event.u.stateLoadFailed.frame) + "; the online match ends");
            link_.sendReliable(reinterpret_cast<const uint8_t*>("quit"), 4);
            link_.close();
            closeSession(true, true);
            break;
        default:
            break;
    }
}

// --- Peer link receiver -----------------------------------------------------------

bool NetplayHost::onPeerTraffic() {
    const bool matchRuns = gameMayStart(state_.load());
    postWait(0, !matchRuns);
    return matchRuns;
}

void NetplayHost::onPeerQuit() {
    link_.close();
    if (gameOverPending_) {
        closeSession(true, true);
    } else {
        // After the game over the session stays until the next start, but
        // its match has ended.
        logMatchFigures();
    }
    gameOverPending_ = false;
}

void NetplayHost::onLobbyMemberLeft(uint64_t member) {
    if (refused("onLobbyMemberLeft")) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (session_ == nullptr || member == 0 || member != link_.remoteId()) return;
    // The other player is gone from the lobby: no packet of theirs will come,
    // so the match ends now rather than after the disconnect timeout, as
    // their "quit" would have ended it.
    log("the other player left the lobby");
    onPeerQuit();
}

void NetplayHost::onPeerGameOver() {
    gameOverPending_ = false;
}

void NetplayHost::onControlMessage(const uint8_t* data, std::size_t size) {
    ControlMessage message;
    std::string why;
    if (!parseControlMessage(data, size, message, why)) {
        log("dropped a control message: " + why);
        return;
    }
    switch (message.type) {
        case ControlType::kStartState: {
            if (localPlayerNumber_ != 2) {
                log("dropped a start state: only player 1 sends it");
                return;
            }
            // Sent again until this side runs the match: the first one
            // counts. A later copy could come after this side's stage start
            // (which loads the stage's machine) and would put the machine out
            // of step with the other side's. (Control messages are read only
            // by the live session's receive pass: the match starts, or it has
            // begun and has its start state.)
            if (gameStateReady()) return;
            emu::EmulatorBase* board = host().driver();
            if (board == nullptr) {
                log("dropped a start state: no board");
                return;
            }
            const uint8_t* cursor = message.record;
            board->loadFrameCounter(&cursor);
            completeStartStep(kStartStateReady);
            postWait(0, false);
            break;
        }
        case ControlType::kStage:
            settings_.stage = message.value;
            break;
        case ControlType::kPlayerChoice: {
            if (message.playerNumber == localPlayerNumber_) {
                log("dropped a player choice for this side's own player");
                return;
            }
            (message.playerNumber == 1 ? settings_.player1Choice : settings_.player2Choice) =
                message.value;
            (message.playerNumber == 1 ? settings_.player1Chosen : settings_.player2Chosen) =
                message.ready != 0;
            // The guest sends its choice again until it runs the match: only
            // while the start state has not gone does a copy send it.
            if (settings_.player1Choice != -1 && settings_.player2Choice != -1 &&
                localPlayerNumber_ == 1)
                sendGameState();
            break;
        }
        case ControlType::kPause:
            pausedByPeer_ = true;
            if (!(localPlayerNumber_ == 1 && host().isPaused())) postWait(0, true);
            break;
        case ControlType::kUnpause:
            pausedByPeer_ = false;
            if (!interrupted_) postWait(0, false);
            break;
        case ControlType::kDifficulty:
            settings_.difficulty = message.value;
            break;
        case ControlType::kStarted:
            completeStartStep(kPeerStarted);
            break;
        case ControlType::kGameChoice:
            if (peerGameChoice_ == -1) peerGameChoice_ = message.value;
            break;
        case ControlType::kCredits:
            credits_ = message.value;
            break;
    }
}

// --- Senders ------------------------------------------------------------------------

void NetplayHost::selectCharacter(int value, uint8_t) {
    if (refused("selectCharacter")) return;
    (localPlayerNumber_ == 2 ? settings_.player2Choice : settings_.player1Choice) = value;
    if (session_ == nullptr) return;
    sendStartMessage(encodePlayerChoice(localPlayerNumber_, value, 1));
    if (settings_.player1Choice != -1 && settings_.player2Choice != -1 && localPlayerNumber_ == 1)
        sendGameState();
}

void NetplayHost::sendGameState() {
    if (refused("sendGameState")) return;
    // Built once per match, from the machine as it is when both choices are
    // first known: the other side takes only the first one (its machine
    // moves on from there), and the timer sends that one again until the
    // other side runs the match. A later call (a new choice from either
    // side) changes nothing and leaves the waiting indicator as it is; so
    // does one while no match starts (a choice made while a close is
    // pending).
    const MatchState state = state_.load();
    if (state.phase != MatchPhase::kStarting || stepDone(state, kStartStateReady)) return;
    emu::EmulatorBase* board = host().driver();
    if (board == nullptr) {
        log("no board: no start state sent");
        return;
    }
    std::array<uint8_t, kMaxStartStateMessage> message{};
    putLe32(message.data(), static_cast<uint32_t>(ControlType::kStartState));
    uint8_t* cursor = message.data() + 4;
    board->saveFrameCounter(&cursor);
    const auto size = static_cast<std::size_t>(cursor - message.data());
    if (size != 4 + kStartRecordSize) {
        log("the board's start record has " + std::to_string(size - 4) + " bytes; not sent");
        return;
    }
    // Kept (the session is live while the match starts), the start state
    // goes after the settings it starts with, all of them again: a peer that
    // takes it has them too (the sends are reliable and ordered), even when
    // the first ones were dropped.
    keepStartMessage(std::vector<uint8_t>(message.begin(), message.begin() + size));
    for (const std::vector<uint8_t>& kept : startMessages_) link_.sendReliable(kept);
    completeStartStep(kStartStateReady);
    postWait(0, false);
}

void NetplayHost::sendStageSelect(int stage) {
    if (refused("sendStageSelect")) return;
    sendStartMessage(encodeControl(ControlType::kStage, stage));
}

void NetplayHost::sendStarted() {
    if (refused("sendStarted")) return;
    sendStartMessage(encodeControl(ControlType::kStarted));
}

void NetplayHost::sendPause() {
    if (refused("sendPause")) return;
    sendControl(encodeControl(ControlType::kPause));
}

void NetplayHost::sendUnpause() {
    if (refused("sendUnpause")) return;
    sendControl(encodeControl(ControlType::kUnpause));
    if (pausedByPeer_ && localPlayerNumber_ == 1) postWait(0, true);
}

void NetplayHost::sendDifficulty(int value) {
    if (refused("sendDifficulty")) return;
    settings_.difficulty = value;
    sendStartMessage(encodeControl(ControlType::kDifficulty, value));
}

void NetplayHost::sendGameChoice(int value) {
    if (refused("sendGameChoice")) return;
    sendStartMessage(encodeControl(ControlType::kGameChoice, value));
}

void NetplayHost::sendCredits(int value) {
    if (refused("sendCredits")) return;
    credits_ = value;
    sendStartMessage(encodeControl(ControlType::kCredits, value));
}

void NetplayHost::quit(bool sendQuit) {
    if (refused("quit")) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (session_ == nullptr) return;
    if (sendQuit) link_.sendReliable(reinterpret_cast<const uint8_t*>("quit"), 4);
    link_.close();
    closeSession(false, false);
}

void NetplayHost::sendGameOver() {
    if (refused("sendGameOver")) return;
    link_.sendReliable(reinterpret_cast<const uint8_t*>("over"), 4);
    gameOverPending_ = false;
}

}  // namespace online
