// Received packets waiting for the game, one queue per channel (0 to 63), for
// the client side and for the to-lobby (server) side. Every queue is bounded:
// when a channel that nobody reads is full, its oldest packet is dropped with
// a log line, so a peer that keeps sending cannot grow memory without bound.
// Used on one thread; no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "ZentraPeer/Source/P2P/NetworkPacket.h"
#include "ZentraPeer/Source/P2P/RateLimitedLog.h"

namespace zentra::peer {

class ChannelPacketQueues {
public:
    static constexpr std::size_t kChannelCount = 64;
    // 1,024 packets of at most 16 KiB: 16 MiB per channel at worst.
    static constexpr std::size_t kDefaultMaxPacketsPerChannel = 1024;

    using Queue = std::deque<std::shared_ptr<INetworkPacket>>;

    explicit ChannelPacketQueues(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                 std::size_t maxPacketsPerChannel = kDefaultMaxPacketsPerChannel);

    // Queues the packet on its channel of the to-lobby side when its to-lobby
    // flag is set, else of the client side.
    void Push(const std::shared_ptr<INetworkPacket>& packet);

    Queue& GetClientQueue(std::uint8_t channel) { return client_[channel % kChannelCount]; }
    Queue& GetLobbyQueue(std::uint8_t channel) { return lobby_[channel % kChannelCount]; }
    std::uint64_t GetDroppedCount() const { return dropped_; }

private:
    vyx::ContextLogger logger_;
    RateLimitedLog dropLog_;
    std::size_t maxPacketsPerChannel_;
    std::array<Queue, kChannelCount> client_;
    std::array<Queue, kChannelCount> lobby_;
    std::uint64_t dropped_ = 0;
};

}  // namespace zentra::peer
