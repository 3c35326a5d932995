#include "VyxUtils/Source/processing/ReceivedQueues.h"

#include <algorithm>

namespace zentra::peer {

std::uint32_t LobbyMessageLog::Append(const std::shared_ptr<LobbyMessage>& message,
                                      std::size_t size) {
    entries_.push_back({message, size});
    bytes_ += size;
    // The newest message always stays, however large.
    while (entries_.size() > 1 && (entries_.size() > kMaxMessages || bytes_ > kMaxBytes)) {
        bytes_ -= entries_.front().size;
        entries_.pop_front();
        ++firstId_;
        ++dropped_;
    }
    return firstId_ + static_cast<std::uint32_t>(entries_.size() - 1);
}

const LobbyMessage* LobbyMessageLog::Find(std::uint32_t id) const {
    // Unsigned arithmetic keeps this right across the wrap of the ids.
    const std::uint32_t index = id - firstId_;
    return index < entries_.size() ? entries_[index].message.get() : nullptr;
}

void IncomingPacketQueues::Push(std::uint8_t channel, const Packet& packet, std::uint32_t size) {
    Channel& queue = Queue(channel);
    queue.push_back({packet, size, nextArrival_++});
    bytes_ += size + kPacketCost;
    if (queue.size() > kMaxPacketsPerChannel) {
        Erase(queue, queue.begin());
        ++channelDrops_;
    }
    // The side's oldest packet is the one with the lowest arrival number
    // among the channels' fronts. The newest packet always stays.
    while (bytes_ > kMaxBytes) {
        Channel* oldest = nullptr;
        for (Channel& candidate : channels_) {
            if (!candidate.empty() &&
                (oldest == nullptr || candidate.front().arrival < oldest->front().arrival)) {
                oldest = &candidate;
            }
        }
        if (oldest == nullptr || (oldest == &queue && queue.size() == 1)) break;
        Erase(*oldest, oldest->begin());
        ++byteDrops_;
    }
}

const IncomingPacketQueues::Packet* IncomingPacketQueues::Front(std::uint8_t channel) const {
    const Channel& queue = Queue(channel);
    return queue.empty() ? nullptr : &queue.front().packet;
}

void IncomingPacketQueues::PopFront(std::uint8_t channel) {
    Channel& queue = Queue(channel);
    if (!queue.empty()) Erase(queue, queue.begin());
}

void IncomingPacketQueues::Remove(std::uint8_t channel, const Packet& packet) {
    Channel& queue = Queue(channel);
    // Searched from the back: the packet is normally the one just queued.
    const auto it = std::find_if(queue.rbegin(), queue.rend(),
                                 [&packet](const Entry& entry) { return entry.packet == packet; });
    if (it != queue.rend()) Erase(queue, std::next(it).base());
}

void IncomingPacketQueues::Erase(Channel& queue, Channel::iterator entry) {
    bytes_ -= entry->size + kPacketCost;
    queue.erase(entry);
}

}  // namespace zentra::peer
