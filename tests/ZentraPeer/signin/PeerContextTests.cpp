// The peer context: what Initialize builds, what installing an endpoint
// provider builds and replaces, and the NAT type and user data it keeps.
#include <memory>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Context/PeerContext.h"
#include "tests/ZentraPeer/signin/SignInTestSupport.h"

namespace {

using signintest::PeerFixture;
using zentra::peer::ENVIRONMENT_TYPE_PRODUCTION;
using zentra::peer::ENVIRONMENT_TYPE_TEST;

// Adds nothing to PeerFixture, so each test starts from its SetUp: an initialized context with the
// facade scheduler, event factory, NAT factory and both override tables set, but no endpoint
// provider installed.
class PeerContextTest : public PeerFixture {};

TEST_F(PeerContextTest, InitializeBuildsSchedulerAndRunnerButNoClients) {
    // Initialize alone yields the scheduler, runner and HTTP client; the token client, every web
    // API client and the NAT client stay null until an endpoint provider is installed.
    EXPECT_NE(Peer().GetInternalScheduler(), nullptr);
    ASSERT_NE(Peer().GetOperationRunner(), nullptr);
    EXPECT_NE(Peer().GetHttpClient(), nullptr) << "the threaded libcurl client";
    EXPECT_EQ(Peer().GetNatType(), zentra::peer::kNatTypeUnknown);
    // Together with the line above, this pins kNatTypeUnknown to the value 5.
    EXPECT_EQ(Peer().GetNatType(), 5);
    EXPECT_EQ(Peer().GetUserAuthenticatedClient(), nullptr);
    EXPECT_EQ(Peer().GetUserIdentityProvider(), nullptr);
    EXPECT_EQ(Peer().GetPeerMultiplayerWebApiClient(), nullptr);
    EXPECT_EQ(Peer().GetUsersWebApiClient(), nullptr);
    EXPECT_EQ(Peer().GetGameplayWebApiClient(), nullptr);
    EXPECT_EQ(Peer().GetNatDetectionClient(), nullptr);
    // The fixture's NAT factory has not run yet, so it has recorded nothing.
    EXPECT_TRUE(natClients_.empty());
}

TEST_F(PeerContextTest, EndpointProviderReplacesEveryClientAndKeepsHeldOnesAlive) {
    // Installing a production provider builds every client and calls the NAT factory once, with
    // the production override port 16001.
    Peer().SetEndpointProvider(Peer().CreateEndpointProvider(ENVIRONMENT_TYPE_PRODUCTION));
    auto auth = Peer().GetUserAuthenticatedClient();
    auto identity = Peer().GetUserIdentityProvider();
    auto lobbies = Peer().GetPeerMultiplayerWebApiClient();
    auto users = Peer().GetUsersWebApiClient();
    auto gameplay = Peer().GetGameplayWebApiClient();
    auto nat = Peer().GetNatDetectionClient();
    ASSERT_TRUE(auth && identity && lobbies && users && gameplay && nat);
    // Casting the token client through one interface and the identity provider through the other
    // to the concrete class gives the same address, so one object serves both roles.
    EXPECT_EQ(static_cast<void*>(
                  dynamic_cast<zentra::common::ZentraAuthenticatedHttpClient*>(auth.get())),
              static_cast<void*>(
                  static_cast<zentra::common::ZentraAuthenticatedHttpClient*>(identity.get())))
        << "one token client with both faces";
    ASSERT_EQ(natClients_.size(), 1u);
    EXPECT_EQ(natClients_[0]->endpoint.port, 16001);

    // Switching to the test environment replaces each client and calls the NAT factory a second
    // time with port 26001, while the old objects stay reachable through the locals.
    Peer().SetEndpointProvider(Peer().CreateEndpointProvider(ENVIRONMENT_TYPE_TEST));
    EXPECT_NE(Peer().GetUserAuthenticatedClient(), auth);
    EXPECT_NE(Peer().GetPeerMultiplayerWebApiClient(), lobbies);
    EXPECT_NE(Peer().GetUsersWebApiClient(), users);
    EXPECT_NE(Peer().GetGameplayWebApiClient(), gameplay);
    EXPECT_NE(Peer().GetNatDetectionClient(), nat);
    ASSERT_EQ(natClients_.size(), 2u);
    EXPECT_EQ(natClients_[1]->endpoint.port, 26001);
    // The auth endpoint now comes from the test override table, which holds the test backend's
    // server port.
    EXPECT_EQ(Peer().GetEndpointProvider()->GetAuthEndpoint().port, test_->Server().GetPort());

    // Objects held elsewhere live on; the context's own references are gone.
    std::weak_ptr<vyx::IUserAuthenticatedClient> oldAuth = auth;
    std::weak_ptr<zentra::peer::INatDetectionClient> oldNat = nat;
    EXPECT_FALSE(oldAuth.expired());
    EXPECT_FALSE(oldNat.expired());
    // Every strong holder must go: identity shares the token client with auth, and natClients_
    // holds the first NAT client, so skipping either reset would keep a weak pointer alive.
    users.reset();
    lobbies.reset();
    gameplay.reset();
    identity.reset();
    auth.reset();
    nat.reset();
    natClients_.clear();
    EXPECT_TRUE(oldAuth.expired());
    EXPECT_TRUE(oldNat.expired());
}

TEST_F(PeerContextTest, NatTypeAndUserDataAreStoredAsGiven) {
    Peer().SetNatType(3);
    EXPECT_EQ(Peer().GetNatType(), 3);
    vyx::Properties data;
    data.Set("level", "7");
    data.Delete("old");
    Peer().SetUserData(data);
    EXPECT_EQ(Peer().GetUserData(), data);
    EXPECT_EQ(Peer().GetUserData().Get("level"), "7");
    EXPECT_EQ(Peer().GetUserData().GetDeletedNames().count("old"), 1u);
}

TEST_F(PeerContextTest, FacadeEventWithoutSchedulerIsRefusedAndLogged) {
    // With no facade scheduler, both a real event and a null one are refused, and each refusal
    // logs one line, hence the count of two.
    Peer().SetFacadeScheduler(nullptr);
    EXPECT_FALSE(Peer().ScheduleFacadeEvent(events_->CreateAuthLostEvent()));
    EXPECT_FALSE(Peer().ScheduleFacadeEvent(nullptr));
    EXPECT_EQ(output_->CountIn("PeerContext", "does not reach the caller"), 2u);
    Peer().SetFacadeScheduler(facade_->GetFacadeScheduler());
    // Restoring the scheduler lets the event through, but it only runs in the Pass that follows.
    EXPECT_TRUE(Peer().ScheduleFacadeEvent(events_->CreateAuthLostEvent()));
    Pass();
    EXPECT_EQ(events_->Dispatched(), std::vector<std::string>{"auth_lost"});
}

}  // namespace
