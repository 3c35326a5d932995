/*
 * Implements the users web-API client. Each public call builds one request with MakeWebApiRequest
 * and adds a JSON body where one is needed. It then makes a fresh response listener and passes
 * both to Send. Send hands them to the HTTP client, or calls the listener's OnFailure at once when
 * the call uses the client identifier and that identifier is not a plain path segment. Each
 * listener turns an HTTP answer, or its absence, into exactly one success or failure call on its
 * internal interface through Notify. The two user-data calls read the identity provider's current
 * user each time they build their path.
 */
#include "ZentraPeer/Source/WebApi/UsersWebApiHttpClient.h"

#include "ZentraPeer/Source/Backend/Json/Json.h"
#include "ZentraPeer/Source/Backend/Records/LobbyJson.h"

namespace zentra::common {

namespace {

// Serves as the client's logger context and as the prefix of each listener's logger name, e.g.
// "UsersWebApiHttpClient::GetUsernameListener".
const char kClientName[] = "UsersWebApiHttpClient";

std::string ListenerName(const char* listener) {
    return std::string(kClientName) + "::" + listener;
}

}  // namespace

// ---- Listeners ----

class UsersWebApiHttpClient::SignUpWithSteamRegistrationTokenListener
    : public WebApiResponseListener {
public:
    SignUpWithSteamRegistrationTokenListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                                             const InternalListenerRegistryPtr& registry)
        : WebApiResponseListener(ListenerName("SignUpWithSteamRegistrationTokenListener"), root,
                                 registry) {}

    // Three outcomes: status 409 (Conflict) reports success, any success status reports success,
    // and every other status reports failure. The 409 check comes first, so it decides before
    // IsSuccess is asked.
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        // The body is never read.
        if (response.GetStatusCode() == 409) {
            // The account exists already: the sign-up has nothing left to do.
            logger_.Warning("No need to sign up with Steam registration token: already signed up");
            return NotifySuccess();
        }
        if (response.IsSuccess()) {
            logger_.Debug("Succeeded to sign up with Steam registration token");
            return NotifySuccess();
        }
        logger_.Warning("Failed to sign up with Steam registration token");
        NotifyFailure();
    }

    // Takes no response. It runs when none arrived, and SignUpWithSteamRegistrationToken also
    // calls it directly when the token fails IsValidHeaderValue, so internal listeners cannot tell
    // the two cases apart.
    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a sign up with Steam registration token request");
        NotifyFailure();
    }

private:
    // The sign-up outcome carries no data, so both notify helpers pass lambdas that capture
    // nothing.
    void NotifySuccess() {
        Notify<IUsersWebApiSignUpWithSteamListener>(
            [](IUsersWebApiSignUpWithSteamListener* l) { l->OnSignUpWithSteamSuccess(); });
    }
    void NotifyFailure() {
        Notify<IUsersWebApiSignUpWithSteamListener>(
            [](IUsersWebApiSignUpWithSteamListener* l) { l->OnSignUpWithSteamFailure(); });
    }
};

class UsersWebApiHttpClient::GetUsernameListener : public WebApiResponseListener {
public:
    GetUsernameListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                        const InternalListenerRegistryPtr& registry, const vyx::UserID& userID)
        : WebApiResponseListener(ListenerName("GetUsernameListener"), root, registry),
          userID_(userID) {}

    // Reports failure on a non-success status, on a body whose root cannot be read, or when the
    // "username" field cannot be read. Otherwise it reports the name together with the requested
    // user id.
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        const std::string user = userID_.ToString();
        if (!response.IsSuccess()) {
            logger_.Warning("Failed to get username: userID=%s", user.c_str());
            return NotifyFailure();
        }
        vyx::JsonDocument document(response.GetBody());
        vyx::JsonObject root;
        // When GetRoot fails, the short-circuit || skips the field lookup, and either failure
        // takes the same branch.
        if (!document.GetRoot(root) || !root.GetField("username", username_, true)) {
            logger_.Warning("%s", document.GetError().c_str());
            logger_.Warning("Failed to get username: userID=%s", user.c_str());
            return NotifyFailure();
        }
        // The name can be the user's Steam persona name: it is not logged.
        logger_.Info("Succeeded to get username: userID=%s", user.c_str());
        // The fields are copied into locals and the lambda captures those by value, so each
        // notified call gets its own copies and does not read through this listener.
        const vyx::UserID userID = userID_;
        const std::string username = username_;
        Notify<IUsersWebApiGetUsernameListener>(
            [userID, username](IUsersWebApiGetUsernameListener* l) {
                l->OnGetUsernameSuccess(userID, username);
            });
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a get username request: userID=%s",
                      userID_.ToString().c_str());
        NotifyFailure();
    }

