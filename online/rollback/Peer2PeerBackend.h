// The two-player rollback session: one local and one remote player, the
// synchronisation layer, the datagram layer with its poll loop and one
// protocol endpoint per player (only the remote player's is initialised).
//
// The host drives it once per frame (idle, addLocalInput, synchronizeInput,
// advanceFrame, idle) on one thread; rollbacks run inside idle through the
// host's advance-frame callback, which re-enters synchronizeInput and
// advanceFrame. Results are SessionResult codes; nothing is thrown.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "online/rollback/Poll.h"
#include "online/rollback/RollbackEnvironment.h"
#include "online/rollback/RollbackSession.h"
#include "online/rollback/Sync.h"
#include "online/rollback/Udp.h"
#include "online/rollback/UdpProtocol.h"

namespace online {

class Peer2PeerBackend : public RollbackSession, public IPollSink, public Udp::Callbacks {
public:
    static constexpr int kNumPlayers = 2;
    static constexpr int kMaxPredictionFrames = 8;
    static constexpr int kRecommendationInterval = 240;
    static constexpr int32_t kDefaultDisconnectTimeout = 5000;
    static constexpr int32_t kDefaultDisconnectNotifyStart = 750;

    // inputSize: bytes of one player's input per frame (1 to 18). The
    // transport, clock and random source must outlive the session.
    Peer2PeerBackend(const SessionCallbacks& callbacks, int32_t inputSize,
                     DatagramTransport& transport,
                     RollbackClock& clock = SystemRollbackClock::instance(),
                     RollbackRandom& random = SystemRollbackRandom::instance());
    ~Peer2PeerBackend() override;

    SessionResult idle(int32_t timeoutMs) override;
    SessionResult addPlayer(const PlayerRecord& player, PlayerHandle* handle) override;
    SessionResult addLocalInput(PlayerHandle player, const void* values, int32_t size) override;
    SessionResult synchronizeInput(void* values, int32_t size, int32_t* disconnectFlags) override;
    SessionResult advanceFrame() override;
    SessionResult disconnectPlayer(PlayerHandle player) override;
    SessionResult getNetworkStats(NetworkStats* stats, PlayerHandle player) override;
    SessionResult setFrameDelay(PlayerHandle player, int32_t frames) override;
    SessionResult setDisconnectTimeout(int32_t ms) override;
    SessionResult setDisconnectNotifyStart(int32_t ms) override;

    // The network part of idle on its own, for the waits between frames:
    // the poll loop is pumped (every datagram that arrived is read and
    // answered, what is queued is sent) and the endpoints' events are
    // handled, so remote inputs enter their queues as soon as they arrive.
    // Nothing is simulated: the misprediction check, the confirmed frame and
    // the time sync stay with idle, and a disconnection (which may roll
    // back) stays queued until the next idle.
    SessionResult pollNetwork();

    // Events of the synchronisation layer (it raises none).
    virtual void handleSyncEvent();
    virtual void handleEndpointEvent(const UdpProtocol::Event& event, PlayerHandle player);
    virtual void handlePeerEvent(const UdpProtocol::Event& event, int queue);
    // No spectator is ever added; kept for the shape of the interface.
    virtual void handleSpectatorEvent(const UdpProtocol::Event& event, int spectator);

    void onDatagram(uint32_t senderKey, const uint8_t* message, int length) override;

    // For tests and diagnostics.
    int frameCount() const { return sync_.frameCount(); }
    bool synchronizing() const { return synchronizing_; }
    bool stateLost() const { return stateLost_; }
    bool inRollback() const { return sync_.inRollback(); }
    int lastConfirmedFrame() const { return sync_.lastConfirmedFrame(); }
    const Sync::RollbackCounts& rollbackCounts() const { return sync_.rollbackCounts(); }
    const ConnectStatus& localConnectStatus(int queue) const { return localConnectStatus_[queue]; }
    const UdpProtocol& endpoint(int queue) const { return *endpoints_[queue]; }

private:
    bool validHandle(PlayerHandle player) const { return player >= 1 && player <= kNumPlayers; }
    void addRemotePlayer(uint32_t peerKey, int queue);
    void disconnectQueue(int queue, int frame);
    void checkInitialSync();
    // untilDisconnect: stops at an endpoint's disconnected event, left
    // queued for idle.
    void pollEndpointEvents(bool untilDisconnect = false);
    int confirmedFrame();
    // Rolls back to the frame; false (the session stopped, the event
    // delivered) when the frame's state could not be loaded.
    bool rollBack(int frame);
    void deliver(SessionEvent& event);

    SessionCallbacks callbacks_;
    int32_t inputSize_;
    RollbackClock& clock_;
    RollbackRandom& random_;
    std::array<ConnectStatus, 4> localConnectStatus_{};
    Sync sync_;
    Poll poll_;
    Udp udp_;
    std::array<std::unique_ptr<UdpProtocol>, kNumPlayers> endpoints_;
    bool synchronizing_ = true;
    // Set when a rollback could not load its state: from then on the
    // session takes no input and runs no frame.
    bool stateLost_ = false;
    int nextRecommendedSleep_ = 0;
    int32_t disconnectTimeout_ = kDefaultDisconnectTimeout;
    int32_t disconnectNotifyStart_ = kDefaultDisconnectNotifyStart;
};

}  // namespace online
