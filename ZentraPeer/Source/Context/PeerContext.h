// The hub of the internal thread. On top of the common context (client
// credentials, data processors, scheduler, internal listener registry, HTTP
// client, endpoint provider) it owns what the operations and managers share:
// the internal scheduler on which requests arrive, the operation runner, the
// web-service clients and the NAT-detection client of the installed
// environment, the last detected NAT type and the signed-in user's data.
//
// Installing an endpoint provider (a sign-in does it) builds a fresh token
// client, fresh web-service clients and a fresh NAT-detection client on it;
// objects still held by running operations stay alive until they drop them.
//
// Everything here belongs to the internal thread; only the internal
// scheduler (which has its own lock) is reached from the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/CommonContext.h"
#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/InternalOperation.h"
#include "VyxUtils/Source/records/Properties.h"
#include "ZentraPeer/Source/Backend/Auth/ZentraAuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Backend/Endpoints.h"
#include "ZentraPeer/Source/Context/FacadeEventFactory.h"
#include "ZentraPeer/Source/Context/LobbyContextCollection.h"
#include "ZentraPeer/Source/Context/LobbyFacadeEventFactory.h"
#include "ZentraPeer/Source/Context/NatDetectionClient.h"
#include "ZentraPeer/Source/Transport/DesktopServiceClient.h"
#include "ZentraPeer/Source/Transport/SocketAddress.h"
#include "ZentraPeer/Source/Upnp/UpnpClient.h"
#include "ZentraPeer/Source/WebApi/GameplayWebApiHttpClient.h"
#include "ZentraPeer/Source/WebApi/PeerMultiplayerWebApiHttpClient.h"
#include "ZentraPeer/Source/WebApi/UsersWebApiHttpClient.h"

namespace zentra::peer {

// RakNet's NAT type numbering: 5 is "unknown", the type until a detection
// succeeds.
constexpr int32_t kNatTypeUnknown = 5;

// Where the local desktop service listens and how long its client waits for
// it to accept when it has to be started.
struct DesktopServiceSettings {
    vyx::SocketAddress address{"127.0.0.1", 9977};
    std::chrono::milliseconds startWait{3000};
};

class PeerContext : public common::CommonContext {
public:
    PeerContext(const std::string& clientId, const std::string& clientSecret);
    ~PeerContext() override;

    // The base's initialisation (with the library's threaded libcurl client),
    // then the internal scheduler and the operation runner; the NAT type
    // becomes unknown.
    void Initialize(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, bool createHttpClient,
                    uint32_t httpWorkerThreads) override;
    // Stores the provider, then replaces the token client, the three
    // web-service clients and the NAT-detection client with ones built on it.
    void SetEndpointProvider(const std::shared_ptr<common::IEndpointProvider>& provider) override;

    // The endpoint table of an environment: the built-in table with the
    // overrides of that environment (by default those read from the process
    // environment at start).
    std::shared_ptr<common::IEndpointProvider> CreateEndpointProvider(
        EnvironmentType environment) const;
    void SetEndpointOverrides(const common::EndpointOverrides& production,
                              const common::EndpointOverrides& test);

    InternalScheduler* GetInternalScheduler() const { return internalScheduler_.get(); }
    FacadeScheduler* GetFacadeScheduler() const { return facadeScheduler_; }
    void SetFacadeScheduler(FacadeScheduler* scheduler) { facadeScheduler_ = scheduler; }
    std::shared_ptr<InternalOperationRunner> GetOperationRunner() const { return runner_; }
    // Hands the event to the caller's side; false, with an error logged, when
    // there is no event or no facade scheduler to take it.
    bool ScheduleFacadeEvent(const std::shared_ptr<FacadeEvent>& event);

    std::shared_ptr<vyx::IUserAuthenticatedClient> GetUserAuthenticatedClient() const {
        return userAuthenticatedClient_;
    }
    std::shared_ptr<common::IUserIdentityProvider> GetUserIdentityProvider() const {
        return userIdentityProvider_;
    }
    std::shared_ptr<common::IPeerMultiplayerWebApiClient> GetPeerMultiplayerWebApiClient() const {
        return peerMultiplayerWebApiClient_;
    }
    // Replaces the lobby web-service client until the next SetEndpointProvider
    // (a lobby service reached without the token client, as in tests).
    void SetPeerMultiplayerWebApiClient(
        const std::shared_ptr<common::IPeerMultiplayerWebApiClient>& client) {
        peerMultiplayerWebApiClient_ = client;
    }
    std::shared_ptr<common::IUsersWebApiClient> GetUsersWebApiClient() const {
        return usersWebApiClient_;
    }
    std::shared_ptr<common::IGameplayWebApiClient> GetGameplayWebApiClient() const {
        return gameplayWebApiClient_;
    }
    std::shared_ptr<INatDetectionClient> GetNatDetectionClient() const {
        return natDetectionClient_;
    }

