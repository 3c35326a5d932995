// Bad calls of the C++ interface: each throws the public error that the
// header names (zentra::api::IError, of the right type and with its text),
// never one of the library's internal errors, and refuses sizes before it
// copies anything.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VyxUtils/Source/Logging/LoggerRoot.h"
#include "VyxUtils/Source/Logging/LoggingCore.h"
#include "Zentra/IZentra.h"
#include "ZentraPeer/Source/Api/ZentraFacade.h"
#include "tests/ZentraPeer/api/ApiTestSupport.h"

namespace {

using zentra::api::IError;
using zentra::api::IZentra;
using zentra::api::ZentraID;

// The facade's state when the bad call is made. kShutDown means initialised and then shut down.
enum class State { kCreated, kInitialised, kShutDown };

// One parameterised case: the call to make, and the error type and exact text it must throw.
struct BadCall {
    const char* name;
    State state;
    std::function<void(IZentra&)> call;
    IError::Type type;
    std::string message;
};

// Makes gtest print the case name instead of a byte dump of the struct.
void PrintTo(const BadCall& c, std::ostream* os) {
    *os << c.name;
}

// kLobby and kUser are each passed where the other kind is expected. kUnknownType has every bit
// set and must be reported as an unknown type.
const ZentraID kLobby(apitest::Lobby(3).ToUint64());
const ZentraID kUser(apitest::User(9).ToUint64());
const ZentraID kUnknownType(~uint64_t{0});
// The expected texts report one more than the length, so this 1023-character key is shown as 1024
// and refused against the limit of 1023. The same holds for the 4096-character value and message,
// shown as 4097.
const std::string kLongKey(1023, 'k');
const std::string kLongValue(4096, 'v');
// A call that copies more than it may runs off the end of this.
const uint8_t kOneByte[1] = {'x'};

// Lobby 3 in the caller side's cache: its member identifiers are checked
// only then.
IZentra& WithCachedLobby(IZentra& z) {
    // The dynamic_cast throws std::bad_cast if z is not a ZentraFacade, which would land in
    // catch(...) and fail the case. The cached lobby 3 is owned by member 1, and member 1 maps to
    // user 8.
    dynamic_cast<zentra::peer::facade::ZentraFacade&>(z).GetFacadeContext()->GetLobbyCache()->Put(
        apitest::MakeLobby(3, 1, {{1, 8}}));
    return z;
}

std::vector<BadCall> BadCallCases() {
    using zentra::api::IMatchmaking;
    // Shorthand for the matchmaking interface of whichever facade a case receives.
    const auto mm = [](IZentra& z) -> IMatchmaking& { return *z.GetMatchmaking(); };
    const IError::Type arg = IError::INVALID_ARGUMENT;
    const IError::Type state = IError::INVALID_STATE;
    const std::string lobbyId = "Not the ID of a lobby";
    const std::string userId = "Not the ID of a user";
    const std::string invalid = "Input ZentraID is invalid";
    const std::string unknown = "Input ZentraID has unknown type";
    const std::string keySize =
        "given key has 1024 characters, which is more than max key size (1023)";
    // Each [=] lambda holds its own copy of buffer. The mutable lambdas are what allow that copy
    // to be passed as a writable output.
    char buffer[8] = {};
    // The size cases pass kOneByte with lengths far beyond one byte. For example, 256u << 20 is
    // 268435456 bytes against ticket and packet limits of 4096 and 16384, so the call must refuse
    // the size before reading the data.
    return {
        {"UserBeforeInit", State::kCreated, [](IZentra& z) { z.GetUser(); }, state,
         "Not initialized"},
        {"ProcessDataBeforeInit", State::kCreated, [](IZentra& z) { z.ProcessData(); }, state,
         "Not initialized"},
        {"RegistrarBeforeInit", State::kCreated, [](IZentra& z) { z.GetListenerRegistrar(); },
         state, "Not initialized"},
        {"InitTwice", State::kInitialised, [](IZentra& z) { z.Init("client", "secret", true); },
         state, "Already initialized"},
        {"Stats", State::kInitialised, [](IZentra& z) { z.GetStats(); }, state, "Not initialized"},
        {"PersonaNameBeforeSignIn", State::kInitialised,
         [](IZentra& z) { z.GetFriends()->GetPersonaName(); }, IError::UNAUTHORIZED_ACCESS,
         "Not signed in"},
        {"CreateLobbyOf251", State::kInitialised,
         [=](IZentra& z) { mm(z).CreateLobby(zentra::api::LOBBY_TYPE_PUBLIC, 251); }, arg,
         "CreateLobby: given users count (251) is greather than max users count (250)"},
        {"JoinUser", State::kInitialised, [=](IZentra& z) { mm(z).JoinLobby(kUser); }, arg,
         lobbyId},
        {"LeaveZero", State::kInitialised, [=](IZentra& z) { mm(z).LeaveLobby(ZentraID()); }, arg,
         invalid},
        {"MaxMembersOfUnknownType", State::kInitialised,
         [=](IZentra& z) { mm(z).GetMaxNumLobbyMembers(kUnknownType); }, arg, unknown},
        {"MembersOfUser", State::kInitialised, [=](IZentra& z) { mm(z).GetNumLobbyMembers(kUser); },
         arg, lobbyId},
        {"MemberByIndexOfUser", State::kInitialised,
         [=](IZentra& z) { mm(z).GetLobbyMemberByIndex(kUser, 0); }, arg, lobbyId},
        {"RequestDataOfUser", State::kInitialised,
         [=](IZentra& z) { mm(z).RequestLobbyData(kUser); }, arg, lobbyId},
        {"GetDataLongKey", State::kInitialised,
         [=](IZentra& z) { mm(z).GetLobbyData(kLobby, kLongKey.c_str()); }, arg,
         "GetLobbyData: " + keySize},
        {"SetDataLongValue", State::kInitialised,
         [=](IZentra& z) { mm(z).SetLobbyData(kLobby, "k", kLongValue.c_str()); }, arg,
         "SetLobbyData: given value has 4097 characters, which is more than max value size "
         "(4096)"},
        {"DataCountOfUser", State::kInitialised,
         [=](IZentra& z) { mm(z).GetLobbyDataCount(kUser); }, arg, lobbyId},
        {"DataByIndexOfZero", State::kInitialised,
         [=](IZentra& z) mutable {
             // A default ZentraID is refused as invalid, before any buffer is touched.
             mm(z).GetLobbyDataByIndex(ZentraID(), 0, buffer, 8, buffer, 8);
         },
         arg, invalid},
        {"DeleteDataLongKey", State::kInitialised,
         [=](IZentra& z) { mm(z).DeleteLobbyData(kLobby, kLongKey.c_str()); }, arg,
         "DeleteLobbyData: " + keySize},
        {"MemberDataOfLobbyAsMember", State::kInitialised,
         [=](IZentra& z) { mm(WithCachedLobby(z)).GetLobbyMemberData(kLobby, kLobby, "k"); }, arg,
         userId},
        {"SetMemberDataOfUser", State::kInitialised,
         [=](IZentra& z) { mm(z).SetLobbyMemberData(kUser, "k", "v"); }, arg, lobbyId},
        {"MemberDataCountOfZeroMember", State::kInitialised,
         [=](IZentra& z) { mm(WithCachedLobby(z)).GetLobbyMemberDataCount(kLobby, ZentraID()); },
         arg, invalid},
        {"MemberDataByIndexOfUnknownType", State::kInitialised,
         [=](IZentra& z) mutable {
             // The cached lobby is needed for the member id to be checked. kUnknownType then fails
             // as an unknown type, not as a missing member.
             mm(WithCachedLobby(z))
                 .GetLobbyMemberDataByIndex(kLobby, kUnknownType, 0, buffer, 8, buffer, 8);
         },
         arg, unknown},
        {"DeleteMemberDataLongKey", State::kInitialised,
         [=](IZentra& z) { mm(z).DeleteLobbyMemberData(kLobby, kLongKey.c_str()); }, arg,
         "DeleteLobbyMemberData: " + keySize},
        {"OwnerOfUser", State::kInitialised, [=](IZentra& z) { mm(z).GetLobbyOwner(kUser); }, arg,
         lobbyId},
        {"LongLobbyMessage", State::kInitialised,
         [=](IZentra& z) { mm(z).SendLobbyMessage(kLobby, kLongValue.data(), 4096); }, arg,
         "SendLobbyMessage: given message has 4097 characters, which is more than max message "
         "size (4096)"},
        {"MessageOfUser", State::kInitialised,
         [=](IZentra& z) mutable {
             // sender is a local output that the failed call must leave unused.
             ZentraID sender;
             mm(z).GetLobbyMessage(kUser, 0, sender, buffer, 8);
         },
         arg, lobbyId},
        {"PingWithZero", State::kInitialised,
         [](IZentra& z) { z.GetNetworking()->GetPingWith(ZentraID()); }, arg, invalid},
        {"ServerPingWithUnknownType", State::kInitialised,
         [](IZentra& z) { z.GetServerNetworking()->GetPingWith(kUnknownType); }, arg, unknown},
        {"PacketTooLarge", State::kInitialised,
         [](IZentra& z) {
             // 268435456 bytes far exceeds the 16384-byte limit. Copying even one byte past
             // kOneByte would overrun it, so the size check has to come first.
             z.GetNetworking()->SendP2PPacket(kUser, kOneByte, 256u << 20,
                                              zentra::api::P2P_SEND_RELIABLE, 0);
         },
         arg,
         "SendP2PPacket: given packet has 268435456 bytes, which is more than max packet size "
         "(16384)"},
        {"PacketNullWithASize", State::kInitialised,
         [](IZentra& z) {
             // A null pointer is accepted only with a zero size. Here 100 bytes are claimed and
             // none are given.
             z.GetNetworking()->SendP2PPacket(kUser, nullptr, 100, zentra::api::P2P_SEND_RELIABLE,
                                              0);
         },
         arg, "SendP2PPacket: no data given for 100 bytes"},
        {"PacketOnChannel64", State::kInitialised,
         [](IZentra& z) {
             // Channels run from 0 to 63, so 64 is the first refused value.
             z.GetNetworking()->SendP2PPacket(kUser, kOneByte, 1, zentra::api::P2P_SEND_RELIABLE,
                                              64);
         },
         arg, "SendP2PPacket: channel 64 is beyond the last channel (63)"},
        {"PacketOfSendType2", State::kInitialised,
         [](IZentra& z) {
             // The cast forces a send type outside the enum's defined values. The error text
             // echoes it as the number 2.
             z.GetServerNetworking()->SendP2PPacket(kUser, kOneByte, 1,
                                                    static_cast<zentra::api::P2PSendType>(2), 0);
         },
         arg, "SendP2PPacket: unknown send type 2"},
        {"PacketToZero", State::kInitialised,
         [](IZentra& z) {
             // The target is checked even though the data and channel are valid.
             z.GetNetworking()->SendP2PPacket(ZentraID(), kOneByte, 1,
                                              zentra::api::P2P_SEND_RELIABLE, 0);
         },
         arg, invalid},
        {"LobbyMessageNullWithASize", State::kInitialised,
         [=](IZentra& z) { mm(z).SendLobbyMessage(kLobby, nullptr, 100); }, arg,
         "SendLobbyMessage: no data given for 100 bytes"},
        {"SteamTicketNullWithASize", State::kInitialised,
         [](IZentra& z) { z.GetUser()->SignInWithSteam(nullptr, 100, "persona"); }, arg,
         "SignInWithSteam: no data given for 100 bytes"},
        {"SteamTicketTooLarge", State::kInitialised,
         [](IZentra& z) { z.GetUser()->SignInWithSteam(kOneByte, 256u << 20, "persona"); }, arg,
         "SignInWithSteam: given ticket has 268435456 bytes, which is more than max ticket size "
         "(4096)"},
        {"InitWithoutClientTexts", State::kCreated,
         [](IZentra& z) { z.Init(nullptr, nullptr, true); }, arg,
         "Init: the client ID and the client secret are required"},
        {"MatchmakingAfterShutdown", State::kShutDown, [](IZentra& z) { z.GetMatchmaking(); },
         state, "Not initialized"},
        {"InitAfterShutdown", State::kShutDown,
         [](IZentra& z) { z.Init("client", "secret", true); }, state, "Already initialized"},
    };
}

// Gives each facade a logger root whose lines go to output. No case inspects output.
class BadCalls : public ::testing::TestWithParam<BadCall> {
protected:
    BadCalls() {
        auto core = std::make_shared<vyx::LoggingCore>();
        core->SetOutputs({output});
        root = std::make_shared<vyx::LoggerRoot>(core, "zentra_peer", "00000001.test");
    }

