/*
 * Sends the gameplay web API's stats and achievements requests and turns each answer into one call
 * on a listener interface. Each public method logs, builds a request with MakeWebApiRequest on a
 * path under clients/<clientID>, writes a JSON body for updates, and hands the request with a new
 * listener object to Send. Send refuses to send when the client identifier is not a valid path
 * segment and reports that through the same listener's OnFailure. Reading listeners check the
 * status, parse an {"items": [...]} body and pass a copy of the result on; writing listeners share
 * WritingListener, which looks only at success or failure. Reads take any user, while writes and
 * deletes act on the user that identityProvider_ returns.
 */
#include "ZentraPeer/Source/WebApi/GameplayWebApiHttpClient.h"

#include "ZentraPeer/Source/Backend/Records/StatJson.h"

namespace zentra::common {

namespace {

const char kClientName[] = "GameplayWebApiHttpClient";

// Gives each listener a logger name such as "GameplayWebApiHttpClient::GetUserStatsListener".
std::string ListenerName(const char* listener) {
    return std::string(kClientName) + "::" + listener;
}

// Reads {"items": [...]} into `out` with `reader`; on failure logs the
// reader's error text (as text, never as a format) and returns false.
template <class Map, class Reader>
bool ParseItems(const std::string& body, Map& out, Reader reader, vyx::ContextLogger& logger) {
    vyx::JsonDocument document(body);
    vyx::JsonObject root;
    vyx::JsonArray items;
    // The three checks run in order and stop at the first failure: the root must be read, "items"
    // must be read as an array, and reader must accept that array into out.
    if (!document.GetRoot(root) || !root.GetField("items", items, true) || !reader(items, out)) {
        // Passing the text as the argument of "%s" keeps any '%' in a parse error from being read
        // as a format directive.
        logger.Warning("%s", document.GetError().c_str());
        return false;
    }
    return true;
}

// A request whose answer body is not read: 2xx is success, anything else
// failure (the status is not logged).
class WritingListener : public WebApiResponseListener {
public:
    // One text per outcome: success is logged at debug level, a non-success response as a warning,
    // and a call of OnFailure as an error.
    struct Texts {
        const char* success;
        const char* failure;
        const char* error;
    };

    WritingListener(const char* name, const std::shared_ptr<vyx::ILoggerRoot>& root,
                    const InternalListenerRegistryPtr& registry, const Texts& texts)
        : WebApiResponseListener(ListenerName(name), root, registry), texts_(texts) {}

    // IsSuccess decides alone; neither the status code nor the body is read by this class.
    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        if (response.IsSuccess()) {
            logger_.Debug("%s", texts_.success);
            return NotifySuccess();
        }
        logger_.Warning("%s", texts_.failure);
        NotifyFailure();
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("%s", texts_.error);
        NotifyFailure();
    }

protected:
    // Each subclass chooses the listener interface and method; those that carry an id copy it into
    // the lambda before Notify.
    virtual void NotifySuccess() = 0;
    virtual void NotifyFailure() = 0;

private:
    // Holds only pointers; every subclass passes string literals, so the texts outlive the
    // listener.
    Texts texts_;
};

}  // namespace

// ---- Reading listeners ----

class GameplayWebApiHttpClient::GetUserStatsListener : public WebApiResponseListener {
public:
    GetUserStatsListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                         const InternalListenerRegistryPtr& registry, const vyx::UserID& userID)
        : WebApiResponseListener(ListenerName("GetUserStatsListener"), root, registry),
          userID_(userID) {}

    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        const std::string user = userID_.ToString();
        if (!response.IsSuccess()) {
            logger_.Warning("Failed to get user stats: invalid response code of %u; userID=%s",
                            static_cast<unsigned>(response.GetStatusCode()), user.c_str());
            return NotifyFailure();
        }
        // ParseItems fills stats_; if it fails, the response is still reported as a failure even
        // though the status was 2xx.
        if (!ParseItems(response.GetBody(), stats_, ParseUserStats, logger_)) {
            logger_.Warning("Failed to get user stats: invalid data; userID=%s", user.c_str());
            return NotifyFailure();
        }
        logger_.Debug("Succeeded to get user stats: userID=%s", user.c_str());
        // Copies are taken before Notify so that the lambda captures values rather than this.
        const vyx::UserID userID = userID_;
        const vyx::UserStatMap stats = stats_;
        Notify<IGameplayWebApiGetUserStatsListener>(
            [userID, stats](IGameplayWebApiGetUserStatsListener* l) {
                l->OnGetUserStatsSuccess(userID, stats);
            });
    }

    // Called when the request produced no response, and also by Send when the client identifier is
    // refused; both end in the same failure notification.
    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a get user stats request: userID=%s",
                      userID_.ToString().c_str());
        NotifyFailure();
    }

