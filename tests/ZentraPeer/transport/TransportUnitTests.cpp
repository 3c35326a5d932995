// Socket addresses, buffered input, frames and the framed connection over an
// in-memory transport, on a manual clock.
#include <ostream>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Transport/SocketAddress.h"
#include "ZentraPeer/Source/Transport/VyxPbConnection.h"
#include "tests/ZentraPeer/transport/TransportTestSupport.h"

namespace {

using namespace vyx;
using transporttest::Loop;
using transporttest::MemoryTransport;
namespace pb = vyx::protocols::pb;

// Writes each byte as two lowercase hex digits, high half from `c >> 4` and low half from `c &
// 15`, with spaces between bytes: the bytes 0x00 and 0x0c become "00 0c", and an empty input gives
// an empty string. Reading through `unsigned char` keeps bytes from 0x80 up from indexing below
// `digits`.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The ordering compares the host bytes before the port: "H" sorts before "h" even though its port
// 9 is above 1, and a host that is a prefix of another sorts first. An address is not less than
// itself. A 3000-character host comes back cut to 2047 characters.
TEST(SocketAddressTest, PrintsAndOrders) {
    EXPECT_EQ(SocketAddress("127.0.0.1", 9977).ToString(), "127.0.0.1:9977");
    EXPECT_EQ(SocketAddress().ToString(), ":0");
    EXPECT_EQ(SocketAddress("h", 65535).ToString(), "h:65535");
    EXPECT_TRUE(SocketAddress("h", 1) < SocketAddress("h", 2));
    EXPECT_TRUE(SocketAddress("H", 9) < SocketAddress("h", 1));  // byte order, case kept
    EXPECT_TRUE(SocketAddress("ab", 9) < SocketAddress("abc", 1));
    EXPECT_FALSE(SocketAddress("h", 1) < SocketAddress("h", 1));
    // Over-long host text is cut by the bounded formatter, never a crash.
    EXPECT_EQ(SocketAddress(std::string(3000, 'x'), 1).ToString().size(), 2047u);
}

// Peek copies up to the requested count without consuming anything. Read is all-or-nothing: with 5
// bytes waiting, a read of 10 fails and leaves all 5 in place. A read of 0 succeeds and empties
// the string. A Skip past the end still returns true and empties the input.
TEST(AbstractTransportTest, PeekReadSkipOnShortInput) {
    auto root = std::make_shared<vyxtest::RecordingLoggerRoot>();
    MemoryTransport transport(root);
    transport.Deliver("abcde");
    char buffer[10] = {};
    EXPECT_EQ(transport.Peek(buffer, 10), 5u);
    EXPECT_EQ(transport.GetAvailableSize(), 5u);
    EXPECT_FALSE(transport.Read(buffer, 10));
    EXPECT_EQ(transport.GetAvailableSize(), 5u);
    std::string text(20, 'z');
    EXPECT_EQ(transport.Peek(text, 2), 2u);
    EXPECT_EQ(text, "ab");
    transport.Deliver("fg");  // appended behind the peeked bytes
    EXPECT_TRUE(transport.Read(text, 7));
    EXPECT_EQ(text, "abcdefg");
    EXPECT_TRUE(transport.Read(text, 0));
    EXPECT_EQ(text, "");
    transport.Deliver("xyz");
    EXPECT_TRUE(transport.Skip(10));
    EXPECT_EQ(transport.GetAvailableSize(), 0u);
}

// A content size above kMaxFrameContentSize is refused while encoding. ConsumeRetry grants three
// retries, and GetTimeout reads 6, 12 and then 24 after them; once the budget is spent, the
// time-out stays at 24.
TEST(FrameTest, HeaderBytesAndRetryBudget) {
    pb::Header header;
    header.set_sort(1);
    header.set_type(3);
    header.set_oseq(1);
    EXPECT_EQ(Hex(EncodeFrameHead(header, 0)), "00 06 08 01 10 03 20 01");
    EXPECT_EQ(Hex(EncodeFrameHead(header, 12)), "00 08 08 01 10 03 18 0c 20 01");
    EXPECT_THROW(EncodeFrameHead(header, kMaxFrameContentSize + 1), InvalidArgumentError);

    VyxPbRequestHeader request;
    std::vector<int> timeouts;
    while (request.ConsumeRetry()) timeouts.push_back(request.GetTimeout());
    EXPECT_EQ(timeouts, (std::vector<int>{6, 12, 24}));
    EXPECT_EQ(request.GetTimeout(), 24);

    VyxPbResponseHeader response;
    EXPECT_FALSE(response.HasRetryAfter());
    // With no retry-after present, the getter throws rather than returning a default.
    EXPECT_THROW(response.GetRetryAfter(), InvalidStateError);
}

TEST(FrameTest, UnknownResponseCodeKeepsItsNumberAndIsNoSuccess) {
    pb::Header header;
    header.set_sort(1);
    header.set_type(4);
    header.SetExtension(pb::Response::rseq, 5);
    // An unset code reads as 200.
    EXPECT_EQ(ReadResponseCode(header), 200u);  // absent: the schema default
    std::string bytes;
    header.SerializeToString(&bytes);
    pb::Header withUnknown;
    withUnknown.CopyFrom(header);
    // Field 101 carrying 201 is added as an unknown varint, so after parsing the code extension
    // counts as absent. ReadResponseCode must still recover the number 201.
    withUnknown.mutable_unknown_fields()->AddVarint(101, 201);
    withUnknown.SerializeToString(&bytes);
    pb::Header parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_FALSE(parsed.HasExtension(pb::Response::code));
    EXPECT_EQ(ReadResponseCode(parsed), 201u);
    VyxPbResponseHeader response;
    response.SetCode(201);
    EXPECT_FALSE(response.IsSuccess());
    response.SetCode(202);
    EXPECT_TRUE(response.IsSuccess());
}

// Records every outcome of the requests it listens to.
struct Outcomes : IVyxPbResponseListener {
    // Keeps the sequence, code and content of each answer in arrival order.
    void OnResponse(const std::shared_ptr<VyxPbRequest>& request,
                    const std::shared_ptr<VyxPbResponse>& response) override {
        responses.push_back({request->GetSequence(), response->GetCode(), response->GetContent()});
    }
    // Keeps only the sequence of each failed request.
    void OnFailure(const std::shared_ptr<VyxPbRequest>& request) override {
        failures.push_back(request->GetSequence());
    }
    struct Response {
        std::uint32_t sequence;
        std::uint32_t code;
        std::string content;
    };
    std::vector<Response> responses;
    std::vector<std::uint32_t> failures;
};

struct Messages : IVyxPbMessageListener {
    // Keeps every message handed on, including the empty ones.
    void OnMessage(const std::shared_ptr<VyxPbMessage>& message) override {
        received.push_back(message);
    }
    std::vector<std::shared_ptr<VyxPbMessage>> received;
};

// Builds a type-4 frame that answers `rseq` with `code`. The retry-after field is added only when
// given, and the content follows the encoded head.
std::string ResponseFrame(std::uint32_t rseq, std::uint32_t code, const std::string& content,
                          std::optional<std::uint32_t> retryAfter = std::nullopt) {
    pb::Header header;
    header.set_sort(1);
    header.set_type(4);
    header.SetExtension(pb::Response::rseq, rseq);
    header.SetExtension(pb::Response::code, static_cast<pb::Response::Code>(code));
    if (retryAfter) header.SetExtension(pb::Response::retry_after, *retryAfter);
    return EncodeFrameHead(header, content.size()) + content;
}

std::string MessageFrame(std::uint32_t oseq, const std::string& content) {
    pb::Header header;
    header.set_sort(1);
    header.set_type(7);
    // An oseq of 0 leaves the field unset, and the connection then reports sequence 0.
    if (oseq != 0) header.set_oseq(oseq);
    return EncodeFrameHead(header, content.size()) + content;
}

// No sequence is set here. The connection numbers requests from 1, as the expected failures {1}
// and {1, 2, 3} show.
std::shared_ptr<VyxPbRequest> NewRequest() {
    auto request = std::make_shared<VyxPbRequest>();
    request->SetSort(1);
    request->SetType(3);
    return request;
}

class FramedConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        transport = std::make_shared<MemoryTransport>(loop.root);
        // The connection runs its time-outs on the loop's scheduler, so only loop.Advance moves
        // them on. `loop` is declared first, so it is built before the transport and connection
        // and outlives them.
        connection = std::make_shared<VyxPbConnection>(loop.root, loop.scheduler, transport);
        connection->Initialize(messages);
    }
    Loop loop;
    std::shared_ptr<MemoryTransport> transport;
    std::shared_ptr<VyxPbConnection> connection;
    std::shared_ptr<Messages> messages = std::make_shared<Messages>();
    std::shared_ptr<Outcomes> outcomes = std::make_shared<Outcomes>();
};

