// One protocol endpoint against a scripted peer: the sync handshake and its
// retries, sequence-number and magic checks, input messages in both
// directions (bit stream golden bytes, repeats, skips, bad sizes), quality
// reports, interruption at 5 s, resume, disconnection and shutdown.
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "online/rollback/Poll.h"
#include "online/rollback/RollbackEnvironment.h"
#include "online/rollback/Udp.h"
#include "online/rollback/UdpMessage.h"
#include "online/rollback/UdpProtocol.h"

namespace online {
namespace {

// Keeps a copy of every datagram the endpoint sends, in send order, whatever the destination.
// Receiving does nothing, so datagrams reach the endpoint only through direct onMessage calls.
class CaptureTransport : public DatagramTransport {
public:
    void sendDatagram(uint32_t, const uint8_t* message, int length) override {
        sent.emplace_back(message, message + length);
    }
    void receiveDatagrams(DatagramSink&) override {}
    std::vector<std::vector<uint8_t>> sent;
};

// Udp needs a sink; this one discards whatever reaches it.
class NullSink : public DatagramSink {
public:
    void onDatagram(uint32_t, const uint8_t*, int) override {}
};

// Hands out the given values first, then counts up from 1000.
class ScriptedRandom : public RollbackRandom {
public:
    explicit ScriptedRandom(std::deque<uint32_t> values) : values_(std::move(values)) {}
    uint32_t next() override {
        if (values_.empty()) return counter_++;
        const uint32_t v = values_.front();
        values_.pop_front();
        return v;
    }

private:
    std::deque<uint32_t> values_;
    // counter_++ returns the count before raising it, so the first value past the script is 1000,
    // then 1001 and so on.
    uint32_t counter_ = 1000;
};

using Event = UdpProtocol::Event;
using EventType = UdpProtocol::Event::Type;

// One endpoint under test with a scripted peer. Tests build messages, feed them in through receive
// or receiveRaw, and check both the drained events and the captured datagrams.
class EndpointTest : public ::testing::Test {
protected:
    // The magic the scripted peer stamps. After the handshake, messages bearing another magic are
    // not handled, as the OtherEndpoint case and
    // AnswersSyncRequestsOnlyFromItsPeerOnceSynchronized show.
    static constexpr uint16_t kPeerMagic = 0x5555;

    void SetUp() override {
        // Every status starts as not disconnected at frame -1 before init hands the array to the
        // endpoint.
        for (ConnectStatus& s : status) s = ConnectStatus{false, -1};
        endpoint.init(&udp, poll, 1, 2, status, 4);
    }

    // Decodes every captured datagram afresh on each call, so counts are cumulative from SetUp;
    // datagrams that fail to decode are skipped.
    std::vector<UdpMessage> sentOfType(MessageType type) {
        std::vector<UdpMessage> out;
        for (const auto& bytes : transport.sent) {
            UdpMessage m;
            if (decodeMessage(bytes.data(), static_cast<int>(bytes.size()), m) ==
                    DecodeStatus::kOk &&
                m.header.type == type) {
                out.push_back(m);
            }
        }
        return out;
    }

    // Stamps the peer's magic and the next peer sequence number, so messages sent this way arrive
    // in order.
    void receive(UdpMessage m, uint16_t magic = kPeerMagic) {
        m.header.magic = magic;
        m.header.sequenceNumber = peerSeq++;
        receiveRaw(m);
    }

    // Goes through the real encoder and onMessage, like a datagram off the wire. The header is
    // left as the caller set it, which lets tests craft a magic or sequence number.
    void receiveRaw(const UdpMessage& m) {
        std::vector<uint8_t> bytes(UdpMessage::kMaxSize);
        bytes.resize(
            static_cast<size_t>(encodeMessage(m, bytes.data(), static_cast<int>(bytes.size()))));
        endpoint.onMessage(bytes.data(), static_cast<int>(bytes.size()));
    }

    // Echoes the value of the newest sync request; a nonzero offset makes a reply that matches
    // nothing.
    void replyToLastSyncRequest(uint32_t offset = 0) {
        const auto requests = sentOfType(MessageType::kSyncRequest);
        ASSERT_FALSE(requests.empty());
        UdpMessage reply(MessageType::kSyncReply);
        reply.syncReply.randomReply = requests.back().syncRequest.randomRequest + offset;
        receive(reply);
    }

