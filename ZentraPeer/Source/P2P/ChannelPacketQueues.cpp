/*
 * Routes each received packet to the client or to-lobby queue of its channel, keeps every queue at
 * most maxPacketsPerChannel_ long by dropping the oldest entry, and counts drops in dropped_.
 */
#include "ZentraPeer/Source/P2P/ChannelPacketQueues.h"

namespace zentra::peer {

ChannelPacketQueues::ChannelPacketQueues(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                         std::size_t maxPacketsPerChannel)
    : logger_("ChannelPacketQueues", loggerRoot),
      dropLog_(logger_),
      maxPacketsPerChannel_(maxPacketsPerChannel == 0 ? 1 : maxPacketsPerChannel) {}

void ChannelPacketQueues::Push(const std::shared_ptr<INetworkPacket>& packet) {
    if (!packet) {
        return;
    }
    const std::uint8_t channel = packet->GetChannel();
    Queue& queue = packet->IsToLobby() ? lobby_[channel] : client_[channel];
    // At the limit, for example 1024, one pop comes before the push, so the size stays at 1024.
    if (queue.size() >= maxPacketsPerChannel_) {
        queue.pop_front();
        ++dropped_;
        dropLog_.Warning("%s queue of channel %u is full (%zu packets); dropped the oldest packet",
                         packet->IsToLobby() ? "Lobby" : "Client", channel, maxPacketsPerChannel_);
    }
    queue.push_back(packet);
}

}  // namespace zentra::peer