TEST_F(FramedConnectionTest, RequestWithoutContentIsLengthAndHeaderOnly) {
    connection->SendRequest(NewRequest(), outcomes);
    ASSERT_EQ(transport->sends.size(), 1u);
    // The first request of a connection goes out as one send carrying oseq 1.
    EXPECT_EQ(Hex(transport->sends[0]), "00 06 08 01 10 03 20 01");
}

TEST_F(FramedConnectionTest, ResponsesMatchedOutOfOrder) {
    connection->SendRequest(NewRequest(), outcomes);
    connection->SendRequest(NewRequest(), outcomes);
    // The requests carry oseq 1 and 2. The frame with rseq 9 matches neither; it is passed over
    // without closing, and the later rseq 1 frame still reaches `outcomes`.
    transport->Deliver(ResponseFrame(2, 200, "two") + ResponseFrame(9, 200, "none") +
                       ResponseFrame(1, 200, "one"));
    ASSERT_EQ(outcomes->responses.size(), 2u);
    EXPECT_EQ(outcomes->responses[0].sequence, 2u);
    EXPECT_EQ(outcomes->responses[0].content, "two");
    EXPECT_EQ(outcomes->responses[1].sequence, 1u);
    EXPECT_EQ(connection->GetPendingCount(), 0u);
}

