// The peer on loopback: GUID handshake, refusals, reliable and sequenced
// delivery (also through a lossy, reordering relay), the plug-in chain, close
// and time-out reasons, start-up errors.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/raknet/BitStream.h"
#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakPeerHost.h"
#include "platform/raknet/RakPeerInterface.h"
#include "tests/support/raknet/ManualClock.h"
#include "tests/support/raknet/PeerTestKit.h"
#include "tests/support/raknet/UdpForwarder.h"

namespace {

using namespace RakNet;
using namespace raknet_test;

// This is the id byte of each sendUser message, distinct from the fuzz tests' own id.
constexpr unsigned char kUserId = ID_USER_PACKET_ENUM + 1;

// Filters one peer's messages with one id and keeps their arrival order, so index 0 is the
// earliest.
std::vector<Received> onPeer(const std::vector<Received>& all, RakPeerInterface* peer,
                             unsigned char id) {
    std::vector<Received> out;
    for (const Received& r : all) {
        if (r.peer == peer && r.id() == id) out.push_back(r);
    }
    return out;
}

// Connects a to b and waits until both sides have the connection.
bool connectPair(RakPeerInterface& a, RakPeerInterface& b, std::vector<Received>& received) {
    // Counts taken before connecting let one received vector serve several connections in a row,
    // as in the three-peer test.
    std::size_t acceptedBefore = CountOf(received, &a, ID_CONNECTION_REQUEST_ACCEPTED);
    std::size_t incomingBefore = CountOf(received, &b, ID_NEW_INCOMING_CONNECTION);
    if (ConnectTo(a, b) != CONNECTION_ATTEMPT_STARTED) return false;
    return PumpUntil({&a, &b}, received, [&] {
        return CountOf(received, &a, ID_CONNECTION_REQUEST_ACCEPTED) > acceptedBefore &&
               CountOf(received, &b, ID_NEW_INCOMING_CONNECTION) > incomingBefore;
    });
}

std::uint32_t sendUser(RakPeerInterface& from, const RakNetGUID& to, std::uint32_t value,
                       PacketReliability reliability) {
    BitStream stream;
    stream.Write(kUserId);
    stream.Write(value);
    return from.Send(&stream, MEDIUM_PRIORITY, reliability, 0, to, false);
}

std::uint32_t valueOf(const Received& r) {
    // This skips the id byte and reads the uint32. A short message fails the EXPECT and yields 0.
    BitStream stream(r.data.data(), static_cast<unsigned>(r.data.size()), false);
    stream.IgnoreBytes(1);
    std::uint32_t value = 0;
    EXPECT_TRUE(stream.Read(value));
    return value;
}

TEST(RakPeerConnect, GuidsTravelBothWaysAndConnectionCallbacksFollowTheHello) {
    // StartPeer's argument becomes the peer's GUID, so both sides are known in advance.
    PeerPtr a = StartPeer(1001);
    PeerPtr b = StartPeer(2002);
    RecordingPlugin pluginA, pluginB;
    a->AttachPlugin(&pluginA);
    b->AttachPlugin(&pluginB);
    std::vector<Received> received;
    ASSERT_TRUE(connectPair(*a, *b, received));

    auto accepted = onPeer(received, a.get(), ID_CONNECTION_REQUEST_ACCEPTED);
    auto incoming = onPeer(received, b.get(), ID_NEW_INCOMING_CONNECTION);
    // Each side's notice carries the other's GUID and the loopback address it came from.
    EXPECT_EQ(accepted[0].guid, RakNetGUID(2002));
    EXPECT_EQ(accepted[0].address, LoopbackAddress(*b));
    EXPECT_EQ(incoming[0].guid, RakNetGUID(1001));
    EXPECT_EQ(incoming[0].address, LoopbackAddress(*a));
    EXPECT_TRUE(pluginA.Has("new 2002 outgoing"));
    EXPECT_TRUE(pluginB.Has("new 1001 incoming"));

    EXPECT_EQ(a->GetMyGUID(), RakNetGUID(1001));
    EXPECT_EQ(a->GetConnectionState(RakNetGUID(2002)), IS_CONNECTED);
    EXPECT_EQ(a->GetConnectionState(RakNetGUID(7)), IS_NOT_CONNECTED);
    EXPECT_EQ(a->GetSystemAddressFromGuid(RakNetGUID(2002)), LoopbackAddress(*b));
    EXPECT_EQ(b->GetGuidFromSystemAddress(LoopbackAddress(*a)), RakNetGUID(1001));
    EXPECT_EQ(a->GetExternalID(LoopbackAddress(*b)), LoopbackAddress(*a));
    // A connected GUID reports a ping of 0 or more, while an unknown GUID gives -1.
    EXPECT_GE(a->GetLastPing(RakNetGUID(2002)), 0);
    EXPECT_EQ(a->GetLastPing(RakNetGUID(7)), -1);
    EXPECT_EQ(a->NumberOfConnections(), 1);
    // A second attempt to the same endpoint is refused at once.
    EXPECT_EQ(ConnectTo(*a, *b), ALREADY_CONNECTED_TO_ENDPOINT);
    a->DetachPlugin(&pluginA);
    b->DetachPlugin(&pluginB);
}

TEST(RakPeerConnect, ThreePeersEachKnowTheOthersByGuid) {
    // All three connections share one received vector, which needs connectPair's counting from the
    // earlier totals.
    PeerPtr a = StartPeer(11), b = StartPeer(22), c = StartPeer(33);
    std::vector<Received> received;
    ASSERT_TRUE(connectPair(*a, *b, received));
    ASSERT_TRUE(connectPair(*c, *a, received));
    ASSERT_TRUE(connectPair(*c, *b, received));
    for (auto [peer, guids] : std::vector<std::pair<RakPeerInterface*, std::vector<int>>>{
             {a.get(), {22, 33}}, {b.get(), {11, 33}}, {c.get(), {11, 22}}}) {
        EXPECT_EQ(peer->NumberOfConnections(), 2);
        for (int guid : guids) {
            EXPECT_EQ(peer->GetConnectionState(RakNetGUID(guid)), IS_CONNECTED) << guid;
        }
    }
    // A broadcast from c reaches both others once.
    char message[2] = {static_cast<char>(kUserId), 9};
    // UNASSIGNED_RAKNET_GUID with broadcast true sends to every connection of c.
    EXPECT_NE(
        c->Send(message, 2, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, UNASSIGNED_RAKNET_GUID, true),
        0u);
    ASSERT_TRUE(PumpUntil({a.get(), b.get(), c.get()}, received, [&] {
        return CountOf(received, a.get(), kUserId) == 1 && CountOf(received, b.get(), kUserId) == 1;
    }));
}

struct RefusalCase {
    const char* name;
    bool duplicateGuid;
    unsigned short maxIncoming;
    unsigned char expectedId;
    PI2_FailedConnectionAttemptReason expectedReason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RakPeerRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RakPeerRefusal, SecondConnectionIsRefusedWithItsReason) {
    const RefusalCase& c = GetParam();
    // maxIncoming is the incoming limit used in the case; the first connection uses up a limit of
    // 1.
    PeerPtr server = StartPeer(500, 8, c.maxIncoming);
    PeerPtr first = StartPeer(600);
    // The second peer either reuses GUID 600, which is already connected, or brings a new GUID
    // 700.
    PeerPtr second = StartPeer(c.duplicateGuid ? 600 : 700);
    RecordingPlugin pluginSecond;
    second->AttachPlugin(&pluginSecond);
    std::vector<Received> received;
    ASSERT_TRUE(connectPair(*first, *server, received));

    ASSERT_EQ(ConnectTo(*second, *server), CONNECTION_ATTEMPT_STARTED);
    ASSERT_TRUE(PumpUntil({server.get(), first.get(), second.get()}, received,
                          [&] { return CountOf(received, second.get(), c.expectedId) == 1; }));
    // The plug-in line has the form "failed <id> reason=<reason>", and both parts come from the
    // case.
    EXPECT_TRUE(pluginSecond.Has("failed " + std::to_string(c.expectedId) +
                                 " reason=" + std::to_string(c.expectedReason)));
    EXPECT_EQ(onPeer(received, second.get(), c.expectedId)[0].address, LoopbackAddress(*server));
    EXPECT_EQ(CountOf(received, server.get(), ID_NEW_INCOMING_CONNECTION), 1u);
    // The server's count stays at 1, so the refused attempt never took a slot.
    EXPECT_EQ(server->NumberOfConnections(), 1);
    // The refused peer is not reported as a connection on either side.
    EXPECT_EQ(second->NumberOfConnections(), 0);
    second->DetachPlugin(&pluginSecond);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RakPeerRefusal,
    ::testing::Values(RefusalCase{"DuplicateGuid", true, 8, ID_ALREADY_CONNECTED,
                                  FCAR_ALREADY_CONNECTED},
                      RefusalCase{"IncomingLimit", false, 1, ID_NO_FREE_INCOMING_CONNECTIONS,
                                  FCAR_NO_FREE_INCOMING_CONNECTIONS}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RakPeerSend, ReliableOrderedSurvivesTenPercentLossAndReordering) {
    PeerPtr client = StartPeer(1);
    PeerPtr server = StartPeer(2);
    ForwarderOptions options;
    options.impairments.lossRate = 0.10;
    options.impairments.reorderRate = 0.05;
    // A fixed seed makes the relay drop and reorder the same datagrams on every run.
    options.seed = 42;
    UdpForwarder relay(options);
    unsigned short relayPort = 0;
    // The relay sits between client and server and reports the port the client must dial.
    ASSERT_EQ(relay.StartForwarding(LoopbackAddress(*client), LoopbackAddress(*server), 60000,
                                    &relayPort),
              UdpForwarder::Result::kOk);

    std::vector<Received> received;
    // The client dials the relay port, never the server directly, so every datagram passes through
    // the impaired path.
    ASSERT_EQ(client->Connect("127.0.0.1", relayPort, nullptr, 0), CONNECTION_ATTEMPT_STARTED);
    ASSERT_TRUE(PumpUntil({client.get(), server.get()}, received, [&] {
        return CountOf(received, client.get(), ID_CONNECTION_REQUEST_ACCEPTED) == 1;
    }));
    constexpr std::uint32_t kCount = 1000;
    for (std::uint32_t i = 0; i < kCount; ++i) {
        ASSERT_NE(sendUser(*client, RakNetGUID(2), i, RELIABLE_ORDERED), 0u);
    }
    // The last argument lengthens the wait for this lossy run.
    ASSERT_TRUE(PumpUntil(
        {client.get(), server.get()}, received,
        [&] { return CountOf(received, server.get(), kUserId) == kCount; }, 30000));
    auto messages = onPeer(received, server.get(), kUserId);
    // messages[i] must carry i. Index order shows that retransmission restored both completeness
    // and order.
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(valueOf(messages[i]), i);
    // ENet packs several messages into one datagram, so the count is of datagrams.
    EXPECT_GT(relay.GetDroppedCount(), 10u);
}

TEST(RakPeerSend, UnreliableSequencedNeverDeliversOlderAfterNewer) {
    PeerPtr client = StartPeer(1);
    PeerPtr server = StartPeer(2);
    ForwarderOptions options;
    options.impairments.lossRate = 0.05;
    options.impairments.reorderRate = 0.3;
    // The reorder rate of 0.3 is much higher than in the reliable test, so older datagrams arrive
    // late often.
    options.seed = 7;
    UdpForwarder relay(options);
    unsigned short relayPort = 0;
    ASSERT_EQ(relay.StartForwarding(LoopbackAddress(*client), LoopbackAddress(*server), 60000,
                                    &relayPort),
              UdpForwarder::Result::kOk);
    std::vector<Received> received;
    ASSERT_EQ(client->Connect("127.0.0.1", relayPort, nullptr, 0), CONNECTION_ATTEMPT_STARTED);
    ASSERT_TRUE(PumpUntil({client.get(), server.get()}, received, [&] {
        return CountOf(received, client.get(), ID_CONNECTION_REQUEST_ACCEPTED) == 1;
    }));
    constexpr std::uint32_t kCount = 400;
    for (std::uint32_t i = 0; i < kCount; ++i) {
        ASSERT_NE(sendUser(*client, RakNetGUID(2), i, UNRELIABLE_SEQUENCED), 0u);
    }
    // Newer ones until one arrives, so the check below sees the whole run.
    std::uint32_t next = kCount;
    // Sending continues until one message numbered 400 or above arrives. The loss of the last few
    // of the first 400 then cannot stop the check. next counts past kCount and keeps rising.
    PumpUntil({client.get(), server.get()}, received, [&] {
        sendUser(*client, RakNetGUID(2), next++, UNRELIABLE_SEQUENCED);
        auto got = onPeer(received, server.get(), kUserId);
        return !got.empty() && valueOf(got.back()) >= kCount;
    });
    auto messages = onPeer(received, server.get(), kUserId);
    // Loss and late (older) datagrams take their share; the rest arrive.
    ASSERT_GT(messages.size(), kCount / 4);
    // Each delivered value must be larger than the one before. Gaps from loss are allowed, but an
    // older message after a newer one is not.
    for (std::size_t i = 1; i < messages.size(); ++i) {
        ASSERT_LT(valueOf(messages[i - 1]), valueOf(messages[i])) << "at " << i;
    }
}

TEST(RakPeerSend, AckReceiptsReportAcknowledgedAndLostMessages) {
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    std::vector<Received> received;
    ASSERT_TRUE(connectPair(*a, *b, received));
    // The receipt number sits in bytes 1 to 4, most significant first, right after the notice's
    // id.
    auto receiptOf = [](const Received& r) {
        return (std::uint32_t{r.data[1]} << 24) | (std::uint32_t{r.data[2]} << 16) |
               (std::uint32_t{r.data[3]} << 8) | r.data[4];
    };
    // A message that wants a receipt gets a non-zero send number, and the ACKED notice must carry
    // that same number.
    std::uint32_t acked = sendUser(*a, RakNetGUID(2), 1, RELIABLE_ORDERED_WITH_ACK_RECEIPT);
    ASSERT_NE(acked, 0u);
    ASSERT_TRUE(PumpUntil({a.get(), b.get()}, received,
                          [&] { return CountOf(received, a.get(), ID_SND_RECEIPT_ACKED) == 1; }));
    EXPECT_EQ(receiptOf(onPeer(received, a.get(), ID_SND_RECEIPT_ACKED)[0]), acked);
    EXPECT_EQ(onPeer(received, a.get(), ID_SND_RECEIPT_ACKED)[0].guid, RakNetGUID(2));
    // Plain reliable messages carry no receipt notice.
    sendUser(*a, RakNetGUID(2), 2, RELIABLE_ORDERED);
    // The count of 2 includes the earlier receipt message, so the plain one has also arrived.
    ASSERT_TRUE(PumpUntil({a.get(), b.get()}, received,
                          [&] { return CountOf(received, b.get(), kUserId) == 2; }));

    // b goes silent; a's next message can only be lost when a drops the connection.
    b->CloseConnection(RakNetGUID(1), false);
    // false means b sends no notice, so a still believes the connection is up.
    PumpFor({a.get(), b.get()}, received, 50);
    std::uint32_t lost = sendUser(*a, RakNetGUID(2), 3, RELIABLE_ORDERED_WITH_ACK_RECEIPT);
    PumpFor({a.get(), b.get()}, received, 50);
    // a's own close, with nothing acknowledged, is what turns the pending receipt into a loss
    // notice.
    a->CloseConnection(RakNetGUID(2), false);
    ASSERT_TRUE(PumpUntil({a.get()}, received,
                          [&] { return CountOf(received, a.get(), ID_SND_RECEIPT_LOSS) == 1; }));
    EXPECT_EQ(receiptOf(onPeer(received, a.get(), ID_SND_RECEIPT_LOSS)[0]), lost);
    // The lost message did not add an ACKED notice, so only the first one exists.
    EXPECT_EQ(CountOf(received, a.get(), ID_SND_RECEIPT_ACKED), 1u);
}

TEST(RakPeerSend, SendToOwnGuidComesBackThroughThePluginChain) {
    PeerPtr a = StartPeer(77);
    RecordingPlugin plugin;
    a->AttachPlugin(&plugin);
    // Sending to the peer's own GUID queues the message locally. It passes through the plug-ins
    // and is delivered with that GUID.
    EXPECT_NE(sendUser(*a, RakNetGUID(77), 5, RELIABLE_ORDERED), 0u);
    std::vector<Received> received;
    ASSERT_TRUE(
        PumpUntil({a.get()}, received, [&] { return CountOf(received, a.get(), kUserId) == 1; }));
    EXPECT_EQ(received[0].guid, RakNetGUID(77));
    EXPECT_EQ(valueOf(received[0]), 5u);
    EXPECT_TRUE(plugin.Has("recv " + std::to_string(kUserId)));
    a->DetachPlugin(&plugin);
}

TEST(RakPeerSend, RefusedSendsReturnZero) {
    PeerPtr a = StartPeer(1);
    // This peer is never started, so every call below exercises the inactive path.
    PeerPtr idle(RakPeerInterface::GetInstance());
    char message[1] = {static_cast<char>(kUserId)};
    // The unknown GUID 999, a null buffer, zero length, ordering channel 3 and the unstarted peer
    // are each refused with 0.
    EXPECT_EQ(a->Send(message, 1, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, RakNetGUID(999), false),
              0u);
    EXPECT_EQ(a->Send(nullptr, 1, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, RakNetGUID(1), false), 0u);
    EXPECT_EQ(a->Send(message, 0, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, RakNetGUID(1), false), 0u);
    EXPECT_EQ(a->Send(message, 1, MEDIUM_PRIORITY, RELIABLE_ORDERED, 3, RakNetGUID(1), false), 0u);
    EXPECT_EQ(idle->Send(message, 1, MEDIUM_PRIORITY, RELIABLE_ORDERED, 0, RakNetGUID(1), false),
              0u);
    EXPECT_EQ(idle->Receive(), nullptr);
    EXPECT_EQ(idle->GetLastPing(RakNetGUID(1)), -1);
    EXPECT_EQ(idle->GetConnectionState(RakNetGUID(1)), IS_NOT_CONNECTED);
}

TEST(RakPeerPlugins, ChainRunsInAttachOrderWithConsumeAndContinue) {
    PeerPtr a = StartPeer(5);
    RecordingPlugin first, second, third;
    // The plug-in notes "recv <id>" for each packet it sees. ID_USER_PACKET_ENUM + 10 appears
    // below as 144, so the three ids are 144, 145 and 146.
    first.consumeId = ID_USER_PACKET_ENUM + 10;  // freed by the peer
    second.consumeId = ID_USER_PACKET_ENUM + 11;
    second.consumeResult = RR_STOP_PROCESSING;  // kept by the plug-in
    a->AttachPlugin(&first);
    a->AttachPlugin(&second);
    a->AttachPlugin(&third);
    EXPECT_EQ(first.GetRakPeerInterface(), a.get());

    // Locally pushed packets go through the same plug-in chain as received ones.
    for (unsigned char id :
         {ID_USER_PACKET_ENUM + 10, ID_USER_PACKET_ENUM + 11, ID_USER_PACKET_ENUM + 12}) {
        Packet* notice = a->AllocatePacket(1);
        notice->data[0] = id;
        a->PushBackPacket(notice, false);
    }
    std::vector<Received> received;
    PumpFor({a.get()}, received, 30);
    // 144 stops at first and 145 stops at second, so only 146 reaches the application.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].id(), ID_USER_PACKET_ENUM + 12);
    // Plug-ins later in the chain never see what an earlier one consumed. first sees all three
    // packets, second sees two, and third sees one.
    EXPECT_EQ(first.lines,
              (std::vector<std::string>{"attach", "recv 144", "recv 145", "recv 146"}));
    EXPECT_EQ(second.lines, (std::vector<std::string>{"attach", "recv 145", "recv 146"}));
    EXPECT_EQ(third.lines, (std::vector<std::string>{"attach", "recv 146"}));
    // With RR_STOP_PROCESSING the packet stays with the plug-in, so the test must free it itself.
    ASSERT_EQ(second.kept.size(), 1u);
    EXPECT_EQ(second.kept[0]->data[0], ID_USER_PACKET_ENUM + 11);

    // Update runs once per Receive call, and a detached plug-in hears nothing.
    int before = third.updates;
    // Each Receive call runs every attached plug-in's Update once, so two calls add 2.
    a->Receive();
    a->Receive();
    EXPECT_EQ(third.updates, before + 2);
    a->DetachPlugin(&third);
    EXPECT_EQ(third.GetRakPeerInterface(), nullptr);
    EXPECT_EQ(third.lines.back(), "detach");
    // Once third is detached, further Receive calls leave its count unchanged.
    a->Receive();
    EXPECT_EQ(third.updates, before + 2);
    a->DetachPlugin(&first);
    a->DetachPlugin(&second);
    // The kept packet is freed with the peer it came from, after its plug-in is detached.
    for (Packet* packet : second.kept) a->DeallocatePacket(packet);
    second.kept.clear();
}

TEST(RakPeerClose, CloseIsReportedAsClosedOnBothSidesAfterTheMessagesSentBefore) {
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    RecordingPlugin pluginA, pluginB;
    a->AttachPlugin(&pluginA);
    b->AttachPlugin(&pluginB);
    std::vector<Received> received;
    ASSERT_TRUE(connectPair(*a, *b, received));
    // Twenty reliable messages are queued before the close. true asks for a disconnect notice to
    // be sent.
    for (std::uint32_t i = 0; i < 20; ++i) sendUser(*a, RakNetGUID(2), i, RELIABLE_ORDERED);
    a->CloseConnection(RakNetGUID(2), true);
    ASSERT_TRUE(PumpUntil({a.get(), b.get()}, received, [&] {
        return CountOf(received, b.get(), ID_DISCONNECTION_NOTIFICATION) == 1;
    }));
    // All 20 arrive before the notice, so closing does not cut off data that was already queued.
    EXPECT_EQ(CountOf(received, b.get(), kUserId), 20u);
    // Searching from the end finds b's last event, which must be the notice from GUID 1.
    auto last = std::find_if(received.rbegin(), received.rend(),
                             [&](const Received& r) { return r.peer == b.get(); });
    EXPECT_EQ(last->id(), ID_DISCONNECTION_NOTIFICATION);
    EXPECT_EQ(last->guid, RakNetGUID(1));
    EXPECT_TRUE(pluginA.Has("closed 2 by-user"));
    EXPECT_TRUE(pluginB.Has("closed 1 notified"));
    EXPECT_EQ(a->GetConnectionState(RakNetGUID(2)), IS_NOT_CONNECTED);
    // A close that was notified is reported as closed, not as a lost connection.
    EXPECT_EQ(CountOf(received, a.get(), ID_CONNECTION_LOST), 0u);
    a->DetachPlugin(&pluginA);
    b->DetachPlugin(&pluginB);
}

TEST(RakPeerClose, SilentPeerIsLostAfterTheTimeOutOnTheManualClock) {
    ManualClock clock;
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    RecordingPlugin pluginA;
    a->AttachPlugin(&pluginA);
    std::vector<Received> received;
    ASSERT_TRUE(connectPair(*a, *b, received));
    // false means no notice is sent, so a hears nothing and only its time-out can end the link.
    b->CloseConnection(RakNetGUID(1), false);  // b goes silent without notice
    PumpFor({a.get(), b.get()}, received, 100);

    // At 9990 ms of manual time, 10 ms short of the time-out, a must not report the loss.
    clock.AdvanceMs(9990);
    PumpFor({a.get(), b.get()}, received, 50);
    EXPECT_EQ(CountOf(received, a.get(), ID_CONNECTION_LOST), 0u);
    // Reaching 10000 ms ends the link as lost.
    clock.AdvanceMs(10);
    ASSERT_TRUE(PumpUntil({a.get(), b.get()}, received,
                          [&] { return CountOf(received, a.get(), ID_CONNECTION_LOST) == 1; }));
    EXPECT_TRUE(pluginA.Has("closed 2 lost"));
    EXPECT_EQ(CountOf(received, a.get(), ID_DISCONNECTION_NOTIFICATION), 0u);
    a->DetachPlugin(&pluginA);
}

TEST(RakPeerClose, ShortTimeOutCutsASilentPeerOnTheRealClock) {
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    // UNASSIGNED_SYSTEM_ADDRESS applies the 300 ms time-out to every connection. It is set before
    // connecting so the link to b uses it.
    a->SetTimeoutTime(300, UNASSIGNED_SYSTEM_ADDRESS);
    EXPECT_EQ(a->GetTimeoutTime(UNASSIGNED_SYSTEM_ADDRESS), 300u);
    std::vector<Received> received;
    ASSERT_TRUE(connectPair(*a, *b, received));
    b->CloseConnection(RakNetGUID(1), false);
    ASSERT_TRUE(PumpUntil({a.get(), b.get()}, received,
                          [&] { return CountOf(received, a.get(), ID_CONNECTION_LOST) == 1; }));
}

TEST(RakPeerClose, ShutdownSendsItsNoticesAndTellsThePlugins) {
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    RecordingPlugin pluginA;
    a->AttachPlugin(&pluginA);
    std::vector<Received> received;
    ASSERT_TRUE(connectPair(*a, *b, received));
    // After Shutdown returns, the peer is inactive and the plug-ins have heard the close, before
    // anything is pumped.
    a->Shutdown(200);
    EXPECT_FALSE(a->IsActive());
    EXPECT_TRUE(pluginA.Has("closed 2 by-user"));
    // "shutdown" comes after the per-connection "closed" line.
    EXPECT_EQ(pluginA.lines.back(), "shutdown");
    ASSERT_TRUE(PumpUntil({b.get()}, received, [&] {
        return CountOf(received, b.get(), ID_DISCONNECTION_NOTIFICATION) == 1;
    }));
    a->DetachPlugin(&pluginA);
}

TEST(RakPeerConnectFailure, DeadPortFailsAfterTwelveAttemptsOfHalfASecond) {
    ManualClock clock;
    // Created after the ManualClock, so the retries below follow only AdvanceMs.
    PeerPtr a = StartPeer(1);
    RecordingPlugin plugin;
    a->AttachPlugin(&plugin);
    // A socket that is bound but never answers.
    int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Binding a UDP socket to port 0 on loopback gets a free port where nothing ever replies.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    unsigned short port = ntohs(address.sin_port);

    ASSERT_EQ(a->Connect("127.0.0.1", port, nullptr, 0), CONNECTION_ATTEMPT_STARTED);
    // A second connect to a pending endpoint reports that the attempt is already in progress, and
    // the state is no longer IS_NOT_CONNECTED.
    EXPECT_EQ(a->Connect("127.0.0.1", port, nullptr, 0), CONNECTION_ATTEMPT_ALREADY_IN_PROGRESS);
    EXPECT_NE(a->GetConnectionState(SystemAddress("127.0.0.1", port)), IS_NOT_CONNECTED);
    std::vector<Received> received;
    // Twelve attempts of 500 ms make 6000 ms. At 5990 ms nothing has failed yet.
    clock.AdvanceMs(5990);
    PumpFor({a.get()}, received, 50);
    EXPECT_TRUE(received.empty());
    clock.AdvanceMs(10);
    ASSERT_TRUE(PumpUntil({a.get()}, received, [&] {
        return CountOf(received, a.get(), ID_CONNECTION_ATTEMPT_FAILED) == 1;
    }));
    EXPECT_EQ(received[0].address, SystemAddress("127.0.0.1", port));
    // The plug-in line carries the failure notice's id and reason 0, in the same "failed <id>
    // reason=<reason>" form as the refusal test.
    EXPECT_TRUE(plugin.Has("failed 17 reason=0"));
    ::close(silent);
    a->DetachPlugin(&plugin);
}

TEST(RakPeerStartup, ErrorsAreReportedWithTheirCodes) {
    PeerPtr first = StartPeer(1);
    // This instance stays unstarted through each refused Startup, so every error is checked from
    // the same state.
    PeerPtr second(RakPeerInterface::GetInstance());
    SocketDescriptor taken(first->GetMyBoundAddress().GetPort(), "127.0.0.1");
    EXPECT_EQ(second->Startup(4, &taken, 1), SOCKET_PORT_ALREADY_IN_USE);
    SocketDescriptor free(0, "127.0.0.1");
    // The free descriptor with a limit of 0 connections is refused before any bind.
    EXPECT_EQ(second->Startup(0, &free, 1), INVALID_MAX_CONNECTIONS);
    EXPECT_EQ(second->Startup(4, nullptr, 0), INVALID_SOCKET_DESCRIPTORS);
    SocketDescriptor badHost(0, "not-an-address");
    EXPECT_EQ(second->Startup(4, &badHost, 1), SOCKET_FAILED_TO_BIND);
    // Calling Startup again on a running peer reports that it has already started.
    EXPECT_EQ(first->Startup(4, &free, 1), RAKNET_ALREADY_STARTED);
    EXPECT_FALSE(second->IsActive());
    // An unstarted peer refuses Connect with INVALID_PARAMETER.
    EXPECT_EQ(second->Connect("127.0.0.1", 1, nullptr, 0), INVALID_PARAMETER);
    // No name lookup here: a test sends nothing off this machine.
    EXPECT_EQ(first->Connect("", 1, nullptr, 0), CANNOT_RESOLVE_DOMAIN_NAME);
    // A random GUID when none is given.
    SocketDescriptor any(0, "0.0.0.0");
    ASSERT_EQ(second->Startup(4, &any, 1), RAKNET_STARTED);
    EXPECT_NE(second->GetMyGUID(), UNASSIGNED_RAKNET_GUID);
    EXPECT_NE(second->GetMyBoundAddress().GetPort(), 0);
}

// The count is atomic because the peer calls this from its own thread while the test reads it.
void countCycles(RakPeerInterface*, void* data) {
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

TEST(RakPeerThread, UpdateCallbackRunsOncePerCycle) {
    PeerPtr a = StartPeer(1);
    std::atomic<int> cycles{0};
    a->SetUserUpdateThread(&countCycles, &cycles);
    std::vector<Received> received;
    // Pumping until three cycles have run shows that the callback repeats.
    ASSERT_TRUE(PumpUntil({a.get()}, received, [&] { return cycles.load() >= 3; }));
    // The callback is cleared before the atomic counter goes out of scope.
    a->SetUserUpdateThread(nullptr, nullptr);
}

void countWakeUps(void* data) {
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

// An application that waits for work between its Receive calls is woken by
// whatever is queued for it, not only by datagrams the network thread reads.
TEST(RakPeerThread, ArrivalHooksAreCalledForEventsQueuedOffTheSocket) {
    PeerPtr a = StartPeer(77);
    std::atomic<int> calls{0};
    // The hook is global rather than tied to one peer, and is removed before its counter goes out
    // of scope.
    AddArrivalHook(&countWakeUps, &calls);
    EXPECT_NE(sendUser(*a, RakNetGUID(77), 5, RELIABLE_ORDERED), 0u);
    // The hook has run by the time the self-send returns, even though no datagram was read.
    EXPECT_GE(calls.load(), 1);
    RemoveArrivalHook(&countWakeUps, &calls);
    std::vector<Received> received;
    EXPECT_TRUE(
        PumpUntil({a.get()}, received, [&] { return CountOf(received, a.get(), kUserId) == 1; }));
}

// With nothing under way on its connections the network thread does not
// tick every few milliseconds; data still comes through at once.
TEST(RakPeerThread, AnIdleConnectedPeerCyclesRarelyAndStillDeliversAtOnce) {
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    std::vector<Received> received;
    ASSERT_TRUE(connectPair(*a, *b, received));
    // Let the handshake's acknowledgements settle, then leave both alone.
    PumpFor({a.get(), b.get()}, received, 100);
    // The pause before counting keeps handshake traffic out of the cycle count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::atomic<int> cycles{0};
    b->SetUserUpdateThread(&countCycles, &cycles);
    // A 300 ms window is counted. A 5 ms tick would give about 60 cycles, while the limit of 20
    // allows only a rare idle cycle.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    b->SetUserUpdateThread(nullptr, nullptr);
    // A cycle every 5 ms would be about 60.
    EXPECT_LE(cycles.load(), 20);

    // The network thread reads what arrives as it comes (an application
    // that waits is woken by the hook), not at its next cycle.
    std::atomic<int> woken{0};
    AddArrivalHook(&countWakeUps, &woken);
    // Each of the three sends measures the time from Send to the next hook call. A 2-second cap
    // keeps a missing wake-up from hanging the test.
    for (std::uint32_t value = 1; value <= 3; ++value) {
        const int before = woken.load();
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_NE(sendUser(*a, RakNetGUID(2), value, RELIABLE_ORDERED), 0u);
        while (woken.load() == before &&
               std::chrono::steady_clock::now() - sent < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // A wake-up later than 30 ms would mean b read the data only at a periodic cycle.
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(30)) << value;
        // The pause between sends lets b become idle again before the next measurement.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    RemoveArrivalHook(&countWakeUps, &woken);
    EXPECT_TRUE(
        PumpUntil({b.get()}, received, [&] { return CountOf(received, b.get(), kUserId) == 3; }));
}

TEST(RakPeerSocket, DoNotFragmentUsesLinuxPathMtuOption) {
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    std::vector<Received> received;
    ASSERT_TRUE(connectPair(*a, *b, received));
    // GetSocket finds the socket serving a connected address. Port 9, with no connection, gives
    // null below.
    RakNetSocket2* socket = a->GetSocket(LoopbackAddress(*b));
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(socket->IsBerkleySocket());
    // The downcast relies on the IsBerkleySocket check just above.
    auto* berkley = static_cast<RNS2_Berkley*>(socket);
    // A return of 0 means success. Reading the option back confirms that IP_MTU_DISCOVER was set
    // to IP_PMTUDISC_DO.
    EXPECT_EQ(berkley->SetDoNotFragment(1), 0);
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(berkley->GetSocket(), IPPROTO_IP, IP_MTU_DISCOVER, &value, &length);
    EXPECT_EQ(value, IP_PMTUDISC_DO);
    EXPECT_EQ(a->GetSocket(SystemAddress("127.0.0.1", 9)), nullptr);
}

TEST(RakPeerOffline, UnconnectedPingAndOutOfBandArriveAsPackets) {
    PeerPtr a = StartPeer(1), b = StartPeer(2);
    std::vector<Received> received;
    // Both calls go to b's port with no connection between the peers.
    ASSERT_TRUE(a->Ping("127.0.0.1", b->GetMyBoundAddress().GetPort(), false));
    const char payload[] = "\x05hello";
    // Six bytes are sent, the string literal without its terminator.
    ASSERT_TRUE(a->SendOutOfBand("127.0.0.1", b->GetMyBoundAddress().GetPort(), payload, 6));
    ASSERT_TRUE(PumpUntil({a.get(), b.get()}, received, [&] {
        return CountOf(received, a.get(), ID_UNCONNECTED_PONG) == 1 &&
               CountOf(received, b.get(), ID_OUT_OF_BAND_INTERNAL) == 1;
    }));
    Received pong = onPeer(received, a.get(), ID_UNCONNECTED_PONG)[0];
    // The pong names its sender by GUID even without a connection.
    EXPECT_EQ(pong.guid, RakNetGUID(2));
    EXPECT_EQ(pong.data.size(), 17u);
    Received band = onPeer(received, b.get(), ID_OUT_OF_BAND_INTERNAL)[0];
    // Past its leading id byte, the out-of-band packet holds the six sent bytes unchanged.
    EXPECT_EQ(std::string(band.data.begin() + 1, band.data.end()), std::string(payload, 6));
    EXPECT_EQ(band.address, LoopbackAddress(*a));
}

}  // namespace
