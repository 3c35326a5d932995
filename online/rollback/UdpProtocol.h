// One protocol endpoint: the rollback protocol spoken towards one remote
// player. It runs the sync handshake, carries this side's inputs until the
// peer acknowledges them (every unacknowledged input is repeated in every
// input message, as bit changes), receives the peer's inputs in frame order,
// measures the round trip, exchanges frame advantages, sends keep-alives and
// reports interruption and disconnection.
//
// The peer is not trusted: a message is dropped (with a log line) when it is
// malformed, carries an input size other than the session's, skips frames,
// comes from another endpoint (magic) or lies behind the last one received
// (sequence number).
#pragma once

#include <array>
#include <cstdint>

#include "online/rollback/FrameInput.h"
#include "online/rollback/Poll.h"
#include "online/rollback/RollbackEnvironment.h"
#include "online/rollback/RollbackSession.h"
#include "online/rollback/TimeSync.h"
#include "online/rollback/Udp.h"
#include "online/rollback/UdpMessage.h"

namespace online {

class UdpProtocol : public IPollSink {
public:
    static constexpr int kNumSyncPackets = 5;
    static constexpr uint32_t kSyncRetryIntervalMs = 2000;
    static constexpr uint32_t kSyncFirstRetryIntervalMs = 500;
    static constexpr uint32_t kRunningRetryIntervalMs = 200;
    static constexpr uint32_t kKeepAliveIntervalMs = 200;
    static constexpr uint32_t kQualityReportIntervalMs = 1000;
    static constexpr uint32_t kNetworkStatsIntervalMs = 1000;
    static constexpr uint32_t kShutdownTimerMs = 5000;
    static constexpr int kUdpHeaderSize = 28;
    static constexpr int kQueueSize = 64;

    enum class State { kSyncing = 0, kSynchronized = 1, kRunning = 2, kDisconnected = 3 };

    struct Event {
        enum class Type {
            kConnected = 0,
            kSynchronizing = 1,
            kSynchronized = 2,
            kInput = 3,
            kDisconnected = 4,
            kNetworkInterrupted = 5,
            kNetworkResumed = 6,
        };
        Type type = Type::kConnected;
        FrameInput input;
        int total = 0;              // synchronizing: round trips in all
        int count = 0;              // synchronizing: round trips done
        int disconnectTimeout = 0;  // interrupted: ms left before disconnection
    };

    // Every round trip measured since the endpoint was made (one per quality
    // reply): how many, their sum and the longest, in milliseconds.
    struct RoundTrips {
        int64_t samples = 0;
        int64_t totalMs = 0;
        uint32_t maxMs = 0;
        double meanMs() const {
            return samples > 0 ? static_cast<double>(totalMs) / static_cast<double>(samples) : 0.0;
        }
    };

    UdpProtocol(RollbackClock& clock, RollbackRandom& random);
    UdpProtocol(const UdpProtocol&) = delete;
    UdpProtocol& operator=(const UdpProtocol&) = delete;

    // inputSize: the session's bytes per player; input messages carrying any
    // other size are dropped.
    void init(Udp* udp, Poll& poll, int queue, uint32_t peerKey, const ConnectStatus* localStatus,
              int inputSize);
    void synchronize();
    void sendInput(const FrameInput& input);
    void onMessage(const uint8_t* data, int length);
    bool pollLoop(void* cookie) override;
    void disconnect();
    void setDisconnectTimeout(uint32_t ms) { disconnectTimeout_ = ms; }
    void setDisconnectNotifyStart(uint32_t ms) { disconnectNotifyStart_ = ms; }
    // Step 6 of the session's idle: this side's frame against the peer's.
    void noteLocalFrame(int frame);
    int framesToWait() { return timeSync_.framesToWait(); }
    bool nextEvent(Event& event);
    // The event nextEvent would take, without taking it (null when none).
    const Event* peekEvent() const;
    void getNetworkStats(NetworkStats& stats) const;

