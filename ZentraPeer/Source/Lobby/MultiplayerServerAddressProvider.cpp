/*
 * Hands out each stored address once, in random order, by drawing an index and erasing it.
 */
#include "ZentraPeer/Source/Lobby/MultiplayerServerAddressProvider.h"

#include <cstdint>

#include "ZentraPeer/Source/Backend/RandomGenerator.h"

namespace zentra::peer {

bool MultiplayerServerAddressProvider::GetNextAddress(vyx::NetworkAddress& out) {
    // Checked first: on an empty vector, size() - 1 would wrap around.
    if (addresses_.empty()) return false;
    const auto last = static_cast<std::uint32_t>(addresses_.size() - 1);
    const std::uint32_t index = common::RandomGenerator::Draw(0, last);
    out = addresses_[index];
    addresses_.erase(addresses_.begin() + index);
    return true;
}

}  // namespace zentra::peer