private:
    // Each failing path of OnResponse and OnFailure ends in this one call, so every path through
    // the listener sends exactly one notification.
    void NotifyFailure() {
        const vyx::UserID userID = userID_;
        Notify<IGameplayWebApiGetUserStatsListener>(
            [userID](IGameplayWebApiGetUserStatsListener* l) { l->OnGetUserStatsFailure(userID); });
    }

    vyx::UserID userID_;
    vyx::UserStatMap stats_;
};

class GameplayWebApiHttpClient::GetGlobalStatsListener : public WebApiResponseListener {
public:
    GetGlobalStatsListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                           const InternalListenerRegistryPtr& registry)
        : WebApiResponseListener(ListenerName("GetGlobalStatsListener"), root, registry) {}

    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        if (!response.IsSuccess()) {
            logger_.Warning("Failed to get global stats: invalid response code of %u",
                            static_cast<unsigned>(response.GetStatusCode()));
            return NotifyFailure();
        }
        // Parsed with ParseGlobalStats into stats_; a body without a readable items array is a
        // failure even with a 2xx status.
        if (!ParseItems(response.GetBody(), stats_, ParseGlobalStats, logger_)) {
            logger_.Warning("Failed to get global stats: invalid data");
            return NotifyFailure();
        }
        logger_.Debug("Succeeded to get global stats");
        // Copied so that the lambda holds the map itself and not a reference into this listener.
        const vyx::GlobalStatMap stats = stats_;
        Notify<IGameplayWebApiGetGlobalStatsListener>(
            [stats](IGameplayWebApiGetGlobalStatsListener* l) {
                l->OnGetGlobalStatsSuccess(stats);
            });
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a get global stats request");
        NotifyFailure();
    }

private:
    void NotifyFailure() {
        Notify<IGameplayWebApiGetGlobalStatsListener>(
            [](IGameplayWebApiGetGlobalStatsListener* l) { l->OnGetGlobalStatsFailure(); });
    }

    vyx::GlobalStatMap stats_;
};

class GameplayWebApiHttpClient::GetUserAchievementsListener : public WebApiResponseListener {
public:
    GetUserAchievementsListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                                const InternalListenerRegistryPtr& registry,
                                const vyx::UserID& userID)
        : WebApiResponseListener(ListenerName("GetUserAchievementsListener"), root, registry),
          userID_(userID) {}

    void OnResponse(const vyx::HttpRequest&, const vyx::HttpResponse& response) override {
        const std::string user = userID_.ToString();
        if (!response.IsSuccess()) {
            logger_.Warning(
                "Failed to get user achievements: invalid response code of %u; userID=%s",
                static_cast<unsigned>(response.GetStatusCode()), user.c_str());
            return NotifyFailure();
        }
        // Same parse path as the stats readers, with ParseUserAchievements filling achievements_.
        if (!ParseItems(response.GetBody(), achievements_, ParseUserAchievements, logger_)) {
            logger_.Warning("Failed to get user achievements: invalid data; userID=%s",
                            user.c_str());
            return NotifyFailure();
        }
        logger_.Debug("Succeeded to get user achievements: userID=%s", user.c_str());
        // Both id and map are copied into the lambda, so the notification needs nothing from this
        // listener.
        const vyx::UserID userID = userID_;
        const vyx::UserAchievementMap achievements = achievements_;
        Notify<IGameplayWebApiGetUserAchievementsListener>(
            [userID, achievements](IGameplayWebApiGetUserAchievementsListener* l) {
                l->OnGetUserAchievementsSuccess(userID, achievements);
            });
    }

    void OnFailure(const vyx::HttpRequest&) override {
        logger_.Error("Got an error on a get user achievements request: userID=%s",
                      userID_.ToString().c_str());
        NotifyFailure();
    }

private:
    void NotifyFailure() {
        const vyx::UserID userID = userID_;
        Notify<IGameplayWebApiGetUserAchievementsListener>(
            [userID](IGameplayWebApiGetUserAchievementsListener* l) {
                l->OnGetUserAchievementsFailure(userID);
            });
    }

    vyx::UserID userID_;
    vyx::UserAchievementMap achievements_;
};

// ---- Writing listeners ----

