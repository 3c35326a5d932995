// INetworking on the caller's thread, twice: the client instance reads the
// packets sent to this member, the server instance those addressed to the
// lobby. Sending only collects the packet; the next processing call hands an
// instance's batch to the internal thread as one event. A packet that can
// never be sent is refused before its bytes are copied: more than 16 KiB, no
// data for a size, a channel beyond 63, a send type other than 0 and 1, or an
// invalid target throw FacadeInvalidArgumentError; a lobby this member is
// not in is logged and answered with false.
#pragma once

#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "Zentra/IZentra.h"
#include "ZentraPeer/Source/Api/OutgoingPacket.h"

namespace zentra::peer::facade {

class NetworkingFacade : public api::INetworking {
public:
    NetworkingFacade(const std::shared_ptr<FacadeContext>& context, bool isServer);

    bool SendP2PPacket(api::ZentraID targetID, const void* data, uint32_t dataSize,
                       api::P2PSendType sendType, uint8_t channel) override;
    bool PeekP2PPacket(void* dest, uint32_t destSize, uint32_t* outMsgSize,
                       api::ZentraID& outSenderID, uint8_t channel) override;
    bool IsP2PPacketAvailable(uint32_t* outMsgSize, uint8_t channel) override;
    bool ReadP2PPacket(void* dest, uint32_t destSize, uint32_t* outMsgSize,
                       api::ZentraID& outSenderID, uint8_t channel) override;
    void PopP2PPacket(uint8_t channel) override;
    int32_t GetPingWith(api::ZentraID targetID) override;

    // Sends the collected packets as one SendP2PPacketsInternalEvent.
    void SendPendingPackets();

private:
    IncomingPacketQueues& Queues();

    vyx::ContextLogger logger_;
    std::shared_ptr<FacadeContext> context_;
    bool isServer_;
    OutgoingPackets outgoing_;
};

}  // namespace zentra::peer::facade
