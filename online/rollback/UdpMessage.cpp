/*
 * Encodes and decodes the protocol's messages as little-endian bytes, and reads and writes the
 * input bit stream. encodeMessage and decodeMessage share one layout: a header at bytes 0, 2 and
 * 4, then a fixed body per type. For input messages the body is four connect-status words, a start
 * frame, a packed ack word, a bit count, an input size and the stream. countInputFrames checks the
 * stream's grammar, and decodeMessage relies on it before an input message is accepted. BitWriter
 * and BitReader address bit k as bit k % 8 of byte k / 8.
 */
#include "online/rollback/UdpMessage.h"

#include <cstring>

#include "online/rollback/FrameInput.h"

namespace online {

namespace {

// Low byte first: 0x1234 is stored as 34 12.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Rounds up: 9 bits need 2 bytes.
int streamBytes(int bits) {
    return (bits + 7) / 8;
}

// bit 0: flag; bits 1..31: a signed 31-bit frame.
uint32_t packFrame(int32_t frame, bool flag) {
    // The frame moves up one bit, so only 31 bits of it survive. -1 with the flag set packs to
    // 0xFFFFFFFF and unpacks back to -1.
    return (static_cast<uint32_t>(frame) << 1) | (flag ? 1u : 0u);
}
int32_t unpackFrame(uint32_t word) {
    return static_cast<int32_t>(word) >> 1;
}

// The input acknowledgement keeps its frame in bits 0..30; bit 31 is unused.
uint32_t packAckFrame(int32_t frame) {
    // Dropping bit 31 and sign-extending from bit 30 on the way back keeps -1: it packs to
    // 0x7FFFFFFF and unpacks through 0xFFFFFFFE to -1.
    return static_cast<uint32_t>(frame) & 0x7FFFFFFFu;
}
int32_t unpackAckFrame(uint32_t word) {
    return static_cast<int32_t>(word << 1) >> 1;
}

}  // namespace

// An input body is the 27 fixed bytes plus the rounded-up stream, so 11 bits give 27 + 2 = 29.
int UdpMessage::bodySize() const {
    switch (header.type) {
        case MessageType::kSyncRequest:
        case MessageType::kSyncReply:
        case MessageType::kQualityReply:
        case MessageType::kInputAck:
            return 4;
        case MessageType::kQualityReport:
            return 5;
        case MessageType::kKeepAlive:
            return 0;
        case MessageType::kInput:
            return kInputFixedSize + streamBytes(input.numBits);
        default:
            return 0;
    }
}

const char* decodeStatusText(DecodeStatus status) {
    switch (status) {
        case DecodeStatus::kOk:
            return "ok";
        case DecodeStatus::kTooShort:
            return "shorter than a header";
        case DecodeStatus::kUnknownType:
            return "unknown type";
        case DecodeStatus::kBadLength:
            return "wrong body size";
        case DecodeStatus::kTooManyBits:
            return "too many input bits";
        case DecodeStatus::kBadInputSize:
            return "bad input size";
        case DecodeStatus::kMalformedStream:
            return "malformed input stream";
    }
    return "?";
}

int encodeMessage(const UdpMessage& message, uint8_t* out, int capacity) {
    // An oversized bit count is refused before size() is used, because the stream length comes
    // from that count.
    if (message.header.type == MessageType::kInput &&
        message.input.numBits > UdpMessage::kMaxInputBits) {
        return 0;
    }
    // A type outside the switch gets body size 0, so only its header is written.
    const int size = message.size();
    if (size > capacity) return 0;
    put16(out, message.header.magic);
    put16(out + 2, message.header.sequenceNumber);
    out[4] = static_cast<uint8_t>(message.header.type);
    uint8_t* body = out + UdpMessage::kHeaderSize;
    switch (message.header.type) {
        case MessageType::kSyncRequest:
            put32(body, message.syncRequest.randomRequest);
            break;
        case MessageType::kSyncReply:
            put32(body, message.syncReply.randomReply);
            break;
        case MessageType::kQualityReport:
            body[0] = static_cast<uint8_t>(message.qualityReport.frameAdvantage);
            put32(body + 1, message.qualityReport.ping);
            break;
        case MessageType::kQualityReply:
            put32(body, message.qualityReply.pong);
            break;
        case MessageType::kInputAck:
            put32(body, packAckFrame(message.inputAck.ackFrame));
            break;
        case MessageType::kInput: {
            const UdpMessage::Input& in = message.input;
            // Input body layout: status words at 0 to 15, start frame at 16, frame and disconnect
            // flag at 20, bit count at 24, input size at 26, stream from 27.
            for (int i = 0; i < 4; ++i) put32(body + 4 * i, in.peerConnectStatus[i]);
            put32(body + 16, in.startFrame);
            put32(body + 20, packFrame(in.ackFrame, in.disconnectRequested));
            put16(body + 24, in.numBits);
            body[26] = in.inputSize;
            std::memcpy(body + UdpMessage::kInputFixedSize, in.bits.data(),
                        static_cast<size_t>(streamBytes(in.numBits)));
            break;
        }
        default:
            break;
    }
    return size;
}

DecodeStatus decodeMessage(const uint8_t* data, int length, UdpMessage& message) {
    // The header is read before the type check, which is why kUnknownType still leaves magic and
    // sequence number filled.
    if (length < UdpMessage::kHeaderSize) return DecodeStatus::kTooShort;
    message.header.magic = get16(data);
    message.header.sequenceNumber = get16(data + 2);
    const uint8_t type = data[4];
    if (type == 0 || type > 7) {
        message.header.type = MessageType::kInvalid;
        return DecodeStatus::kUnknownType;
    }
    message.header.type = static_cast<MessageType>(type);
    const uint8_t* body = data + UdpMessage::kHeaderSize;
    const int bodyLength = length - UdpMessage::kHeaderSize;

    if (message.header.type == MessageType::kInput) {
        // Checks run in order: fixed part present, bit count in bounds, then exact total length.
        // Only after that is anything copied out of the body.
        if (bodyLength < UdpMessage::kInputFixedSize) return DecodeStatus::kBadLength;
        UdpMessage::Input& in = message.input;
        const uint16_t numBits = get16(body + 24);
        if (numBits > UdpMessage::kMaxInputBits) return DecodeStatus::kTooManyBits;
        if (bodyLength != UdpMessage::kInputFixedSize + streamBytes(numBits)) {
            return DecodeStatus::kBadLength;
        }
        for (int i = 0; i < 4; ++i) in.peerConnectStatus[i] = get32(body + 4 * i);
        in.startFrame = get32(body + 16);
        const uint32_t ack = get32(body + 20);
        in.disconnectRequested = (ack & 1u) != 0;
        in.ackFrame = unpackFrame(ack);
        in.numBits = numBits;
        in.inputSize = body[26];
        // The input size is checked only when bits are present, so an empty input message may
        // carry any size byte.
        if (numBits > 0 && !FrameInput::validSize(in.inputSize)) {
            return DecodeStatus::kBadInputSize;
        }
        std::memcpy(in.bits.data(), body + UdpMessage::kInputFixedSize,
                    static_cast<size_t>(streamBytes(numBits)));
        if (countInputFrames(in) < 0) return DecodeStatus::kMalformedStream;
        return DecodeStatus::kOk;
    }

    // Every other type must match its body size exactly; a keep-alive with any body bytes is
    // refused.
    if (bodyLength != message.bodySize()) return DecodeStatus::kBadLength;
    switch (message.header.type) {
        case MessageType::kSyncRequest:
            message.syncRequest.randomRequest = get32(body);
            break;
        case MessageType::kSyncReply:
            message.syncReply.randomReply = get32(body);
            break;
        case MessageType::kQualityReport:
            message.qualityReport.frameAdvantage = static_cast<int8_t>(body[0]);
            message.qualityReport.ping = get32(body + 1);
            break;
        case MessageType::kQualityReply:
            message.qualityReply.pong = get32(body);
            break;
        case MessageType::kInputAck:
            message.inputAck.ackFrame = unpackAckFrame(get32(body));
            break;
        default:
            break;
    }
    return DecodeStatus::kOk;
}

// Grammar: each frame is a run of 10-bit change records (a 1, the new bit value, an 8-bit index
// sent low bit first), ended by a 0. An unchanged frame is a lone 0 bit, and a frame turning bit 5
// on takes 1, 1, 5 in 8 bits, then 0, which is 11 bits. Zero bits give zero frames.
int countInputFrames(const UdpMessage::Input& input) {
    if (input.numBits > UdpMessage::kMaxInputBits) return -1;
    BitReader reader(input.bits.data(), input.numBits);
    const int inputBits = input.inputSize * 8;
    int frames = 0;
    while (!reader.done()) {
        // Change records until a 0 bit ends the frame.
        for (;;) {
            // A stream that ends inside a frame, or inside a record, is malformed. So a result of
            // 0 or more means the stream ends exactly on a frame boundary.
            if (reader.remaining() < 1) return -1;
            if (!reader.read()) break;
            if (reader.remaining() < 9) return -1;
            reader.read();
            // Example: inputSize 4 allows indices 0 to 31, so index 32 makes the stream malformed.
            if (reader.readNumber(8) >= inputBits) return -1;
        }
        ++frames;
    }
    return frames;
}

bool BitWriter::write(bool bit) {
    if (position_ >= capacity_) return false;
    uint8_t& byte = bytes_[position_ / 8];
    const auto mask = static_cast<uint8_t>(1u << (position_ % 8));
    // Both setting and clearing are written, so stale bits left in the buffer are overwritten.
    byte = bit ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
    ++position_;
    return true;
}

bool BitWriter::writeNumber(int value, int bits) {
    // Capacity is checked for the whole number first, so a number is written in full or not at
    // all, lowest bit first.
    if (position_ + bits > capacity_) return false;
    for (int i = 0; i < bits; ++i) write(((value >> i) & 1) != 0);
    return true;
}

// Clears each bit it takes back, so the buffer reads as zeros after the position again.
void BitWriter::rewind(int position) {
    while (position_ > position) {
        --position_;
        bytes_[position_ / 8] &= static_cast<uint8_t>(~(1u << (position_ % 8)));
    }
}

bool BitReader::read() {
    // Past the end it yields false and does not advance.
    if (position_ >= count_) return false;
    const bool bit = ((bytes_[position_ / 8] >> (position_ % 8)) & 1) != 0;
    ++position_;
    return bit;
}

// Lowest bit first, matching writeNumber; bits past the end read as 0.
int BitReader::readNumber(int bits) {
    int value = 0;
    for (int i = 0; i < bits; ++i) value |= (read() ? 1 : 0) << i;
    return value;
}

}  // namespace online
