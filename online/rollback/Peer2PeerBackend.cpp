/*
 * Runs a peer-to-peer rollback session over one datagram transport. Local input goes through
 * addLocalInput into Sync and out to every initialized endpoint. Remote datagrams are routed by
 * peer key in onDatagram to a UdpProtocol endpoint, whose events pollEndpointEvents drains into
 * handlePeerEvent and Sync. idle is the per-frame step: pump, roll back to the first mispredicted
 * frame, report the local frame, confirm frames and send time-sync advice. localConnectStatus_ is
 * shared by pointer with Sync and the endpoints. After a failed rollback, the input, frame and
 * polling calls return kNotSynchronized.
 */
#include "online/rollback/Peer2PeerBackend.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "online/rollback/RollbackLog.h"

namespace online {

namespace {
// An out-of-range size is logged and clamped so Sync, the endpoints and addLocalInput agree on one
// size of 1..18 bytes; 0 becomes 1.
int32_t checkedInputSize(int32_t size) {
    if (FrameInput::validSize(size)) return size;
    ROLLBACK_LOG("input size %d out of range; using %d.\n", size,
                 std::clamp<int32_t>(size, 1, FrameInput::kMaxBytes));
    return std::clamp<int32_t>(size, 1, FrameInput::kMaxBytes);
}
}  // namespace

// Every endpoint is created here but stays uninitialized unless addPlayer makes it remote;
// throughout this file an uninitialized endpoint marks its queue as local. sync_ keeps a pointer
// into localConnectStatus_, whose entries are reset below.
Peer2PeerBackend::Peer2PeerBackend(const SessionCallbacks& callbacks, int32_t inputSize,
                                   DatagramTransport& transport, RollbackClock& clock,
                                   RollbackRandom& random)
    : callbacks_(callbacks),
      inputSize_(checkedInputSize(inputSize)),
      clock_(clock),
      random_(random),
      sync_(localConnectStatus_.data()),
      poll_(clock),
      udp_(*this, poll_, transport) {
    Sync::Config config;
    config.callbacks = callbacks_;
    config.numPredictionFrames = kMaxPredictionFrames;
    config.numPlayers = kNumPlayers;
    config.inputSize = inputSize_;
    sync_.init(config);
    for (auto& endpoint : endpoints_) endpoint = std::make_unique<UdpProtocol>(clock_, random_);
    for (ConnectStatus& status : localConnectStatus_) status = ConnectStatus{false, -1};
    if (callbacks_.beginGame) callbacks_.beginGame(callbacks_.context, "test");
}

Peer2PeerBackend::~Peer2PeerBackend() {
    // Endpoints first (they hold the datagram layer), then the layer, then
    // Sync, which returns every saved buffer.
    for (auto& endpoint : endpoints_) endpoint.reset();
}

// Player numbers 1..kNumPlayers map to queues 0..kNumPlayers-1. A local player needs no setup; a
// second remote player on the same number is refused.
SessionResult Peer2PeerBackend::addPlayer(const PlayerRecord& player, PlayerHandle* handle) {
    if (player.playerNumber < 1 || player.playerNumber > kNumPlayers) {
        return SessionResult::kPlayerOutOfRange;
    }
    if (player.type != PlayerType::kLocal && player.type != PlayerType::kRemote) {
        return SessionResult::kUnsupported;
    }
    const int queue = player.playerNumber - 1;
    if (player.type == PlayerType::kRemote) {
        if (endpoints_[queue]->isInitialized()) return SessionResult::kInvalidPlayerHandle;
        addRemotePlayer(player.peerKey, queue);
    }
    if (handle) *handle = player.playerNumber;
    return SessionResult::kOk;
}

// Sets synchronizing_ so input and frame sync are refused until checkInitialSync sees the remotes
// running. The endpoint gets the current timeouts because the setters reach only endpoints already
// initialized.
void Peer2PeerBackend::addRemotePlayer(uint32_t peerKey, int queue) {
    synchronizing_ = true;
    UdpProtocol& endpoint = *endpoints_[queue];
    endpoint.init(&udp_, poll_, queue, peerKey, localConnectStatus_.data(), inputSize_);
    endpoint.setDisconnectTimeout(static_cast<uint32_t>(disconnectTimeout_));
    endpoint.setDisconnectNotifyStart(static_cast<uint32_t>(disconnectNotifyStart_));
    endpoint.synchronize();
}

SessionResult Peer2PeerBackend::addLocalInput(PlayerHandle player, const void* values,
                                              int32_t size) {
    if (sync_.inRollback()) return SessionResult::kInRollback;
    if (synchronizing_ || stateLost_) return SessionResult::kNotSynchronized;
    if (!validHandle(player)) return SessionResult::kInvalidPlayerHandle;
    const int queue = player - 1;
    // The remote player's queue takes only what its endpoint delivers.
    if (endpoints_[queue]->isInitialized()) return SessionResult::kInvalidPlayerHandle;
    if (size != inputSize_ || !values) return SessionResult::kUnsupported;
    FrameInput input(-1, values, size);
    if (!sync_.queueLocalInput(queue, input)) return SessionResult::kPredictionThreshold;
    // An input still numbered -1 after queueLocalInput is neither recorded nor sent, yet kOk is
    // returned.
    if (input.frame != -1) {
        ROLLBACK_LOG("setting local connect status for local queue %d to %d\n", queue, input.frame);
        // lastFrame is the newest frame held for this queue; confirmedFrame takes the minimum of
        // these.
        localConnectStatus_[queue].lastFrame = input.frame;
        for (auto& endpoint : endpoints_) {
            if (endpoint->isInitialized()) endpoint->sendInput(input);
        }
    }
    return SessionResult::kOk;
}

SessionResult Peer2PeerBackend::synchronizeInput(void* values, int32_t size,
                                                 int32_t* disconnectFlags) {
    if (synchronizing_ || stateLost_) return SessionResult::kNotSynchronized;
    // values must hold inputSize_ bytes for each of the kNumPlayers players.
    if (!values || size < inputSize_ * kNumPlayers) return SessionResult::kUnsupported;
    const int flags = sync_.inputsForFrame(values, size);
    if (disconnectFlags) *disconnectFlags = flags;
    return SessionResult::kOk;
}

// idle runs with timeout 0, so each frame does its network work and any rollback without sleeping;
// handleSyncEvent does nothing.
SessionResult Peer2PeerBackend::advanceFrame() {
    if (stateLost_) return SessionResult::kNotSynchronized;
    ROLLBACK_LOG("End of frame (%d)...\n", sync_.frameCount());
    sync_.nextFrame();
    idle(0);
    handleSyncEvent();
    return SessionResult::kOk;
}

SessionResult Peer2PeerBackend::idle(int32_t timeoutMs) {
    // Returns at once during a rollback, so replayed frames cause no polling and no nested
    // rollback. While synchronizing, only endpoint events are handled.
    if (sync_.inRollback()) return SessionResult::kOk;
    if (stateLost_) return SessionResult::kNotSynchronized;
    poll_.pump();
    pollEndpointEvents();
    if (synchronizing_) return SessionResult::kOk;

    const int incorrect = sync_.firstMispredictedFrame();
    // A failed load ends the session here, before any frame is confirmed.
    if (incorrect != -1 && !rollBack(incorrect)) return SessionResult::kNotSynchronized;

    const int current = sync_.frameCount();
    for (auto& endpoint : endpoints_) {
        if (endpoint->isInitialized()) endpoint->noteLocalFrame(current);
    }

    // -1 while a connected queue has no frame yet, so nothing is confirmed before the first input.
    const int confirmed = confirmedFrame();
    ROLLBACK_LOG("last confirmed frame in p2p backend is %d.\n", confirmed);
    if (confirmed >= 0) {
        ROLLBACK_LOG("setting confirmed frame in sync to %d.\n", confirmed);
        sync_.setConfirmedFrame(confirmed);
    }

    // Advice goes out at most once per kRecommendationInterval frames, using the largest
    // framesToWait over endpoints. Advice at frame 100 blocks more until past frame 100 +
    // kRecommendationInterval.
    if (nextRecommendedSleep_ < current) {
        int wait = 0;
        for (auto& endpoint : endpoints_) {
            if (endpoint->isInitialized()) wait = std::max(wait, endpoint->framesToWait());
        }
        if (wait > 0) {
            SessionEvent event{};
            event.code = SessionEventCode::kTimeSync;
            event.u.timeSync.framesAhead = wait;
            deliver(event);
            nextRecommendedSleep_ = current + kRecommendationInterval;
        }
    }
    // Any nonzero timeout sleeps exactly 1 ms.
    if (timeoutMs != 0) clock_.sleepMs(1);
    return SessionResult::kOk;
}

// Drains events like idle but leaves a pending disconnect queued, and does no rollback,
// confirmation or time sync.
SessionResult Peer2PeerBackend::pollNetwork() {
    if (sync_.inRollback()) return SessionResult::kOk;
    if (stateLost_) return SessionResult::kNotSynchronized;
    poll_.pump();
    pollEndpointEvents(true);
    return SessionResult::kOk;
}

// Minimum last frame over connected queues, INT_MAX when all are disconnected. When endpoint i
// reports queue i disconnected, this side disconnects the queue at the running minimum, which may
// roll back.
int Peer2PeerBackend::confirmedFrame() {
    int totalMin = INT_MAX;
    for (int i = 0; i < kNumPlayers; ++i) {
        bool queueConnected = true;
        if (endpoints_[i]->isRunning()) {
            queueConnected = !endpoints_[i]->peerConnectStatus(i).disconnected;
        }
        const ConnectStatus& local = localConnectStatus_[i];
        if (!local.disconnected) totalMin = std::min(totalMin, local.lastFrame);
        ROLLBACK_LOG(
            "  local endp: connected = %d, last_received = %d, total_min_confirmed = %d.\n",
            !local.disconnected, local.lastFrame, totalMin);
        if (!queueConnected && !local.disconnected) {
            ROLLBACK_LOG("disconnecting i %d by remote request.\n", i);
            disconnectQueue(i, totalMin);
        }
        ROLLBACK_LOG("  total_min_confirmed = %d.\n", totalMin);
    }
    return totalMin;
}

// Peeks before taking, so with untilDisconnect a disconnect event and everything behind it stay
// queued for the next idle.
void Peer2PeerBackend::pollEndpointEvents(bool untilDisconnect) {
    UdpProtocol::Event event;
    for (int i = 0; i < kNumPlayers; ++i) {
        for (;;) {
            const UdpProtocol::Event* next = endpoints_[i]->peekEvent();
            if (next == nullptr) break;
            if (untilDisconnect && next->type == UdpProtocol::Event::Type::kDisconnected) break;
            endpoints_[i]->nextEvent(event);
            handlePeerEvent(event, i);
        }
    }
}

void Peer2PeerBackend::handleSyncEvent() {}

void Peer2PeerBackend::handleSpectatorEvent(const UdpProtocol::Event&, int) {}

// Input and disconnect events produce no session event here; handlePeerEvent acts on them after
// this call. A synchronized endpoint may end the initial sync.
void Peer2PeerBackend::handleEndpointEvent(const UdpProtocol::Event& event, PlayerHandle player) {
    SessionEvent out{};
    switch (event.type) {
        case UdpProtocol::Event::Type::kConnected:
            out.code = SessionEventCode::kConnectedToPeer;
            out.u.connected.player = player;
            deliver(out);
            break;
        case UdpProtocol::Event::Type::kSynchronizing:
            out.code = SessionEventCode::kSynchronizingWithPeer;
            out.u.synchronizing.player = player;
            out.u.synchronizing.count = event.count;
            out.u.synchronizing.total = event.total;
            deliver(out);
            break;
        case UdpProtocol::Event::Type::kSynchronized:
            out.code = SessionEventCode::kSynchronizedWithPeer;
            out.u.synchronized.player = player;
            deliver(out);
            checkInitialSync();
            break;
        case UdpProtocol::Event::Type::kNetworkInterrupted:
            out.code = SessionEventCode::kConnectionInterrupted;
            out.u.connectionInterrupted.player = player;
            out.u.connectionInterrupted.disconnectTimeout = event.disconnectTimeout;
            deliver(out);
            break;
        case UdpProtocol::Event::Type::kNetworkResumed:
            out.code = SessionEventCode::kConnectionResumed;
            out.u.connectionResumed.player = player;
            deliver(out);
            break;
        case UdpProtocol::Event::Type::kInput:
        case UdpProtocol::Event::Type::kDisconnected:
            break;
    }
}

void Peer2PeerBackend::handlePeerEvent(const UdpProtocol::Event& event, int queue) {
    handleEndpointEvent(event, queue + 1);
    switch (event.type) {
        case UdpProtocol::Event::Type::kInput: {
            ConnectStatus& status = localConnectStatus_[queue];
            // Input for a disconnected queue is ignored.
            if (status.disconnected) break;
            const int current = status.lastFrame;
            // Remote frames must follow one another: with last frame 10 only 11 is queued, and a
            // gap or repeat leaves the status unchanged.
            if (current != -1 && event.input.frame != current + 1) {
                ROLLBACK_LOG("dropping remote input frame %d for queue %d: expected %d.\n",
                             event.input.frame, queue, current + 1);
                break;
            }
            FrameInput input = event.input;
            sync_.queueRemoteInput(queue, input);
            // An input the queue dropped leaves lastFrame where it was.
            if (input.frame == -1) break;
            ROLLBACK_LOG("setting remote connect status for queue %d to %d\n", queue, input.frame);
            status.lastFrame = input.frame;
            break;
        }
        case UdpProtocol::Event::Type::kDisconnected:
            disconnectPlayer(queue + 1);
            break;
        default:
            break;
    }
}

// A remote player is cut at its last received frame. Disconnecting a local player cuts every
// connected remote at the current frame.
SessionResult Peer2PeerBackend::disconnectPlayer(PlayerHandle player) {
    if (!validHandle(player)) return SessionResult::kInvalidPlayerHandle;
    const int queue = player - 1;
    if (localConnectStatus_[queue].disconnected) return SessionResult::kPlayerDisconnected;
    // A rollback cannot start inside another one.
    if (sync_.inRollback()) return SessionResult::kInRollback;
    if (endpoints_[queue]->isInitialized()) {
        const int frame = localConnectStatus_[queue].lastFrame;
        ROLLBACK_LOG("Disconnecting queue %d at frame %d by user request.\n", queue, frame);
        disconnectQueue(queue, frame);
    } else {
        const int frame = sync_.frameCount();
        ROLLBACK_LOG("Disconnecting local player %d at frame %d by user request.\n", queue, frame);
        for (int i = 0; i < kNumPlayers; ++i) {
            if (endpoints_[i]->isInitialized() && !localConnectStatus_[i].disconnected) {
                disconnectQueue(i, frame);
            }
        }
    }
    return SessionResult::kOk;
}

// If frame lies behind the current frame the session rolls back to it: cut at 95 while at 100
// rolls back to 95. Frame -1 or the current frame rolls nothing back. Initial sync is then
// rechecked, since a disconnected endpoint no longer holds it up.
void Peer2PeerBackend::disconnectQueue(int queue, int frame) {
    const int current = sync_.frameCount();
    endpoints_[queue]->disconnect();
    ROLLBACK_LOG(
        "Changing queue %d local connect status for last frame from %d to %d on disconnect "
        "request (current: %d).\n",
        queue, localConnectStatus_[queue].lastFrame, frame, current);
    localConnectStatus_[queue].disconnected = true;
    localConnectStatus_[queue].lastFrame = frame;
    if (frame >= 0 && frame < current) {
        ROLLBACK_LOG("adjusting simulation to account for the fact that %d disconnected @ %d.\n",
                     queue, frame);
        rollBack(frame);
        ROLLBACK_LOG("finished adjusting simulation.\n");
    }
    SessionEvent event{};
    event.code = SessionEventCode::kDisconnectedFromPeer;
    event.u.disconnected.player = queue + 1;
    deliver(event);
    checkInitialSync();
}

// kRunning is sent once, only while synchronizing_, and only when each initialized endpoint is
// running or its queue is disconnected.
void Peer2PeerBackend::checkInitialSync() {
    if (!synchronizing_) return;
    for (int i = 0; i < kNumPlayers; ++i) {
        if (endpoints_[i]->isInitialized() && !endpoints_[i]->isRunning() &&
            !localConnectStatus_[i].disconnected) {
            return;
        }
    }
    SessionEvent event{};
    event.code = SessionEventCode::kRunning;
    deliver(event);
    synchronizing_ = false;
}

SessionResult Peer2PeerBackend::getNetworkStats(NetworkStats* stats, PlayerHandle player) {
    if (!validHandle(player)) return SessionResult::kInvalidPlayerHandle;
    if (!stats) return SessionResult::kUnsupported;
    *stats = NetworkStats{};
    endpoints_[player - 1]->getNetworkStats(*stats);
    return SessionResult::kOk;
}

SessionResult Peer2PeerBackend::setFrameDelay(PlayerHandle player, int32_t frames) {
    if (!validHandle(player)) return SessionResult::kInvalidPlayerHandle;
    if (!sync_.setFrameDelay(player - 1, frames)) return SessionResult::kUnsupported;
    return SessionResult::kOk;
}

SessionResult Peer2PeerBackend::setDisconnectTimeout(int32_t ms) {
    // Negative values become 0. The value is kept for endpoints initialized later and pushed to
    // those already initialized.
    disconnectTimeout_ = std::max(ms, 0);
    for (auto& endpoint : endpoints_) {
        if (endpoint->isInitialized()) {
            endpoint->setDisconnectTimeout(static_cast<uint32_t>(disconnectTimeout_));
        }
    }
    return SessionResult::kOk;
}

SessionResult Peer2PeerBackend::setDisconnectNotifyStart(int32_t ms) {
    disconnectNotifyStart_ = std::max(ms, 0);
    for (auto& endpoint : endpoints_) {
        if (endpoint->isInitialized()) {
            endpoint->setDisconnectNotifyStart(static_cast<uint32_t>(disconnectNotifyStart_));
        }
    }
    return SessionResult::kOk;
}

// Goes to the first initialized endpoint with the sender's key; a key no endpoint holds is logged
// and dropped.
void Peer2PeerBackend::onDatagram(uint32_t senderKey, const uint8_t* message, int length) {
    for (auto& endpoint : endpoints_) {
        if (endpoint->isInitialized() && endpoint->peerKey() == senderKey) {
            endpoint->onMessage(message, length);
            return;
        }
    }
    ROLLBACK_LOG("dropping datagram from unknown sender %u (%d bytes).\n", senderKey, length);
}

bool Peer2PeerBackend::rollBack(int frame) {
    if (sync_.rollbackTo(frame)) return true;
    // The machine did not go back: running on would desynchronise the two
    // sides without anyone noticing, so the session stops and says why.
    stateLost_ = true;
    SessionEvent event{};
    event.code = SessionEventCode::kStateLoadFailed;
    event.u.stateLoadFailed.frame = frame;
    deliver(event);
    return false;
}

void Peer2PeerBackend::deliver(SessionEvent& event) {
    // The callback is optional; without it events are discarded.
    if (callbacks_.onEvent) callbacks_.onEvent(callbacks_.context, &event);
}

}  // namespace online
