/*
 * One protocol endpoint per remote queue. It runs a handshake of sync request and reply round
 * trips, then exchanges delta-coded inputs, acknowledgements, quality reports and keep-alives, and
 * queues events for the session to drain with nextEvent. init must run first: while udp_ is null
 * most calls do nothing. The state moves from kSyncing to kRunning on the last round trip, and
 * from there to kDisconnected through disconnect(). Sends go through sendMessage, which stamps
 * magic and sequence, encodes into the send ring and pumps it straight to Udp. Receives go through
 * onMessage, which decodes, filters and dispatches. pollLoop drives every timer.
 */
#include "online/rollback/UdpProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "online/rollback/RollbackLog.h"

// Prefixes each log line with the queue number.
#define PROTO_LOG(format, ...) ROLLBACK_LOG("udpproto%d | " format, queue_, ##__VA_ARGS__)

namespace online {

namespace {
// Signed distance between two millisecond readings of a wrapping clock.
int32_t since(uint32_t now, uint32_t then) {
    // Casting the unsigned difference keeps readings across the wrap in order: now 5 and then
    // 0xFFFFFFFB give 10.
    return static_cast<int32_t>(now - then);
}
}  // namespace

UdpProtocol::UdpProtocol(RollbackClock& clock, RollbackRandom& random)
    : clock_(clock), random_(random) {
    // Last frame -1 lets the first reported frame win the max in onInput.
    for (ConnectStatus& status : peerConnectStatus_) status = ConnectStatus{false, -1};
}

void UdpProtocol::init(Udp* udp, Poll& poll, int queue, uint32_t peerKey,
                       const ConnectStatus* localStatus, int inputSize) {
    udp_ = udp;
    queue_ = queue;
    peerKey_ = peerKey;
    localConnectStatus_ = localStatus;
    inputSize_ = inputSize;
    // Zero is avoided because a remoteMagic_ of 0 means the peer's magic is not yet known.
    do {
        magic_ = static_cast<uint16_t>(random_.next());
    } while (magic_ == 0);
    poll.registerLoop(this);
}

// The progress time starts here, so the handshake timeout in pollLoop counts from the start.
void UdpProtocol::synchronize() {
    if (!udp_) return;
    state_ = State::kSyncing;
    roundTripsRemaining_ = kNumSyncPackets;
    syncProgressTime_ = clock_.nowMs();
    sendSyncRequest(true);
}

void UdpProtocol::sendSyncRequest(bool fresh) {
    // Only a fresh request draws a new 16-bit value; retries repeat the old one so that late
    // replies still match.
    if (fresh) syncRandom_ = random_.next() & 0xFFFF;
    syncRequestSentAt_ = clock_.nowMs();
    syncRequestSent_ = true;
    UdpMessage message(MessageType::kSyncRequest);
    message.syncRequest.randomRequest = syncRandom_;
    sendMessage(message);
}

void UdpProtocol::sendInput(const FrameInput& input) {
    if (!udp_) return;
    // Inputs are recorded and queued only while running. In any state a message still goes out,
    // carrying the ack and the connect status even when nothing is pending.
    if (state_ == State::kRunning) {
        timeSync_.recordFrame(input, localFrameAdvantage_, remoteFrameAdvantage_);
        // The check stops one short of kQueueSize.
        if (pendingCount_ >= kQueueSize - 1) {
            // Only a peer that never acknowledges lets this fill: the
            // prediction barrier keeps an honest exchange far below it.
            PROTO_LOG("pending output full; dropping input frame %d.\n", input.frame);
        } else {
            pendingOutput_[static_cast<size_t>((pendingHead_ + pendingCount_) % kQueueSize)] =
                input;
            ++pendingCount_;
        }
    }
    sendPendingOutput();
}

// Inputs are sent as changes against the previous frame, starting from the last acknowledged
// input. Example: the previous frame has bit 3 on, and the current frame turns it off and bit 7
// on. That is coded as records (1, 0, 3) and (1, 1, 7), then 0, which is 21 bits.
void UdpProtocol::sendPendingOutput() {
    UdpMessage message(MessageType::kInput);
    UdpMessage::Input& body = message.input;
    BitWriter writer(body.bits.data(), UdpMessage::kMaxInputBits);
    if (pendingCount_ > 0) {
        FrameInput last = lastAckedInput_;
        const FrameInput& oldest = pendingOutput_[static_cast<size_t>(pendingHead_)];
        body.startFrame = static_cast<uint32_t>(oldest.frame);
        body.inputSize = static_cast<uint8_t>(oldest.size);
        if (last.frame != -1 && last.frame + 1 != oldest.frame) {
            PROTO_LOG("pending output starts at frame %d after acknowledged frame %d.\n",
                      oldest.frame, last.frame);
        }
        for (int j = 0; j < pendingCount_; ++j) {
            const FrameInput& current =
                pendingOutput_[static_cast<size_t>((pendingHead_ + j) % kQueueSize)];
            const int frameStart = writer.position();
            bool fits = true;
            if (!current.sameBitsQuiet(last)) {
                // Indices travel in 8 bits, so only the first 256 bits of an input can be compared
                // and sent.
                const int bits = std::min(current.size * 8, UdpMessage::kMaxInputBitNumber + 1);
                for (int i = 0; i < bits && fits; ++i) {
                    if (current.value(i) == last.value(i)) continue;
                    fits = writer.write(true) && writer.write(current.value(i)) &&
                           writer.writeNumber(i, 8);
                }
            }
            fits = fits && writer.write(false);
            // Rewinding to the frame's start keeps the stream ending on a frame boundary, which
            // the receiver's countInputFrames requires.
            if (!fits) {
                // The rest goes out once the peer acknowledged this part.
                writer.rewind(frameStart);
                break;
            }
            // lastSentInput_ is the last frame actually encoded and becomes the base for the next
            // one.
            last = lastSentInput_ = current;
        }
    }
    // The peer drops its pending inputs below this frame.
    body.ackFrame = lastReceivedInput_.frame;
    body.disconnectRequested = state_ == State::kDisconnected;
    for (int i = 0; i < 4; ++i) {
        body.peerConnectStatus[static_cast<size_t>(i)] =
            localConnectStatus_ ? localConnectStatus_[i].toWire() : 0;
    }
    body.numBits = static_cast<uint16_t>(writer.position());
    sendMessage(message);
}

// The caller's message is changed here: its magic and sequence number are overwritten.
void UdpProtocol::sendMessage(UdpMessage& message) {
    logMessage("send", message);
    const uint32_t now = clock_.nowMs();
    ++packetsSent_;
    lastSendTime_ = now;
    bytesSent_ += message.size();
    message.header.magic = magic_;
    // The 16-bit sequence wraps, which the receive check in onMessage allows for.
    message.header.sequenceNumber = nextSendSeq_++;

    if (sendCount_ >= kQueueSize) {
        // Never reached: the queue is pumped after every append.
        sendHead_ = (sendHead_ + 1) % kQueueSize;
        --sendCount_;
    }
    // An entry whose encoding failed keeps length 0, and the pump skips it.
    QueueEntry& entry = sendQueue_[static_cast<size_t>((sendHead_ + sendCount_) % kQueueSize)];
    entry.queueTime = now;
    entry.peerKey = peerKey_;
    entry.length = encodeMessage(message, entry.bytes.data(), static_cast<int>(entry.bytes.size()));
    ++sendCount_;
    pumpSendQueue();
}

// Sends every queued entry in order. Once udp_ is cleared, entries are dropped without being sent.
void UdpProtocol::pumpSendQueue() {
    while (sendCount_ > 0) {
        QueueEntry& entry = sendQueue_[static_cast<size_t>(sendHead_)];
        if (udp_ && entry.length > 0) udp_->sendTo(entry.peerKey, entry.bytes.data(), entry.length);
        sendHead_ = (sendHead_ + 1) % kQueueSize;
        --sendCount_;
    }
}

void UdpProtocol::onMessage(const uint8_t* data, int length) {
    if (!udp_) return;
    UdpMessage message;
    const DecodeStatus status = decodeMessage(data, length, message);
    // An unknown type passes here, goes through the magic and sequence checks and is then left
    // unhandled by the dispatch.
    if (status != DecodeStatus::kOk && status != DecodeStatus::kUnknownType) {
        PROTO_LOG("dropping malformed message (%s, %d bytes).\n", decodeStatusText(status), length);
        return;
    }
    const MessageType type = message.header.type;
    // Sync messages skip the magic check because remoteMagic_ is only learned when the handshake
    // ends.
    if (type != MessageType::kSyncRequest && type != MessageType::kSyncReply) {
        if (message.header.magic != remoteMagic_) {
            logMessage("recv rejecting", message);
            return;
        }
        // The 16-bit difference puts older packets above 32768. With 10 held, sequence 8 gives
        // 65534 and is dropped, 12 gives 2 and is kept, and a repeat of 10 gives 0 and is kept.
        const uint16_t skipped =
            static_cast<uint16_t>(message.header.sequenceNumber - nextRecvSeq_);
        if (skipped > 32768) {
            PROTO_LOG("dropping out of order packet (seq: %d, last seq:%d)\n",
                      message.header.sequenceNumber, nextRecvSeq_);
            return;
        }
    }
    // The field holds the last accepted sequence number, not the next one expected.
    nextRecvSeq_ = message.header.sequenceNumber;
    logMessage("recv", message);

    bool handled = false;
    switch (type) {
        case MessageType::kSyncRequest:
            handled = onSyncRequest(message);
            break;
        case MessageType::kSyncReply:
            handled = onSyncReply(message);
            break;
        case MessageType::kInput:
            handled = onInput(message);
            break;
        case MessageType::kQualityReport:
            handled = onQualityReport(message);
            break;
        case MessageType::kQualityReply:
            handled = onQualityReply(message);
            break;
        case MessageType::kKeepAlive:
            handled = true;
            break;
        case MessageType::kInputAck:
            handled = onInputAck(message);
            break;
        default:
            break;
    }
    // Only handled messages refresh the receive time. An interruption notice is lifted only while
    // running.
    if (handled) {
        lastReceiveTime_ = clock_.nowMs();
        if (disconnectNotifySent_ && state_ == State::kRunning) {
            Event event;
            event.type = Event::Type::kNetworkResumed;
            queueEvent(event);
            disconnectNotifySent_ = false;
        }
    }
}

bool UdpProtocol::onSyncRequest(const UdpMessage& message) {
    // Requests are answered from any magic until the peer's magic is known, and after that only
    // from the peer.
    if (remoteMagic_ != 0 && message.header.magic != remoteMagic_) {
        PROTO_LOG("Ignoring sync request from unknown endpoint (%d != %d).\n", message.header.magic,
                  remoteMagic_);
        return false;
    }
    UdpMessage reply(MessageType::kSyncReply);
    reply.syncReply.randomReply = message.syncRequest.randomRequest;
    sendMessage(reply);
    notePeerHeard();
    return true;
}

void UdpProtocol::notePeerHeard() {
    // The peer's session may start long after this one (its side hears of
    // the start over the same link): the handshake's time without progress
    // counts from the first word of it, once.
    if (peerHeard_ || state_ != State::kSyncing) return;
    peerHeard_ = true;
    syncProgressTime_ = clock_.nowMs();
}

bool UdpProtocol::onSyncReply(const UdpMessage& message) {
    // Outside the handshake, a reply still counts as handled when it carries the peer's magic,
    // which keeps the receive time fresh.
    if (state_ != State::kSyncing) {
        PROTO_LOG("Ignoring SyncReply while not synching.\n");
        return message.header.magic == remoteMagic_;
    }
    notePeerHeard();
    if (message.syncReply.randomReply != syncRandom_) {
        PROTO_LOG("sync reply %d != %d.  Keep looking...\n", message.syncReply.randomReply,
                  syncRandom_);
        return false;
    }
    if (!connected_) {
        Event event;
        event.type = Event::Type::kConnected;
        queueEvent(event);
        connected_ = true;
    }
    syncProgressTime_ = clock_.nowMs();
    PROTO_LOG("Checking sync state (%d round trips remaining).\n", roundTripsRemaining_);
    // Each matching reply completes one round trip. The last one switches to running and clears
    // the three timers so pollLoop fires them on its next pass. Earlier ones report progress
    // (count of total) and send a fresh request.
    if (--roundTripsRemaining_ == 0) {
        PROTO_LOG("Synchronized!\n");
        Event event;
        event.type = Event::Type::kSynchronized;
        queueEvent(event);
        state_ = State::kRunning;
        lastQualityReportTime_ = 0;
        lastNetworkStatsTime_ = 0;
        lastInputPacketRecvTime_ = 0;
        lastReceivedInput_.frame = -1;
        remoteMagic_ = message.header.magic;
    } else {
        Event event;
        event.type = Event::Type::kSynchronizing;
        event.total = kNumSyncPackets;
        event.count = kNumSyncPackets - roundTripsRemaining_;
        queueEvent(event);
        sendSyncRequest(true);
    }
    return true;
}

bool UdpProtocol::onInput(const UdpMessage& message) {
    const UdpMessage::Input& body = message.input;
    // Decoding already checked the stream, so the count is 0 or more here.
    const int frames = body.numBits > 0 ? countInputFrames(body) : 0;
    const auto startFrame = static_cast<int32_t>(body.startFrame);

    // Check everything before anything changes, so a bad message leaves no trace.
    if (body.numBits > 0) {
        if (body.inputSize != inputSize_) {
            PROTO_LOG("dropping input message: input size %d, session size %d.\n", body.inputSize,
                      inputSize_);
            return false;
        }
        // The bound keeps the start frame plus the message's frame count at or below 2^29
        // (536,870,912).
        if (startFrame < 0 || startFrame > (1 << 29) - frames) {
            PROTO_LOG("dropping input message: start frame %u out of range.\n", body.startFrame);
            return false;
        }
        // A start at or before the next expected frame is accepted, so repeats are fine. Before
        // any input has arrived, any start is accepted.
        if (lastReceivedInput_.frame >= 0 && startFrame > lastReceivedInput_.frame + 1) {
            PROTO_LOG("dropping input message: start frame %d skips past frame %d.\n", startFrame,
                      lastReceivedInput_.frame + 1);
            return false;
        }
    }

    if (body.disconnectRequested) {
        if (state_ != State::kDisconnected && !disconnectEventSent_) {
            PROTO_LOG("Disconnecting endpoint on remote request.\n");
            Event event;
            event.type = Event::Type::kDisconnected;
            queueEvent(event);
            disconnectEventSent_ = true;
        }
    } else {
        // Merging keeps a disconnection once it is seen, together with the later of the two last
        // frames.
        for (int i = 0; i < 4; ++i) {
            const ConnectStatus remote = ConnectStatus::fromWire(body.peerConnectStatus[i]);
            ConnectStatus& mine = peerConnectStatus_[static_cast<size_t>(i)];
            if (remote.lastFrame < mine.lastFrame) {
                // A disconnection may report an earlier last frame; the later
                // one stays.
                PROTO_LOG("peer connect status %d went back from %d to %d.\n", i, mine.lastFrame,
                          remote.lastFrame);
            }
            mine.disconnected = mine.disconnected || remote.disconnected;
            mine.lastFrame = std::max(mine.lastFrame, remote.lastFrame);
        }
    }

    if (body.numBits > 0) {
        lastReceivedInput_.size = body.inputSize;
        // On the first input, the frame before the start counts as received, so the message's
        // first frame is used.
        if (lastReceivedInput_.frame < 0) lastReceivedInput_.frame = startFrame - 1;
        BitReader reader(body.bits.data(), body.numBits);
        int current = startFrame;
        while (!reader.done()) {
            // Frames already received are still decoded, to move through the stream, but their
            // changes are ignored. Because the start never skips past the next frame, the frames
            // that follow run on without a gap.
            const bool useInputs = current == lastReceivedInput_.frame + 1;
            FrameInput next = lastReceivedInput_;
            while (reader.read()) {
                const bool on = reader.read();
                const int bit = reader.readNumber(8);
                if (!useInputs) continue;
                if (on) {
                    next.set(bit);
                } else {
                    next.clear(bit);
                }
            }
            if (useInputs) {
                // lastReceivedInput_ stays at the last queued frame, so the ack sent back covers
                // only what was queued.
                if (eventRingFull()) {
                    // The rest is sent again: the peer repeats what we have not
                    // acknowledged.
                    PROTO_LOG("event queue full; frame %d left for a later message.\n", current);
                    break;
                }
                next.frame = current;
                lastReceivedInput_ = next;
                Event event;
                event.type = Event::Type::kInput;
                event.input = lastReceivedInput_;
                queueEvent(event);
                lastInputPacketRecvTime_ = clock_.nowMs();
                if (RollbackLog::instance().enabled()) {
                    PROTO_LOG("Sending frame %d to emu queue %d (%s).\n", current, queue_,
                              lastReceivedInput_.describe().c_str());
                }
            } else {
                PROTO_LOG("Skipping past frame:(%d) current is %d.\n", current,
                          lastReceivedInput_.frame);
            }
            ++current;
        }
    }
    // Runs even for messages without bits, since every input message carries an ack.
    dropAcknowledgedOutput(body.ackFrame);
    return true;
}

// Frames below the ack are dropped and the acknowledged frame itself stays. When the peer acks 10,
// the next message starts at 10, which the receiver skips, and frame 11 is coded against it. The
// last dropped frame becomes the base for the deltas.
void UdpProtocol::dropAcknowledgedOutput(int32_t ackFrame) {
    while (pendingCount_ > 0 &&
           pendingOutput_[static_cast<size_t>(pendingHead_)].frame < ackFrame) {
        const FrameInput& oldest = pendingOutput_[static_cast<size_t>(pendingHead_)];
        PROTO_LOG("Throwing away pending output frame %d\n", oldest.frame);
        lastAckedInput_ = oldest;
        pendingHead_ = (pendingHead_ + 1) % kQueueSize;
        --pendingCount_;
    }
}

bool UdpProtocol::onInputAck(const UdpMessage& message) {
    dropAcknowledgedOutput(message.inputAck.ackFrame);
    return true;
}

bool UdpProtocol::onQualityReport(const UdpMessage& message) {
    // The ping is echoed unchanged, so the round trip is measured on this side's own clock.
    UdpMessage reply(MessageType::kQualityReply);
    reply.qualityReply.pong = message.qualityReport.ping;
    sendMessage(reply);
    remoteFrameAdvantage_ = message.qualityReport.frameAdvantage;
    return true;
}

bool UdpProtocol::onQualityReply(const UdpMessage& message) {
    const uint32_t now = clock_.nowMs();
    // The pong is our own clock's reading; one from the future is not ours.
    if (since(now, message.qualityReply.pong) < 0) {
        PROTO_LOG("dropping quality reply from the future (%u > %u).\n", message.qualityReply.pong,
                  now);
        return false;
    }
    // Example: sent at 1000 and replied to at 1060 gives 60 ms.
    roundTripTime_ = now - message.qualityReply.pong;
    ++roundTrips_.samples;
    roundTrips_.totalMs += roundTripTime_;
    roundTrips_.maxMs = std::max(roundTrips_.maxMs, roundTripTime_);
    return true;
}

void UdpProtocol::queueDisconnected() {
    Event event;
    event.type = Event::Type::kDisconnected;
    queueEvent(event);
    // The flag keeps the two timeout checks in pollLoop from queueing a second disconnection.
    disconnectEventSent_ = true;
}

bool UdpProtocol::pollLoop(void*) {
    if (!udp_) return true;
    const uint32_t now = clock_.nowMs();
    // Pumping first sends anything queued before the timers add more.
    pumpSendQueue();
    switch (state_) {
        case State::kSyncing: {
            // A different interval applies until the first round trip has completed.
            const uint32_t interval = roundTripsRemaining_ == kNumSyncPackets
                                          ? kSyncFirstRetryIntervalMs
                                          : kSyncRetryIntervalMs;
            // Counted from this side's last request: the replies it sends to
            // the peer's requests must not put its own retry off.
            if (syncRequestSent_ && since(now, syncRequestSentAt_ + interval) > 0) {
                PROTO_LOG("No luck syncing after %d ms... Re-queueing sync packet.\n",
                          static_cast<int>(interval));
                // The same request again: on a link whose round trip is longer
                // than the interval, a fresh value would turn every late reply
                // away and the handshake would never complete a round trip.
                sendSyncRequest(false);
            }
            // A peer that never completes the handshake (silent, gone, or
            // sending only its own requests) is let go after the same time
            // as a silent running one.
            if (disconnectTimeout_ && !disconnectEventSent_ &&
                since(now, syncProgressTime_ + disconnectTimeout_) > 0) {
                PROTO_LOG("No sync progress for %d ms.  Disconnecting.\n",
                          static_cast<int>(disconnectTimeout_));
                queueDisconnected();
            }
            break;
        }
        case State::kRunning: {
            // A zero time, set when the handshake ends, makes the first pass resend at once.
            // Setting the time to now afterwards limits resends to one per interval.
            if (!lastInputPacketRecvTime_ ||
                since(now, lastInputPacketRecvTime_ + kRunningRetryIntervalMs) > 0) {
                PROTO_LOG(
                    "Haven't exchanged packets in a while (last received:%d  last sent:%d).  "
                    "Resending.\n",
                    lastReceivedInput_.frame, lastSentInput_.frame);
                sendPendingOutput();
                lastInputPacketRecvTime_ = now;
            }
            // A zero time fires the report on the first running pass. The ping carries this side's
            // clock, and the advantage is clamped to fit the signed byte.
            if (!lastQualityReportTime_ ||
                since(now, lastQualityReportTime_ + kQualityReportIntervalMs) > 0) {
                UdpMessage report(MessageType::kQualityReport);
                report.qualityReport.ping = now;
                report.qualityReport.frameAdvantage =
                    static_cast<int8_t>(std::clamp(localFrameAdvantage_, -128, 127));
                sendMessage(report);
                lastQualityReportTime_ = now;
            }
            if (!lastNetworkStatsTime_ ||
                since(now, lastNetworkStatsTime_ + kNetworkStatsIntervalMs) > 0) {
                updateNetworkStats();
                lastNetworkStatsTime_ = now;
            }
            // A keep-alive goes out only after the interval with nothing sent; every sendMessage
            // moves lastSendTime_.
            if (lastSendTime_ && since(now, lastSendTime_ + kKeepAliveIntervalMs) > 0) {
                PROTO_LOG("Sending keep alive packet\n");
                UdpMessage keepAlive(MessageType::kKeepAlive);
                sendMessage(keepAlive);
            }
            if (disconnectTimeout_ && disconnectNotifyStart_ && !disconnectNotifySent_ &&
                since(now, lastReceiveTime_ + disconnectNotifyStart_) > 0) {
                PROTO_LOG(
                    "Endpoint has stopped receiving packets for %d ms.  Sending notification.\n",
                    static_cast<int>(disconnectNotifyStart_));
                Event event;
                event.type = Event::Type::kNetworkInterrupted;
                // The event carries the time left before the disconnect timeout, which is the
                // timeout minus the notice delay.
                event.disconnectTimeout =
                    static_cast<int>(disconnectTimeout_) - static_cast<int>(disconnectNotifyStart_);
                queueEvent(event);
                disconnectNotifySent_ = true;
            }
            if (disconnectTimeout_ && since(now, lastReceiveTime_ + disconnectTimeout_) > 0 &&
                !disconnectEventSent_) {
                PROTO_LOG("Endpoint has stopped receiving packets for %d ms.  Disconnecting.\n",
                          static_cast<int>(disconnectTimeout_));
                queueDisconnected();
            }
            break;
        }
        case State::kDisconnected:
            if (shutdownTime_ && since(now, shutdownTime_) > 0) {
                PROTO_LOG("Shutting down udp connection.\n");
                // With udp_ cleared, the endpoint ignores messages, sends and polls from now on.
                udp_ = nullptr;
                shutdownTime_ = 0;
            }
            break;
        case State::kSynchronized:
            break;
    }
    return true;
}

void UdpProtocol::disconnect() {
    state_ = State::kDisconnected;
    // Zero means no timer is set, so a clock reading that wraps to 0 is moved to 1.
    shutdownTime_ = clock_.nowMs() + kShutdownTimerMs;
    if (shutdownTime_ == 0) shutdownTime_ = 1;
}

// Estimates the peer's current frame as its last received frame plus one round trip at 60 frames
// per second. Example: last received 100 with a 50 ms round trip gives 103, so local frame 105
// gives an advantage of -2.
void UdpProtocol::noteLocalFrame(int frame) {
    const int remoteFrame =
        lastReceivedInput_.frame + static_cast<int>((roundTripTime_ * 60) / 1000);
    localFrameAdvantage_ = remoteFrame - frame;
}

// Pops the oldest event; events come out in the order they were queued.
bool UdpProtocol::nextEvent(Event& event) {
    if (eventCount_ == 0) return false;
    event = events_[static_cast<size_t>(eventHead_)];
    eventHead_ = (eventHead_ + 1) % kQueueSize;
    --eventCount_;
    return true;
}

const UdpProtocol::Event* UdpProtocol::peekEvent() const {
    return eventCount_ == 0 ? nullptr : &events_[static_cast<size_t>(eventHead_)];
}

void UdpProtocol::queueEvent(const Event& event) {
    if (RollbackLog::instance().enabled()) {
        static const char* const names[] = {"Connected",     "Synchronizing", "Synchronzied",
                                            "Input",         "Disconnected",  "NetworkInterrupted",
                                            "NetworkResumed"};
        PROTO_LOG("%s (event: %s).\n", "Queuing event", names[static_cast<int>(event.type)]);
    }
    // An event that does not fit is dropped, not queued later.
    if (eventRingFull()) {
        PROTO_LOG("event queue full; dropping event %d.\n", static_cast<int>(event.type));
        return;
    }
    events_[static_cast<size_t>((eventHead_ + eventCount_) % kQueueSize)] = event;
    ++eventCount_;
}

void UdpProtocol::updateNetworkStats() {
    const uint32_t now = clock_.nowMs();
    // The first call only sets the start time; with no time elapsed yet, the early return below
    // skips the rates.
    if (statsStartTime_ == 0) statsStartTime_ = now;
    // Adds a per-packet UDP header size to the bytes counted by sendMessage.
    const int totalBytesSent = bytesSent_ + kUdpHeaderSize * packetsSent_;
    const uint32_t elapsedMs = now - statsStartTime_;
    const float seconds = static_cast<float>(elapsedMs) / 1000.0f;
    // The first update has no elapsed time: no rates yet.
    if (seconds <= 0.0f || bytesSent_ == 0) return;
    const float bps = static_cast<float>(totalBytesSent) / seconds;
    const float udpOverhead =
        100.0f * static_cast<float>(kUdpHeaderSize * packetsSent_) / static_cast<float>(bytesSent_);
    // Example: 10,240 bytes over 2 seconds is 5,120 bytes per second, giving 5.
    kbpsSent_ = static_cast<int>(bps / 1024.0f);
    PROTO_LOG(
        "Network Stats -- Bandwidth: %.2f KBps   Packets Sent: %5d (%.2f pps)   KB Sent: %.2f    "
        "UDP Overhead: %.2f %%.\n",
        static_cast<double>(kbpsSent_), packetsSent_,
        static_cast<double>(packetsSent_) * 1000.0 / static_cast<double>(elapsedMs),
        static_cast<double>(totalBytesSent) / 1024.0, static_cast<double>(udpOverhead));
}

void UdpProtocol::getNetworkStats(NetworkStats& stats) const {
    stats.sendQueueLength = pendingCount_;
    // No receive queue is kept, so 0 is reported; the send queue length is the number of pending
    // inputs.
    stats.receiveQueueLength = 0;
    stats.ping = static_cast<int32_t>(roundTripTime_);
    stats.kbpsSent = kbpsSent_;
    stats.localFramesBehind = localFrameAdvantage_;
    stats.remoteFramesBehind = remoteFrameAdvantage_;
}

void UdpProtocol::logMessage(const char* prefix, const UdpMessage& message) {
    // The line is formatted only when logging is enabled.
    if (!RollbackLog::instance().enabled()) return;
    char line[1024];
    switch (message.header.type) {
        case MessageType::kSyncRequest:
            std::snprintf(line, sizeof line, "%s sync-request (%d).\n", prefix,
                          static_cast<int>(message.syncRequest.randomRequest));
            break;
        case MessageType::kSyncReply:
            std::snprintf(line, sizeof line, "%s sync-reply (%d).\n", prefix,
                          static_cast<int>(message.syncReply.randomReply));
            break;
        case MessageType::kQualityReport:
            std::snprintf(line, sizeof line, "%s quality report.\n", prefix);
            break;
        case MessageType::kQualityReply:
            std::snprintf(line, sizeof line, "%s quality reply.\n", prefix);
            break;
        case MessageType::kKeepAlive:
            std::snprintf(line, sizeof line, "%s keep alive.\n", prefix);
            break;
        case MessageType::kInput:
            std::snprintf(line, sizeof line, "%s game-compressed-input %d (+ %d bits).\n", prefix,
                          static_cast<int>(message.input.startFrame),
                          static_cast<int>(message.input.numBits));
            break;
        case MessageType::kInputAck:
            std::snprintf(line, sizeof line, "%s input ack.\n", prefix);
            break;
        default:
            std::snprintf(line, sizeof line, "%s unknown message %d.\n", prefix,
                          static_cast<int>(message.header.type));
            break;
    }
    PROTO_LOG("%s", line);
}

}  // namespace online
