/*
 * Sends the peer multiplayer web service's requests: the server list, a filtered lobby list, one
 * lobby, joining a lobby, creating one, and setting lobby or member properties. Each public method
 * logs, builds a request from the stored endpoint with MakeWebApiRequest, writes any JSON body
 * into it, and passes it to Send together with a new listener made for that one request. Each
 * listener turns the HTTP outcome, either a response or a transport failure, into exactly one
 * success or failure call on its interface type through Notify. Listeners for a known lobby or
 * member keep those identifiers, so even a failure with no usable body can name what it was about.
 */
#include "ZentraPeer/Source/WebApi/PeerMultiplayerWebApiHttpClient.h"

#include <list>
#include <string>
#include <vector>

#include "ZentraPeer/Source/Backend/Json/Json.h"
#include "ZentraPeer/Source/Backend/Records/LobbyJson.h"

namespace zentra::common {

namespace {

// Serves as the logger context of the client and as the prefix of every listener's logger name.
const char kClientName[] = "PeerMultiplayerWebApiHttpClient";

// Builds a listener's logger name, for example ListenerName("GetLobbyListener") gives
// "PeerMultiplayerWebApiHttpClient::GetLobbyListener".
std::string ListenerName(const char* listener) {
    return std::string(kClientName) + "::" + listener;
}

}  // namespace

// ---- Listeners ----

class PeerMultiplayerWebApiHttpClient::GetServerListListener : public WebApiResponseListener {
public:
    // Made fresh for each request, so no state carries over between server list requests.
    GetServerListListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                          const InternalListenerRegistryPtr& registry)
        : WebApiResponseListener(ListenerName("GetServerListListener"), root, registry) {}

    // A non-success status fails before the body is read. A success needs a root object whose
    // "items" array parses as a server list; any of the three steps failing gives the same failure
    // call, and the short-circuit stops at the first one that fails.
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        if (!response.IsSuccess()) {
            logger_.Warning("Failed to get server list");
            return NotifyFailure();
        }
        vyx::JsonDocument document(response.GetBody());
        vyx::JsonObject root;
        vyx::JsonArray items;
        std::list<vyx::NetworkAddress> servers;
        if (!document.GetRoot(root) || !root.GetField("items", items, true) ||
            !ParseServerList(items, servers)) {
            logger_.Warning("%s", document.GetError().c_str());
            logger_.Warning("Failed to get server list: invalid data");
            return NotifyFailure();
        }
        // The size is cast to unsigned long long so that it matches the %llu format whatever the
        // width of size_t.
        logger_.Info("Succeeded to get server list. Servers count = %llu",
                     static_cast<unsigned long long>(servers.size()));
        // The lambda captures the list by value, so the callback holds its own copy that does not
        // depend on this function's frame.
        Notify<IPeerMultiplayerWebApiServerListListener>(
            [servers](IPeerMultiplayerWebApiServerListListener* l) {
                l->OnGetServerListSuccess(servers);
            });
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a get server list request");
        NotifyFailure();
    }

private:
    // Shared by bad status, bad data and transport failure, so the receiving listener cannot tell
    // these three cases apart.
    void NotifyFailure() {
        Notify<IPeerMultiplayerWebApiServerListListener>(
            [](IPeerMultiplayerWebApiServerListListener* l) { l->OnGetServerListFailure(); });
    }
};

class PeerMultiplayerWebApiHttpClient::GetLobbyListListener : public WebApiResponseListener {
public:
    GetLobbyListListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                         const InternalListenerRegistryPtr& registry)
        : WebApiResponseListener(ListenerName("GetLobbyListListener"), root, registry) {}

    // Follows the same steps as the server list listener, but fills a vector of shared lobby
    // pointers from the "items" array.
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        if (!response.IsSuccess()) {
            logger_.Warning("Failed to get lobby list: invalid status");
            return NotifyFailure();
        }
        vyx::JsonDocument document(response.GetBody());
        vyx::JsonObject root;
        vyx::JsonArray items;
        std::vector<std::shared_ptr<vyx::Lobby>> lobbies;
        if (!document.GetRoot(root) || !root.GetField("items", items, true) ||
            !ParseLobbyList(items, lobbies)) {
            logger_.Warning("%s", document.GetError().c_str());
            logger_.Warning("Failed to get lobby list: invalid data");
            return NotifyFailure();
        }
        logger_.Info("Succeeded to get lobby list. Count = %llu",
                     static_cast<unsigned long long>(lobbies.size()));
        // Capturing the vector by copy copies only the pointers, so every receiver shares the same
        // lobby objects.
        Notify<IPeerMultiplayerWebApiLobbyListListener>(
            [lobbies](IPeerMultiplayerWebApiLobbyListListener* l) {
                l->OnGetLobbyListSuccess(lobbies);
            });
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a get lobby list request");
        NotifyFailure();
    }