// A frame split at every possible byte, and two frames in one arrival.
TEST_F(FramedConnectionTest, SplitAndMergedArrivals) {
    const std::string frame = MessageFrame(4, "content-bytes");
    // Every split point from 1 to size - 1 is tried. Nothing may be handed on before the second
    // part arrives, and exactly one message after it.
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        transport->Deliver(frame.substr(0, cut));
        EXPECT_TRUE(messages->received.empty()) << "cut " << cut;
        transport->Deliver(frame.substr(cut));
        ASSERT_EQ(messages->received.size(), 1u) << "cut " << cut;
        EXPECT_EQ(messages->received[0]->GetContent(), "content-bytes");
        EXPECT_EQ(messages->received[0]->GetSequence(), 4u);
        messages->received.clear();
    }
    // An empty frame and a second frame arrive in one delivery; both must come out, in order.
    transport->Deliver(MessageFrame(0, "") + MessageFrame(5, "x"));
    ASSERT_EQ(messages->received.size(), 2u);
    EXPECT_EQ(messages->received[0]->GetSequence(), 0u);
    EXPECT_EQ(messages->received[0]->GetContent(), "");
    EXPECT_EQ(messages->received[1]->GetContent(), "x");
    EXPECT_EQ(transport->closeCount, 0);
}

struct BadFrameCase {
    const char* name;
    std::string bytes;
};

// gtest prints each case by its name instead of dumping the struct's bytes.
void PrintTo(const BadFrameCase& c, std::ostream* os) {
    *os << c.name;
}

class BadFrameTest : public FramedConnectionTest,
                     public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(BadFrameTest, ClosesAndFailsPendingRequests) {
    connection->SendRequest(NewRequest(), outcomes);
    // MemoryTransport::Close calls OnClosed at once, so the pending request 1 fails inside this
    // Deliver.
    transport->Deliver(GetParam().bytes);
    EXPECT_EQ(transport->closeCount, 1);
    EXPECT_TRUE(messages->received.empty());
    EXPECT_EQ(outcomes->failures, (std::vector<std::uint32_t>{1}));
}

// The header claims content one byte over the cap. Two zero bytes stand for the length, and the
// low one is set to the header's size, which assumes the header stays under 256 bytes so the high
// byte remains zero.
std::string OversizeContentFrame() {
    pb::Header header;
    header.set_sort(1);
    header.set_type(7);
    header.set_size(kMaxFrameContentSize + 1);
    std::string bytes(2, '\0');
    header.AppendToString(&bytes);
    bytes[1] = static_cast<char>(bytes.size() - 2);
    return bytes;  // no content follows: refused on the header alone
}

// The last lambda names each case by its `name`, so a failure reads as
// Frames/BadFrameTest.ClosesAndFailsPendingRequests/Garbage.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadFrameTest,
    ::testing::Values(BadFrameCase{"EmptyHeader", std::string("\x00\x00", 2)},
                      BadFrameCase{"HeaderOverCap", std::string("\x10\x01", 2)},
                      BadFrameCase{"MissingType", std::string("\x00\x02\x08\x01", 4)},
                      BadFrameCase{"Garbage", std::string("\x00\x03\xff\xff\xff", 5)},
                      BadFrameCase{"ContentOverCap", OversizeContentFrame()}),
    [](const auto& info) { return std::string(info.param.name); });

