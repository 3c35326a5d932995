// Carries lobby (chat) messages between the members of one lobby as message
// 136 type 4, and hands received ones to the internal listeners of type 23.
// The sender is known only by the RakNet GUID of the packet: a message from a
// GUID that is no member of the lobby is dropped and logged. Internal thread
// only.
#pragma once

#include <cstddef>
#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "ZentraPeer/Source/P2P/LobbyClientContext.h"
#include "ZentraPeer/Source/P2P/LobbyMessage.h"
#include "ZentraPeer/Source/P2P/RateLimitedLog.h"
#include "platform/raknet/PluginInterface2.h"

namespace zentra::peer {

// The longest lobby message text accepted on receipt, in bytes.
inline constexpr std::size_t kMaxLobbyMessageSize = 64 * 1024;

class IMessagingClient {
public:
    virtual ~IMessagingClient() = default;
    // Sends the text to every member of the lobby record's member list.
    virtual void SendLobbyMessage(const std::shared_ptr<LobbyMessage>& message) = 0;
};

class RaknetMessagingClient : public IMessagingClient, public RakNet::PluginInterface2 {
public:
    RaknetMessagingClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          ILobbyClientContext* lobbyContext);

    void SendLobbyMessage(const std::shared_ptr<LobbyMessage>& message) override;
    RakNet::PluginReceiveResult OnReceive(RakNet::Packet* packet) override;

private:
    void HandleLobbyMessage(RakNet::Packet* packet);

    vyx::ContextLogger logger_;
    RateLimitedLog badInputLog_;
    ILobbyClientContext* lobbyContext_;
};

}  // namespace zentra::peer
