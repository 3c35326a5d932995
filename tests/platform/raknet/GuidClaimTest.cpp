// Claims of a GUID against a peer that takes incoming connections only as
// announced (SetAnnouncedConnectionsOnly): a hello names its sender's GUID,
// and anyone can send one. A claim is taken only from the address announced
// for that GUID; one that comes before its announcement waits for it, and
// one never announced is refused, never holding the GUID meanwhile.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakPeerInterface.h"
#include "tests/support/raknet/ManualClock.h"
#include "tests/support/raknet/PeerTestKit.h"

namespace {

using namespace RakNet;
using namespace raknet_test;

std::atomic<int> heldLines{0};
void countHeld(const char* line) {
    if (std::strstr(line, "holding the hello") != nullptr) heldLines.fetch_add(1);
}

// The member (GUID 100) that lobby members connect to.
class GuidClaims : public ::testing::Test {
protected:
    GuidClaims() {
        heldLines.store(0);
        SetLogHandler(&countHeld);
    }
    ~GuidClaims() override { SetLogHandler(nullptr); }
    void SetUp() override {
        ASSERT_TRUE(member && real && stranger);
        member->SetAnnouncedConnectionsOnly(true);
    }

    std::vector<RakPeerInterface*> peers() { return {member.get(), real.get(), stranger.get()}; }
    // Pumps until the member has read the hello of that many claimants.
    bool helloArrived(int count) {
        return PumpUntil(peers(), received, [&] { return heldLines.load() >= count; });
    }
    std::size_t incoming() { return CountOf(received, member.get(), ID_NEW_INCOMING_CONNECTION); }
    bool connected(RakPeerInterface& peer) {
        return CountOf(received, &peer, ID_CONNECTION_REQUEST_ACCEPTED) == 1;
    }
    bool refused(RakPeerInterface& peer) {
        return CountOf(received, &peer, ID_CONNECTION_ATTEMPT_FAILED) == 1;
    }

    ManualClock clock;  // the announcement wait passes only when the test says
    PeerPtr member = StartPeer(100);
    PeerPtr real = StartPeer(200);
    PeerPtr stranger = StartPeer(200);  // claims the real one's GUID
    std::vector<Received> received;
};

TEST_F(GuidClaims, AnnouncedClaimIsTakenAtOnce) {
    member->AnnounceConnection(RakNetGUID(200), LoopbackAddress(*real), 15000);
    ASSERT_EQ(ConnectTo(*real, *member), CONNECTION_ATTEMPT_STARTED);
    ASSERT_TRUE(PumpUntil(peers(), received, [&] { return connected(*real) && incoming() == 1; }));
    EXPECT_EQ(heldLines.load(), 0);
}

TEST_F(GuidClaims, ClaimBeforeItsAnnouncementWaitsForIt) {
    ASSERT_EQ(ConnectTo(*real, *member), CONNECTION_ATTEMPT_STARTED);
    ASSERT_TRUE(helloArrived(1));
    PumpFor(peers(), received, 50);
    EXPECT_EQ(incoming(), 0u);
    member->AnnounceConnection(RakNetGUID(200), LoopbackAddress(*real), 15000);
    ASSERT_TRUE(PumpUntil(peers(), received, [&] { return connected(*real) && incoming() == 1; }));
}

// A stranger claims the GUID first, from its own address; the real owner
// comes from the announced address and is taken, and the stranger is
// refused when the wait ends. Neither an announcement for another GUID at the
// stranger's address nor one for the GUID at another address lets it in.
TEST_F(GuidClaims, UnannouncedClaimantNeverKeepsTheOwnerOut) {
    member->AnnounceConnection(RakNetGUID(300), LoopbackAddress(*stranger), 15000);
    ASSERT_EQ(ConnectTo(*stranger, *member), CONNECTION_ATTEMPT_STARTED);
    ASSERT_TRUE(helloArrived(1));
    member->AnnounceConnection(RakNetGUID(200), LoopbackAddress(*real), 15000);
    ASSERT_EQ(ConnectTo(*real, *member), CONNECTION_ATTEMPT_STARTED);
    ASSERT_TRUE(PumpUntil(peers(), received, [&] { return connected(*real) && incoming() == 1; }));
    EXPECT_EQ(member->GetSystemAddressFromGuid(RakNetGUID(200)), LoopbackAddress(*real));
    EXPECT_FALSE(connected(*stranger));

    clock.AdvanceMs(RakPeerInterface::kAnnouncementWaitMs);
    ASSERT_TRUE(PumpUntil(peers(), received, [&] { return refused(*stranger); }));
    EXPECT_EQ(incoming(), 1u);
    EXPECT_EQ(member->GetConnectionState(RakNetGUID(200)), IS_CONNECTED);
}

TEST_F(GuidClaims, ClearingTheRuleAdmitsHeldClaims) {
    ASSERT_EQ(ConnectTo(*real, *member), CONNECTION_ATTEMPT_STARTED);
    ASSERT_TRUE(helloArrived(1));
    member->SetAnnouncedConnectionsOnly(false);
    ASSERT_TRUE(PumpUntil(peers(), received, [&] { return connected(*real) && incoming() == 1; }));
}

}  // namespace
