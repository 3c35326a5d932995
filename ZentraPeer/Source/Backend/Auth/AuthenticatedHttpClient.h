// The token client: an IHttpClient that lays bearer-token authorisation over
// an inner client. It signs a user (password, refresh token or Steam ticket)
// or a service in against the token service, keeps the access and refresh
// tokens, puts "Authorization: Bearer <token>" on every request once signed
// in, and when the token expires (by its lifetime, or by a 401 on the current
// token) queues requests, refreshes the token and sends them again.
// Sign-in outcomes go to the internal listeners of type 0, the loss of the
// signed-in state to those of type 29.
//
// Bounds: a request refused with 401 three times in a row reaches its caller
// as that 401; a failed refresh fails the requests queued behind it; a
// sign-out drops the signed-out user's queued requests. Tokens, the
// password, the client secret and tickets are never logged in clear.
//
// Everything runs on the internal thread; listeners reach the client only
// through a revocable provider, so a late answer finds no client once it is
// destroyed or signed out.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "ZentraPeer/Source/Backend/Http/HttpClient.h"
#include "ZentraPeer/Source/Backend/Json/Json.h"

namespace vyx {

class IAuthInternalListener : public zentra::common::TypeAwareListener<0> {
public:
    virtual void OnAuthSuccess() = 0;
    virtual void OnAuthFailureConnectionFailure() = 0;
    virtual void OnAuthFailureInvalidCredentials() = 0;
    virtual void OnAuthFailureSteamAccountNotRegistered(const std::string& registrationToken) = 0;
    virtual void OnAuthFailureUnspecifiedReason() = 0;
};

class IAuthLostInternalListener : public zentra::common::TypeAwareListener<29> {
public:
    virtual void OnAuthLost() = 0;
};

class IUserAuthenticatedClient {
public:
    virtual ~IUserAuthenticatedClient() = default;
    virtual void SignIn(const std::string& username, const std::string& password) = 0;
    virtual void SignInWithSteamTicket(const std::string& ticket) = 0;
    virtual void SignInWithRefreshToken(const std::string& refreshToken) = 0;
    virtual void SignOut() = 0;
    virtual const std::string& GetAccessToken() = 0;
    virtual const std::string& GetRefreshToken() = 0;
};

class IServiceAuthenticatedClient {
public:
    virtual ~IServiceAuthenticatedClient() = default;
    virtual void SignIn(const std::list<std::string>& scopes) = 0;
    virtual void SignOut() = 0;
    virtual const std::string& GetAccessToken() = 0;
    virtual const std::string& GetRefreshToken() = 0;
};

class AuthenticatedHttpClient : public SelfRegisteringDataProcessor,
                                public IHttpClient,
                                public IUserAuthenticatedClient,
                                public IServiceAuthenticatedClient,
                                public std::enable_shared_from_this<AuthenticatedHttpClient> {
public:
    enum State : int32_t { kNotSignedIn = 0, kAuthorized = 1, kExpired = 2 };

    // A request refused with 401 this many times in a row goes back to its
    // caller instead of being queued again.
    static constexpr int kMaxUnauthorizedInARow = 3;

    class InternalClientProvider;
    class CommonListener;
    class TokenListener;
    class SteamTokenListener;

    using ListenerRegistryPtr = std::shared_ptr<zentra::common::InternalListenerRegistry>;

    AuthenticatedHttpClient(const std::shared_ptr<ILoggerRoot>& loggerRoot,
                            IDataProcessorManager* manager, const std::string& clientId,
                            const std::string& clientSecret,
                            const std::shared_ptr<IHttpClient>& inner,
                            const ServiceEndpoint& authEndpoint,
                            const ListenerRegistryPtr& registry);
    ~AuthenticatedHttpClient() override;

    // Reads what a subclass needs from an accepted token reply; false
    // refuses the reply.
    virtual bool ParseAdditionalTokenData(const JsonObject& reply);

    void SendRequest(HttpRequest& request,
                     const std::shared_ptr<IResponseListener>& listener) override;

    void SignIn(const std::string& username, const std::string& password) override;
    void SignInWithSteamTicket(const std::string& ticket) override;
    void SignInWithRefreshToken(const std::string& refreshToken) override;
    void SignIn(const std::list<std::string>& scopes) override;
    void SignOut() override;
    const std::string& GetAccessToken() override { return accessToken_; }
    const std::string& GetRefreshToken() override { return refreshToken_; }

    void ProcessData() override;
    // Requests waiting for a token want every pass; a signed-in client wants
    // one when its access token runs out.
    TimeInterval GetQuietTime(TimePoint now) const override;

    // Replaces the provider the listeners use; the factory calls it once the
    // client is under its shared pointer.
    void CreateClientProvider();

    State GetState() const { return state_; }
    TimePoint GetAccessTokenExpiry() const { return accessTokenExpiry_; }
    size_t GetScheduledRequestCount() const { return scheduledRequests_.size(); }

protected:
    ContextLogger& GetLogger() { return logger_; }

private:
    struct ScheduledRequest {
        HttpRequest request;
        std::shared_ptr<IResponseListener> listener;
        int unauthorizedCount = 0;
    };

    void SendAuthorizedRequest(HttpRequest& request,
                               const std::shared_ptr<IResponseListener>& listener,
                               int unauthorizedCount);
    void ScheduleRequest(const HttpRequest& request,
                         const std::shared_ptr<IResponseListener>& listener, int unauthorizedCount);
    void SendScheduledRequests();
    void FailScheduledRequests();
    void RefreshToken();
    HttpRequest MakeTokenRequest(const std::string& grantType) const;
    void SendTokenRequest(HttpRequest& request, bool steam);
    void AcceptToken(const std::string& accessToken, const std::string& refreshToken,
                     TimeInterval lifetime);
    void NotifyFailure(int statusCode);
    void NotifyAuth(const std::function<void(IAuthInternalListener*)>& call);

    ContextLogger logger_;
    std::string clientId_;
    std::string clientSecret_;
    std::shared_ptr<IHttpClient> inner_;
    ServiceEndpoint authEndpoint_;
    ListenerRegistryPtr registry_;
    ITimeProvider* timeProvider_;
    std::list<ScheduledRequest> scheduledRequests_;
    State state_ = kNotSignedIn;
    std::string accessToken_;
    std::string refreshToken_;
    std::string authorizationHeader_;
    TimePoint accessTokenExpiry_;
    std::shared_ptr<InternalClientProvider> clientProvider_;
};

// Reaches the client through a weak reference that a sign-out revokes.
class AuthenticatedHttpClient::InternalClientProvider {
public:
    explicit InternalClientProvider(std::weak_ptr<AuthenticatedHttpClient> client)
        : client_(std::move(client)) {}
    std::shared_ptr<AuthenticatedHttpClient> GetClient() const { return client_.lock(); }
    void Invalidate() { client_.reset(); }

private:
    std::weak_ptr<AuthenticatedHttpClient> client_;
};

std::shared_ptr<AuthenticatedHttpClient> CreateAuthenticatedHttpClient(
    const std::shared_ptr<ILoggerRoot>& loggerRoot, IDataProcessorManager* manager,
    const std::string& clientId, const std::string& clientSecret,
    const std::shared_ptr<IHttpClient>& inner, const ServiceEndpoint& authEndpoint,
    const AuthenticatedHttpClient::ListenerRegistryPtr& registry);

}  // namespace vyx