private:
    // The failure carries the requested id, so a listener with several lookups pending can tell
    // which one failed.
    void NotifyFailure() {
        const vyx::UserID userID = userID_;
        Notify<IUsersWebApiGetUsernameListener>(
            [userID](IUsersWebApiGetUsernameListener* l) { l->OnGetUsernameFailure(userID); });
    }

    // Set once at construction: the user whose name was asked for. Each GetUsername call makes its
    // own listener, so each listener serves exactly one user id.
    vyx::UserID userID_;
    // Filled by GetField while the body is parsed and only read afterwards.
    std::string username_;
};

class UsersWebApiHttpClient::GetUserDataListener : public WebApiResponseListener {
public:
    GetUserDataListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                        const InternalListenerRegistryPtr& registry)
        : WebApiResponseListener(ListenerName("GetUserDataListener"), root, registry) {}

    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        if (!response.IsSuccess()) {
            logger_.Warning("Failed to get user data");
            return NotifyFailure();
        }
        vyx::JsonDocument document(response.GetBody());
        vyx::JsonObject root;
        // ParseUserDataProperties fills data_ from the root object. A failure of either step leads
        // to the same failure report.
        if (!document.GetRoot(root) || !ParseUserDataProperties(root, data_)) {
            logger_.Warning("%s", document.GetError().c_str());
            logger_.Warning("Failed to get user data");
            return NotifyFailure();
        }
        logger_.Info("Succeeded to get user data");
        // Copied for the same reason as the username: the lambda captures its own Properties by
        // value.
        const vyx::Properties data = data_;
        Notify<IUsersWebApiGetUserDataListener>(
            [data](IUsersWebApiGetUserDataListener* l) { l->OnGetUserDataSuccess(data); });
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a get user data request");
        NotifyFailure();
    }

private:
    void NotifyFailure() {
        Notify<IUsersWebApiGetUserDataListener>(
            [](IUsersWebApiGetUserDataListener* l) { l->OnGetUserDataFailure(); });
    }

    // Holds the parsed user data; it is only read when the success notification is built.
    vyx::Properties data_;
};

class UsersWebApiHttpClient::SetUserDataListener : public WebApiResponseListener {
public:
    SetUserDataListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                        const InternalListenerRegistryPtr& registry)
        : WebApiResponseListener(ListenerName("SetUserDataListener"), root, registry) {}

    // The body of the answer is never read: any success status counts as success.
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        if (response.IsSuccess()) {
            logger_.Info("Succeeded to set user data");
            return Notify<IUsersWebApiSetUserDataListener>(
                [](IUsersWebApiSetUserDataListener* l) { l->OnSetUserDataSuccess(); });
        }
        logger_.Warning("Failed to set user data");
        NotifyFailure();
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a set user data request");
        NotifyFailure();
    }

private:
    void NotifyFailure() {
        Notify<IUsersWebApiSetUserDataListener>(
            [](IUsersWebApiSetUserDataListener* l) { l->OnSetUserDataFailure(); });
    }
};

// ---- Client ----

UsersWebApiHttpClient::UsersWebApiHttpClient(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
    const std::shared_ptr<vyx::IHttpClient>& httpClient, const vyx::ServiceEndpoint& usersEndpoint,
    const InternalListenerRegistryPtr& registry,
    const std::shared_ptr<IUserIdentityProvider>& identityProvider, const std::string& clientID)
    : logger_(kClientName, loggerRoot),
      httpClient_(httpClient),
      endpoint_(usersEndpoint),
      registry_(registry),
      identityProvider_(identityProvider),
      clientID_(clientID) {}

