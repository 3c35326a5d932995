// The start-up step that puts the game's peer-library client in place: only
// with both client settings, and then the runtime's services reach the real
// client and, while it is not initialised, no library.
#include <gtest/gtest.h>

#include "Emulator/runtime/OnlineServices.h"
#include "cocos2dx/TarvekDoravev/OnlineClient.h"
#include "online/zentra/ZentraManager.h"

namespace {

struct CredentialsCase {
    const char* name;
    menus::ClientCredentials credentials;
    bool installed;
};

// The process-wide services start offline in each case, also when the cases
// share one process (the sanitizer build runs a program's cases together):
// what a case installs is undone after it.
class PeerLibraryClientStart : public ::testing::TestWithParam<CredentialsCase> {
protected:
    void TearDown() override { emu::OnlineServices::instance() = saved_; }

private:
    emu::OnlineServices saved_ = emu::OnlineServices::instance();
};

TEST_P(PeerLibraryClientStart, InstallsTheRealClientOnlyWithBothSettings) {
    emu::OnlineServices& services = emu::OnlineServices::instance();
    emu::ZentraManager* before = services.zentra;
    EXPECT_EQ(app::installPeerLibraryClient(GetParam().credentials), GetParam().installed);
    if (GetParam().installed) {
        EXPECT_EQ(services.zentra, &online::ZentraManager::instance());
        // Not initialised: the other online parts see no library yet.
        EXPECT_EQ(services.zentraInstance(), nullptr);
    } else {
        EXPECT_EQ(services.zentra, before);
        EXPECT_NE(dynamic_cast<emu::OfflineZentraManager*>(services.zentra), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeerLibraryClientStart,
    ::testing::Values(CredentialsCase{"Both", {"12345678901234567", "ab12"}, true},
                      CredentialsCase{"NoSecret", {"12345678901234567", ""}, false},
                      CredentialsCase{"NoIdentifier", {"", "ab12"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