    std::shared_ptr<logtest::CapturingOutput> output = std::make_shared<logtest::CapturingOutput>();
    std::shared_ptr<vyx::ILoggerRoot> root;
};

TEST_P(BadCalls, ThrowThePublicErrorOfTheirKind) {
    // A new facade per case, so no state carries over from one case to the next.
    zentra::peer::facade::ZentraFacade facade(root,
                                              std::make_shared<zentra::peer::PeerContextFactory>());
    // kInitialised and kShutDown both start with Init, and kShutDown then shuts down. This is why
    // InitAfterShutdown still expects "Already initialized".
    if (GetParam().state != State::kCreated) facade.Init("client", "secret", true);
    if (GetParam().state == State::kShutDown) facade.Shutdown();
    try {
        GetParam().call(facade);
        // Reached only when the call returned normally.
        ADD_FAILURE() << "nothing thrown";
    } catch (const IError& error) {
        EXPECT_EQ(error.GetType(), GetParam().type);
        EXPECT_EQ(error.GetMsg(), GetParam().message);
    } catch (...) {
        ADD_FAILURE() << "an error outside the public family was thrown";
    }
}

// gtest requires these names to be unique and made only of letters, digits and underscores, which
// each name in BadCallCases is.
INSTANTIATE_TEST_SUITE_P(Cases, BadCalls, ::testing::ValuesIn(BadCallCases()),
                         [](const ::testing::TestParamInfo<BadCall>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
