// The loopback services as a two-game run uses them, with a host and a guest
// peer context in this process: the host signs in with a Steam stand-in
// ticket checked with the store's secret file, the guest with the desktop
// service's refresh token; with punch-throughs refused, the guest's
// connection to the host goes through the forwarder. And the secret files
// that the services refuse.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Lobby/LobbyCreateOperation.h"
#include "ZentraPeer/Source/Lobby/LobbyJoinOperation.h"
#include "tests/ZentraPeer/lobby/LobbyWorldSupport.h"
#include "tests/support/StandInTicket.h"
#include "tests/support/services/LoopbackServices.h"

namespace lobbytest {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with it.
struct TemporaryFolder {
    TemporaryFolder() {
        char pattern[] = "/tmp/td-loopback-services-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
        path = pattern;
    }
    ~TemporaryFolder() { fs::remove_all(path); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string path;
};

TEST(LoopbackServicesRun, StandInTicketSignsTheHostInAndMembersConnectThroughTheForwarder) {
    TemporaryFolder store;
    const std::string ticket = tdtest::standInTicket(store.path);
    ASSERT_FALSE(ticket.empty());
    tdtest::LoopbackServicesOptions options;
    options.proxyOnly = true;
    options.steamTicketSecretFile = store.path + "/ticket_secret";
    options.peerImpairments.latencyMs = 5;
    tdtest::LoopbackServices services(options);
    // Read once by the HTTP clients, and this is the only run of this process
    // that makes any.
    ::setenv("ZENTRA_EXTRA_CA_FILE", services.CaFile().c_str(), 1);

    const std::string address = services.Web().Address();
    LobbySide host(
        "host", address, tdtest::kServicesClientSecret,
        [&](vyx::IUserAuthenticatedClient& client) { client.SignInWithSteamTicket(ticket); });
    LobbySide guest("guest", address, tdtest::kServicesClientSecret,
                    [](vyx::IUserAuthenticatedClient& client) {
                        client.SignInWithRefreshToken(tdtest::kGuestRefreshToken);
                    });
    const auto pass = [&] {
        host.Pass();
        guest.Pass();
    };
    ASSERT_TRUE(
        Until(pass,
              [&] {
                  return !host.peer->GetUserAuthenticatedClient()->GetAccessToken().empty() &&
                         !guest.peer->GetUserAuthenticatedClient()->GetAccessToken().empty();
              }))
        << host.output->Dump() << guest.output->Dump();

    auto create =
        std::make_shared<zentra::peer::LobbyCreateOperation>(host.root, host.peer.get(), 2, 4);
    host.Queue(create);
    ASSERT_TRUE(Until(pass, [&] {
        return create->GetState() >= zentra::peer::InternalOperation::kFinished;
    })) << host.output->Dump();
    ASSERT_EQ(create->GetControlContext().result, 0u) << host.output->Dump();
    const vyx::LobbyID id = create->GetDataContext().lobby->GetLobbyID();
    // The ticket's user is the host's account.
    const auto record = services.Lobbies().Find(id.GetRealId());
    ASSERT_TRUE(record);
    ASSERT_EQ(record->members.size(), 1u);
    EXPECT_EQ(record->members[0].userId, tdtest::kDefaultUserRealId);

    const vyx::LobbyMemberID owner = host.Find(id)->GetLobbyMemberID();
    guest.Queue(std::make_shared<zentra::peer::LobbyJoinOperation>(guest.root, guest.peer.get(), id,
                                                                   nullptr));
    ASSERT_TRUE(Until(pass, [&] {
        zentra::peer::PeerLobbyContext* context = guest.Find(id);
        if (context == nullptr) return false;
        const auto& members = context->GetLobby()->GetMembers();
        auto it = members.FindByMemberID(owner);
        return it != members.end() &&
               it->GetConnectionState() == vyx::LobbyMember::CONNECTION_ESTABLISHED;
    })) << guest.output->Dump();
    EXPECT_EQ(guest.Find(id)->GetLobby()->GetMembers().size(), 2u);
    // Refused the punch-through, the guest took the forwarder, which carried
    // the connection's datagrams.
    EXPECT_GE(guest.output->Count("refused by the server"), 1u) << guest.output->Dump();
    EXPECT_GE(guest.output->Count("Successfully established outgoing forwarding"), 1u);
    EXPECT_GE(services.Forwarder().GetForwardingCount(), 1u);
    EXPECT_GT(services.Forwarder().GetForwardedCount(), 0u);
}

struct SecretFileCase {
    const char* name;
    bool exists;
    std::string contents;
    bool accepted;
};

void PrintTo(const SecretFileCase& c, std::ostream* os) {
    *os << c.name;
}

class TicketSecretFile : public ::testing::TestWithParam<SecretFileCase> {};

TEST_P(TicketSecretFile, IsReadOnlyWhenItHoldsAHexSecret) {
    TemporaryFolder folder;
    const std::string path = folder.path + "/ticket_secret";
    if (GetParam().exists) std::ofstream(path) << GetParam().contents;
    if (GetParam().accepted) {
        EXPECT_EQ(tdtest::ReadTicketSecretFile(path),
                  (std::vector<uint8_t>{0x0a, 0xb1, 0xff, 0x00}));
        return;
    }
    EXPECT_THROW(tdtest::ReadTicketSecretFile(path), std::runtime_error);
    tdtest::LoopbackServicesOptions options;
    options.steamTicketSecretFile = path;
    EXPECT_THROW(tdtest::LoopbackServices{options}, std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TicketSecretFile,
    ::testing::Values(SecretFileCase{"HexWithLineEnd", true, "0aB1ff00\n", true},
                      SecretFileCase{"HexAlone", true, "0aB1ff00", true},
                      SecretFileCase{"Missing", false, "", false},
                      SecretFileCase{"Empty", true, "", false},
                      SecretFileCase{"OddDigits", true, "0aB1ff0\n", false},
                      SecretFileCase{"NotHex", true, "0aB1fg00\n", false},
                      SecretFileCase{"TextAfterTheLine", true, "0aB1ff00\nxx", false},
                      SecretFileCase{"Oversized", true, std::string(4096, 'a'), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lobbytest
