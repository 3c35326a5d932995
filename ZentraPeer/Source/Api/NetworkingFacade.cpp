/*
 * Implements the caller-side networking interface in two modes chosen by isServer_, which picks
 * the incoming queues read and marks outgoing packets as going through the server. SendP2PPacket
 * validates a packet and only appends it to outgoing_. SendPendingPackets swaps that batch out and
 * posts it as one event. The peek, read and pop calls work on the front packet of one channel's
 * queue. Ping answers come from the context's ping table.
 */
#include "ZentraPeer/Source/Api/NetworkingFacade.h"

#include <algorithm>
#include <cstring>

#include "Zentra/Errors.h"
#include "ZentraPeer/Source/Api/FacadeSupport.h"
#include "ZentraPeer/Source/Api/IdConversion.h"
#include "ZentraPeer/Source/Api/InternalEvents.h"
#include "ZentraPeer/Source/P2P/NetworkPacket.h"

namespace zentra::peer::facade {

NetworkingFacade::NetworkingFacade(const std::shared_ptr<FacadeContext>& context, bool isServer)
    : logger_(isServer ? "ServerNetworkingFacade" : "NetworkingFacade", context->GetLoggerRoot()),
      context_(context),
      isServer_(isServer) {}

// The server instance reads the server queues and the client instance its own, so the two
// instances never share an incoming queue.
IncomingPacketQueues& NetworkingFacade::Queues() {
    return isServer_ ? context_->GetServerIncomingPackets() : context_->GetIncomingPackets();
}

bool NetworkingFacade::SendP2PPacket(api::ZentraID targetID, const void* data, uint32_t dataSize,
                                     api::P2PSendType sendType, uint8_t channel) {
    // What can never be sent is refused before anything is copied.
    if (dataSize > kMaxCustomPacketSize) {
        // Unlike SendLobbyMessage, no NUL is counted, so a packet of exactly kMaxCustomPacketSize
        // bytes passes.
        throw api::FacadeInvalidArgumentError(
            "SendP2PPacket: given packet has %lu bytes, which is more than max packet size (%lu)",
            static_cast<unsigned long>(dataSize), static_cast<unsigned long>(kMaxCustomPacketSize));
    }
    if (data == nullptr && dataSize != 0) {
        throw api::FacadeInvalidArgumentError("SendP2PPacket: no data given for %lu bytes",
                                              static_cast<unsigned long>(dataSize));
    }
    // Sending refuses a channel above the mask, while the read calls mask the channel instead of
    // refusing it.
    if (channel > kPacketChannelMask) {
        throw api::FacadeInvalidArgumentError(
            "SendP2PPacket: channel %u is beyond the last channel (%u)",
            static_cast<unsigned>(channel), static_cast<unsigned>(kPacketChannelMask));
    }
    if (sendType != api::P2P_SEND_UNRELIABLE && sendType != api::P2P_SEND_RELIABLE) {
        throw api::FacadeInvalidArgumentError("SendP2PPacket: unknown send type %u",
                                              static_cast<unsigned>(sendType));
    }
    // A lobby target must be entered, otherwise the call returns false. A user target is converted
    // only so that ToUserID can reject it, and the result is discarded.
    if (targetID.IsLobbyID()) {
        const vyx::LobbyID lobby = ToLobbyID(targetID);
        if (context_->GetEnteredLobbies().count(lobby) == 0) {
            logger_.Warning("SendP2PPacket(%llu): Trying to send to a lobby which we are not in.",
                            static_cast<unsigned long long>(lobby.ToUint64()));
            return false;
        }
    } else {
        ToUserID(targetID);
    }
    auto packet = std::make_shared<OutgoingPacket>();
    packet->recipient = ToInternal(targetID);
    if (data != nullptr) packet->data.assign(static_cast<const char*>(data), dataSize);
    packet->sendType = sendType;
    packet->channel = channel;
    // Set to 1 for the server instance and 0 for the client.
    packet->throughServer = isServer_ ? 1 : 0;
    outgoing_.push_back(std::move(packet));
    return true;
}

bool NetworkingFacade::PeekP2PPacket(void* dest, uint32_t destSize, uint32_t* outMsgSize,
                                     api::ZentraID& outSenderID, uint8_t channel) {
    // Masking maps any channel byte into range; with a mask of 63, channel 65 would read channel
    // 1.
    const std::shared_ptr<NetworkPacket>* front = Queues().Front(channel & kPacketChannelMask);
    if (front == nullptr) return false;
    const std::shared_ptr<NetworkPacket>& packet = *front;
    const uint32_t size = packet->GetSize();
    if (outMsgSize != nullptr) *outMsgSize = size;
    // outMsgSize gets the full size while the copy is cut to destSize, so the caller can detect
    // truncation. The sender is set even when dest is null.
    const uint32_t copied = std::min(size, destSize);
    if (dest != nullptr && copied != 0) std::memcpy(dest, packet->GetData(), copied);
    outSenderID = ToPublic(packet->GetSender());
    return true;
}

bool NetworkingFacade::IsP2PPacketAvailable(uint32_t* outMsgSize, uint8_t channel) {
    const std::shared_ptr<NetworkPacket>* front = Queues().Front(channel & kPacketChannelMask);
    if (front == nullptr) return false;
    if (outMsgSize != nullptr) *outMsgSize = (*front)->GetSize();
    return true;
}

bool NetworkingFacade::ReadP2PPacket(void* dest, uint32_t destSize, uint32_t* outMsgSize,
                                     api::ZentraID& outSenderID, uint8_t channel) {
    // A truncated read still pops the packet, so its uncopied bytes cannot be read afterwards.
    const bool found = PeekP2PPacket(dest, destSize, outMsgSize, outSenderID, channel);
    if (found) PopP2PPacket(channel);
    return found;
}

void NetworkingFacade::PopP2PPacket(uint8_t channel) {
    Queues().PopFront(channel & kPacketChannelMask);
}

// A lobby target is measured as its owner's user. Your own ID gives 0, and a missing lobby, owner
// or ping entry gives -1.
int32_t NetworkingFacade::GetPingWith(api::ZentraID targetID) {
    const vyx::ZentraID target = ToInternal(targetID);
    vyx::UserID user;
    if (target.GetIdType() != vyx::ZentraID::TYPE_LOBBY) {
        user = ToUserID(targetID);
    } else {
        const vyx::LobbyID lobbyId = ToLobbyID(targetID);
        const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(lobbyId);
        if (!lobby) return -1;
        const auto owner = lobby->GetMembers().FindByMemberID(lobby->GetOwner());
        if (owner == lobby->GetMembers().end()) {
            logger_.Error("GetPingWith(%llu): Lobby owner is not in member list",
                          static_cast<unsigned long long>(target.ToUint64()));
            return -1;
        }
        user = owner->GetInfo().GetUserID();
    }
    if (user == context_->GetZentraID()) return 0;
    const auto pings = context_->GetPingTable();
    if (!pings) return -1;
    const auto it = pings->find(user);
    return it == pings->end() ? -1 : static_cast<int32_t>(it->second);
}

void NetworkingFacade::SendPendingPackets() {
    OutgoingPackets taken;
    // Swapping empties outgoing_ before posting, so later sends start a new batch. An empty batch
    // posts no event.
    taken.swap(outgoing_);
    if (taken.empty()) return;
    Post(*context_, std::make_shared<SendP2PPacketsInternalEvent>(taken));
}

}  // namespace zentra::peer::facade
