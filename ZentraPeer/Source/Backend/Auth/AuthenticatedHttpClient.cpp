/*
 * Wraps an inner IHttpClient with bearer-token authentication. The sign-in calls send token
 * requests, and a TokenListener passes a parsed answer to AcceptToken. Requests that need
 * authentication are sent with the current Authorization header or queued while the token is
 * expired. The state moves among kNotSignedIn, kAuthorized and kExpired: ProcessData marks the
 * token expired once its expiry has passed and starts a refresh if requests wait, and the next
 * ProcessData after a token is accepted sends the queue. Listeners reach the client only through
 * the shared InternalClientProvider, and outcomes are reported to the registry as
 * IAuthInternalListener or IAuthLostInternalListener calls.
 */
#include "ZentraPeer/Source/Backend/Auth/AuthenticatedHttpClient.h"

#include <boost/function.hpp>

#include "VyxUtils/Source/base/Errors.h"
#include "VyxUtils/Source/base/StringFormat.h"

namespace vyx {

namespace {

// Printed in log lines in place of logins and token values.
constexpr const char* kRedacted = "(redacted)";

}  // namespace

// ---- listeners ----

class AuthenticatedHttpClient::CommonListener : public IHttpClient::IResponseListener {
public:
    // unauthorizedCount is how many 401 answers this request has already had in a row.
    CommonListener(const std::shared_ptr<ILoggerRoot>& root,
                   std::shared_ptr<InternalClientProvider> provider,
                   std::shared_ptr<IResponseListener> listener, int unauthorizedCount)
        : logger_("AuthenticatedHttpClient::CommonListener", root),
          provider_(std::move(provider)),
          listener_(std::move(listener)),
          unauthorizedCount_(unauthorizedCount) {}

    void OnResponse(const HttpRequest& request, const HttpResponse& response) override {
        const bool authorized = response.GetStatusCode() != 401;
        logger_.Debug("Received a response to a custom request: authorized=%u",
                      authorized ? 1u : 0u);
        // Requests that need no authentication, and any answer other than 401, go straight to the
        // caller's listener. With no listener the response is dropped.
        if (!request.RequiresAuthentication() || authorized) {
            if (listener_) listener_->OnResponse(request, response);
            return;
        }
        std::shared_ptr<AuthenticatedHttpClient> client = provider_->GetClient();
        if (!client) {
            logger_.Warning("Parent client gone; ignoring the authorization failure");
            return;
        }
        // Trace: a first send has count 0 and its 401 resends with 1, each further 401 adds one,
        // and once count+1 reaches the limit the 401 is handed over.
        if (unauthorizedCount_ + 1 >= kMaxUnauthorizedInARow) {
            // The service keeps refusing this request, whatever the token:
            // hand the refusal over rather than refresh and resend forever.
            logger_.Warning("Giving up on a request refused %d times in a row",
                            unauthorizedCount_ + 1);
            if (listener_) listener_->OnResponse(request, response);
            return;
        }
        // Only a 401 for the header currently in use expires the token. A 401 on a request sent
        // with an older header is just resent, because a newer token has already replaced that
        // header.
        const std::string* header = request.FindHeader("Authorization");
        if (client->state_ == kAuthorized && header != nullptr &&
            *header == client->authorizationHeader_) {
            logger_.Warning(
                "It was current authorization header that failed; invalidating access token");
            client->state_ = kExpired;
        }
        // The request is requeued with a raised count. If the state has just become kExpired and
        // the queue was empty, ScheduleRequest starts the refresh.
        client->ScheduleRequest(request, listener_, unauthorizedCount_ + 1);
    }

    void OnFailure(const HttpRequest& request) override {
        logger_.Error("Got an error on a custom request");
        // Transport failures are passed through without any retry.
        if (listener_) listener_->OnFailure(request);
    }

private:
    ContextLogger logger_;
    std::shared_ptr<InternalClientProvider> provider_;
    std::shared_ptr<IResponseListener> listener_;
    int unauthorizedCount_;
};

class AuthenticatedHttpClient::TokenListener : public IHttpClient::IResponseListener {
public:
    TokenListener(const std::shared_ptr<ILoggerRoot>& root,
                  std::shared_ptr<InternalClientProvider> provider)
        : logger_("AuthenticatedHttpClient::TokenListener", root), provider_(std::move(provider)) {}

