// The rollback protocol's messages and their wire form.
//
// Every message is a 5-byte header (magic, sequence number, type; little-
// endian) and a body whose size the type fixes; the input message carries a
// bit stream of input changes after a 27-byte fixed part. decodeMessage
// checks every length, count and bit number against the datagram before the
// message is used, so the endpoint only sees well-formed messages.
#pragma once

#include <array>
#include <cstdint>

namespace online {

enum class MessageType : uint8_t {
    kInvalid = 0,
    kSyncRequest = 1,
    kSyncReply = 2,
    kInput = 3,
    kQualityReport = 4,
    kQualityReply = 5,
    kKeepAlive = 6,
    kInputAck = 7,
};

struct UdpMessage {
    static constexpr int kHeaderSize = 5;
    static constexpr int kInputFixedSize = 27;
    // The bit stream holds fewer than 4,096 bits.
    static constexpr int kMaxInputBits = 4095;
    static constexpr int kMaxStreamBytes = (kMaxInputBits + 7) / 8;
    static constexpr int kMaxSize = kHeaderSize + kInputFixedSize + kMaxStreamBytes;
    // Bit numbers travel in 8 bits.
    static constexpr int kMaxInputBitNumber = 255;

    struct Header {
        uint16_t magic = 0;
        uint16_t sequenceNumber = 0;
        MessageType type = MessageType::kInvalid;
    };
    struct SyncRequest {
        uint32_t randomRequest = 0;
    };
    struct SyncReply {
        uint32_t randomReply = 0;
    };
    struct QualityReport {
        int8_t frameAdvantage = 0;
        uint32_t ping = 0;
    };
    struct QualityReply {
        uint32_t pong = 0;
    };
    struct InputAck {
        int32_t ackFrame = -1;
    };
    struct Input {
        std::array<uint32_t, 4> peerConnectStatus{};
        uint32_t startFrame = 0;
        bool disconnectRequested = false;
        int32_t ackFrame = -1;
        uint16_t numBits = 0;
        uint8_t inputSize = 0;
        std::array<uint8_t, kMaxStreamBytes> bits{};
    };

    Header header;
    SyncRequest syncRequest;
    SyncReply syncReply;
    QualityReport qualityReport;
    QualityReply qualityReply;
    InputAck inputAck;
    Input input;

    UdpMessage() = default;
    explicit UdpMessage(MessageType type) { header.type = type; }

    // Body size of the message's type (0 for an unknown type).
    int bodySize() const;
    int size() const { return kHeaderSize + bodySize(); }
};

enum class DecodeStatus {
    kOk,
    kTooShort,         // shorter than the header
    kUnknownType,      // header read; type 0 or above 7
    kBadLength,        // the body does not have its type's size
    kTooManyBits,      // 4,096 bits or more in the input stream
    kBadInputSize,     // input size 0 with bits, or above 18
    kMalformedStream,  // a truncated change record or a bit number past the input
};

const char* decodeStatusText(DecodeStatus status);

// Writes the message; returns its length, or 0 when the buffer is too small.
int encodeMessage(const UdpMessage& message, uint8_t* out, int capacity);

// Reads a datagram. On kUnknownType only the header is filled.
DecodeStatus decodeMessage(const uint8_t* data, int length, UdpMessage& message);

// Number of frames in an input message's bit stream, or -1 when the stream is
// malformed (a record cut short by the bit count, a bit number at or past the
// input's size times 8).
int countInputFrames(const UdpMessage::Input& input);

// Bit stream access: bit k is bit k mod 8 of byte k div 8.
class BitWriter {
public:
    BitWriter(uint8_t* bytes, int capacityBits) : bytes_(bytes), capacity_(capacityBits) {}
    // False (and nothing written) when the bit does not fit.
    bool write(bool bit);
    bool writeNumber(int value, int bits);
    int position() const { return position_; }
    // Takes back the bits written after the position (they read as 0 again).
    void rewind(int position);

private:
    uint8_t* bytes_;
    int capacity_;
    int position_ = 0;
};

class BitReader {
public:
    BitReader(const uint8_t* bytes, int countBits) : bytes_(bytes), count_(countBits) {}
    bool done() const { return position_ >= count_; }
    int remaining() const { return count_ - position_; }
    // Callers check remaining() first; past the end reads 0.
    bool read();
    int readNumber(int bits);

private:
    const uint8_t* bytes_;
    int count_;
    int position_ = 0;
};

}  // namespace online
