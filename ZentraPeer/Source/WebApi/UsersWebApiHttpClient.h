// The client of the users web service: Steam sign-up with a registration
// token, user names, and the signed-in user's data of this game. Each call
// sends one request and returns; the outcome reaches the internal listeners
// of the request kind's type id once, on the internal thread.
//
// The client identifier goes into request paths, so it must be a plain
// segment (letters, digits, "-" and "_"); a request that would carry any
// other identifier is not sent and reports failure at once. The same holds
// for a sign-up whose registration token is empty or holds control
// characters, since the token goes into a header line.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/Properties.h"
#include "ZentraPeer/Source/Backend/Auth/ZentraAuthenticatedHttpClient.h"
#include "ZentraPeer/Source/Backend/Http/HttpClient.h"
#include "ZentraPeer/Source/WebApi/WebApiListeners.h"
#include "ZentraPeer/Source/WebApi/WebApiRequest.h"

namespace zentra::common {

class IUsersWebApiClient {
public:
    virtual ~IUsersWebApiClient() = default;
    virtual void SignUpWithSteamRegistrationToken(
        const std::string& registrationToken, const std::map<std::string, std::string>& fields) = 0;
    virtual void GetUsername(const vyx::UserID& userID) = 0;
    virtual void GetUserData() = 0;
    virtual void SetUserData(const vyx::Properties& data) = 0;
};

class UsersWebApiHttpClient : public IUsersWebApiClient {
public:
    class SignUpWithSteamRegistrationTokenListener;
    class GetUsernameListener;
    class GetUserDataListener;
    class SetUserDataListener;

    UsersWebApiHttpClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          const std::shared_ptr<vyx::IHttpClient>& httpClient,
                          const vyx::ServiceEndpoint& usersEndpoint,
                          const InternalListenerRegistryPtr& registry,
                          const std::shared_ptr<IUserIdentityProvider>& identityProvider,
                          const std::string& clientID);

    void SignUpWithSteamRegistrationToken(
        const std::string& registrationToken,
        const std::map<std::string, std::string>& fields) override;
    void GetUsername(const vyx::UserID& userID) override;
    void GetUserData() override;
    void SetUserData(const vyx::Properties& data) override;

private:
    // "users/<signed-in user>/clients/<client id>/properties".
    std::string UserDataPath() const;
    // Sends, or fails the request at once when the client identifier cannot
    // be a path segment.
    void Send(vyx::HttpRequest& request,
              const std::shared_ptr<vyx::IHttpClient::IResponseListener>& listener,
              bool usesClientId);

    vyx::ContextLogger logger_;
    std::shared_ptr<vyx::IHttpClient> httpClient_;
    vyx::ServiceEndpoint endpoint_;
    InternalListenerRegistryPtr registry_;
    std::shared_ptr<IUserIdentityProvider> identityProvider_;
    std::string clientID_;
};

}  // namespace zentra::common