private:
    void NotifyFailure() {
        Notify<IPeerMultiplayerWebApiLobbyListListener>(
            [](IPeerMultiplayerWebApiLobbyListListener* l) { l->OnGetLobbyListFailure(); });
    }
};

// Keeps the requested lobby ID, both to check the returned record against it and to name the lobby
// in the failure call.
class PeerMultiplayerWebApiHttpClient::GetLobbyListener : public WebApiResponseListener {
public:
    GetLobbyListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                     const InternalListenerRegistryPtr& registry, const vyx::LobbyID& lobbyID)
        : WebApiResponseListener(ListenerName("GetLobbyListener"), root, registry),
          lobbyID_(lobbyID) {}

    // Parses the whole root object as one lobby into a newly allocated Lobby, which is then shared
    // with the receivers on success.
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        if (!response.IsSuccess()) {
            logger_.Warning("Failed to get lobby");
            return NotifyFailure();
        }
        vyx::JsonDocument document(response.GetBody());
        vyx::JsonObject root;
        auto lobby = std::make_shared<vyx::Lobby>();
        if (!document.GetRoot(root) || !ParseLobby(root, *lobby, false)) {
            logger_.Warning("%s", document.GetError().c_str());
            logger_.Warning("Failed to parse response to the get lobby request");
            return NotifyFailure();
        }
        // Another lobby's record answers nothing asked: taken, it would
        // replace what is known of that lobby and leave this request open.
        if (lobby->GetLobbyID() != lobbyID_) {
            logger_.Warning(
                "Failed to parse response to the get lobby request: it is lobby %s's record",
                lobby->GetLobbyID().ToString().c_str());
            return NotifyFailure();
        }
        logger_.Info("Succeeded to get lobby. LobbyID = %s",
                     lobby->GetLobbyID().ToString().c_str());
        // Reached only when the record parsed and its ID equals the requested one, so the success
        // always concerns the lobby that was asked for.
        Notify<IPeerMultiplayerWebApiLobbyDataListener>(
            [lobby](IPeerMultiplayerWebApiLobbyDataListener* l) { l->OnGetLobbySuccess(lobby); });
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a get lobby request");
        NotifyFailure();
    }

private:
    // The ID is copied into a local first, so the lambda captures the value itself and not this.
    void NotifyFailure() {
        const vyx::LobbyID lobbyID = lobbyID_;
        Notify<IPeerMultiplayerWebApiLobbyDataListener>(
            [lobbyID](IPeerMultiplayerWebApiLobbyDataListener* l) {
                l->OnGetLobbyFailure(lobbyID);
            });
    }

    vyx::LobbyID lobbyID_;
};

// Keeps the lobby ID because the response body describes only the new member, not the lobby.
class PeerMultiplayerWebApiHttpClient::JoinLobbyListener : public WebApiResponseListener {
public:
    JoinLobbyListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                      const InternalListenerRegistryPtr& registry, const vyx::LobbyID& lobbyID)
        : WebApiResponseListener(ListenerName("JoinLobbyListener"), root, registry),
          lobbyID_(lobbyID) {}

    // The 404 and 409 statuses are tested before IsSuccess so that they get their own reasons; for
    // example 409 gives kLobbyJoinFull, while some other failing status such as 500 gives
    // kLobbyJoinOtherFailure.
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        const int status = response.GetStatusCode();
        if (status == 404) {
            logger_.Warning("Failed to join lobby: lobby not found");
            return NotifyFailure(kLobbyJoinNotFound);
        }
        if (status == 409) {
            logger_.Warning("Failed to join lobby: lobby is full");
            return NotifyFailure(kLobbyJoinFull);
        }
        if (!response.IsSuccess()) {
            logger_.Warning("Failed to join lobby: response code= %d", status);
            return NotifyFailure(kLobbyJoinOtherFailure);
        }
        // The body is the new member.
        vyx::JsonDocument document(response.GetBody());
        vyx::JsonObject root;
        vyx::LobbyMember member;
        // A successful status whose body does not parse as a member is still reported as a
        // failure, with the generic reason.
        if (!document.GetRoot(root) || !ParseLobbyMember(root, member)) {
            logger_.Warning("%s", document.GetError().c_str());
            logger_.Warning("Failed to parse response to the join lobby request");
            return NotifyFailure(kLobbyJoinOtherFailure);
        }
        // The reported lobby is the one requested, while the member ID is the only value taken
        // from the body.
        const vyx::LobbyID lobbyID = lobbyID_;
        const vyx::LobbyMemberID memberID = member.GetInfo().GetMemberID();
        logger_.Info("Succeeded to join lobby. LobbyID=%s, LobbyMemberID=%s",
                     lobbyID.ToString().c_str(), memberID.ToString().c_str());
        Notify<IPeerMultiplayerWebApiLobbyJoinListener>(
            [lobbyID, memberID](IPeerMultiplayerWebApiLobbyJoinListener* l) {
                l->OnJoinLobbySuccess(lobbyID, memberID);
            });
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a join lobby request");
        NotifyFailure(kLobbyJoinOtherFailure);
    }

