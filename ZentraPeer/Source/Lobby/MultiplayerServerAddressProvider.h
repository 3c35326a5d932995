// The candidate multiplayer servers of one lobby. Each address is handed out
// at most once, in an order drawn from the library's shared generator, so a
// lobby peer that tries them one after the other never tries one twice.
#pragma once

#include <vector>

#include "VyxUtils/Source/records/LobbyRecords.h"

namespace zentra::peer {

class IMultiplayerServerAddressProvider {
public:
    virtual ~IMultiplayerServerAddressProvider() = default;
    // The next address to try; false, with `out` left alone, when none is left.
    virtual bool GetNextAddress(vyx::NetworkAddress& out) = 0;
};

class MultiplayerServerAddressProvider : public IMultiplayerServerAddressProvider {
public:
    explicit MultiplayerServerAddressProvider(std::vector<vyx::NetworkAddress> addresses)
        : addresses_(std::move(addresses)) {}

    // Draws one of the remaining addresses uniformly and removes it.
    bool GetNextAddress(vyx::NetworkAddress& out) override;

private:
    std::vector<vyx::NetworkAddress> addresses_;
};

}  // namespace zentra::peer
