/*
 * Builds and rebuilds what the internal thread shares. Initialize installs the threaded HTTP
 * client factory before the base initialises, then makes the logger, the internal scheduler and
 * the operation runner. SetEndpointProvider needs that logger, so it must come after Initialize;
 * it rebuilds the token client, the web-service clients and the NAT-detection client on the new
 * provider. Endpoint overrides stored here shape only the providers CreateEndpointProvider builds
 * afterwards.
 */
#include "ZentraPeer/Source/Context/PeerContext.h"

#include "ZentraPeer/Source/Backend/Http/ThreadedHttpClient.h"

namespace zentra::peer {

PeerContext::PeerContext(const std::string& clientId, const std::string& clientSecret)
    : CommonContext(clientId, clientSecret) {
    // The desktop service's address can be moved like the web services'
    // hosts (tests and the loopback services run their own).
    vyx::ServiceEndpoint desktop{false, desktopService_.address.GetHost(),
                                 desktopService_.address.GetPort()};
    // A desktop-service override from the process environment is applied onto the default address
    // before it is stored back.
    common::ApplyEndpointOverride(common::EndpointOverrides::FromEnvironment().desktopService,
                                  desktop);
    desktopService_.address = vyx::SocketAddress(desktop.host, desktop.port);
}

PeerContext::~PeerContext() {
    // Operations first: their steps still reach the clients and the
    // registrar while they are destroyed.
    runner_.reset();
}

void PeerContext::Initialize(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                             bool createHttpClient, uint32_t httpWorkerThreads) {
    // The peer library's one HTTP client is the backend's threaded libcurl
    // client.
    CommonContext::SetHttpClientFactory(&common::CreateThreadedHttpClient);
    CommonContext::Initialize(loggerRoot, createHttpClient, httpWorkerThreads);
    logger_ = std::make_unique<vyx::ContextLogger>("PeerContext", loggerRoot);
    internalScheduler_ = std::make_unique<InternalScheduler>(loggerRoot, this);
    runner_ = std::make_shared<InternalOperationRunner>(GetDataProcessorManager());
    // A re-initialised context forgets any type detected earlier.
    natType_ = kNatTypeUnknown;
}

void PeerContext::SetEndpointProvider(const std::shared_ptr<common::IEndpointProvider>& provider) {
    CommonContext::SetEndpointProvider(provider);
    const std::shared_ptr<vyx::ILoggerRoot>& root = GetLoggerRoot();

    // One token client serves as the authenticated client, the identity provider and the HTTP
    // client of all three web-service clients, so their requests go through it. The provider is
    // dereferenced here, so it must not be null.
    auto authenticated = common::CreateZentraAuthenticatedHttpClient(
        root, GetDataProcessorManager(), GetClientId(), GetClientSecret(), GetHttpClient(),
        provider->GetAuthEndpoint(), GetListenerRegistry());
    userAuthenticatedClient_ = authenticated;
    userIdentityProvider_ = authenticated;
    const std::shared_ptr<vyx::IHttpClient> http = authenticated;

    peerMultiplayerWebApiClient_ = std::make_shared<common::PeerMultiplayerWebApiHttpClient>(
        root, http, provider->GetMultiplayerEndpoint(), GetListenerRegistry());
    usersWebApiClient_ = std::make_shared<common::UsersWebApiHttpClient>(
        root, http, provider->GetUsersEndpoint(), GetListenerRegistry(), userIdentityProvider_,
        GetClientId());
    gameplayWebApiClient_ = std::make_shared<common::GameplayWebApiHttpClient>(
        root, http, provider->GetGameplayEndpoint(), GetListenerRegistry(), userIdentityProvider_,
        GetClientId());

    // The old client is released before the factory runs, so without a factory no client of the
    // earlier provider stays here.
    natDetectionClient_.reset();
    if (natDetectionClientFactory_) {
        natDetectionClient_ =
            natDetectionClientFactory_(root, GetDataProcessorManager(), GetScheduler(),
                                       GetListenerRegistry(), provider->GetNatDetectionEndpoint());
    } else {
        logger_->Warning("No NAT-detection client is available; the NAT type stays unknown");
    }
}

bool PeerContext::ScheduleFacadeEvent(const std::shared_ptr<FacadeEvent>& event) {
    // A null event comes from a caller whose event factory is absent, as GatherPings passes.
    if (!event) {
        logger_->Error("No facade event factory: a result does not reach the caller");
        return false;
    }
    if (facadeScheduler_ == nullptr) {
        logger_->Error("No facade scheduler: %s does not reach the caller",
                       event->GetName().c_str());
        return false;
    }
    facadeScheduler_->Schedule(event);
    return true;
}

std::shared_ptr<common::IEndpointProvider> PeerContext::CreateEndpointProvider(
    EnvironmentType environment) const {
    if (environment == ENVIRONMENT_TYPE_TEST) {
        // Stored overrides take the place of the defaults; without them each provider is built
        // from its own defaults.
        return testOverrides_ ? common::CreateTestEndpointProvider(*testOverrides_)
                              : common::CreateTestEndpointProvider();
    }
    return productionOverrides_ ? common::CreateProductionEndpointProvider(*productionOverrides_)
                                : common::CreateProductionEndpointProvider();
}

void PeerContext::SetEndpointOverrides(const common::EndpointOverrides& production,
                                       const common::EndpointOverrides& test) {
    // Both are stored at once; the installed provider keeps its endpoints until one built
    // afterwards is set.
    productionOverrides_ = production;
    testOverrides_ = test;
}

}  // namespace zentra::peer
