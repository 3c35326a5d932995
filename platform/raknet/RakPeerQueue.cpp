// The peer's packets and its event queue (see RakPeerQueue.h).

#include "platform/raknet/RakPeerQueue.h"

#include <algorithm>

namespace RakNet::internal {

// Allocates at least one byte, so a zero-length packet still gets a buffer while length and
// bitSize stay 0; a length of 17, for example, gives bitSize 136.
Packet* newPacket(std::size_t length) {
    auto* packet = new Packet;
    packet->data = new unsigned char[std::max<std::size_t>(length, 1)];
    packet->length = static_cast<unsigned>(length);
    packet->bitSize = static_cast<BitSize_t>(length * 8);
    return packet;
}

void freePacket(Packet* packet) {
    if (packet == nullptr) return;
    if (packet->deleteData) delete[] packet->data;
    delete packet;
}

Packet* makeNotice(unsigned char messageId, const SystemAddress& address, const RakNetGUID& guid) {
    Packet* packet = newPacket(1);
    packet->data[0] = messageId;
    packet->systemAddress = address;
    packet->guid = guid;
    return packet;
}

void EventQueue::push(Event event, bool atHead) {
    {
        std::lock_guard lock(mutex_);
        // bytes_ sums the lengths of queued packets only; an event without a packet, such as a
        // kClosed with no notice, adds nothing.
        if (event.packet != nullptr) bytes_ += event.packet->length;
        if (atHead) {
            events_.push_front(event);
        } else {
            events_.push_back(event);
        }
        updateFullLocked();
    }
    // The hooks run after the mutex is released, so a hook that pushes or pops on this queue does
    // not block on the non-recursive mutex_.
    callArrivalHooks();
}

bool EventQueue::pop(Event& event) {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    // Subtracts at most bytes_, so the count never wraps below zero.
    if (event.packet != nullptr) bytes_ -= std::min<std::size_t>(bytes_, event.packet->length);
    updateFullLocked();
    return true;
}

void EventQueue::clear() {
    std::lock_guard lock(mutex_);
    // Events still queued own their packets, so clear frees them; pop instead hands the packet to
    // its caller.
    for (Event& event : events_) freePacket(event.packet);
    events_.clear();
    bytes_ = 0;
    updateFullLocked();
}

std::size_t EventQueue::countMessagesFrom(const RakNetGUID& sender) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [&](const Event& e) {
            return e.kind == Event::Kind::kPacket && e.packet != nullptr &&
                   !e.packet->wasGeneratedLocally && e.packet->guid == sender;
        }));
}

void EventQueue::updateFullLocked() {
    // Either bound sets the flag: 65536 events of any size, or 64 << 20 = 67108864 bytes in fewer
    // events.
    full_.store(events_.size() >= kMaxQueuedPackets || bytes_ >= kMaxQueuedBytes,
                std::memory_order_relaxed);
}

}  // namespace RakNet::internal