private:
    // Passes the lobby ID together with the reason, so a receiver can tell which of several
    // pending joins failed.
    void NotifyFailure(LobbyJoinFailureReason reason) {
        const vyx::LobbyID lobbyID = lobbyID_;
        Notify<IPeerMultiplayerWebApiLobbyJoinListener>(
            [lobbyID, reason](IPeerMultiplayerWebApiLobbyJoinListener* l) {
                l->OnJoinLobbyFailure(lobbyID, reason);
            });
    }

    vyx::LobbyID lobbyID_;
};

// Holds no lobby ID, because the ID exists only once the service answers; a failure therefore
// names no lobby.
class PeerMultiplayerWebApiHttpClient::CreateLobbyListener : public WebApiResponseListener {
public:
    CreateLobbyListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                        const InternalListenerRegistryPtr& registry)
        : WebApiResponseListener(ListenerName("CreateLobbyListener"), root, registry) {}

    // Unlike GetLobbyListener, it does no ID check, because whatever lobby the service returns is
    // the one that was created.
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        if (!response.IsSuccess()) {
            logger_.Warning("Failed to create lobby");
            return NotifyFailure();
        }
        vyx::JsonDocument document(response.GetBody());
        vyx::JsonObject root;
        auto lobby = std::make_shared<vyx::Lobby>();
        if (!document.GetRoot(root) || !ParseLobby(root, *lobby, false)) {
            logger_.Warning("%s", document.GetError().c_str());
            logger_.Warning("Failed to parse response to the create lobby request");
            return NotifyFailure();
        }
        logger_.Info("Succeeded to create lobby. LobbyID = %s",
                     lobby->GetLobbyID().ToString().c_str());
        Notify<IPeerMultiplayerWebApiLobbyCreateListener>(
            [lobby](IPeerMultiplayerWebApiLobbyCreateListener* l) {
                l->OnCreateLobbySuccess(lobby);
            });
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a create lobby request");
        NotifyFailure();
    }

private:
    void NotifyFailure() {
        Notify<IPeerMultiplayerWebApiLobbyCreateListener>(
            [](IPeerMultiplayerWebApiLobbyCreateListener* l) { l->OnCreateLobbyFailure(); });
    }
};

class PeerMultiplayerWebApiHttpClient::SetLobbyPropertiesListener : public WebApiResponseListener {
public:
    SetLobbyPropertiesListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                               const InternalListenerRegistryPtr& registry,
                               const vyx::LobbyID& lobbyID)
        : WebApiResponseListener(ListenerName("SetLobbyPropertiesListener"), root, registry),
          lobbyID_(lobbyID) {}

    // Success rests on the status alone, and the body is never read; the lobby ID that is reported
    // is the one that was requested.
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        const vyx::LobbyID lobbyID = lobbyID_;
        if (!response.IsSuccess()) {
            logger_.Warning("Failed to set lobby properties. LobbyID=%s",
                            lobbyID.ToString().c_str());
            return NotifyFailure();
        }
        logger_.Info("Succeeded to set lobby properties. LobbyID=%s", lobbyID.ToString().c_str());
        Notify<IPeerMultiplayerWebApiLobbyPropertiesListener>(
            [lobbyID](IPeerMultiplayerWebApiLobbyPropertiesListener* l) {
                l->OnSetLobbyPropertiesSuccess(lobbyID);
            });
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a set lobby properties request");
        NotifyFailure();
    }