    // Runs kNumSyncPackets matching round trips and drains the resulting events, so a test starts
    // with a running endpoint and an empty event queue.
    void synchronizeFully() {
        endpoint.synchronize();
        for (int i = 0; i < UdpProtocol::kNumSyncPackets; ++i) replyToLastSyncRequest();
        ASSERT_TRUE(endpoint.isRunning());
        drain();
    }

    // Pops queued events in order until nextEvent reports none.
    std::vector<Event> drain() {
        std::vector<Event> events;
        Event e;
        while (endpoint.nextEvent(e)) events.push_back(e);
        return events;
    }

    // A peer input message with frames from start, each given as the word.
    UdpMessage peerInputs(int start, const std::vector<uint32_t>& words, int ack = -1,
                          uint32_t previous = 0) {
        UdpMessage m(MessageType::kInput);
        // Every queue gets the same 0xFFFFFFFE word the codec's golden input uses for a queue with
        // none.
        m.input.peerConnectStatus = {0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE};
        m.input.ackFrame = ack;
        BitWriter writer(m.input.bits.data(), UdpMessage::kMaxInputBits);
        // Mirrors the endpoint's stream. For each of the word's 32 bits that differs from the
        // previous frame's word, it writes a 1, the new value and the 8-bit index, then a 0 to end
        // the frame. previous must be the word of the frame before start, or the deltas will not
        // match the endpoint's record.
        for (uint32_t w : words) {
            for (int i = 0; i < 32; ++i) {
                const bool now = (w >> i) & 1, before = (previous >> i) & 1;
                if (now == before) continue;
                writer.write(true);
                writer.write(now);
                writer.writeNumber(i, 8);
            }
            writer.write(false);
            previous = w;
        }
        // With no words, startFrame and inputSize stay 0, and the message carries only its
        // acknowledgement and connect statuses.
        if (!words.empty()) {
            m.input.startFrame = static_cast<uint32_t>(start);
            m.input.inputSize = 4;
        }
        m.input.numBits = static_cast<uint16_t>(writer.position());
        return m;
    }

    // The clock moves first, so timers run by pump see the later time. The thresholds checked
    // below fire 1 ms past each interval, not on it.
    void pumpAt(uint32_t advanceMs) {
        clock.advance(advanceMs);
        poll.pump();
    }

    // Starts at 10,000 ms, so times such as nowMs() - 80 stay positive.
    ManualRollbackClock clock{10000};
    // 0x1234 is the magic that MagicAndSequenceNumbersOfSentMessages expects on every datagram the
    // endpoint sends.
    ScriptedRandom random{{0x1234}};
    // Members are built in declaration order, so clock, poll, transport and sink exist before the
    // members whose initialisers name them. Reordering these lines would hand over objects not yet
    // built.
    Poll poll{clock};
    CaptureTransport transport;
    NullSink sink;
    Udp udp{sink, poll, transport};
    ConnectStatus status[4];
    UdpProtocol endpoint{clock, random};
    // The next sequence number receive stamps; tests set it to place messages at chosen numbers.
    uint16_t peerSeq = 0;
};

TEST_F(EndpointTest, HandshakeTakesFiveRoundTrips) {
    // The first reply brings Connected and then Synchronizing with count 1. Replies two to four
    // bring counts 2 to 4 out of 5, and the fifth brings Synchronized instead. A new request
    // follows each of the first four replies, so five go out in all.
    endpoint.synchronize();
    EXPECT_EQ(endpoint.state(), UdpProtocol::State::kSyncing);
    for (int i = 0; i < 5; ++i) replyToLastSyncRequest();
    const auto events = drain();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].type, EventType::kConnected);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(events[i].type, EventType::kSynchronizing);
        EXPECT_EQ(events[i].count, i);
        EXPECT_EQ(events[i].total, 5);
    }
    EXPECT_EQ(events[5].type, EventType::kSynchronized);
    EXPECT_TRUE(endpoint.isRunning());
    EXPECT_EQ(sentOfType(MessageType::kSyncRequest).size(), 5u);
}