class GameplayWebApiHttpClient::UpdateUserStatListener : public WritingListener {
public:
    // Only the stat id is kept for the notification; the value that was sent is not reported back.
    UpdateUserStatListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                           const InternalListenerRegistryPtr& registry,
                           const vyx::UserStatID& statID)
        : WritingListener("UpdateUserStatListener", root, registry,
                          {"Succeeded to update user stat", "Failed to update user stat",
                           "Got an error on an update user stat request"}),
          statID_(statID) {}

private:
    void NotifySuccess() override {
        const vyx::UserStatID statID = statID_;
        Notify<IGameplayWebApiUpdateUserStatListener>(
            [statID](IGameplayWebApiUpdateUserStatListener* l) {
                l->OnUpdateUserStatSuccess(statID);
            });
    }
    void NotifyFailure() override {
        const vyx::UserStatID statID = statID_;
        Notify<IGameplayWebApiUpdateUserStatListener>(
            [statID](IGameplayWebApiUpdateUserStatListener* l) {
                l->OnUpdateUserStatFailure(statID);
            });
    }

    vyx::UserStatID statID_;
};

class GameplayWebApiHttpClient::DeleteUserStatsListener : public WritingListener {
public:
    // Takes no id: the delete covers the whole stats path of the current user, so the
    // notifications carry no argument.
    DeleteUserStatsListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                            const InternalListenerRegistryPtr& registry)
        : WritingListener("DeleteUserStatsListener", root, registry,
                          {"Succeeded to delete user stats", "Failed to delete user stats",
                           "Got an error on a delete user stats request"}) {}

private:
    void NotifySuccess() override {
        Notify<IGameplayWebApiDeleteUserStatsListener>(
            [](IGameplayWebApiDeleteUserStatsListener* l) { l->OnDeleteUserStatsSuccess(); });
    }
    void NotifyFailure() override {
        Notify<IGameplayWebApiDeleteUserStatsListener>(
            [](IGameplayWebApiDeleteUserStatsListener* l) { l->OnDeleteUserStatsFailure(); });
    }
};

class GameplayWebApiHttpClient::UnlockUserAchievementListener : public WritingListener {
public:
    // Unlock and clear differ only in body and listener; both go through SendAchievementChange.
    UnlockUserAchievementListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                                  const InternalListenerRegistryPtr& registry,
                                  const vyx::UserAchievementID& achievementID)
        : WritingListener(
              "UnlockUserAchievementListener", root, registry,
              {"Succeeded to unlock user achievement", "Failed to unlock user achievement",
               "Got an error on an unlock user achievement request"}),
          achievementID_(achievementID) {}

private:
    void NotifySuccess() override {
        const vyx::UserAchievementID id = achievementID_;
        Notify<IGameplayWebApiUnlockUserAchievementListener>(
            [id](IGameplayWebApiUnlockUserAchievementListener* l) {
                l->OnUnlockUserAchievementSuccess(id);
            });
    }
    void NotifyFailure() override {
        const vyx::UserAchievementID id = achievementID_;
        Notify<IGameplayWebApiUnlockUserAchievementListener>(
            [id](IGameplayWebApiUnlockUserAchievementListener* l) {
                l->OnUnlockUserAchievementFailure(id);
            });
    }

    vyx::UserAchievementID achievementID_;
};

class GameplayWebApiHttpClient::ClearUserAchievementListener : public WritingListener {
public:
    // Same request path as unlock; only the JSON null body and the notified methods differ.
    ClearUserAchievementListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                                 const InternalListenerRegistryPtr& registry,
                                 const vyx::UserAchievementID& achievementID)
        : WritingListener(
              "ClearUserAchievementListener", root, registry,
              {"Succeeded to clear user achievement", "Failed to clear user achievement",
               "Got an error on a clear user achievement request"}),
          achievementID_(achievementID) {}

private:
    void NotifySuccess() override {
        const vyx::UserAchievementID id = achievementID_;
        Notify<IGameplayWebApiClearUserAchievementListener>(
            [id](IGameplayWebApiClearUserAchievementListener* l) {
                l->OnClearUserAchievementSuccess(id);
            });
    }
    void NotifyFailure() override {
        const vyx::UserAchievementID id = achievementID_;
        Notify<IGameplayWebApiClearUserAchievementListener>(
            [id](IGameplayWebApiClearUserAchievementListener* l) {
                l->OnClearUserAchievementFailure(id);
            });
    }

    vyx::UserAchievementID achievementID_;
};

