// The wire form of the rollback protocol's messages: golden bytes, the bit
// stream, and the decoder's checks on every length and count.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "online/rollback/UdpMessage.h"

namespace online {
namespace {

// Sizes the buffer for the largest message, then trims it to the byte count encodeMessage returns.
// A return of 0, which LargestInputMessageFits shows for a buffer one byte short, leaves the
// vector empty.
std::vector<uint8_t> encode(const UdpMessage& message) {
    std::vector<uint8_t> out(UdpMessage::kMaxSize);
    out.resize(
        static_cast<size_t>(encodeMessage(message, out.data(), static_cast<int>(out.size()))));
    return out;
}

TEST(CodecTest, KeepAliveGoldenBytes) {
    UdpMessage message(MessageType::kKeepAlive);
    message.header.magic = 0x1234;
    message.header.sequenceNumber = 7;
    // The header is the magic and then the sequence number, each two bytes little-endian, followed
    // by one type byte (6 for a keep-alive). A keep-alive has no body, so it is five bytes in all.
    EXPECT_EQ(encode(message), (std::vector<uint8_t>{0x34, 0x12, 0x07, 0x00, 0x06}));
}

// One message paired with the exact bytes it must encode to; name feeds both PrintTo and the
// generated test names.
struct GoldenCase {
    const char* name;
    UdpMessage message;
    std::vector<uint8_t> bytes;
};

// Lets gtest print a failing parameter by its name alone.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

UdpMessage make(MessageType type, uint16_t magic, uint16_t seq) {
    UdpMessage m(type);
    m.header.magic = magic;
    m.header.sequenceNumber = seq;
    return m;
}

// Integer fields follow the five header bytes little-endian. The type bytes used here are 1 sync
// request, 2 sync reply, 3 input, 4 quality report, 5 quality reply and 7 input ack.
std::vector<GoldenCase> goldenCases() {
    std::vector<GoldenCase> cases;
    UdpMessage m = make(MessageType::kSyncRequest, 0xBEEF, 0);
    m.syncRequest.randomRequest = 0x1234;
    cases.push_back({"SyncRequest", m, {0xEF, 0xBE, 0, 0, 1, 0x34, 0x12, 0, 0}});
    m = make(MessageType::kSyncReply, 0x0102, 0xFFFF);
    m.syncReply.randomReply = 65535;
    cases.push_back({"SyncReply", m, {2, 1, 0xFF, 0xFF, 2, 0xFF, 0xFF, 0, 0}});
    m = make(MessageType::kQualityReport, 1, 2);
    m.qualityReport.frameAdvantage = -3;
    m.qualityReport.ping = 0x01020304;
    // frameAdvantage takes a single byte, so -3 becomes 0xFD, while ping takes four.
    cases.push_back({"QualityReport", m, {1, 0, 2, 0, 4, 0xFD, 4, 3, 2, 1}});
    m = make(MessageType::kQualityReply, 1, 3);
    m.qualityReply.pong = 1000;
    cases.push_back({"QualityReply", m, {1, 0, 3, 0, 5, 0xE8, 0x03, 0, 0}});
    m = make(MessageType::kInputAck, 1, 4);
    m.inputAck.ackFrame = 5;
    cases.push_back({"InputAck", m, {1, 0, 4, 0, 7, 5, 0, 0, 0}});
    m = make(MessageType::kInputAck, 1, 5);
    m.inputAck.ackFrame = -1;
    // An ackFrame of -1 goes out as FF FF FF 7F, that is 0x7FFFFFFF, not the FF FF FF FF of a
    // plain 32-bit -1.
    cases.push_back({"InputAckNone", m, {1, 0, 5, 0, 7, 0xFF, 0xFF, 0xFF, 0x7F}});

    // Input message: connect status of queue 0 at frame 11, queue 1 none,
    // start frame 10, acknowledged frame 9, 12 bits: frame 10 sets bit 8,
    // frame 11 unchanged.
    m = make(MessageType::kInput, 0x1234, 7);
    // Each status is one 32-bit word on the wire. 22 is twice the frame 11 the comment names, and
    // 0xFFFFFFFE is -2, twice the -1 of a queue with none.
    m.input.peerConnectStatus = {22, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE};
    m.input.startFrame = 10;
    m.input.ackFrame = 9;
    m.input.numBits = 12;
    m.input.inputSize = 4;
    m.input.bits[0] = 0x23;
    // After the statuses come start frame 10, then 18, which is ackFrame 9 doubled with its low
    // bit clear, then numBits 12 in two bytes, inputSize 4, and two stream bytes. Read from bit 0
    // up, 0x23 gives 1 (a change), 1 (the new value), eight bits holding 8, and a 0 ending frame
    // 10; a lone 0 then ends frame 11.
    cases.push_back({"InputWithChanges", m, {0x34, 0x12, 7,    0,    3,                       //
                                             22,   0,    0,    0,    0xFE, 0xFF, 0xFF, 0xFF,  //
                                             0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF,  //
                                             10,   0,    0,    0,    18,   0,    0,    0,
                                             12,   0,    4,    0x23, 0x00}});
    m = make(MessageType::kInput, 1, 1);
    m.input.peerConnectStatus = {1, 0, 0, 0};
    m.input.disconnectRequested = true;
    m.input.ackFrame = -1;
    // Here the ack word is FF FF FF FF: ackFrame -1 doubled is -2, and disconnectRequested fills
    // the low bit. With no bits, an inputSize of 0 is accepted, and the message is the 32-byte
    // fixed part alone.
    cases.push_back({"EmptyInputDisconnecting", m, {1, 0, 1, 0,    3,    1,    0,    0, 0, 0, 0,
                                                    0, 0, 0, 0,    0,    0,    0,    0, 0, 0, 0,
                                                    0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}});
    return cases;
}

class CodecGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

// Decoding and then re-encoding must give back the same bytes, so a field the decoder drops or
// misreads shows up as a byte difference.
TEST_P(CodecGoldenTest, EncodesAndDecodesTheBytes) {
    const GoldenCase& c = GetParam();
    EXPECT_EQ(encode(c.message), c.bytes);
    UdpMessage decoded;
    ASSERT_EQ(decodeMessage(c.bytes.data(), static_cast<int>(c.bytes.size()), decoded),
              DecodeStatus::kOk);
    EXPECT_EQ(encode(decoded), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, CodecGoldenTest, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds an input datagram (magic 1, sequence 0, type 3) whose 27-byte fixed part is zero except
// numBits at offsets 24-25, little-endian, and inputSize at 26. The stream is appended as given,
// so its length can disagree with numBits.
std::vector<uint8_t> inputMessage(uint16_t numBits, uint8_t inputSize,
                                  std::vector<uint8_t> stream) {
    std::vector<uint8_t> bytes = {1, 0, 0, 0, 3};
    bytes.resize(5 + 27, 0);
    bytes[5 + 24] = static_cast<uint8_t>(numBits);
    bytes[5 + 25] = static_cast<uint8_t>(numBits >> 8);
    bytes[5 + 26] = inputSize;
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    DecodeStatus status;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class CodecRejectTest : public ::testing::TestWithParam<BadCase> {};

// Each datagram must fail to decode with exactly the status listed for it.
TEST_P(CodecRejectTest, RejectsMalformedDatagrams) {
    UdpMessage decoded;
    const BadCase& c = GetParam();
    EXPECT_EQ(decodeMessage(c.bytes.data(), static_cast<int>(c.bytes.size()), decoded), c.status);
}

// Exactly ceil(numBits / 8) zero bytes, so only the bit count can be wrong: 4096 bits come with
// 512 bytes.
std::vector<uint8_t> bigStream(uint16_t numBits) {
    return std::vector<uint8_t>((numBits + 7) / 8, 0);
}

// The stream must fill exactly ceil(numBits / 8) bytes: 9 bits need 2 bytes, and 1 bit needs 1. A
// matching 4,096-bit stream is still refused as too many. Once there are bits, inputSize may not
// be 0 or 19. The stream is then walked record by record: a 1, a value bit, and an 8-bit index,
// where index 32 is refused for a 4-byte input; each frame must end in a 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodecRejectTest,
    ::testing::Values(
        BadCase{"Empty", {}, DecodeStatus::kTooShort},
        BadCase{"HeaderCut", {1, 0, 0, 0}, DecodeStatus::kTooShort},
        BadCase{"TypeZero", {1, 0, 0, 0, 0}, DecodeStatus::kUnknownType},
        BadCase{"TypeEight", {1, 0, 0, 0, 8}, DecodeStatus::kUnknownType},
        BadCase{"SyncRequestShort", {1, 0, 0, 0, 1, 1, 2, 3}, DecodeStatus::kBadLength},
        BadCase{"KeepAliveWithBody", {1, 0, 0, 0, 6, 0}, DecodeStatus::kBadLength},
        BadCase{"QualityReportLong", {1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}, DecodeStatus::kBadLength},
        BadCase{"InputFixedPartCut", {1, 0, 0, 0, 3, 0, 0}, DecodeStatus::kBadLength},
        BadCase{"BitsPastDatagram", inputMessage(9, 4, {0}), DecodeStatus::kBadLength},
        BadCase{"TrailingBytes", inputMessage(1, 4, {0, 0}), DecodeStatus::kBadLength},
        BadCase{"FourThousandNinetySixBits", inputMessage(4096, 4, bigStream(4096)),
                DecodeStatus::kTooManyBits},
        BadCase{"BitsWithoutInputSize", inputMessage(1, 0, {0}), DecodeStatus::kBadInputSize},
        BadCase{"InputSizeNineteen", inputMessage(1, 19, {0}), DecodeStatus::kBadInputSize},
        // 1, 1, bit 32 (past a 4-byte input), 0.
        BadCase{"BitNumberPastInput", inputMessage(11, 4, {0x83, 0x00}),
                DecodeStatus::kMalformedStream},
        // A change record cut by the bit count: 1, 1, then only 3 bits.
        BadCase{"RecordCutShort", inputMessage(5, 4, {0x03}), DecodeStatus::kMalformedStream},
        // A frame whose terminating 0 bit is missing.
        BadCase{"FrameNotEnded", inputMessage(10, 4, {0x03, 0x00}),
                DecodeStatus::kMalformedStream}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames are counted by their ending 0 bits. Three zero bits are three unchanged frames, and the
// 12-bit 0x23 stream is one 11-bit frame with a change plus one unchanged frame.
TEST(CodecTest, CountsFramesOfAStream) {
    UdpMessage::Input input;
    input.inputSize = 4;
    input.numBits = 3;  // three unchanged frames
    EXPECT_EQ(countInputFrames(input), 3);
    input.numBits = 12;
    input.bits[0] = 0x23;  // bit 8 set, then an unchanged frame
    EXPECT_EQ(countInputFrames(input), 2);
    input.numBits = 0;
    EXPECT_EQ(countInputFrames(input), 0);
}

// A stream of kMaxInputBits fills kMaxSize exactly, so kMaxSize is the 32 fixed bytes plus that
// stream's bytes. encodeMessage returns 0 when the buffer is one byte short.
TEST(CodecTest, LargestInputMessageFits) {
    UdpMessage m(MessageType::kInput);
    m.input.numBits = UdpMessage::kMaxInputBits;
    m.input.inputSize = 4;
    std::vector<uint8_t> out(UdpMessage::kMaxSize);
    EXPECT_EQ(encodeMessage(m, out.data(), static_cast<int>(out.size())), UdpMessage::kMaxSize);
    EXPECT_EQ(encodeMessage(m, out.data(), UdpMessage::kMaxSize - 1), 0);
}

}  // namespace
}  // namespace online
