// A packet the caller sent, collected by a networking facade until the next
// processing call hands the batch to the internal thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VyxUtils/Source/records/Identifiers.h"

namespace zentra::peer {

struct OutgoingPacket {
    // A member's user id or the lobby id.
    vyx::ZentraID recipient;
    std::string data;
    // 0 unreliable, anything else reliable and ordered.
    uint32_t sendType = 0;
    // As the caller gave it; reduced to the channel bits further down.
    uint8_t channel = 0;
    // Sent through the server networking facade.
    uint8_t throughServer = 0;
};

using OutgoingPackets = std::vector<std::shared_ptr<OutgoingPacket>>;

}  // namespace zentra::peer