class GameplayWebApiHttpClient::DeleteUserAchievementsListener : public WritingListener {
public:
    // Like DeleteUserStatsListener, its notifications carry no argument.
    DeleteUserAchievementsListener(const std::shared_ptr<vyx::ILoggerRoot>& root,
                                   const InternalListenerRegistryPtr& registry)
        : WritingListener(
              "DeleteUserAchievementsListener", root, registry,
              {"Succeeded to delete user achievements", "Failed to delete user achievements",
               "Got an error on an delete user achievements request"}) {}

private:
    void NotifySuccess() override {
        Notify<IGameplayWebApiDeleteUserAchievementsListener>(
            [](IGameplayWebApiDeleteUserAchievementsListener* l) {
                l->OnDeleteUserAchievementsSuccess();
            });
    }
    void NotifyFailure() override {
        Notify<IGameplayWebApiDeleteUserAchievementsListener>(
            [](IGameplayWebApiDeleteUserAchievementsListener* l) {
                l->OnDeleteUserAchievementsFailure();
            });
    }
};

// ---- Client ----

GameplayWebApiHttpClient::GameplayWebApiHttpClient(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
    const std::shared_ptr<vyx::IHttpClient>& httpClient,
    const vyx::ServiceEndpoint& gameplayEndpoint, const InternalListenerRegistryPtr& registry,
    const std::shared_ptr<IUserIdentityProvider>& identityProvider, const std::string& clientID)
    : logger_(kClientName, loggerRoot),
      httpClient_(httpClient),
      endpoint_(gameplayEndpoint),
      registry_(registry),
      identityProvider_(identityProvider),
      clientID_(clientID) {}

// Any user's stats can be read, since the user comes from the caller, not from identityProvider_.
void GameplayWebApiHttpClient::GetUserStats(const vyx::UserID& userID) {
    logger_.Debug("Performing a get user stats request: userID=%s", userID.ToString().c_str());
    vyx::HttpRequest request =
        MakeWebApiRequest(vyx::HttpRequest::GET, UserPath(userID, "stats"), endpoint_);
    Send(request,
         std::make_shared<GetUserStatsListener>(logger_.GetLoggerRoot(), registry_, userID));
}

// The float and int overloads differ only in the JSON type of "value"; both continue in
// SendUpdateUserStat.
void GameplayWebApiHttpClient::UpdateUserStat(const vyx::UserStatID& statID, float value) {
    logger_.Debug("Performing an update user stat request: statID=%s, value=%f",
                  std::to_string(statID).c_str(), static_cast<double>(value));
    vyx::JsonBody body;
    body.GetRoot().SetField("value", value);
    SendUpdateUserStat(statID, body);
}

void GameplayWebApiHttpClient::UpdateUserStat(const vyx::UserStatID& statID, int value) {
    logger_.Debug("Performing an update user stat request: statID=%s, value=%d",
                  std::to_string(statID).c_str(), value);
    vyx::JsonBody body;
    // Written as a 32-bit integer, so the JSON carries a whole number rather than a float.
    body.GetRoot().SetField("value", static_cast<int32_t>(value));
    SendUpdateUserStat(statID, body);
}

void GameplayWebApiHttpClient::SendUpdateUserStat(const vyx::UserStatID& statID,
                                                  vyx::JsonBody& body) {
    // Writes always target the identity provider's user: for stat 7 the segments are clients,
    // <clientID>, users, <current user>, stats, 7.
    const std::string path = vyx::PathJoiner()
                                 .Append(UserPath(identityProvider_->GetUserID(), "stats"))
                                 .Append(std::to_string(statID))
                                 .ToString();
    vyx::HttpRequest request = MakeWebApiRequest(vyx::HttpRequest::POST, path, endpoint_);
    // The body is written into the request only after it has been built, and before Send.
    body.Write(request.GetBody());
    Send(request,
         std::make_shared<UpdateUserStatListener>(logger_.GetLoggerRoot(), registry_, statID));
}

void GameplayWebApiHttpClient::DeleteUserStats() {
    logger_.Debug("Performing a delete user stats request");
    // DELETE on the stats path itself, with no stat segment, for the current user.
    vyx::HttpRequest request = MakeWebApiRequest(
        vyx::HttpRequest::DELETE, UserPath(identityProvider_->GetUserID(), "stats"), endpoint_);
    Send(request, std::make_shared<DeleteUserStatsListener>(logger_.GetLoggerRoot(), registry_));
}

