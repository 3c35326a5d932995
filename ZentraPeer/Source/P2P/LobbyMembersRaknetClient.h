// Carries lobby data (message 136 type 1) and a member's own data (136 type 2)
// directly between the members of one lobby, and hands received data to the
// internal listeners of type 3. Data is taken only from members the server
// listed for the lobby (its members and pending members); data from any other
// GUID is dropped and logged. Internal thread only.
#pragma once

#include <cstddef>
#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "ZentraPeer/Source/P2P/LobbyClientContext.h"
#include "ZentraPeer/Source/P2P/RateLimitedLog.h"
#include "platform/raknet/PluginInterface2.h"

namespace zentra::peer {

// The largest lobby-data or member-data message accepted, in bytes.
inline constexpr std::size_t kMaxPropertiesMessageSize = 64 * 1024;

class ILobbyMembersClient {
public:
    // Lobby data to every entry of the members list, then of the connected
    // members list.
    virtual void BroadcastLobbyProperties() = 0;
    // This peer's own member data to the same entries.
    virtual void BroadcastLobbyMemberProperties() = 0;
    virtual void SendLobbyProperties(const vyx::LobbyMemberID& member) = 0;
    virtual void SendLobbyMemberProperties(const vyx::LobbyMemberID& member) = 0;

protected:
    ~ILobbyMembersClient() = default;
};

class LobbyMembersRaknetClient : public ILobbyMembersClient, public RakNet::PluginInterface2 {
public:
    LobbyMembersRaknetClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                             ILobbyClientContext* lobbyContext);

    void BroadcastLobbyProperties() override;
    void BroadcastLobbyMemberProperties() override;
    void SendLobbyProperties(const vyx::LobbyMemberID& member) override;
    void SendLobbyMemberProperties(const vyx::LobbyMemberID& member) override;

    RakNet::PluginReceiveResult OnReceive(RakNet::Packet* packet) override;

private:
    bool BuildLobbyProperties(std::string& bytes);
    bool BuildOwnMemberProperties(std::string& bytes, const char* operation);
    void Send(const std::string& bytes, const vyx::LobbyMemberID& member);
    // Whether the sender of a packet is a member the server listed.
    bool IsListedMember(const vyx::LobbyMemberID& sender) const;
    void HandleLobbyProperties(RakNet::Packet* packet);
    void HandleMemberProperties(RakNet::Packet* packet);

    vyx::ContextLogger logger_;
    RateLimitedLog badInputLog_;
    ILobbyClientContext* lobbyContext_;
};

}  // namespace zentra::peer