TEST_F(EndpointTest, MagicAndSequenceNumbersOfSentMessages) {
    endpoint.synchronize();
    replyToLastSyncRequest();
    ASSERT_GE(transport.sent.size(), 2u);
    // Every datagram carries the magic 0x1234 and sequence numbers 0, 1, 2 and so on in send
    // order, both little-endian.
    for (size_t i = 0; i < transport.sent.size(); ++i) {
        const auto& bytes = transport.sent[i];
        EXPECT_EQ(bytes[0], 0x34);
        EXPECT_EQ(bytes[1], 0x12);
        EXPECT_EQ(bytes[2] | (bytes[3] << 8), static_cast<int>(i));
    }
}

TEST_F(EndpointTest, WrongSyncReplyChangesNothing) {
    endpoint.synchronize();
    // A reply off by one matches no outstanding request: it raises no event and sends no new
    // request. The matching reply after it still counts as the first round trip.
    replyToLastSyncRequest(1);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(sentOfType(MessageType::kSyncRequest).size(), 1u);
    replyToLastSyncRequest();
    const auto events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].count, 1);
}

TEST_F(EndpointTest, SyncRequestsAreRepeatedAfter500ThenEvery2000Ms) {
    endpoint.synchronize();
    // Nothing is resent at exactly 500 ms, only at 501. The reply then sends the third request at
    // once, which is why the count is already 3 at 1,999 ms; the next retry comes 2,001 ms after
    // that request.
    pumpAt(500);
    EXPECT_EQ(sentOfType(MessageType::kSyncRequest).size(), 1u);
    pumpAt(1);
    EXPECT_EQ(sentOfType(MessageType::kSyncRequest).size(), 2u);
    replyToLastSyncRequest();  // 4 round trips remain: 2,000 ms from now on
    pumpAt(1999);
    EXPECT_EQ(sentOfType(MessageType::kSyncRequest).size(), 3u);
    pumpAt(1);
    EXPECT_EQ(sentOfType(MessageType::kSyncRequest).size(), 3u);
    pumpAt(1);
    EXPECT_EQ(sentOfType(MessageType::kSyncRequest).size(), 4u);
}

// A retry repeats the outstanding request: the reply to the first copy,
// late as it is, counts; the next round trip asks with a fresh value.
TEST_F(EndpointTest, ARetryRepeatsTheOutstandingRequestSoALateReplyCounts) {
    endpoint.synchronize();
    const uint32_t first = sentOfType(MessageType::kSyncRequest).back().syncRequest.randomRequest;
    // The retries at 501 ms and 2,001 ms later both carry the first request's value.
    pumpAt(501);
    pumpAt(2001);
    const auto retried = sentOfType(MessageType::kSyncRequest);
    ASSERT_EQ(retried.size(), 3u);
    for (const UdpMessage& request : retried) EXPECT_EQ(request.syncRequest.randomRequest, first);
    UdpMessage reply(MessageType::kSyncReply);
    reply.syncReply.randomReply = first;
    receive(reply);
    const auto events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].count, 1);
    // The matching reply sends the fourth request with a new draw, so a second copy of that reply
    // matches nothing.
    const auto next = sentOfType(MessageType::kSyncRequest);
    ASSERT_EQ(next.size(), 4u);
    EXPECT_NE(next.back().syncRequest.randomRequest, first);
    // A duplicate of that reply is no second round trip.
    receive(reply);
    EXPECT_TRUE(drain().empty());
}

// The peer's requests, answered meanwhile, do not put this side's own retry
// off: it goes 2,000 ms after this side's last request.
TEST_F(EndpointTest, RepliesToThePeerDoNotPutTheRetryOff) {
    endpoint.synchronize();
    replyToLastSyncRequest();  // 4 round trips remain: 2,000 ms from now on
    UdpMessage request(MessageType::kSyncRequest);
    // Four peer requests 450 ms apart, 1,800 ms in all, are each answered with a reply, yet none
    // of them sends a request of this side's own.
    for (int i = 0; i < 4; ++i) {
        pumpAt(450);
        request.syncRequest.randomRequest = 100 + static_cast<uint32_t>(i);
        receive(request);
    }
    EXPECT_EQ(sentOfType(MessageType::kSyncReply).size(), 4u);
    EXPECT_EQ(sentOfType(MessageType::kSyncRequest).size(), 2u);
    pumpAt(201);  // 2,001 ms after the last request
    EXPECT_EQ(sentOfType(MessageType::kSyncRequest).size(), 3u);
}

