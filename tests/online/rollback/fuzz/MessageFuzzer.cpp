// libFuzzer target for the rollback protocol's message decoder and the
// endpoint that consumes decoded messages. Beyond "no crash, no sanitizer
// report": a datagram the decoder accepts must encode back to the same bytes,
// and an accepted input message's frames must be countable. Every datagram is
// also handed to a running endpoint whose peer magic is 0x5555, so the input,
// sync and quality paths see the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "online/rollback/Poll.h"
#include "online/rollback/RollbackEnvironment.h"
#include "online/rollback/Udp.h"
#include "online/rollback/UdpMessage.h"
#include "online/rollback/UdpProtocol.h"

namespace {

using namespace online;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

class NullTransport : public DatagramTransport {
public:
    void sendDatagram(uint32_t, const uint8_t* message, int length) override {
        // What the endpoint sends must itself decode.
        UdpMessage decoded;
        if (decodeMessage(message, length, decoded) != DecodeStatus::kOk) {
            fail("endpoint sent a message its own decoder rejects");
        }
        last.assign(message, message + length);
    }
    void receiveDatagrams(DatagramSink&) override {}
    std::vector<uint8_t> last;
};

class NullSink : public DatagramSink {
public:
    void onDatagram(uint32_t, const uint8_t*, int) override {}
};

// A running endpoint, synchronised once with a peer whose magic is 0x5555.
struct Rig {
    ManualRollbackClock clock{10000};
    SeededRollbackRandom random{1};
    Poll poll{clock};
    NullTransport transport;
    NullSink sink;
    Udp udp{sink, poll, transport};
    ConnectStatus status[4];
    UdpProtocol endpoint{clock, random};
    uint16_t seq = 0;

    Rig() {
        endpoint.init(&udp, poll, 1, 2, status, 4);
        endpoint.setDisconnectTimeout(300000);
        endpoint.setDisconnectNotifyStart(5000);
        endpoint.synchronize();
        for (int i = 0; i < UdpProtocol::kNumSyncPackets; ++i) {
            UdpMessage request;
            decodeMessage(transport.last.data(), static_cast<int>(transport.last.size()), request);
            UdpMessage reply(MessageType::kSyncReply);
            reply.header.magic = 0x5555;
            reply.header.sequenceNumber = seq++;
            reply.syncReply.randomReply = request.syncRequest.randomRequest;
            uint8_t bytes[UdpMessage::kMaxSize];
            const int length = encodeMessage(reply, bytes, sizeof bytes);
            endpoint.onMessage(bytes, length);
        }
        if (!endpoint.isRunning()) fail("rig did not synchronise");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const int length = static_cast<int>(size);

    UdpMessage message;
    const DecodeStatus status = decodeMessage(data, length, message);
    if (status == DecodeStatus::kOk) {
        uint8_t again[UdpMessage::kMaxSize];
        const int written = encodeMessage(message, again, sizeof again);
        std::vector<uint8_t> original(data, data + size);
        // Bit 31 of an input acknowledgement carries nothing.
        if (message.header.type == MessageType::kInputAck) original[8] &= 0x7F;
        if (written != length || std::memcmp(again, original.data(), size) != 0) {
            fail("accepted datagram does not encode back to its bytes");
        }
        if (message.header.type == MessageType::kInput && countInputFrames(message.input) < 0) {
            fail("accepted input message with a malformed stream");
        }
    }

    static Rig* rig = new Rig();
    rig->endpoint.onMessage(data, length);
    UdpProtocol::Event event;
    while (rig->endpoint.nextEvent(event)) {
        if (event.type == UdpProtocol::Event::Type::kInput &&
            (event.input.size != 4 || event.input.frame < 0)) {
            fail("input event with a bad size or frame");
        }
    }
    rig->clock.advance(7);
    rig->poll.pump();
    return 0;
}