    void OnResponse(const HttpRequest& request, const HttpResponse& response) override {
        logger_.Debug("Received a response to token request");
        std::shared_ptr<AuthenticatedHttpClient> client = provider_->GetClient();
        if (!client) {
            logger_.Warning("Parent client gone; ignoring the response");
            return;
        }
        // Each token request gets its own listener, so statusCode_ stays 0 when no response came.
        // OnFailure then reports a connection failure.
        statusCode_ = response.GetStatusCode();
        if (response.IsSuccess()) {
            OnTokenResponse(*client, request, response);
        } else {
            OnErrorResponse(*client, request, response);
        }
    }

    void OnFailure(const HttpRequest&) override {
        logger_.Error("Got an error on token request");
        std::shared_ptr<AuthenticatedHttpClient> client = provider_->GetClient();
        if (!client) {
            logger_.Warning("Parent client gone; ignoring the error");
            return;
        }
        client->NotifyFailure(statusCode_);
    }

protected:
    virtual void OnTokenResponse(AuthenticatedHttpClient& client, const HttpRequest&,
                                 const HttpResponse& response) {
        // Example: a 200 answer with an unreadable body reaches NotifyFailure(200) and is reported
        // with the unspecified reason, unless the client is expired.
        if (!ParseTokenResponse(client, response)) {
            client.NotifyFailure(statusCode_);
            return;
        }
        client.AcceptToken(accessToken_, refreshToken_, lifetime_);
    }

    virtual void OnErrorResponse(AuthenticatedHttpClient& client, const HttpRequest&,
                                 const HttpResponse& response) {
        logger_.Warning("Failed to get token: %s", ErrorResponse(response).ToString().c_str());
        client.NotifyFailure(statusCode_);
    }

    bool ParseTokenResponse(AuthenticatedHttpClient& client, const HttpResponse& response) {
        JsonDocument document(response.GetBody());
        JsonObject root;
        if (!document.GetRoot(root)) {
            logger_.Warning("%s", document.GetError().c_str());
            return false;
        }
        // expires_in is read in seconds.
        uint32_t expiresIn = 0;
        // All three fields are required, and any one missing fails the whole parse.
        if (!root.GetField("access_token", accessToken_, true) ||
            !root.GetField("refresh_token", refreshToken_, true) ||
            !root.GetField("expires_in", expiresIn, true)) {
            logger_.Warning("%s", document.GetError().c_str());
            return false;
        }
        lifetime_ = TimeInterval::FromSeconds(expiresIn);
        // A subclass hook; the base version accepts anything.
        if (!client.ParseAdditionalTokenData(root)) {
            logger_.Warning("%s", document.GetError().c_str());
            return false;
        }
        return true;
    }

    ContextLogger logger_;
    std::shared_ptr<InternalClientProvider> provider_;
    int statusCode_ = 0;
    std::string accessToken_;
    std::string refreshToken_;
    TimeInterval lifetime_;
};

class AuthenticatedHttpClient::SteamTokenListener : public AuthenticatedHttpClient::TokenListener {
public:
    using TokenListener::TokenListener;

protected:
    void OnErrorResponse(AuthenticatedHttpClient& client, const HttpRequest& request,
                         const HttpResponse& response) override {
        // Only 404 gets Steam-specific handling; every other error takes the common path.
        if (statusCode_ != 404) {
            TokenListener::OnErrorResponse(client, request, response);
            return;
        }
        logger_.Warning("Failed to authenticate: Steam account not registered");
        if (!ParseRegistrationToken(response)) {
            client.NotifyFailure(statusCode_);
            return;
        }
        // The lambda captures a local copy, so it does not depend on this listener's member.
        const std::string token = registrationToken_;
        // NotifyFailure is not called on this path, so the client's state is left as it was.
        client.NotifyAuth([token](IAuthInternalListener* listener) {
            listener->OnAuthFailureSteamAccountNotRegistered(token);
        });
    }

private:
    bool ParseRegistrationToken(const HttpResponse& response) {
        JsonDocument document(response.GetBody());
        JsonObject root;
        if (!document.GetRoot(root) ||
            !root.GetField("steam_registration_token", registrationToken_, true)) {
            logger_.Warning("%s", document.GetError().c_str());
            return false;
        }
        return true;
    }