TEST_F(EndpointTest, AnswersSyncRequestsOnlyFromItsPeerOnceSynchronized) {
    synchronizeFully();
    const size_t replies = sentOfType(MessageType::kSyncReply).size();
    UdpMessage request(MessageType::kSyncRequest);
    request.syncRequest.randomRequest = 77;
    // A request bearing 0x9999 gets no reply. The same request with the peer's magic gets a reply
    // echoing its value 77.
    receive(request, 0x9999);
    EXPECT_EQ(sentOfType(MessageType::kSyncReply).size(), replies);
    receive(request);
    const auto after = sentOfType(MessageType::kSyncReply);
    ASSERT_EQ(after.size(), replies + 1);
    EXPECT_EQ(after.back().syncReply.randomReply, 77u);
}

struct SequenceCase {
    const char* name;
    // Added to 100 modulo 65,536, so 65,535 lands one behind and 40,000 past the halfway mark.
    uint16_t distance;  // from the last received sequence number
    uint16_t magic;
    bool handled;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class EndpointSequenceTest : public EndpointTest,
                             public ::testing::WithParamInterface<SequenceCase> {};

// A handled message ends an interruption, so NetworkResumed shows whether the
// endpoint accepted the message.
TEST_P(EndpointSequenceTest, DropsMessagesBehindTheLastOne) {
    const SequenceCase& c = GetParam();
    // Long timeouts keep the endpoint from disconnecting. The keep-alive numbered 100 sets the
    // last received number, and 5,001 ms of silence raises the interruption that a handled message
    // ends. Accepted distances run from 0 to 32,768; larger ones count as behind, and magic 0x5556
    // is not handled.
    endpoint.setDisconnectTimeout(300000);
    endpoint.setDisconnectNotifyStart(5000);
    synchronizeFully();
    peerSeq = 100;
    receive(UdpMessage(MessageType::kKeepAlive));
    pumpAt(5001);
    auto events = drain();
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().type, EventType::kNetworkInterrupted);

    UdpMessage keepAlive(MessageType::kKeepAlive);
    keepAlive.header.magic = c.magic;
    keepAlive.header.sequenceNumber = static_cast<uint16_t>(100 + c.distance);
    receiveRaw(keepAlive);
    events = drain();
    const bool resumed = !events.empty() && events.back().type == EventType::kNetworkResumed;
    EXPECT_EQ(resumed, c.handled);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndpointSequenceTest,
                         ::testing::Values(SequenceCase{"OneAbove", 1, 0x5555, true},
                                           SequenceCase{"RepeatOfTheLast", 0, 0x5555, true},
                                           SequenceCase{"HalfWayAccepted", 32768, 0x5555, true},
                                           SequenceCase{"JustBehind", 32769, 0x5555, false},
                                           SequenceCase{"FortyThousandAbove", 40000, 0x5555, false},
                                           SequenceCase{"OneBehind", 65535, 0x5555, false},
                                           SequenceCase{"OtherEndpoint", 1, 0x5556, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndpointTest, InterruptedOnceAfterFiveSecondsThenDisconnected) {
    endpoint.setDisconnectTimeout(300000);
    endpoint.setDisconnectNotifyStart(5000);
    synchronizeFully();
    // The interruption comes only past 5,000 ms of silence. It reports 295,000 ms left, the
    // timeout less the 5,000 already waited, and ten more seconds bring no repeat.
    pumpAt(5000);
    EXPECT_TRUE(drain().empty());
    pumpAt(1);
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::kNetworkInterrupted);
    EXPECT_EQ(events[0].disconnectTimeout, 295000);
    for (int i = 0; i < 10; ++i) pumpAt(1000);
    EXPECT_TRUE(drain().empty());

    receive(UdpMessage(MessageType::kKeepAlive));
    events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::kNetworkResumed);

