// Speaks the lobby protocol (message 135) between this peer and the
// multiplayer server that hosts the lobby: sends the create and join
// requests, the new-owner vote and the peer-connection reports, and turns the
// server's answers and notifications into calls on the internal listener
// types 15 to 18. Messages are taken only from the connected server's GUID;
// every message is checked (its lobby id, its member lists' size and entries)
// before any listener hears of it. Internal thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "ZentraPeer/Source/P2P/LobbyClientContext.h"
#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraPeer/Source/P2P/RateLimitedLog.h"
#include "platform/raknet/PluginInterface2.h"

namespace zentra::peer {

// Limits on what the server may send: the whole message, and the entries of
// each member list of a join answer (a lobby holds at most 250 members).
inline constexpr std::size_t kMaxServerMessageSize = 64 * 1024;
inline constexpr int kMaxMemberInfosPerList = 256;

class IMultiplayerServerLobbyClient {
public:
    virtual void SendCreateLobbyRequest() = 0;
    virtual void SendJoinLobbyRequest() = 0;
    virtual void SendNewLobbyOwnerVote(const vyx::LobbyMemberID& candidate) = 0;
    // stateChange: 0 established, 1 closed, 2 lost; anything else is logged
    // and not sent.
    virtual void SendReportPeerConnectionStateChange(const vyx::LobbyMemberID& member,
                                                     std::uint32_t stateChange) = 0;

protected:
    ~IMultiplayerServerLobbyClient() = default;
};

class MultiplayerServerLobbyRaknetClient : public IMultiplayerServerLobbyClient,
                                           public RakNet::PluginInterface2 {
public:
    MultiplayerServerLobbyRaknetClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                       const MultiplayerServerID& serverId,
                                       ILobbyClientContext* lobbyContext, std::uint32_t natType);

    void SendCreateLobbyRequest() override;
    void SendJoinLobbyRequest() override;
    void SendNewLobbyOwnerVote(const vyx::LobbyMemberID& candidate) override;
    void SendReportPeerConnectionStateChange(const vyx::LobbyMemberID& member,
                                             std::uint32_t stateChange) override;

    RakNet::PluginReceiveResult OnReceive(RakNet::Packet* packet) override;

private:
    template <class Envelope>
    void Send(const Envelope& envelope);
    // Parses and checks the lobby id; logs and answers false on failure.
    template <class Envelope>
    bool Parse(const char* name, RakNet::Packet* packet, Envelope& envelope);

    void OnCreateLobbyResponse(RakNet::Packet* packet);
    void OnJoinLobbyResponse(RakNet::Packet* packet);
    void OnLobbyEntered(RakNet::Packet* packet);
    void OnMemberJoined(RakNet::Packet* packet);
    void OnMemberLeft(RakNet::Packet* packet);
    void OnNewOwner(RakNet::Packet* packet);

    vyx::ContextLogger logger_;
    RateLimitedLog badInputLog_;
    RakNet::RakNetGUID serverGuid_;
    ILobbyClientContext* lobbyContext_;
    std::uint32_t natType_;
};

}  // namespace zentra::peer