void GameplayWebApiHttpClient::GetGlobalStats(unsigned int days) {
    // The service takes no day window: the count is only logged.
    logger_.Debug("Performing a get global stats request: days=%u", days);
    // Global stats hang off the client alone, with no user segment.
    vyx::HttpRequest request = MakeWebApiRequest(
        vyx::HttpRequest::GET,
        vyx::PathJoiner().Append("clients").Append(clientID_).Append("global_stats").ToString(),
        endpoint_);
    Send(request, std::make_shared<GetGlobalStatsListener>(logger_.GetLoggerRoot(), registry_));
}

void GameplayWebApiHttpClient::GetUserAchievements(const vyx::UserID& userID) {
    logger_.Debug("Performing a get user achievements request: userID=%s",
                  userID.ToString().c_str());
    vyx::HttpRequest request =
        MakeWebApiRequest(vyx::HttpRequest::GET, UserPath(userID, "achievements"), endpoint_);
    // Like GetUserStats, any user's achievements can be read.
    Send(request,
         std::make_shared<GetUserAchievementsListener>(logger_.GetLoggerRoot(), registry_, userID));
}

void GameplayWebApiHttpClient::UnlockUserAchievement(const vyx::UserAchievementID& achievementID,
                                                     const vyx::TimePoint& unlockTime) {
    logger_.Debug("Performing an unlock user achievement request: achievementID=%s",
                  std::to_string(achievementID).c_str());
    vyx::JsonBody body;
    // The unlock time goes as ISO text in date_unlocked; a clear sends the same field as JSON
    // null.
    body.GetRoot().SetField("date_unlocked", unlockTime.ToIsoString());
    SendAchievementChange(achievementID, body,
                          std::make_shared<UnlockUserAchievementListener>(
                              logger_.GetLoggerRoot(), registry_, achievementID));
}

void GameplayWebApiHttpClient::ClearUserAchievement(const vyx::UserAchievementID& achievementID) {
    logger_.Debug("Performing a clear user achievement request: achievementID=%s",
                  std::to_string(achievementID).c_str());
    vyx::JsonBody body;
    body.GetRoot().SetNull("date_unlocked");
    SendAchievementChange(achievementID, body,
                          std::make_shared<ClearUserAchievementListener>(logger_.GetLoggerRoot(),
                                                                         registry_, achievementID));
}

// Takes a listener that is already built, so unlock and clear share the path and body handling
// while notifying different interfaces.
void GameplayWebApiHttpClient::SendAchievementChange(
    const vyx::UserAchievementID& achievementID, vyx::JsonBody& body,
    const std::shared_ptr<vyx::IHttpClient::IResponseListener>& listener) {
    // Path for achievement 12: clients, <clientID>, users, <current user>, achievements, 12.
    const std::string path = vyx::PathJoiner()
                                 .Append(UserPath(identityProvider_->GetUserID(), "achievements"))
                                 .Append(std::to_string(achievementID))
                                 .ToString();
    vyx::HttpRequest request = MakeWebApiRequest(vyx::HttpRequest::POST, path, endpoint_);
    body.Write(request.GetBody());
    Send(request, listener);
}

void GameplayWebApiHttpClient::DeleteUserAchievements() {
    logger_.Debug("Performing a delete user achievements request");
    // DELETE on the achievements path of the current user, covering all of them at once.
    vyx::HttpRequest request =
        MakeWebApiRequest(vyx::HttpRequest::DELETE,
                          UserPath(identityProvider_->GetUserID(), "achievements"), endpoint_);
    Send(request,
         std::make_shared<DeleteUserAchievementsListener>(logger_.GetLoggerRoot(), registry_));
}

// Joins clients, <clientID>, users, <userID> and kind; every caller here passes "stats" or
// "achievements".
std::string GameplayWebApiHttpClient::UserPath(const vyx::UserID& userID, const char* kind) const {
    return vyx::PathJoiner()
        .Append("clients")
        .Append(clientID_)
        .Append("users")
        .Append(userID.ToString())
        .Append(kind)
        .ToString();
}

void GameplayWebApiHttpClient::Send(
    vyx::HttpRequest& request,
    const std::shared_ptr<vyx::IHttpClient::IResponseListener>& listener) {
    // Checked on each send rather than once: a refused identifier never reaches httpClient_, and
    // the listener's OnFailure runs inside the public method that called Send.
    if (!IsValidClientIdSegment(clientID_)) {
        logger_.Error(
            "Not sending the request: the client identifier must be letters, digits, '-' and "
            "'_' only");
        listener->OnFailure(request);
        return;
    }
    // The listener goes to the HTTP client as a shared_ptr; from there on, that client decides
    // whether OnResponse or OnFailure is called.
    httpClient_->SendRequest(request, listener);
}

}  // namespace zentra::common