    bool isInitialized() const { return udp_ != nullptr; }
    bool isRunning() const { return isInitialized() && state_ == State::kRunning; }
    State state() const { return state_; }
    uint32_t peerKey() const { return peerKey_; }
    uint16_t magic() const { return magic_; }
    const ConnectStatus& peerConnectStatus(int queue) const { return peerConnectStatus_[queue]; }
    int pendingOutputCount() const { return pendingCount_; }
    int roundTripTime() const { return static_cast<int>(roundTripTime_); }
    const RoundTrips& roundTrips() const { return roundTrips_; }
    int localFrameAdvantage() const { return localFrameAdvantage_; }
    int remoteFrameAdvantage() const { return remoteFrameAdvantage_; }
    int lastReceivedFrame() const { return lastReceivedInput_.frame; }

private:
    struct QueueEntry {
        uint32_t queueTime = 0;
        uint32_t peerKey = 0;
        int length = 0;
        std::array<uint8_t, UdpMessage::kMaxSize> bytes{};
    };

    void sendMessage(UdpMessage& message);
    void pumpSendQueue();
    // fresh: a new random value for a new round trip; otherwise the
    // outstanding request is repeated.
    void sendSyncRequest(bool fresh);
    void sendPendingOutput();
    void queueEvent(const Event& event);
    // The peer is given up (silent past the disconnect timeout): once.
    void queueDisconnected();
    bool eventRingFull() const { return eventCount_ >= kQueueSize; }
    void logMessage(const char* prefix, const UdpMessage& message);
    void updateNetworkStats();
    void dropAcknowledgedOutput(int32_t ackFrame);

    // The first sync message of the peer restarts the handshake's time.
    void notePeerHeard();
    bool onSyncRequest(const UdpMessage& message);
    bool onSyncReply(const UdpMessage& message);
    bool onInput(const UdpMessage& message);
    bool onInputAck(const UdpMessage& message);
    bool onQualityReport(const UdpMessage& message);
    bool onQualityReply(const UdpMessage& message);

    RollbackClock& clock_;
    RollbackRandom& random_;

    Udp* udp_ = nullptr;
    uint32_t peerKey_ = 0;
    uint16_t magic_ = 0;
    int queue_ = -1;
    uint16_t remoteMagic_ = 0;
    bool connected_ = false;
    int inputSize_ = 4;

    std::array<QueueEntry, kQueueSize> sendQueue_{};
    int sendHead_ = 0;
    int sendCount_ = 0;

    uint32_t roundTripTime_ = 0;
    RoundTrips roundTrips_;
    int packetsSent_ = 0;
    int bytesSent_ = 0;
    int kbpsSent_ = 0;
    uint32_t statsStartTime_ = 0;

    const ConnectStatus* localConnectStatus_ = nullptr;
    std::array<ConnectStatus, 4> peerConnectStatus_{};

    State state_ = State::kSyncing;
    // Syncing.
    int roundTripsRemaining_ = 0;
    uint32_t syncRandom_ = 0;
    uint32_t syncRequestSentAt_ = 0;
    bool syncRequestSent_ = false;
    // A sync message of the peer has arrived.
    bool peerHeard_ = false;
    // Running.
    uint32_t lastQualityReportTime_ = 0;
    uint32_t lastNetworkStatsTime_ = 0;
    uint32_t lastInputPacketRecvTime_ = 0;

    int localFrameAdvantage_ = 0;
    int remoteFrameAdvantage_ = 0;

    std::array<FrameInput, kQueueSize> pendingOutput_{};
    int pendingHead_ = 0;
    int pendingCount_ = 0;
    FrameInput lastReceivedInput_;
    FrameInput lastSentInput_;
    FrameInput lastAckedInput_;

    uint32_t lastSendTime_ = 0;
    uint32_t lastReceiveTime_ = 0;
    // While syncing: when the handshake started or last completed a round
    // trip (the disconnect timeout counts from it).
    uint32_t syncProgressTime_ = 0;
    uint32_t shutdownTime_ = 0;
    bool disconnectEventSent_ = false;
    uint32_t disconnectTimeout_ = 0;
    uint32_t disconnectNotifyStart_ = 0;
    bool disconnectNotifySent_ = false;

    uint16_t nextSendSeq_ = 0;
    uint16_t nextRecvSeq_ = 0;

    TimeSync timeSync_;

    std::array<Event, kQueueSize> events_{};
    int eventHead_ = 0;
    int eventCount_ = 0;
};

}  // namespace online
