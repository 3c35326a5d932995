// The bounded per-channel queues of received packets.

#include <string>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/P2P/ChannelPacketQueues.h"
#include "tests/ZentraPeer/p2p/P2PTestSupport.h"

namespace {

using zentra::peer::ChannelPacketQueues;
using zentra::peer::NetworkPacket;

// Checks how ChannelPacketQueues files received packets: each goes to the client or lobby queue of
// the channel its flags select. A full channel queue drops its oldest packet, counts the drop and
// logs a warning, and repeats of that warning are rate-limited on vyx's time provider. Packet
// builds a packet from text and flags, and Contents joins a queue's payloads so whole queues can
// be compared as one string.
std::shared_ptr<NetworkPacket> Packet(const std::string& data, std::uint8_t flags) {
    return std::make_shared<NetworkPacket>(data, flags);
}

std::string Contents(const ChannelPacketQueues::Queue& queue) {
    std::string text;
    // Each payload is followed by ';', so an empty queue gives "" and packets "a" then "c" give
    // "a;c;".
    for (const auto& p : queue) {
        text += std::string(reinterpret_cast<const char*>(p->GetData()), p->GetSize()) + ";";
    }
    return text;
}

TEST(ChannelPacketQueues, RoutesByChannelAndToLobbyFlag) {
    p2ptest::InternalSide side;
    ChannelPacketQueues queues(side.root);
    queues.Push(Packet("a", 5));
    queues.Push(Packet("b", 0xC5));
    // 0x45 differs from 0xC5 only in the 0x80 bit, and only 0xC5 lands in the lobby queue; 5 and
    // 0x45 both land in client queue 5, in push order.
    queues.Push(Packet("c", 0x45));
    EXPECT_EQ(Contents(queues.GetClientQueue(5)), "a;c;");
    EXPECT_EQ(Contents(queues.GetLobbyQueue(5)), "b;");
    EXPECT_TRUE(queues.GetClientQueue(0).empty());
}

TEST(ChannelPacketQueues, AFullChannelDropsItsOldestPacketWithALogLine) {
    p2ptest::InternalSide side;
    ChannelPacketQueues queues(side.root, 3);
    // With room for 3, pushes "4" and "5" each drop the oldest, leaving "3;4;5;" and a dropped
    // count of 2; channel 8 and the lobby queue of 7 are counted separately and stay untouched.
    for (const char* data : {"1", "2", "3", "4", "5"}) queues.Push(Packet(data, 7));
    queues.Push(Packet("other", 8));
    queues.Push(Packet("lobby", 0x87));
    EXPECT_EQ(Contents(queues.GetClientQueue(7)), "3;4;5;");
    EXPECT_EQ(Contents(queues.GetClientQueue(8)), "other;");
    EXPECT_EQ(Contents(queues.GetLobbyQueue(7)), "lobby;");
    EXPECT_EQ(queues.GetDroppedCount(), 2u);
    EXPECT_EQ(side.output->Count("Client queue of channel 7 is full (3 packets); dropped the "
                                 "oldest packet",
                                 vyx::LOG_LEVEL_WARNING),
              2u);
}

TEST(ChannelPacketQueues, AFloodKeepsTheBoundAndTheLogQuiet) {
    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider installed(&clock);
    p2ptest::InternalSide side;
    ChannelPacketQueues queues(side.root, 16);
    // 10000 pushes into a bound of 16 drop 9984 packets, but only kLinesPerWindow warnings are
    // written while the manual clock stands still.
    for (int i = 0; i < 10000; ++i) queues.Push(Packet(std::to_string(i), 1));
    EXPECT_EQ(queues.GetClientQueue(1).size(), 16u);
    EXPECT_EQ(queues.GetDroppedCount(), 10000u - 16u);
    EXPECT_EQ(side.output->Count("dropped the oldest packet"),
              zentra::peer::RateLimitedLog::kLinesPerWindow);
    // Moving the clock a second opens a new window; the next drop's line reports the earlier drops
    // that went unlogged, 9984 minus the 20 written, so 9964.
    clock.Advance(vyx::TimeInterval::FromSeconds(1));
    queues.Push(Packet("late", 1));
    EXPECT_EQ(
        side.output->Count(std::to_string(10000 - 16 - 20) + " similar lines were suppressed"), 1u)
        << side.output->Dump();
}

}  // namespace