    // Silent again: a new notice, then the disconnection once.
    for (int i = 0; i < 301; ++i) pumpAt(1000);
    // After 301 s both events arrive together, and one more second adds nothing, so each is raised
    // once.
    events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EventType::kNetworkInterrupted);
    EXPECT_EQ(events[1].type, EventType::kDisconnected);
    pumpAt(1000);
    EXPECT_TRUE(drain().empty());
}

// A peer that never completes the handshake is let go after the same time
// as a silent running one; only a reply that completes a round trip counts
// as progress, so a peer that only sends requests is let go too.
struct StalledSyncCase {
    const char* name;
    int repliesFirst;        // matching replies before the peer goes quiet
    bool sendsRequestsOnly;  // then sends sync requests every second
};

void PrintTo(const StalledSyncCase& c, std::ostream* os) {
    *os << c.name;
}

class EndpointStalledSyncTest : public EndpointTest,
                                public ::testing::WithParamInterface<StalledSyncCase> {};

TEST_P(EndpointStalledSyncTest, DisconnectsAfterTheTimeoutWithoutProgress) {
    const StalledSyncCase& c = GetParam();
    // No interruption is raised while syncing: eight seconds pass with no event at all, and the
    // state stays kSyncing. The disconnection comes at 8,001 ms, once. Replies in the second case
    // arrive at the time of synchronize, so the count still runs from there, and sync requests
    // alone do not restart it.
    endpoint.setDisconnectTimeout(8000);
    endpoint.setDisconnectNotifyStart(5000);
    endpoint.synchronize();
    for (int i = 0; i < c.repliesFirst; ++i) replyToLastSyncRequest();
    drain();
    for (int second = 0; second < 8; ++second) {
        if (c.sendsRequestsOnly) {
            UdpMessage request(MessageType::kSyncRequest);
            request.syncRequest.randomRequest = 5;
            receive(request);
        }
        pumpAt(1000);
    }
    EXPECT_TRUE(drain().empty()) << "not before the timeout";
    EXPECT_EQ(endpoint.state(), UdpProtocol::State::kSyncing);
    pumpAt(1);
    const std::vector<Event> events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::kDisconnected);
    for (int i = 0; i < 5; ++i) pumpAt(1000);
    EXPECT_TRUE(drain().empty()) << "once";
}

