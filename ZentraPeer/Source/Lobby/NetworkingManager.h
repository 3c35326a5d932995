// The internal side's receiver of everything that arrives unasked from the
// network layer: peer-to-peer packets and lobby messages from the lobbies'
// plug-ins become facade events for the caller, in arrival order; the
// detected NAT type is stored in the peer context, from where the lobby
// create and join operations send it to the multiplayer server. Lives on the
// internal thread for the peer context's whole life.
#pragma once

#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "ZentraPeer/Source/Context/NatDetectionClient.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/P2P/P2PListeners.h"

namespace zentra::peer {

class NetworkingManager
    : public common::InternalSelfRegisteringListener<common::INetworkingClientListener>,
      public common::InternalSelfRegisteringListener<common::IMessagingClientListener>,
      public common::InternalSelfRegisteringListener<common::INatDetectionListener> {
public:
    // Registers for types 19, 23 and 28; the destructor unregisters 28, 23
    // and 19, in that order.
    NetworkingManager(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                      PeerContext* peerContext);
    ~NetworkingManager() override;

    // The packet travels on unchanged, its bytes not copied.
    void OnP2PPacketReceived(const std::shared_ptr<INetworkPacket>& packet) override;
    void OnLobbyMessageReceived(const vyx::LobbyID& lobbyID,
                                const std::shared_ptr<LobbyMessage>& message) override;
    void OnNatDetectionSuccess(std::uint32_t natType) override;
    // The stored NAT type stays as it was.
    void OnNatDetectionFailure() override;

private:
    vyx::ContextLogger logger_;
    PeerContext* peerContext_;
};

}  // namespace zentra::peer
