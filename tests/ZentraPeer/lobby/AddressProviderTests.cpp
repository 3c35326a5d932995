// The server address provider: every address handed out once, in an order
// drawn from the library's shared (seedable) generator.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraPeer/Source/Backend/RandomGenerator.h"
#include "ZentraPeer/Source/Lobby/MultiplayerServerAddressProvider.h"

namespace {

using zentra::peer::MultiplayerServerAddressProvider;

std::vector<vyx::NetworkAddress> FiveAddresses() {
    std::vector<vyx::NetworkAddress> addresses;
    for (std::uint16_t port = 7001; port <= 7005; ++port) {
        addresses.emplace_back("10.0.0." + std::to_string(port - 7000), port);
    }
    return addresses;
}

// Draws until the provider returns false, so the provider is exhausted afterwards.
std::vector<std::string> DrawAll(MultiplayerServerAddressProvider& provider) {
    std::vector<std::string> order;
    vyx::NetworkAddress address;
    while (provider.GetNextAddress(address)) order.push_back(address.ToString());
    return order;
}

TEST(AddressProvider, HandsOutEveryAddressExactlyOnceThenNothing) {
    MultiplayerServerAddressProvider provider(FiveAddresses());
    const std::vector<std::string> order = DrawAll(provider);
    ASSERT_EQ(order.size(), 5u);
    const std::set<std::string> distinct(order.begin(), order.end());
    EXPECT_EQ(distinct.size(), 5u);
    for (const auto& address : FiveAddresses()) EXPECT_EQ(distinct.count(address.ToString()), 1u);

    // Once exhausted, the provider returns false and must leave the output as it was.
    vyx::NetworkAddress untouched("kept", 1);
    EXPECT_FALSE(provider.GetNextAddress(untouched));
    EXPECT_EQ(untouched.ToString(), "kept:1");
}

TEST(AddressProvider, AnEmptyListGivesNothingAndLeavesTheOutputAlone) {
    MultiplayerServerAddressProvider provider({});
    vyx::NetworkAddress untouched("kept", 2);
    EXPECT_FALSE(provider.GetNextAddress(untouched));
    EXPECT_EQ(untouched.ToString(), "kept:2");
}

TEST(AddressProvider, TheOrderFollowsTheSharedGeneratorsSeed) {
    std::set<std::vector<std::string>> orders;
    // Seeding before each of the two providers must give identical orders for that seed.
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        zentra::common::RandomGenerator::Seed(seed);
        MultiplayerServerAddressProvider first(FiveAddresses());
        const auto order = DrawAll(first);
        zentra::common::RandomGenerator::Seed(seed);
        MultiplayerServerAddressProvider again(FiveAddresses());
        EXPECT_EQ(DrawAll(again), order) << "seed " << seed;
        // The set holds one entry per distinct order seen across the twenty seeds.
        orders.insert(order);
    }
    // Random order, not the list's: twenty seeds give more than one order.
    EXPECT_GT(orders.size(), 1u);
}

}  // namespace
