// The C interface's answers to sends and sign-ins: what can never be sent is
// refused (false) before anything is copied, what can is accepted as before.
// Lobby 3 is entered; lobby 77 is not.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Zentra/IZentra.h"
#include "Zentra/ZentraC.h"
#include "ZentraPeer/Source/Api/ZentraFacade.h"
#include "tests/ZentraPeer/api/ApiTestSupport.h"

namespace {

using zentra::api::ZentraFactory;

// A sign-in never leaves this machine: the token service is a closed
// loopback port. Set before anything reads the endpoint settings.
[[maybe_unused]] const bool kLoopbackOnly = [] {
    ::setenv("ZENTRA_ENDPOINT_AUTH", "127.0.0.1:1", 1);
    // The third argument 1 makes setenv replace any value the variable already has, so the token
    // service address is always this loopback port. The lambda runs during static initialization,
    // before main and any test.
    return true;
}();

// 16 * 1024 = 16384 bytes is the largest size a case expects to be accepted; LargestPacket sends
// exactly this and OneByteTooLarge sends 16385.
constexpr uint32_t kMaxPacket = 16 * 1024;
// The three ids are built with the apitest helpers and turned into the 64-bit form that the C
// functions take.
const uint64_t kUserId = apitest::User(5).ToUint64();
const uint64_t kEntered = apitest::Lobby(3).ToUint64();
const uint64_t kUnknownLobby = apitest::Lobby(77).ToUint64();

// One row of the parameter table: name becomes the test's name, call makes one C call and returns
// its answer, and accepted is the answer the row expects.
struct CCall {
    const char* name;
    std::function<bool()> call;
    bool accepted;
};

// Lets gtest print a failing row by its name instead of dumping the bytes of the std::function.
void PrintTo(const CCall& c, std::ostream* os) {
    *os << c.name;
}

// Room for the largest packet; a call that reads more than it may runs off
// the end of a one-byte buffer instead.
std::vector<uint8_t>& Data() {
    // Created on the first call and kept for the whole run. It holds kMaxPacket + 1 bytes, so the
    // oversized case points at memory that is really there.
    static std::vector<uint8_t> data(kMaxPacket + 1, 'd');
    return data;
}
const uint8_t kOneBytePacket[1] = {'x'};

std::vector<CCall> Calls() {
    // Builds a closure that captures every argument by value, so each row keeps its own target,
    // size and channel. server defaults to false; only the lobby rows pass true.
    const auto send = [](uint64_t target, const void* data, uint32_t size, uint32_t sendType,
                         uint8_t channel, bool server = false) {
        return [=] {
            return ZentraNetworkingSendP2PPacket(server, target, data, size, sendType, channel);
        };
    };
    // A row with accepted false expects the C call to answer false. A row with accepted true
    // expects it to answer true.
    return {
        {"PacketToAUser", send(kUserId, kOneBytePacket, 1, 1, 0), true},
        {"UnreliableOnTheLastChannel", send(kUserId, kOneBytePacket, 1, 0, 63), true},
        {"LargestPacket", send(kUserId, Data().data(), kMaxPacket, 1, 0), true},
        {"EmptyPacket", send(kUserId, nullptr, 0, 1, 0), true},
        {"ToTheEnteredLobby", send(kEntered, kOneBytePacket, 1, 1, 0, true), true},
        {"OneByteTooLarge", send(kUserId, Data().data(), kMaxPacket + 1, 1, 0), false},
        {"HugeSizeOfAOneByteBuffer", send(kUserId, kOneBytePacket, 256u << 20, 1, 0), false},
        {"AllOnesSize", send(kUserId, kOneBytePacket, UINT32_MAX, 1, 0), false},
        {"NullDataWithASize", send(kUserId, nullptr, 100, 1, 0), false},
        {"TargetZero", send(0, kOneBytePacket, 1, 1, 0), false},
        {"TargetAllOnes", send(UINT64_MAX, kOneBytePacket, 1, 1, 0), false},
        {"UnknownLobby", send(kUnknownLobby, kOneBytePacket, 1, 1, 0, true), false},
        {"Channel64", send(kUserId, kOneBytePacket, 1, 1, 64), false},
        {"Channel255", send(kUserId, kOneBytePacket, 1, 1, 255), false},
        {"SendType2", send(kUserId, kOneBytePacket, 1, 2, 0), false},
        {"SendTypeAllOnes", send(kUserId, kOneBytePacket, 1, UINT32_MAX, 0), false},
        {"LobbyMessage", [] { return ZentraMatchmakingSendLobbyMessage(kEntered, "hi", 2); }, true},
        {"LobbyMessageNullWithASize",
         [] { return ZentraMatchmakingSendLobbyMessage(kEntered, nullptr, 100); }, false},
        {"LobbyMessageToALobbyNotEntered",
         [] { return ZentraMatchmakingSendLobbyMessage(kUnknownLobby, "hi", 2); }, true},
        {"LobbyMessageHugeSize",
         [] { return ZentraMatchmakingSendLobbyMessage(kEntered, kOneBytePacket, 256u << 20); },
         false},
    };
}

class CInterface : public ::testing::TestWithParam<CCall> {
protected:
    void SetUp() override {
        // Resetting the factory first gives each row a fresh instance. Without the reset, a second
        // ZentraInit would answer false, as it does when the instance is already initialized.
        ZentraFactory::Reset();
        ASSERT_TRUE(ZentraInit("client", "secret"));
        // The cast reaches the facade context behind the public instance. ASSERT_NE ends the test
        // if the instance is of another type.
        auto* facade = dynamic_cast<zentra::peer::facade::ZentraFacade*>(GetZentraInstance());
        ASSERT_NE(facade, nullptr);
        // Marking lobby 3 as entered is what separates ToTheEnteredLobby (accepted) from
        // UnknownLobby (refused) when both are sent as the server.
        facade->GetFacadeContext()->GetEnteredLobbies().insert(apitest::Lobby(3));
    }
    void TearDown() override { ZentraShutdown(); }
};

TEST_P(CInterface, RefusesWhatCanNeverBeSent) {
    EXPECT_EQ(GetParam().call(), GetParam().accepted);
    // A later true from ZentraProcessData shows that the instance stays initialized and usable,
    // whether the row's call was refused or accepted.
    EXPECT_TRUE(ZentraProcessData());
}

INSTANTIATE_TEST_SUITE_P(Calls, CInterface, ::testing::ValuesIn(Calls()),
                         [](const ::testing::TestParamInfo<CCall>& info) {
                             return std::string(info.param.name);
                         });

TEST(CInterfaceInit, NeedsTheClientTexts) {
    ZentraFactory::Reset();
    // A null client text is refused, and the instance stays uninitialized: ProcessData answers
    // false until an init with both texts succeeds.
    EXPECT_FALSE(ZentraInit(nullptr, nullptr));
    EXPECT_FALSE(ZentraInit("client", nullptr));
    EXPECT_FALSE(ZentraProcessData());
    EXPECT_TRUE(ZentraInit("client", "secret"));
    EXPECT_TRUE(ZentraProcessData());
    EXPECT_TRUE(ZentraShutdown());
}

}  // namespace
