// A peer-to-peer packet as the library hands it on: the caller's bytes, the
// flags byte that travelled with them (channel, from-server, to-lobby) and the
// sending user.
#pragma once

#include <cstdint>
#include <string>

#include "VyxUtils/Source/records/Identifiers.h"

namespace zentra::peer {

// Flags byte of a custom packet: bits 0-5 the game's channel, bit 6 sent
// through the server networking interface, bit 7 addressed to the lobby.
inline constexpr std::uint8_t kPacketChannelMask = 0x3f;
inline constexpr std::uint8_t kPacketFromServerFlag = 0x40;
inline constexpr std::uint8_t kPacketToLobbyFlag = 0x80;

// The largest custom packet the library sends or accepts, in bytes of the
// caller's data. Larger packets are refused on send and dropped on receipt.
inline constexpr std::size_t kMaxCustomPacketSize = 16 * 1024;

class INetworkPacket {
public:
    virtual ~INetworkPacket() = default;
    virtual const std::uint8_t* GetData() const = 0;
    virtual std::uint32_t GetSize() const = 0;
    virtual std::uint8_t GetChannel() const = 0;
    virtual bool IsFromServer() const = 0;
    virtual bool IsToLobby() const = 0;
    virtual vyx::ZentraID GetSender() const = 0;
};

class NetworkPacket : public INetworkPacket {
public:
    NetworkPacket(std::string data, std::uint8_t flags) : data_(std::move(data)), flags_(flags) {}

    const std::uint8_t* GetData() const override {
        return reinterpret_cast<const std::uint8_t*>(data_.data());
    }
    std::uint32_t GetSize() const override { return static_cast<std::uint32_t>(data_.size()); }
    std::uint8_t GetChannel() const override { return flags_ & kPacketChannelMask; }
    bool IsFromServer() const override { return (flags_ & kPacketFromServerFlag) != 0; }
    bool IsToLobby() const override { return (flags_ & kPacketToLobbyFlag) != 0; }
    vyx::ZentraID GetSender() const override { return sender_; }

    std::uint8_t GetFlags() const { return flags_; }
    bool IsSenderSet() const { return senderSet_; }
    void SetSender(const vyx::ZentraID& sender) {
        sender_ = sender;
        senderSet_ = true;
    }

private:
    std::string data_;
    std::uint8_t flags_;
    vyx::ZentraID sender_;
    bool senderSet_ = false;
};

}  // namespace zentra::peer
