// The client of the multiplayer web service: servers, lobbies, matchmaking,
// lobby members and their properties. Each call sends one request through the
// authenticated HTTP client and returns; the outcome reaches the internal
// listeners of the request kind's type id once, on the internal thread.
#pragma once

#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/Properties.h"
#include "ZentraPeer/Source/Backend/Http/HttpClient.h"
#include "ZentraPeer/Source/Backend/Records/LobbyFilter.h"
#include "ZentraPeer/Source/WebApi/WebApiListeners.h"
#include "ZentraPeer/Source/WebApi/WebApiRequest.h"

namespace zentra::common {

// Abstract interface of the multiplayer calls. Every method returns void, so a caller learns the
// outcome only through the internal listener interfaces in WebApiListeners.h, never from a return
// value.
class IPeerMultiplayerWebApiClient {
public:
    virtual ~IPeerMultiplayerWebApiClient() = default;
    virtual void GetServerList() = 0;
    virtual void GetLobbyList(const LobbyFilterSet& filters) = 0;
    virtual void GetLobby(const vyx::LobbyID& lobbyID) = 0;
    virtual void JoinLobby(const vyx::LobbyID& lobbyID) = 0;
    // The lobby type is a plain number here, not the public LobbyType enumeration.
    virtual void CreateLobby(uint32_t lobbyType, uint32_t maxMemberCount) = 0;
    virtual void SetLobbyProperties(const vyx::LobbyID& lobbyID,
                                    const vyx::Properties& properties) = 0;
    // Takes both identifiers, the same pair that OnJoinLobbySuccess reports.
    virtual void SetLobbyMemberProperties(const vyx::LobbyID& lobbyID,
                                          const vyx::LobbyMemberID& memberID,
                                          const vyx::Properties& properties) = 0;
};

// The nested listener classes are public names but are only declared in this header. Code that
// sees just this header cannot construct them.
class PeerMultiplayerWebApiHttpClient : public IPeerMultiplayerWebApiClient {
public:
    class GetServerListListener;
    class GetLobbyListListener;
    class GetLobbyListener;
    class JoinLobbyListener;
    class CreateLobbyListener;
    class SetLobbyPropertiesListener;
    class SetLobbyMemberPropertiesListener;

    PeerMultiplayerWebApiHttpClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                    const std::shared_ptr<vyx::IHttpClient>& httpClient,
                                    const vyx::ServiceEndpoint& endpoint,
                                    const InternalListenerRegistryPtr& registry);

    void GetServerList() override;
    void GetLobbyList(const LobbyFilterSet& filters) override;
    void GetLobby(const vyx::LobbyID& lobbyID) override;
    void JoinLobby(const vyx::LobbyID& lobbyID) override;
    void CreateLobby(uint32_t lobbyType, uint32_t maxMemberCount) override;
    void SetLobbyProperties(const vyx::LobbyID& lobbyID,
                            const vyx::Properties& properties) override;
    void SetLobbyMemberProperties(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& memberID,
                                  const vyx::Properties& properties) override;

private:
    // Unlike UsersWebApiHttpClient::Send, this Send takes no flag for a client identifier check.
    void Send(vyx::HttpRequest& request,
              const std::shared_ptr<vyx::IHttpClient::IResponseListener>& listener);

    vyx::ContextLogger logger_;
    // Shared ownership keeps the HTTP client alive for as long as this client exists.
    std::shared_ptr<vyx::IHttpClient> httpClient_;
    vyx::ServiceEndpoint endpoint_;
    // A WebApiResponseListener built with this pointer keeps its own copy, so the registry stays
    // alive while that listener does.
    InternalListenerRegistryPtr registry_;
};

}  // namespace zentra::common