    std::string registrationToken_;
};

// ---- client ----

AuthenticatedHttpClient::AuthenticatedHttpClient(const std::shared_ptr<ILoggerRoot>& loggerRoot,
                                                 IDataProcessorManager* manager,
                                                 const std::string& clientId,
                                                 const std::string& clientSecret,
                                                 const std::shared_ptr<IHttpClient>& inner,
                                                 const ServiceEndpoint& authEndpoint,
                                                 const ListenerRegistryPtr& registry)
    : SelfRegisteringDataProcessor(manager),
      logger_("AuthenticatedHttpClient", loggerRoot),
      clientId_(clientId),
      clientSecret_(clientSecret),
      inner_(inner),
      authEndpoint_(authEndpoint),
      registry_(registry),
      timeProvider_(TimeProvider::GetInstance()) {}

AuthenticatedHttpClient::~AuthenticatedHttpClient() {
    // Listeners still in flight hold only the provider, so invalidating it cuts their way back to
    // this object.
    if (clientProvider_) clientProvider_->Invalidate();
}

bool AuthenticatedHttpClient::ParseAdditionalTokenData(const JsonObject&) {
    return true;
}

void AuthenticatedHttpClient::CreateClientProvider() {
    // weak_from_this yields an empty pointer unless a shared_ptr already owns the object, so this
    // must run after construction. CreateAuthenticatedHttpClient does exactly that.
    clientProvider_ = std::make_shared<InternalClientProvider>(weak_from_this());
}

void AuthenticatedHttpClient::SendRequest(HttpRequest& request,
                                          const std::shared_ptr<IResponseListener>& listener) {
    switch (state_) {
        case kNotSignedIn:
            // Without sign-in, only requests that need no authentication go out, sent unchanged
            // with no header and no CommonListener.
            if (request.RequiresAuthentication()) {
                throw InvalidStateError(
                    "Unable to send a request for which authentication is required while not "
                    "authenticated");
            }
            inner_->SendRequest(request, listener);
            break;
        case kAuthorized:
            SendAuthorizedRequest(request, listener, 0);
            break;
        case kExpired:
            // While expired, requests are queued, and the first one queued starts the refresh.
            ScheduleRequest(request, listener, 0);
            break;
    }
}

void AuthenticatedHttpClient::SendAuthorizedRequest(
    HttpRequest& request, const std::shared_ptr<IResponseListener>& listener,
    int unauthorizedCount) {
    // Replace rather than add, so a resent request carries the newest header instead of the one
    // that failed.
    request.ReplaceHeader("Authorization", authorizationHeader_);
    logger_.Debug("Sending request with authorization header: Bearer %s", kRedacted);
    auto common = std::make_shared<CommonListener>(logger_.GetLoggerRoot(), clientProvider_,
                                                   listener, unauthorizedCount);
    inner_->SendRequest(request, common);
}

void AuthenticatedHttpClient::ScheduleRequest(const HttpRequest& request,
                                              const std::shared_ptr<IResponseListener>& listener,
                                              int unauthorizedCount) {
    logger_.Debug("Scheduling a request for sending later");
    // Before the entry is added, so that a burst starts exactly one refresh.
    if (state_ == kExpired && scheduledRequests_.empty()) RefreshToken();
    scheduledRequests_.push_back({request, listener, unauthorizedCount});
}

void AuthenticatedHttpClient::SendScheduledRequests() {
    logger_.Debug("Sending %d scheduled requests", static_cast<int>(scheduledRequests_.size()));
    // The state is checked before each send, so the loop stops if the client leaves kAuthorized.
    while (!scheduledRequests_.empty() && state_ == kAuthorized) {
        ScheduledRequest entry = std::move(scheduledRequests_.front());
        scheduledRequests_.pop_front();
        SendAuthorizedRequest(entry.request, entry.listener, entry.unauthorizedCount);
    }
}

void AuthenticatedHttpClient::FailScheduledRequests() {
    if (scheduledRequests_.empty()) return;
    logger_.Warning("Failing %d scheduled requests", static_cast<int>(scheduledRequests_.size()));
    std::list<ScheduledRequest> failed;
    // The queue is swapped out before listeners run, so a listener that schedules a new request
    // adds it to an empty queue, not to the list being walked.
    failed.swap(scheduledRequests_);
    for (ScheduledRequest& entry : failed) {
        if (entry.listener) entry.listener->OnFailure(entry.request);
    }
}

TimeInterval AuthenticatedHttpClient::GetQuietTime(TimePoint now) const {
    // Returns zero while requests wait and NothingPending when not authorized. Otherwise it
    // returns the time to expiry: a token expiring in 90 s gives 90 s, and a past expiry gives
    // zero.
    if (!scheduledRequests_.empty()) return TimeInterval();
    if (state_ != kAuthorized) return NothingPending();
    return accessTokenExpiry_ > now ? accessTokenExpiry_ - now : TimeInterval();
}

void AuthenticatedHttpClient::ProcessData() {
    if (state_ != kAuthorized) return;
    const TimePoint now = timeProvider_->GetTime();
    // Strictly later. At exactly the expiry time the token is still used.
    if (now > accessTokenExpiry_) {
        logger_.Debug("Assuming that current access token has expired: now=%s, expires=%s",
                      now.ToIsoString().c_str(), accessTokenExpiry_.ToIsoString().c_str());
        state_ = kExpired;
        // With nothing queued, no refresh is sent now. The next ScheduleRequest starts it.
        if (!scheduledRequests_.empty()) RefreshToken();
        return;
    }
    if (!scheduledRequests_.empty()) SendScheduledRequests();
}

HttpRequest AuthenticatedHttpClient::MakeTokenRequest(const std::string& grantType) const {
    HttpRequest request;
    request.SetVersion(HttpMessage::HTTP_1_1);
    // A GET request whose credentials, grant type and client data travel as query parameters.
    request.SetMethod(HttpRequest::GET);
    request.SetEndpoint(authEndpoint_);
    request.SetPath("token");
    request.GetHeaders().emplace("Accept", "application/json");
    request.GetHeaders().emplace("Content-Type", "application/json");
    request.GetQueryParameters().emplace("client_id", clientId_);
    request.GetQueryParameters().emplace("client_secret", clientSecret_);
    request.GetQueryParameters().emplace("grant_type", grantType);
    return request;
}

void AuthenticatedHttpClient::SendTokenRequest(HttpRequest& request, bool steam) {
    std::shared_ptr<IResponseListener> listener;
    if (steam) {
        listener = std::make_shared<SteamTokenListener>(logger_.GetLoggerRoot(), clientProvider_);
    } else {
        listener = std::make_shared<TokenListener>(logger_.GetLoggerRoot(), clientProvider_);
    }
    inner_->SendRequest(request, listener);
}

void AuthenticatedHttpClient::SignIn(const std::string& username, const std::string& password) {
    logger_.Debug("Performing a sign in request: login=%s", kRedacted);
    // Each sign-in works only from kNotSignedIn, so SignOut must come first.
    if (state_ != kNotSignedIn) throw InvalidStateError("Already signed in");
    HttpRequest request = MakeTokenRequest("password");
    request.GetQueryParameters().emplace("username", username);
    request.GetQueryParameters().emplace("password", password);
    SendTokenRequest(request, false);
}

void AuthenticatedHttpClient::SignInWithSteamTicket(const std::string& ticket) {
    logger_.Debug("Performing a sign in request: steamAppTicket=(%llu bytes)",
                  static_cast<unsigned long long>(ticket.size()));
    if (state_ != kNotSignedIn) throw InvalidStateError("Already signed in");
    HttpRequest request = MakeTokenRequest("steam_ticket");
    request.GetQueryParameters().emplace("steam_ticket", ticket);
    SendTokenRequest(request, true);
}

void AuthenticatedHttpClient::SignInWithRefreshToken(const std::string& refreshToken) {
    logger_.Debug("Performing a sign in request: refreshToken=%s", kRedacted);
    if (state_ != kNotSignedIn) throw InvalidStateError("Already signed in");
    // The state stays kNotSignedIn during this refresh. Success then reports OnAuthSuccess, and
    // failure takes NotifyFailure's sign-in branch.
    refreshToken_ = refreshToken;
    RefreshToken();
}

void AuthenticatedHttpClient::SignIn(const std::list<std::string>& scopes) {
    logger_.Debug("Performing a sign in request: no user");
    if (state_ != kNotSignedIn) throw InvalidStateError("Already signed in");
    HttpRequest request = MakeTokenRequest("client_credentials");
    // Example: scopes {"a","b"} become "a,b". An empty list sends no scope parameter at all.
    if (!scopes.empty()) {
        std::string joined;
        for (const std::string& scope : scopes) {
            if (!joined.empty()) joined += ",";
            joined += scope;
        }
        request.GetQueryParameters().emplace("scope", joined);
    }
    SendTokenRequest(request, false);
}

void AuthenticatedHttpClient::RefreshToken() {
    logger_.Debug("Performing a refresh request: refreshToken=%s", kRedacted);
    HttpRequest request = MakeTokenRequest("refresh_token");
    request.GetQueryParameters().emplace("refresh_token", refreshToken_);
    // This always uses the plain TokenListener, so a 404 on refresh is an ordinary failure.
    SendTokenRequest(request, false);
}

void AuthenticatedHttpClient::SignOut() {
    if (state_ == kNotSignedIn) throw InvalidStateError("Not signed in");
    logger_.Debug("Clearing authentication");
    if (clientProvider_) clientProvider_->Invalidate();
    // A fresh provider means responses to requests made before sign-out find no client.
    CreateClientProvider();
    state_ = kNotSignedIn;
    accessToken_.clear();
    refreshToken_.clear();
    // Requests of the signed-out user must never go out with the next
    // user's token.
    if (!scheduledRequests_.empty()) {
        logger_.Debug("Dropping %d scheduled requests of the signed-out user",
                      static_cast<int>(scheduledRequests_.size()));
        scheduledRequests_.clear();
    }
    registry_->NotifyListeners<IAuthLostInternalListener>(
        boost::function<void(IAuthLostInternalListener*)>(
            [](IAuthLostInternalListener* listener) { listener->OnAuthLost(); }));
}

void AuthenticatedHttpClient::AcceptToken(const std::string& accessToken,
                                          const std::string& refreshToken, TimeInterval lifetime) {
    const TimePoint now = timeProvider_->GetTime();
    accessToken_ = accessToken;
    refreshToken_ = refreshToken;
    // Example: expires_in 3600 received at time T gives an expiry of T+3600 s, after which
    // ProcessData moves the state to kExpired.
    accessTokenExpiry_ = now + lifetime;
    authorizationHeader_ = "Bearer " + accessToken_;
    const State previous = state_;
    state_ = kAuthorized;
    logger_.Debug("Finished authentication: access_token=%s, refresh_token=%s", kRedacted,
                  kRedacted);
    // A refresh coming from kExpired is silent; only the first sign-in reports success.
    if (previous == kNotSignedIn) {
        NotifyAuth([](IAuthInternalListener* listener) { listener->OnAuthSuccess(); });
    }
}

void AuthenticatedHttpClient::NotifyAuth(const std::function<void(IAuthInternalListener*)>& call) {
    registry_->NotifyListeners<IAuthInternalListener>(
        boost::function<void(IAuthInternalListener*)>(call));
}

void AuthenticatedHttpClient::NotifyFailure(int statusCode) {
    // Being expired here means a refresh failed. That is reported as auth lost rather than a
    // sign-in failure, and the state stays kExpired.
    if (state_ == kExpired) {
        logger_.Warning("Failed to refresh authentication");
        registry_->NotifyListeners<IAuthLostInternalListener>(
            boost::function<void(IAuthLostInternalListener*)>(
                [](IAuthLostInternalListener* listener) { listener->OnAuthLost(); }));
        // Nothing would ever send them: the client stays expired.
        FailScheduledRequests();
        return;
    }
    // 0 means no response was seen, as TokenListener passes it on a failure without an answer.
    if (statusCode == 0) {
        logger_.Warning("Failed to authenticate: no response");
        NotifyAuth([](IAuthInternalListener* l) { l->OnAuthFailureConnectionFailure(); });
    } else if (statusCode == 401) {
        logger_.Warning("Failed to authenticate: invalid credentials");
        NotifyAuth([](IAuthInternalListener* l) { l->OnAuthFailureInvalidCredentials(); });
    } else {
        logger_.Warning("Failed to authenticate: responseCode=%u",
                        static_cast<unsigned>(statusCode));
        NotifyAuth([](IAuthInternalListener* l) { l->OnAuthFailureUnspecifiedReason(); });
    }
}

std::shared_ptr<AuthenticatedHttpClient> CreateAuthenticatedHttpClient(
    const std::shared_ptr<ILoggerRoot>& loggerRoot, IDataProcessorManager* manager,
    const std::string& clientId, const std::string& clientSecret,
    const std::shared_ptr<IHttpClient>& inner, const ServiceEndpoint& authEndpoint,
    const AuthenticatedHttpClient::ListenerRegistryPtr& registry) {
    auto client = std::make_shared<AuthenticatedHttpClient>(
        loggerRoot, manager, clientId, clientSecret, inner, authEndpoint, registry);
    // The provider is made after make_shared, because weak_from_this needs shared ownership.
    client->CreateClientProvider();
    return client;
}

}  // namespace vyx
