// The packets of the peer and the queue that carries what the network thread
// hands to Receive.
//
// Packets are allocated here and freed with freePacket (or the peer's
// DeallocatePacket), which leaves data alone when the packet does not own it.
//
// EventQueue is safe from any thread. It is bounded: once it holds
// kMaxQueuedPackets packets or kMaxQueuedBytes bytes, full() says so and the
// network thread stops reading the socket until the application catches up;
// ENet's retransmissions carry the reliable data meanwhile. push() itself
// never refuses, so the few events made while full (notices, receipts) are
// not lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/raknet/RakNetTypes.h"

namespace RakNet::internal {

inline constexpr std::size_t kMaxQueuedPackets = 65536;
inline constexpr std::size_t kMaxQueuedBytes = 64u << 20;

// A packet owning room for length bytes.
Packet* newPacket(std::size_t length);
void freePacket(Packet* packet);
// A one-byte packet that tells the application of messageId.
Packet* makeNotice(unsigned char messageId, const SystemAddress& address, const RakNetGUID& guid);

// What the network thread hands to Receive.
struct Event {
    enum class Kind { kPacket, kNewConnection, kClosed, kFailed };
    Kind kind = Kind::kPacket;
    Packet* packet = nullptr;  // may be empty for kClosed
    SystemAddress address;
    RakNetGUID guid;
    bool incoming = false;
    int reason = 0;
};

// Calls the process's arrival hooks (RakPeerHost.h) when any is installed.
void callArrivalHooks();

class EventQueue {
public:
    // Also calls the arrival hooks: whatever is queued, from whichever thread,
    // wakes an application that waits for it.
    void push(Event event, bool atHead = false);
    // Takes the event at the head; false when the queue is empty.
    bool pop(Event& event);
    // Whether the bounds are reached; readable without the queue's mutex.
    bool full() const { return full_.load(std::memory_order_relaxed); }
    // Drops every event, freeing its packet.
    void clear();
    // Queued messages that `sender` sent (its connection news and our own
    // receipts and notices left out).
    std::size_t countMessagesFrom(const RakNetGUID& sender) const;

private:
    void updateFullLocked();

    mutable std::mutex mutex_;
    std::deque<Event> events_;
    std::size_t bytes_ = 0;
    // Mirrors the bounds check, readable without the mutex.
    std::atomic<bool> full_{false};
};

}  // namespace RakNet::internal