INSTANTIATE_TEST_SUITE_P(Cases, EndpointStalledSyncTest,
                         ::testing::Values(StalledSyncCase{"SilentFromTheStart", 0, false},
                                           StalledSyncCase{"SilentAfterTwoRoundTrips", 2, false},
                                           StalledSyncCase{"OnlyRequestsNoReplies", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A peer whose session starts late (its side hears of the start over the
// same link) gets the whole timeout for the handshake from its first word,
// once: a peer that then only asks, never answering, is still let go.
TEST_F(EndpointTest, APeerThatStartsLateGetsTheWholeTimeoutFromItsFirstWord) {
    // The first request, 7,000 ms in, restarts the 8,000 ms count. The seven later ones, a second
    // apart, do not, so the disconnection lands 15,001 ms after synchronize.
    endpoint.setDisconnectTimeout(8000);
    endpoint.setDisconnectNotifyStart(5000);
    endpoint.synchronize();
    pumpAt(7000);
    UdpMessage request(MessageType::kSyncRequest);
    request.syncRequest.randomRequest = 5;
    for (int second = 0; second < 8; ++second) {
        receive(request);
        pumpAt(1000);
    }
    EXPECT_TRUE(drain().empty()) << "not 8 s after the start, nor 8 s after the first word";
    pumpAt(1);
    const std::vector<Event> events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::kDisconnected);
}

TEST_F(EndpointTest, InputsAreResentAfter200MsWithoutPeerInput) {
    // The first pump after synchronizing sends an input message even with nothing pending. A
    // resend follows only after 201 ms without peer input, and the second quality report comes by
    // 1,001 ms after the first.
    synchronizeFully();
    pumpAt(1);  // first pass: input resend, quality report, first statistics
    EXPECT_EQ(sentOfType(MessageType::kQualityReport).size(), 1u);
    EXPECT_EQ(sentOfType(MessageType::kInput).size(), 1u);
    pumpAt(200);
    EXPECT_EQ(sentOfType(MessageType::kInput).size(), 1u);
    pumpAt(1);
    EXPECT_EQ(sentOfType(MessageType::kInput).size(), 2u);
    pumpAt(800);
    EXPECT_EQ(sentOfType(MessageType::kQualityReport).size(), 2u);
}

struct StreamCase {
    const char* name;
    std::vector<uint32_t> words;  // frames 10, 11, ...
    int numBits;
    std::vector<uint8_t> stream;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class EndpointStreamTest : public EndpointTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(EndpointStreamTest, EncodesChangesAgainstTheAcknowledgedFrame) {
    const StreamCase& c = GetParam();
    // Frames 0-9 are sent and acknowledged, so frames 10 onward are encoded against frame 9. The
    // case {0, 0, 0} giving three unchanged frames shows that reference word is zero. Every
    // sendInput sends a message, and the last one holds every pending frame from 10 on.
    synchronizeFully();
    for (int f = 0; f <= 9; ++f) endpoint.sendInput(FrameInput(f, 4));
    // The peer has received up to frame 10's predecessor: frames below 10 go.
    receive(peerInputs(0, {}, 10));
    // The acknowledgement of 10 drops every pending frame below 10, leaving none.
    EXPECT_EQ(endpoint.pendingOutputCount(), 0);
    for (size_t i = 0; i < c.words.size(); ++i) {
        endpoint.sendInput(FrameInput(10 + static_cast<int>(i), &c.words[i], 4));
    }
    const UdpMessage last = sentOfType(MessageType::kInput).back();
    EXPECT_EQ(last.input.startFrame, 10u);
    EXPECT_EQ(last.input.numBits, c.numBits);
    EXPECT_EQ(last.input.inputSize, 4);
    EXPECT_EQ(last.size(), 5 + 27 + static_cast<int>(c.stream.size()));
    EXPECT_EQ(std::vector<uint8_t>(last.input.bits.begin(),
                                   last.input.bits.begin() + static_cast<long>(c.stream.size())),
              c.stream);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointStreamTest,
    ::testing::Values(StreamCase{"ThreeUnchangedFrames", {0, 0, 0}, 3, {0x00}},
                      StreamCase{"BitEightThenUnchanged", {0x100, 0x100}, 12, {0x23, 0x00}},
                      // Bit 0 set then cleared: 1,1,0x00 ,0 | 1,0,0x00, 0.
                      StreamCase{"SetThenClear", {0x1, 0x0}, 22, {0x03, 0x08, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// Twenty frames that each flip all 32 bits need 20 x 321 bits, more than one
// message holds: the message carries the frames that fit, the rest follow
// once the peer has acknowledged them.
TEST_F(EndpointTest, LongPendingOutputIsSentInParts) {
    // Twelve frames take 3,852 bits, and a thirteenth would reach 4,173. So the first message
    // stops at 12, and after the acknowledgement of 12, the resend at 201 ms starts at frame 12
    // with the eight left.
    synchronizeFully();
    for (int f = 0; f < 20; ++f) {
        const uint32_t word = (f % 2 == 0) ? 0xFFFFFFFFu : 0u;
        endpoint.sendInput(FrameInput(f, &word, 4));
    }
    UdpMessage last = sentOfType(MessageType::kInput).back();
    EXPECT_EQ(last.input.startFrame, 0u);
    EXPECT_LE(last.input.numBits, UdpMessage::kMaxInputBits);
    EXPECT_EQ(countInputFrames(last.input), 12);
    receive(peerInputs(0, {}, 12));
    pumpAt(201);
    last = sentOfType(MessageType::kInput).back();
    EXPECT_EQ(last.input.startFrame, 12u);
    EXPECT_EQ(countInputFrames(last.input), 8);
}

TEST_F(EndpointTest, PendingOutputStopsAtItsCapacity) {
    synchronizeFully();
    // With no acknowledgements, pending output grows only to kQueueSize - 1 frames; 80 frames are
    // enough to reach that bound.
    for (int f = 0; f < 80; ++f) endpoint.sendInput(FrameInput(f, 4));
    EXPECT_EQ(endpoint.pendingOutputCount(), UdpProtocol::kQueueSize - 1);
}

TEST_F(EndpointTest, ReceivesPeerInputsOnceAndInOrder) {
    synchronizeFully();
    for (int f = 0; f < 3; ++f) endpoint.sendInput(FrameInput(f, 4));
    // Each new frame gives one Input event, in frame order, with the word's low byte in bits[0].
    receive(peerInputs(0, {1, 2, 3}));
    auto events = drain();
    ASSERT_EQ(events.size(), 3u);
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(events[f].type, EventType::kInput);
        EXPECT_EQ(events[f].input.frame, f);
        EXPECT_EQ(events[f].input.bits[0], f + 1);
    }
    // A repeat of frames the endpoint has: no input, but the acknowledgement
    // still drops the pending output below frame 2.
    EXPECT_EQ(endpoint.pendingOutputCount(), 3);
    receive(peerInputs(0, {1, 2, 3}, 2));
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(endpoint.pendingOutputCount(), 1);
    // Overlapping: frames 2..4 give only 3 and 4.
    receive(peerInputs(2, {3, 4, 5}, -1, 2));
    events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].input.frame, 3);
    EXPECT_EQ(events[0].input.bits[0], 4);
    EXPECT_EQ(events[1].input.frame, 4);
    EXPECT_EQ(events[1].input.bits[0], 5);
    // The last received frame follows the highest frame delivered, not the end of the overlap.
    EXPECT_EQ(endpoint.lastReceivedFrame(), 4);
}

TEST_F(EndpointTest, DropsInputMessagesThatSkipOrHaveAnotherSize) {
    // Each bad message is dropped whole and leaves the last received frame at 1. Start 3 would
    // leave a gap after frame 1, inputSize 2 differs from the 4 of earlier messages, and start
    // 0x80000000 is negative as a signed 32-bit frame. The proper frame 2 afterwards is still
    // accepted.
    synchronizeFully();
    receive(peerInputs(0, {1, 2}));
    drain();
    receive(peerInputs(3, {9}, -1, 2));  // frame 2 missing
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(endpoint.lastReceivedFrame(), 1);

    UdpMessage otherSize = peerInputs(2, {7}, -1, 2);
    otherSize.input.inputSize = 2;
    receive(otherSize);
    EXPECT_TRUE(drain().empty());

    UdpMessage negative = peerInputs(2, {7}, -1, 2);
    negative.input.startFrame = 0x80000000u;
    receive(negative);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(endpoint.lastReceivedFrame(), 1);

    receive(peerInputs(2, {7}, -1, 2));
    const auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].input.frame, 2);
    EXPECT_EQ(events[0].input.bits[0], 7);
}

TEST_F(EndpointTest, MergesPeerConnectStatusAndHonoursDisconnectRequests) {
    // Queue 0's last frame rises to 12. A later status of disconnected at 10 sets the flag but
    // leaves the frame at 12, and two disconnect requests raise a single Disconnected event.
    synchronizeFully();
    UdpMessage m = peerInputs(0, {});
    m.input.peerConnectStatus[0] = ConnectStatus{false, 12}.toWire();
    receive(m);
    EXPECT_EQ(endpoint.peerConnectStatus(0).lastFrame, 12);
    m.input.peerConnectStatus[0] = ConnectStatus{true, 10}.toWire();
    receive(m);
    EXPECT_TRUE(endpoint.peerConnectStatus(0).disconnected);
    EXPECT_EQ(endpoint.peerConnectStatus(0).lastFrame, 12);

    m.input.disconnectRequested = true;
    receive(m);
    receive(m);
    const auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::kDisconnected);
}

TEST_F(EndpointTest, QualityReportsAndRoundTrip) {
    // A quality report is answered with its ping echoed as pong, and its frame advantage is
    // stored. A reply whose pong is 80 ms before now gives a round trip of 80.
    synchronizeFully();
    UdpMessage report(MessageType::kQualityReport);
    report.qualityReport.frameAdvantage = -4;
    report.qualityReport.ping = 4242;
    receive(report);
    const auto replies = sentOfType(MessageType::kQualityReply);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].qualityReply.pong, 4242u);
    EXPECT_EQ(endpoint.remoteFrameAdvantage(), -4);

    UdpMessage reply(MessageType::kQualityReply);
    reply.qualityReply.pong = clock.nowMs() - 80;
    receive(reply);
    EXPECT_EQ(endpoint.roundTripTime(), 80);
    reply.qualityReply.pong = clock.nowMs() + 50;  // not a time we sent
    receive(reply);
    EXPECT_EQ(endpoint.roundTripTime(), 80);

    NetworkStats stats;
    endpoint.getNetworkStats(stats);
    EXPECT_EQ(stats.ping, 80);
    EXPECT_EQ(stats.remoteFramesBehind, -4);
}

