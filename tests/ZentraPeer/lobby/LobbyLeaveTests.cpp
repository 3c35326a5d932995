// The lobby-leave operation on a peer context: the caller hears of a left
// lobby once, only when it had been entered, and the lobby's context is gone.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Lobby/LobbyLeaveOperation.h"
#include "tests/ZentraPeer/lobby/LobbyTestSupport.h"

namespace {

using lobbytest::LobbyOf;

struct LeaveCase {
    const char* name;
    bool hasContext;
    bool entered;
    int leaves;
    std::size_t leftEvents;
};

const LeaveCase kLeaveCases[] = {
    {"EnteredLobbyLeftOnce", true, true, 1, 1},
    {"EnteredLobbyLeftTwice", true, true, 2, 1},
    {"LobbyNotYetEntered", true, false, 1, 0},
    {"LobbyNeverJoined", false, false, 1, 0},
};

class LobbyLeave : public lobbytest::LobbyFixture,
                   public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LobbyLeave, PostsOneLeftEventOnlyForAnEnteredLobbyAndRemovesItsContext) {
    const LeaveCase& c = GetParam();
    constexpr std::uint64_t kLobby = 42;
    Create(kLobby + 1, 2002, {});  // another lobby, which stays
    if (c.hasContext) Create(kLobby, 1001, {})->SetEntered(c.entered);

    for (int i = 0; i < c.leaves; ++i) {
        peer_->GetOperationRunner()->AddOperation(
            std::make_shared<zentra::peer::LobbyLeaveOperation>(root_, peer_.get(),
                                                                LobbyOf(kLobby)));
    }
    ASSERT_TRUE(PumpUntil([&] { return peer_->GetOperationRunner()->GetQueuedCount() == 0; }));
    Pass();

    EXPECT_EQ(contexts_->Find(LobbyOf(kLobby)), nullptr);
    EXPECT_NE(contexts_->Find(LobbyOf(kLobby + 1)), nullptr);
    EXPECT_EQ(events_->dispatched,
              std::vector<std::string>(c.leftEvents, "left " + LobbyOf(kLobby).ToString()));
    EXPECT_EQ(output_->CountIn("LobbyLeaveOperation", "NotifyFinished"),
              static_cast<std::size_t>(c.leaves));
    EXPECT_EQ(output_->CountIn("LobbyLeaver", "LobbyLeaver"), static_cast<std::size_t>(c.leaves));
    // A leave looks before it deletes: no warning for a lobby it is not in.
    EXPECT_EQ(output_->Count("which was not found"), 0u);
    EXPECT_EQ(output_->Count("Delete(" + LobbyOf(kLobby).ToString() + ")"), c.hasContext ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LobbyLeave, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