    // The UPnP client that lobby peers use to map their port; none unless
    // whoever assembles the library sets one.
    std::shared_ptr<IUpnpClient> GetUpnpClient() const { return upnpClient_; }
    void SetUpnpClient(const std::shared_ptr<IUpnpClient>& client) { upnpClient_ = client; }

    int32_t GetNatType() const { return natType_; }
    void SetNatType(int32_t natType) { natType_ = natType; }

    const vyx::Properties& GetUserData() const { return userData_; }
    vyx::Properties& GetUserData() { return userData_; }
    void SetUserData(const vyx::Properties& userData) { userData_ = userData; }

    // Builds the NAT-detection client at each SetEndpointProvider; without a
    // factory no client is built and the NAT type stays unknown.
    void SetNatDetectionClientFactory(NatDetectionClientFactory factory) {
        natDetectionClientFactory_ = std::move(factory);
    }
    // Builds the facade events of sign-in and user-data results.
    const std::shared_ptr<IFacadeEventFactory>& GetFacadeEventFactory() const {
        return facadeEventFactory_;
    }
    void SetFacadeEventFactory(const std::shared_ptr<IFacadeEventFactory>& factory) {
        facadeEventFactory_ = factory;
    }

    const DesktopServiceSettings& GetDesktopServiceSettings() const { return desktopService_; }
    void SetDesktopServiceSettings(const DesktopServiceSettings& settings) {
        desktopService_ = settings;
    }

    // The lobby contexts, set by whoever assembles the library (the lobby
    // layer's collection); empty until then.
    std::shared_ptr<ILobbyContextCollection> GetLobbyContexts() const { return lobbyContexts_; }
    void SetLobbyContexts(const std::shared_ptr<ILobbyContextCollection>& contexts) {
        lobbyContexts_ = contexts;
    }
    // Builds the facade events of lobby results and lobby traffic.
    const std::shared_ptr<ILobbyFacadeEventFactory>& GetLobbyFacadeEventFactory() const {
        return lobbyFacadeEventFactory_;
    }
    void SetLobbyFacadeEventFactory(const std::shared_ptr<ILobbyFacadeEventFactory>& factory) {
        lobbyFacadeEventFactory_ = factory;
    }

    // The internal thread's stop hook: no lobby counts as entered any more.
    void ClearLobbyEnteredFlags() {
        if (lobbyContexts_) lobbyContexts_->ClearEnteredFlags();
    }

private:
    std::unique_ptr<vyx::ContextLogger> logger_;
    // Released in the reverse of this order.
    std::unique_ptr<InternalScheduler> internalScheduler_;
    FacadeScheduler* facadeScheduler_ = nullptr;
    std::shared_ptr<vyx::IUserAuthenticatedClient> userAuthenticatedClient_;
    std::shared_ptr<common::IUserIdentityProvider> userIdentityProvider_;
    std::shared_ptr<common::IPeerMultiplayerWebApiClient> peerMultiplayerWebApiClient_;
    std::shared_ptr<common::IUsersWebApiClient> usersWebApiClient_;
    std::shared_ptr<common::IGameplayWebApiClient> gameplayWebApiClient_;
    std::shared_ptr<IUpnpClient> upnpClient_;
    // Released before the UPnP client: a lobby peer removes its port mapping
    // when it goes.
    std::shared_ptr<ILobbyContextCollection> lobbyContexts_;
    std::shared_ptr<InternalOperationRunner> runner_;
    std::shared_ptr<INatDetectionClient> natDetectionClient_;
    int32_t natType_ = kNatTypeUnknown;
    vyx::Properties userData_;

    NatDetectionClientFactory natDetectionClientFactory_;
    std::shared_ptr<IFacadeEventFactory> facadeEventFactory_;
    std::shared_ptr<ILobbyFacadeEventFactory> lobbyFacadeEventFactory_;
    DesktopServiceSettings desktopService_;
    std::optional<common::EndpointOverrides> productionOverrides_;
    std::optional<common::EndpointOverrides> testOverrides_;
};

}  // namespace zentra::peer