// Each entry of fields becomes one top-level string member of the JSON body. For example, fields
// {"country": "PL"} give the body {"country":"PL"}, and an empty map gives an empty object.
void UsersWebApiHttpClient::SignUpWithSteamRegistrationToken(
    const std::string& registrationToken, const std::map<std::string, std::string>& fields) {
    logger_.Debug("Performing a sign up with registration token request");
    vyx::HttpRequest request = MakeWebApiRequest(vyx::HttpRequest::POST, "users", endpoint_);
    // The request carries its own authorisation instead of a bearer token.
    request.SetRequiresAuthentication(false);
    // The header value is the word "SteamRegistrationToken", one space, then the token unchanged.
    request.ReplaceHeader("Authorization", "SteamRegistrationToken " + registrationToken);
    vyx::JsonBody body;
    vyx::JsonObject root = body.GetRoot();
    for (const auto& [name, value] : fields) {
        root.SetField(name, value);
    }
    body.Write(request.GetBody());
    // The listener is made before the token check so that the rejected path can report through it.
    // An empty token, for instance, calls OnFailure, and internal listeners get
    // OnSignUpWithSteamFailure with no request sent.
    auto listener = std::make_shared<SignUpWithSteamRegistrationTokenListener>(
        logger_.GetLoggerRoot(), registry_);
    // The token comes from the token service's reply: one with a line break
    // in it would add header lines of its own.
    if (!IsValidHeaderValue(registrationToken)) {
        logger_.Error(
            "Not sending the request: the registration token is empty or holds control "
            "characters");
        listener->OnFailure(request);
        return;
    }
    // false: neither the "users" path nor this body holds the client identifier, so Send skips
    // that check.
    Send(request, listener, false);
}

// The path is "users" followed by the requested user id. Only the client identifier gets a segment
// check, and this path does not hold it, so the flag below is false.
void UsersWebApiHttpClient::GetUsername(const vyx::UserID& userID) {
    logger_.Info("Performing a get username request");
    vyx::HttpRequest request = MakeWebApiRequest(
        vyx::HttpRequest::GET,
        vyx::PathJoiner().Append("users").Append(userID.ToString()).ToString(), endpoint_);
    Send(request, std::make_shared<GetUsernameListener>(logger_.GetLoggerRoot(), registry_, userID),
         false);
}

// true: UserDataPath puts clientID_ into the path, so Send must check it first.
void UsersWebApiHttpClient::GetUserData() {
    logger_.Info("Performing a get user data request");
    vyx::HttpRequest request = MakeWebApiRequest(vyx::HttpRequest::GET, UserDataPath(), endpoint_);
    Send(request, std::make_shared<GetUserDataListener>(logger_.GetLoggerRoot(), registry_), true);
}

// Same path as GetUserData, but with POST and a body written by WriteUserDataProperties from data.
void UsersWebApiHttpClient::SetUserData(const vyx::Properties& data) {
    logger_.Info("Performing a set user data request");
    vyx::HttpRequest request = MakeWebApiRequest(vyx::HttpRequest::POST, UserDataPath(), endpoint_);
    vyx::JsonBody body;
    WriteUserDataProperties(data, body.GetRoot());
    body.Write(request.GetBody());
    Send(request, std::make_shared<SetUserDataListener>(logger_.GetLoggerRoot(), registry_), true);
}

// Runs while the request is built, before Send checks the client identifier, so the returned path
// may already hold an identifier that Send then refuses to send.
std::string UsersWebApiHttpClient::UserDataPath() const {
    return vyx::PathJoiner()
        .Append("users")
        .Append(identityProvider_->GetUserID().ToString())
        .Append("clients")
        .Append(clientID_)
        .Append("properties")
        .ToString();
}

// The check runs only when usesClientId is set. A failure is reported through the same listener an
// HTTP error would use, so internal listeners see no difference.
void UsersWebApiHttpClient::Send(
    vyx::HttpRequest& request, const std::shared_ptr<vyx::IHttpClient::IResponseListener>& listener,
    bool usesClientId) {
    // For example, clientID_ "a/b" fails at the '/' and an empty one fails at once. Either way,
    // listener->OnFailure runs and SendRequest is never called.
    if (usesClientId && !IsValidClientIdSegment(clientID_)) {
        logger_.Error(
            "Not sending the request: the client identifier must be letters, digits, '-' and "
            "'_' only");
        listener->OnFailure(request);
        return;
    }
    httpClient_->SendRequest(request, listener);
}

}  // namespace zentra::common