// Every round trip a reply measures counts towards the endpoint's mean and
// longest; a reply that measures nothing (from the future) does not.
TEST_F(EndpointTest, RoundTripsSumEveryMeasuredReplyAndKeepTheLongest) {
    // Replies 80, 20, 145 and 0 ms ago count, 0 included, while the one 50 ms ahead does not. That
    // gives 4 samples, 245 ms in total, 145 as the longest, and a mean of 245 / 4 = 61.25; meanMs
    // is 0 before any sample.
    synchronizeFully();
    EXPECT_EQ(endpoint.roundTrips().samples, 0);
    EXPECT_EQ(endpoint.roundTrips().meanMs(), 0.0);
    struct Reply {
        int32_t agoMs;  // negative: a time this side never sent
    };
    for (const Reply& r : {Reply{80}, Reply{-50}, Reply{20}, Reply{145}, Reply{0}}) {
        UdpMessage reply(MessageType::kQualityReply);
        reply.qualityReply.pong = clock.nowMs() - static_cast<uint32_t>(r.agoMs);
        receive(reply);
    }
    const UdpProtocol::RoundTrips& trips = endpoint.roundTrips();
    EXPECT_EQ(trips.samples, 4);
    EXPECT_EQ(trips.totalMs, 245);
    EXPECT_EQ(trips.maxMs, 145u);
    EXPECT_DOUBLE_EQ(trips.meanMs(), 61.25);
}