// No answer at all: sends at 0, 3, 9 and 21 s, failure at 45 s.
TEST_F(FramedConnectionTest, TimeoutChainOnManualClock) {
    connection->SendRequest(NewRequest(), outcomes);
    std::vector<int> sendTimes{0};
    // Each pass moves the clock one second and records the second whenever a send appears. The
    // gaps grow 3, 6, 12 and 24: 0 + 3 = 3, 3 + 6 = 9, 9 + 12 = 21, and 21 + 24 = 45 brings the
    // failure.
    for (int second = 1; second <= 50; ++second) {
        const std::size_t before = transport->sends.size();
        loop.Advance(TimeInterval::FromSeconds(1));
        if (transport->sends.size() != before) sendTimes.push_back(second);
        if (!outcomes->failures.empty()) {
            EXPECT_EQ(second, 45);
            break;
        }
    }
    EXPECT_EQ(sendTimes, (std::vector<int>{0, 3, 9, 21}));
    EXPECT_EQ(outcomes->failures, (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(outcomes->responses.empty());
}

TEST_F(FramedConnectionTest, ServerErrorResendsAfterRetryAfter) {
    connection->SendRequest(NewRequest(), outcomes);
    // A 503 is not reported to `outcomes`; it schedules a resend after the 5 s retry-after.
    transport->Deliver(ResponseFrame(1, 503, "", 5));
    EXPECT_TRUE(outcomes->responses.empty());
    const std::size_t sent = transport->sends.size();
    loop.Advance(TimeInterval::FromSeconds(4));
    EXPECT_EQ(transport->sends.size(), sent);
    loop.Advance(TimeInterval::FromSeconds(1));
    EXPECT_GT(transport->sends.size(), sent);  // the same oseq again
    // The resent bytes are identical to the first send, so the request keeps oseq 1. The later 200
    // for rseq 1 then completes it.
    EXPECT_EQ(Hex(transport->sends.back()), "00 06 08 01 10 03 20 01");
    transport->Deliver(ResponseFrame(1, 200, "ok"));
    ASSERT_EQ(outcomes->responses.size(), 1u);
    EXPECT_EQ(outcomes->responses[0].code, 200u);
}

// The peer cannot park a request: a retry-after of 2^32 - 1 s (136 years,
// and no time-out runs meanwhile) waits only the capped minute.
TEST_F(FramedConnectionTest, RetryAfterIsCapped) {
    connection->SendRequest(NewRequest(), outcomes);
    transport->Deliver(ResponseFrame(1, 503, "", 0xffffffffu));
    const std::size_t sent = transport->sends.size();
    // Even with a retry-after of 0xffffffff, nothing is sent until kMaxRetryAfterSeconds has
    // passed, and exactly one resend follows it. The log line shows that cap as 60 s.
    loop.Advance(TimeInterval::FromSeconds(kMaxRetryAfterSeconds - 1));
    EXPECT_EQ(transport->sends.size(), sent);
    loop.Advance(TimeInterval::FromSeconds(1));
    EXPECT_EQ(transport->sends.size(), sent + 1);
    EXPECT_EQ(loop.root->Count("resending after 60 s"), 1u);
}

TEST_F(FramedConnectionTest, CloseFailsPendingInOrderAndNoTimeoutFiresLater) {
    for (int i = 0; i < 3; ++i) connection->SendRequest(NewRequest(), outcomes);
    // Close fails all three requests synchronously, in the order they were sent. The 60 s advance
    // afterwards checks that none of their time-outs fires a second failure.
    transport->Close();
    EXPECT_EQ(outcomes->failures, (std::vector<std::uint32_t>{1, 2, 3}));
    loop.Advance(TimeInterval::FromSeconds(60));
    EXPECT_EQ(outcomes->failures.size(), 3u);
}

TEST_F(FramedConnectionTest, IncomingMessageWithoutListenerIsDropped) {
    // Replacing the listener with null drops incoming messages. An unmatched response is read and
    // dropped as well, so all bytes are consumed with no close.
    connection->Initialize(nullptr);
    transport->Deliver(MessageFrame(3, "abc") + ResponseFrame(7, 200, ""));
    EXPECT_EQ(transport->closeCount, 0);
    EXPECT_EQ(transport->GetAvailableSize(), 0u);
}

}  // namespace
