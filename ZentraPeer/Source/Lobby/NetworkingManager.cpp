/*
 * Forwards what the network layer delivers unasked: incoming peer-to-peer packets and lobby
 * messages become facade events scheduled through the peer context, and a NAT detection result is
 * stored there or, on failure, only logged.
 */
#include "ZentraPeer/Source/Lobby/NetworkingManager.h"

namespace zentra::peer {

NetworkingManager::NetworkingManager(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                     PeerContext* peerContext)
    : InternalSelfRegisteringListener<common::INetworkingClientListener>(
          peerContext->GetListenerRegistrar()),
      InternalSelfRegisteringListener<common::IMessagingClientListener>(
          peerContext->GetListenerRegistrar()),
      InternalSelfRegisteringListener<common::INatDetectionListener>(
          peerContext->GetListenerRegistrar()),
      logger_("NetworkingManager", loggerRoot),
      peerContext_(peerContext) {}

// The bases unregister in reverse order of construction: 28, 23, then 19.
NetworkingManager::~NetworkingManager() = default;

void NetworkingManager::OnP2PPacketReceived(const std::shared_ptr<INetworkPacket>& packet) {
    const auto& factory = peerContext_->GetLobbyFacadeEventFactory();
    // Without a lobby facade event factory, null is passed to ScheduleFacadeEvent in place of an
    // event; the same holds for lobby messages below.
    peerContext_->ScheduleFacadeEvent(factory ? factory->CreateNetworkPacketReceivedEvent(packet)
                                              : nullptr);
}

void NetworkingManager::OnLobbyMessageReceived(const vyx::LobbyID& lobbyID,
                                               const std::shared_ptr<LobbyMessage>& message) {
    const auto& factory = peerContext_->GetLobbyFacadeEventFactory();
    peerContext_->ScheduleFacadeEvent(
        factory ? factory->CreateLobbyMessageReceivedEvent(lobbyID, message) : nullptr);
}

void NetworkingManager::OnNatDetectionSuccess(std::uint32_t natType) {
    logger_.Debug("OnNatDetectionSuccess");
    // Stored in signed form; ZentraLobbyPeer::AttachClients casts it back to unsigned for the
    // plug-ins of each lobby that connects afterwards.
    peerContext_->SetNatType(static_cast<std::int32_t>(natType));
}

void NetworkingManager::OnNatDetectionFailure() {
    logger_.Error("OnNatDetectionFailure");
}

}  // namespace zentra::peer