TEST_F(EndpointTest, StatisticsStartWithoutDividingByZero) {
    // The first statistics pass sees no elapsed time and must not divide by it; the second
    // computes rates over the 1,001 ms since.
    synchronizeFully();
    pumpAt(1);     // first update: no elapsed time yet
    pumpAt(1001);  // second: rates over one second
    NetworkStats stats;
    endpoint.getNetworkStats(stats);
    EXPECT_GE(stats.kbpsSent, 0);
}

TEST_F(EndpointTest, ShutsDownFiveSecondsAfterDisconnect) {
    synchronizeFully();
    // disconnect() switches the state at once. The endpoint stays initialised through 5,000 ms and
    // is torn down at 5,001, after which neither sendInput nor a further second of pumping sends
    // anything.
    endpoint.disconnect();
    EXPECT_EQ(endpoint.state(), UdpProtocol::State::kDisconnected);
    pumpAt(5000);
    EXPECT_TRUE(endpoint.isInitialized());
    pumpAt(1);
    EXPECT_FALSE(endpoint.isInitialized());
    const size_t sent = transport.sent.size();
    endpoint.sendInput(FrameInput(0, 4));
    pumpAt(1000);
    EXPECT_EQ(transport.sent.size(), sent);
}

TEST_F(EndpointTest, MessagesBeforeSynchronisationAreRejected) {
    // Peer input received while still syncing raises no events.
    endpoint.synchronize();
    receive(peerInputs(0, {1}));
    EXPECT_TRUE(drain().empty());
}

TEST_F(EndpointTest, MalformedDatagramsAreDropped) {
    synchronizeFully();
    // The bytes carry the peer's magic, sequence 1 and the input type, but only one body byte,
    // short of the fixed part. The 3-byte copy is shorter than a header. Both are dropped with no
    // event and no change of state.
    const uint8_t garbage[] = {0x55, 0x55, 0x01, 0x00, 0x03, 0xFF};
    endpoint.onMessage(garbage, sizeof garbage);
    endpoint.onMessage(garbage, 3);
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(endpoint.isRunning());
}

}  // namespace
}  // namespace online
