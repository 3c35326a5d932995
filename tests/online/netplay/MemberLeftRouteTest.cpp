// The route from the peer library's member-state notification to the running
// match: the game's client of the library hands every departure from the
// lobby (left, lost, kicked, banned) to the netplay host, on the emulator
// thread, inside the library's processing pass; an arrival goes nowhere.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Emulator/runtime/EmuCommand.h"
#include "Emulator/runtime/EmulatorThread.h"
#include "Emulator/runtime/OnlineServices.h"
#include "online/zentra/ZentraManager.h"
#include "tests/support/runtime/TestOnline.h"
#include "tests/support/zentra/FakeZentra.h"

namespace online::test {
namespace {

namespace api = zentra::api;

// One lobby member-state change to feed through the route, with whether it should reach the
// netplay host.
struct RouteCase {
    const char* name;
    api::LobbyMemberStateChange change;
    // True for each departure kind; false for an arrival.
    bool handedOn;
};

// Lets failure messages show the case by its name instead of its bytes.
void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.name;
}

class MemberLeftRoute : public ::testing::TestWithParam<RouteCase> {
protected:
    // Installs the recording host in the process-wide services so the route finds it, keeping the
    // previous one in saved_.
    void SetUp() override {
        saved_ = emu::OnlineServices::instance().netplay;
        emu::OnlineServices::instance().netplay = &netplay_;
    }
    // Puts back the host saved in SetUp, so later tests see the services as they were.
    void TearDown() override { emu::OnlineServices::instance().netplay = saved_; }

    // A fake netplay host that only records each member id handed to it, in order.
    struct RecordingNetplay final : emu::test::FakeNetplay {
        void onLobbyMemberLeft(uint64_t member) override { left.push_back(member); }
        std::vector<uint64_t> left;
    } netplay_;
    emu::NetplayHost* saved_ = nullptr;
};

TEST_P(MemberLeftRoute, DeparturesReachTheNetplayHost) {
    // Marks this thread as the emulator thread for the test's span, where the route hands
    // departures over.
    const emu::EmulatorThreadMark emulatorThread;
    zentra::test::FakeZentra library;
    ZentraManager manager(ZentraManager::Seams{[&library] { return &library; }, [] {},
                                               [](std::unique_ptr<emu::EmuCommand>) {}, true});
    ASSERT_TRUE(manager.init("12345678901234567", "secret"));
    const api::ZentraID lobby = api::ZentraID::FromRealId(api::ZentraID::TYPE_LOBBY, 7);
    const api::ZentraID member = api::ZentraID(0x0100000000000202ull);
    // The notification goes through the fake library's delivery rather than a direct call, so it
    // arrives during the processing pass below.
    library.deliver([&] {
        library.listener<api::ILobbyMemberStateListener>()->OnLobbyMemberStateChanged(
            lobby, member, GetParam().change);
    });
    manager.processData();
    // One recorded id, equal to the member's 64-bit value, for a departure; none for an arrival.
    EXPECT_EQ(netplay_.left, GetParam().handedOn ? std::vector<uint64_t>{member.ToUint64()}
                                                 : std::vector<uint64_t>{});
}

// Entered is the only case not handed on; each test is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Changes, MemberLeftRoute,
    ::testing::Values(RouteCase{"Entered", api::LOBBY_MEMBER_STATE_CHANGED_ENTERED, false},
                      RouteCase{"Left", api::LOBBY_MEMBER_STATE_CHANGED_LEFT, true},
                      RouteCase{"Disconnected", api::LOBBY_MEMBER_STATE_CHANGED_DISCONNECTED, true},
                      RouteCase{"Kicked", api::LOBBY_MEMBER_STATE_CHANGED_KICKED, true},
                      RouteCase{"Banned", api::LOBBY_MEMBER_STATE_CHANGED_BANNED, true}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace online::test
