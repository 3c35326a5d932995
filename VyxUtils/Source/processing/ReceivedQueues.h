// What other lobby members make this side hold until the caller reads it: the
// lobby messages of a lobby and the received packets of one networking side.
// Both are bounded, so that a member who keeps sending can make us hold at
// most a fixed amount, and both drop their oldest entries to make room.
// Reads by position are constant-time. Used on the caller's thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace zentra::peer {

class LobbyMessage;
class NetworkPacket;

// The lobby messages received in one lobby, by message id. Ids count from 0
// for the first message since the lobby was entered and go on counting when
// old messages are dropped: a dropped id reads as absent, never as another
// message. At most kMaxMessages messages and kMaxBytes bytes of text are
// held; beyond either, the oldest messages go.
class LobbyMessageLog {
public:
    static constexpr std::size_t kMaxMessages = 1024;
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;

    // Appends the message of `size` bytes; returns its id.
    std::uint32_t Append(const std::shared_ptr<LobbyMessage>& message, std::size_t size);
    // The message with that id, or null when there is none (any more).
    const LobbyMessage* Find(std::uint32_t id) const;

    std::size_t GetCount() const { return entries_.size(); }
    std::size_t GetBytes() const { return bytes_; }
    // Messages dropped to make room since the log was made.
    std::uint64_t GetDroppedCount() const { return dropped_; }

private:
    struct Entry {
        std::shared_ptr<LobbyMessage> message;
        std::size_t size;
    };
    std::deque<Entry> entries_;
    // The id of entries_.front(); ids wrap around after 2^32 messages.
    std::uint32_t firstId_ = 0;
    std::size_t bytes_ = 0;
    std::uint64_t dropped_ = 0;
};

// The received packets of one networking side (client or server), one queue
// per channel 0 to 63. At most kMaxPacketsPerChannel packets wait on one
// channel (beyond that the channel's oldest packet goes) and kMaxBytes bytes
// on the whole side, each packet counting its size plus kPacketCost for
// holding it (beyond that the side's oldest packet goes, whatever its
// channel).
class IncomingPacketQueues {
public:
    static constexpr std::size_t kChannelCount = 64;
    static constexpr std::size_t kMaxPacketsPerChannel = 1024;
    static constexpr std::size_t kMaxBytes = std::size_t{4} << 20;
    static constexpr std::size_t kPacketCost = 128;

    using Packet = std::shared_ptr<NetworkPacket>;

    // Queues the packet of `size` bytes on the channel (its low six bits).
    void Push(std::uint8_t channel, const Packet& packet, std::uint32_t size);
    // The channel's front packet, or null.
    const Packet* Front(std::uint8_t channel) const;
    void PopFront(std::uint8_t channel);
    // Takes this packet off the channel when it is still queued there.
    void Remove(std::uint8_t channel, const Packet& packet);

    std::size_t GetCount(std::uint8_t channel) const { return Queue(channel).size(); }
    std::size_t GetBytes() const { return bytes_; }
    // Packets dropped to make room, for a full channel and for the byte bound.
    std::uint64_t GetChannelDropCount() const { return channelDrops_; }
    std::uint64_t GetByteDropCount() const { return byteDrops_; }

private:
    struct Entry {
        Packet packet;
        std::uint32_t size;
        std::uint64_t arrival;
    };
    using Channel = std::deque<Entry>;

    Channel& Queue(std::uint8_t channel) { return channels_[channel % kChannelCount]; }
    const Channel& Queue(std::uint8_t channel) const { return channels_[channel % kChannelCount]; }
    void Erase(Channel& queue, Channel::iterator entry);

    std::array<Channel, kChannelCount> channels_;
    std::size_t bytes_ = 0;
    std::uint64_t nextArrival_ = 0;
    std::uint64_t channelDrops_ = 0;
    std::uint64_t byteDrops_ = 0;
};

}  // namespace zentra::peer