private:
    void NotifyFailure() {
        const vyx::LobbyID lobbyID = lobbyID_;
        Notify<IPeerMultiplayerWebApiLobbyPropertiesListener>(
            [lobbyID](IPeerMultiplayerWebApiLobbyPropertiesListener* l) {
                l->OnSetLobbyPropertiesFailure(lobbyID);
            });
    }

    vyx::LobbyID lobbyID_;
};

// Keeps both IDs because the request names a member within a lobby, and both calls report the
// pair.
class PeerMultiplayerWebApiHttpClient::SetLobbyMemberPropertiesListener
    : public WebApiResponseListener {
public:
    SetLobbyMemberPropertiesListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                                     const InternalListenerRegistryPtr& registry,
                                     const vyx::LobbyID& lobbyID,
                                     const vyx::LobbyMemberID& memberID)
        : WebApiResponseListener(ListenerName("SetLobbyMemberPropertiesListener"), root, registry),
          lobbyID_(lobbyID),
          memberID_(memberID) {}

    // As with the lobby properties listener, only the status decides the outcome, and both IDs
    // come from the request.
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        const vyx::LobbyID lobbyID = lobbyID_;
        const vyx::LobbyMemberID memberID = memberID_;
        if (!response.IsSuccess()) {
            logger_.Warning("Failed to set lobby member properties. LobbyID=%s LobbyMemberID=%s",
                            lobbyID.ToString().c_str(), memberID.ToString().c_str());
            return NotifyFailure();
        }
        logger_.Info("Succeeded to set lobby member properties. LobbyID=%s LobbyMemberID=%s",
                     lobbyID.ToString().c_str(), memberID.ToString().c_str());
        Notify<IPeerMultiplayerWebApiLobbyMemberPropertiesListener>(
            [lobbyID, memberID](IPeerMultiplayerWebApiLobbyMemberPropertiesListener* l) {
                l->OnSetLobbyMemberPropertiesSuccess(lobbyID, memberID);
            });
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a set lobby member properties request");
        NotifyFailure();
    }

private:
    void NotifyFailure() {
        const vyx::LobbyID lobbyID = lobbyID_;
        const vyx::LobbyMemberID memberID = memberID_;
        Notify<IPeerMultiplayerWebApiLobbyMemberPropertiesListener>(
            [lobbyID, memberID](IPeerMultiplayerWebApiLobbyMemberPropertiesListener* l) {
                l->OnSetLobbyMemberPropertiesFailure(lobbyID, memberID);
            });
    }

    vyx::LobbyID lobbyID_;
    vyx::LobbyMemberID memberID_;
};

// ---- Client ----

PeerMultiplayerWebApiHttpClient::PeerMultiplayerWebApiHttpClient(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
    const std::shared_ptr<vyx::IHttpClient>& httpClient, const vyx::ServiceEndpoint& endpoint,
    const InternalListenerRegistryPtr& registry)
    : logger_(kClientName, loggerRoot),
      httpClient_(httpClient),
      endpoint_(endpoint),
      registry_(registry) {}

// A GET to "servers" with no body.
void PeerMultiplayerWebApiHttpClient::GetServerList() {
    logger_.Info("Performing a get server list request");
    vyx::HttpRequest request = MakeWebApiRequest(vyx::HttpRequest::GET, "servers", endpoint_);
    Send(request, std::make_shared<GetServerListListener>(logger_.GetLoggerRoot(), registry_));
}

// A POST to "lobbies/matchmaking" whose body has the filters written into a "filters" array.
void PeerMultiplayerWebApiHttpClient::GetLobbyList(const LobbyFilterSet& filters) {
    logger_.Info("Performing a get lobby list request");
    vyx::HttpRequest request = MakeWebApiRequest(
        vyx::HttpRequest::POST,
        vyx::PathJoiner().Append("lobbies").Append("matchmaking").ToString(), endpoint_);
    vyx::JsonBody body;
    WriteLobbyFilters(filters, body.GetRoot().AddArray("filters"));
    // The body must be written into the request before Send, because Send forwards the request
    // exactly as it stands.
    body.Write(request.GetBody());
    Send(request, std::make_shared<GetLobbyListListener>(logger_.GetLoggerRoot(), registry_));
}

// The lobby's string form becomes the second path segment, giving "lobbies/<lobby>".
void PeerMultiplayerWebApiHttpClient::GetLobby(const vyx::LobbyID& lobbyID) {
    const std::string lobby = lobbyID.ToString();
    logger_.Info("Performing a get lobby request. LobbyID=%s", lobby.c_str());
    vyx::HttpRequest request =
        MakeWebApiRequest(vyx::HttpRequest::GET,
                          vyx::PathJoiner().Append("lobbies").Append(lobby).ToString(), endpoint_);
    Send(request, std::make_shared<GetLobbyListener>(logger_.GetLoggerRoot(), registry_, lobbyID));
}

void PeerMultiplayerWebApiHttpClient::JoinLobby(const vyx::LobbyID& lobbyID) {
    const std::string lobby = lobbyID.ToString();
    logger_.Info("Performing a join lobby request. LobbyID=%s", lobby.c_str());
    vyx::HttpRequest request = MakeWebApiRequest(
        vyx::HttpRequest::POST,
        vyx::PathJoiner().Append("lobbies").Append(lobby).Append("members").ToString(), endpoint_);
    // A JsonBody with no fields added is still written as the body of this POST to
    // "lobbies/<lobby>/members".
    vyx::JsonBody body;
    body.Write(request.GetBody());
    Send(request, std::make_shared<JoinLobbyListener>(logger_.GetLoggerRoot(), registry_, lobbyID));
}

void PeerMultiplayerWebApiHttpClient::CreateLobby(uint32_t lobbyType, uint32_t maxMemberCount) {
    // The type is only logged: the service does not take it.
    logger_.Debug("Performing a create lobby request. LobbyType = %u, MaxMemberCount = %u",
                  lobbyType, maxMemberCount);
    // Of the two arguments, only the member limit goes into the body, as the "member_max_count"
    // field.
    vyx::HttpRequest request = MakeWebApiRequest(vyx::HttpRequest::POST, "lobbies", endpoint_);
    vyx::JsonBody body;
    body.GetRoot().SetField("member_max_count", maxMemberCount);
    body.Write(request.GetBody());
    Send(request, std::make_shared<CreateLobbyListener>(logger_.GetLoggerRoot(), registry_));
}

// A POST to "lobbies/<lobby>" carrying the properties inside a "matchmaking" object.
void PeerMultiplayerWebApiHttpClient::SetLobbyProperties(const vyx::LobbyID& lobbyID,
                                                         const vyx::Properties& properties) {
    const std::string lobby = lobbyID.ToString();
    logger_.Debug("Performing a set lobby properties request. LobbyID=%s", lobby.c_str());
    vyx::HttpRequest request =
        MakeWebApiRequest(vyx::HttpRequest::POST,
                          vyx::PathJoiner().Append("lobbies").Append(lobby).ToString(), endpoint_);
    vyx::JsonBody body;
    WriteProperties(properties, body.GetRoot().AddObject("matchmaking"));
    body.Write(request.GetBody());
    Send(request,
         std::make_shared<SetLobbyPropertiesListener>(logger_.GetLoggerRoot(), registry_, lobbyID));
}

// A POST to "lobbies/<lobby>/members/<member>" carrying the properties inside a "properties"
// object.
void PeerMultiplayerWebApiHttpClient::SetLobbyMemberProperties(const vyx::LobbyID& lobbyID,
                                                               const vyx::LobbyMemberID& memberID,
                                                               const vyx::Properties& properties) {
    const std::string lobby = lobbyID.ToString();
    const std::string member = memberID.ToString();
    logger_.Debug("Performing a set lobby member properties request. LobbyID=%s MemberID=%s",
                  lobby.c_str(), member.c_str());
    vyx::HttpRequest request = MakeWebApiRequest(vyx::HttpRequest::POST,
                                                 vyx::PathJoiner()
                                                     .Append("lobbies")
                                                     .Append(lobby)
                                                     .Append("members")
                                                     .Append(member)
                                                     .ToString(),
                                                 endpoint_);
    vyx::JsonBody body;
    WriteProperties(properties, body.GetRoot().AddObject("properties"));
    body.Write(request.GetBody());
    Send(request, std::make_shared<SetLobbyMemberPropertiesListener>(logger_.GetLoggerRoot(),
                                                                     registry_, lobbyID, memberID));
}

// Passes the request and listener to the HTTP client unchanged; the listener is the only route by
// which the outcome reaches callers.
void PeerMultiplayerWebApiHttpClient::Send(
    vyx::HttpRequest& request,
    const std::shared_ptr<vyx::IHttpClient::IResponseListener>& listener) {
    httpClient_->SendRequest(request, listener);
}

}  // namespace zentra::common
